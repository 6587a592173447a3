#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace rankd {

// One ranking board: the store name, the mode (ranking kind) and the direction. reverse = higher scores
// are better; otherwise lower ones are. The direction is part of the board, so requests with and without
// the flag never mix their scores.
struct Board {
    std::string kvs;
    long mode = 0;
    bool reverse = false;
};

struct Account {
    int64_t id = 0;
    std::string uuid;
    std::string name;
    std::string pwHash;
};

// One row of a list answer.
struct RankRow {
    int64_t account = 0;
    long rank = 0;
    long score = 0;
    std::string name;
};

// The server's SQLite database: accounts (uuid, name, salted password hash) and each account's best score
// per board. Every statement uses bound parameters. Safe to call from several threads (one connection
// behind a mutex).
//
// Order on a board: better score first; of equal scores, the one reached first. Ranks follow competition
// ranking: rank = 1 + the number of accounts with a strictly better score (1, 2, 2, 4).
class RankStore {
  public:
    static constexpr int kListRows = 100;

    // Opens or creates the database with its schema, in WAL mode. null and error text on failure.
    static std::unique_ptr<RankStore> Open(const std::string& path, std::string& error);
    ~RankStore();
    RankStore(const RankStore&) = delete;
    RankStore& operator=(const RankStore&) = delete;

    std::optional<Account> FindAccount(const std::string& uuid);
    // A new account for the uuid, or, for a known uuid, its new name and password hash (its scores stay).
    bool PutAccount(const std::string& uuid, const std::string& name, const std::string& pwHash);

    enum class SubmitResult { Improved, Kept, Failed };
    // Keeps the account's best on the board.
    SubmitResult SubmitBest(const Board& board, int64_t account, long score);

    // The best kListRows of the board.
    bool Top(const Board& board, std::vector<RankRow>& rows);
    // Up to kListRows rows around the account's own; myIndex = its position in rows, -1 (and no rows) when
    // the account has no score on the board.
    bool Around(const Board& board, int64_t account, std::vector<RankRow>& rows, int& myIndex);

    // Many accounts with one score each in one transaction (test and benchmark databases).
    struct SeedAccount {
        std::string uuid;
        std::string name;
        std::string pwHash;
        long score;
    };
    bool Seed(const Board& board, const std::vector<SeedAccount>& accounts);

    // Boards whose score counts are kept in memory (those with scores).
    size_t TalliedBoards();

  private:
    explicit RankStore(sqlite3* db);
    bool prepare(std::string& error);
    sqlite3_stmt* statement(int which);
    void fillRows(const Board& board, sqlite3_stmt* st, std::vector<RankRow>& rows,
                  std::vector<int64_t>& sortKeys);
    SubmitResult submitLocked(const Board& board, int64_t account, long score);
    // Accounts per sort key on each board, kept beside the table so that a rank costs a walk over the
    // distinct better scores instead of a count over every better account.
    using Tally = std::map<int64_t, int64_t>;
    bool loadTally();
    static long rankOf(const Tally& tally, int64_t sortKey);
    void assignRanks(const Board& board, std::vector<RankRow>& rows, const std::vector<int64_t>& keys);

    sqlite3* m_db;
    std::vector<sqlite3_stmt*> m_statements;
    int64_t m_seq = 0;
    std::unordered_map<std::string, Tally> m_tally;
    std::mutex m_mutex;
};

} // namespace rankd
