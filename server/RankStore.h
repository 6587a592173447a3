#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

struct StoreOptions {
    // Connections kept open to the database; requests beyond that wait for one to come free. The server
    // passes its worker count.
    int connections = 4;
};

// The server's database: accounts (uuid, name, salted password hash), each account's best score per board,
// and per board a tally of accounts by score bucket (ScoreTally.h) from which a rank is counted without
// walking the better scores. Every statement uses bound parameters. Safe to call from many threads, and
// several server processes may share one database: every write is one transaction that keeps bests and
// tally together, and every list is read from one snapshot.
//
// Order on a board: better score first; of equal scores, the one reached first. Ranks follow competition
// ranking: rank = 1 + the number of accounts with a strictly better score (1, 2, 2, 4).
//
// Two implementations: SQLite (a file, the default) and PostgreSQL (a libpq connection string or
// postgresql:// URI).
class RankStore {
  public:
    static constexpr int kListRows = 100;

    // Opens or creates the database with its schema: PostgreSQL when `db` is a postgresql:// or
    // postgres:// URI or a libpq "keyword=value" string, otherwise a SQLite file. null and error text on
    // failure.
    static std::unique_ptr<RankStore> Open(const std::string& db, std::string& error,
                                           const StoreOptions& options = StoreOptions());
    static bool IsPostgres(const std::string& db);

    virtual ~RankStore() = default;
    RankStore(const RankStore&) = delete;
    RankStore& operator=(const RankStore&) = delete;

    virtual std::optional<Account> FindAccount(const std::string& uuid) = 0;
    // A new account for the uuid, or, for a known uuid, its new name and password hash (its scores stay).
    virtual bool PutAccount(const std::string& uuid, const std::string& name, const std::string& pwHash) = 0;

    enum class SubmitResult { Improved, Kept, Failed };
    // Keeps the account's best on the board.
    virtual SubmitResult SubmitBest(const Board& board, int64_t account, long score) = 0;
    // The same for the uuid's account, provided its password hash is still pwHash (one the caller has
    // verified the request's password against); none, with nothing written, when the uuid is unknown or its
    // hash is another now. Two calls here; a store with a network round trip per call makes it one.
    virtual std::optional<SubmitResult> SubmitAs(const Board& board, const std::string& uuid,
                                                 const std::string& pwHash, long score);

    // The best kListRows of the board.
    virtual bool Top(const Board& board, std::vector<RankRow>& rows) = 0;
    // Up to kListRows rows around the account's own; myIndex = its position in rows, -1 (and no rows) when
    // the account has no score on the board.
    virtual bool Around(const Board& board, int64_t account, std::vector<RankRow>& rows, int& myIndex) = 0;
    // The uuid's account (none when the uuid is unknown) and the list around its row, as Around, read
    // together; the caller checks the password before it uses the list. Two calls here; a store with a
    // network round trip per call makes it one.
    virtual bool AroundOf(const Board& board, const std::string& uuid, std::optional<Account>& account,
                          std::vector<RankRow>& rows, int& myIndex);
    // The account's rank on the board; 0 when it has no score there, -1 on a failure.
    virtual long Rank(const Board& board, int64_t account) = 0;

    // Many accounts with one score each in one transaction, loaded in bulk (test and benchmark databases;
    // not meant to run beside live submits).
    struct SeedAccount {
        std::string uuid;
        std::string name;
        std::string pwHash;
        long score;
    };
    virtual bool Seed(const Board& board, const std::vector<SeedAccount>& accounts) = 0;

    // Boards that hold a tally (those with scores).
    virtual size_t TalliedBoards() = 0;

  protected:
    RankStore() = default;
};

// Ranks of list rows that follow one another in board order, from the number of accounts strictly better
// than the first row (better0) and the number of accounts on the board with the first row's sort key
// (equal0; the first tie group may begin before the list). Later groups lie wholly inside the list.
void AssignRanks(std::vector<RankRow>& rows, const std::vector<int64_t>& sortKeys, int64_t better0,
                 int64_t equal0);

// sortkey: lower is better on every board (the score, or its negation where higher scores win), so one
// index order serves both directions.
inline int64_t SortKeyOf(const Board& board, long score) {
    return board.reverse ? -static_cast<int64_t>(score) : score;
}
inline long ScoreOf(const Board& board, int64_t sortKey) {
    return static_cast<long>(board.reverse ? -sortKey : sortKey);
}

// Picks the window around the own row from the rows before it (nearest first) and from it onwards: half
// the window before it, unless the board ends sooner on either side.
void PickWindow(size_t before, size_t fromOwn, size_t& nBefore, size_t& nFromOwn);

} // namespace rankd
