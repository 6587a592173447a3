#pragma once
#include <condition_variable>
#include <mutex>

#include "RankStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace rankd {

// The store in one SQLite file, in WAL mode with synchronous=FULL: an answered submit has reached the disk
// (the WAL is synced at each commit), so a power cut loses no acknowledged score. Writes go through one
// connection (SQLite takes one writer at a time anyway) in BEGIN IMMEDIATE transactions, which also keeps
// several processes on one file in step; reads use a pool of connections that run beside the writer and
// each other, each list from one read transaction. A submit that does not beat the account's best is
// answered from a reader and writes nothing.
class SqliteStore final : public RankStore {
  public:
    static std::unique_ptr<RankStore> Open(const std::string& path, std::string& error,
                                           const StoreOptions& options);
    ~SqliteStore() override;

    std::optional<Account> FindAccount(const std::string& uuid) override;
    bool PutAccount(const std::string& uuid, const std::string& name, const std::string& pwHash) override;
    SubmitResult SubmitBest(const Board& board, int64_t account, long score) override;
    bool Top(const Board& board, std::vector<RankRow>& rows) override;
    bool Around(const Board& board, int64_t account, std::vector<RankRow>& rows, int& myIndex) override;
    long Rank(const Board& board, int64_t account) override;
    bool Seed(const Board& board, const std::vector<SeedAccount>& accounts) override;
    size_t TalliedBoards() override;

    struct Conn;

  private:
    SqliteStore() = default;
    class Lease;
    Conn* acquire();
    void release(Conn* conn);

    std::unique_ptr<Conn> m_writer;
    std::mutex m_writeMutex;
    std::vector<std::unique_ptr<Conn>> m_readers;
    std::vector<Conn*> m_free;
    std::mutex m_poolMutex;
    std::condition_variable m_poolFree;
};

} // namespace rankd
