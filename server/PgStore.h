#pragma once
#include <condition_variable>
#include <mutex>

#include "RankStore.h"

namespace rankd {

// The store on PostgreSQL through libpq, for several server processes on one database. Each process keeps
// a small pool of connections. A submit is one call of the database function boxvault_submit (or, for a
// uuid whose verified password hash the caller knows, boxvault_submit_as, which checks it too), which keeps
// the best and the tally in one transaction: the account's best row is locked first and the tally buckets
// are updated in one fixed order, so concurrent submits never lose a count nor deadlock. Each list is one
// statement and so one snapshot, read from best alone (each best carries its account's name, which a
// registration renames on every board). The schema, the seq sequence and the submit function are made on
// first start under an advisory lock. Durability is the database's (fsync at each commit by default).
class PgStore final : public RankStore {
  public:
    static std::unique_ptr<RankStore> Open(const std::string& conninfo, std::string& error,
                                           const StoreOptions& options);
    ~PgStore() override;

    std::optional<Account> FindAccount(const std::string& uuid) override;
    bool PutAccount(const std::string& uuid, const std::string& name, const std::string& pwHash) override;
    SubmitResult SubmitBest(const Board& board, int64_t account, long score) override;
    std::optional<SubmitResult> SubmitAs(const Board& board, const std::string& uuid,
                                         const std::string& pwHash, long score) override;
    bool Top(const Board& board, std::vector<RankRow>& rows) override;
    bool Around(const Board& board, int64_t account, std::vector<RankRow>& rows, int& myIndex) override;
    bool AroundOf(const Board& board, const std::string& uuid, std::optional<Account>& account,
                  std::vector<RankRow>& rows, int& myIndex) override;
    long Rank(const Board& board, int64_t account) override;
    bool Seed(const Board& board, const std::vector<SeedAccount>& accounts) override;
    size_t TalliedBoards() override;

    struct Conn;

  private:
    PgStore() = default;
    class Lease;
    Conn* acquire();
    void release(Conn* conn);
    std::optional<int64_t> submit(const char* statement, const std::vector<std::string>& params);

    std::vector<std::unique_ptr<Conn>> m_conns;
    std::vector<Conn*> m_free;
    std::mutex m_poolMutex;
    std::condition_variable m_poolFree;
};

} // namespace rankd
