#pragma once
// A fresh database per test, removed afterwards: a SQLite file (DbFixture), or either store kind
// (StoreFixture, run once per kind). The PostgreSQL store runs on a cluster of its own for the test process.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "RankStore.h"
#include "support/PgCluster.h"
#include "support/TempDir.h"

namespace rankdtest {

class DbFixture : public ::testing::Test {
  protected:
    void SetUp() override { open(); }
    void TearDown() override { store.reset(); }
    void open() {
        store.reset();
        std::string error;
        store = rankd::RankStore::Open(dbPath(), error);
        ASSERT_TRUE(store) << error;
    }
    std::string dbPath() const { return m_dir.file("rank.sqlite"); }

    std::unique_ptr<rankd::RankStore> store;

  private:
    testsupport::TempDir m_dir{"rankd"};
};

enum class StoreKind { Sqlite, Postgres };

inline const char* kindText(StoreKind kind) {
    return kind == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}
inline std::string kindName(const ::testing::TestParamInfo<StoreKind>& tc) {
    return kindText(tc.param);
}
inline void PrintTo(StoreKind kind, std::ostream* os) {
    *os << kindText(kind);
}

// The cluster of this test process, started on first use. A missing PostgreSQL fails the test.
inline testsupport::PgCluster* sharedCluster(std::string& error) {
    static testsupport::PgCluster cluster;
    static bool started = false;
    static std::string startError;
    if (!started && startError.empty()) {
        started = cluster.start(startError);
    }
    error = startError;
    return started ? &cluster : nullptr;
}

// A database of its own for one test: its location for RankStore::Open, for --db, and for raw queries.
class TestDatabase {
  public:
    explicit TestDatabase(StoreKind kind) : m_kind(kind) {}
    bool create(std::string& error) {
        if (m_kind == StoreKind::Sqlite) {
            m_location = m_dir.file("rank.sqlite");
            return true;
        }
        static std::atomic<int> counter{0};
        m_cluster = sharedCluster(error);
        if (m_cluster == nullptr) {
            return false;
        }
        const std::string name = "rank" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        if (!m_cluster->createDatabase(name, error)) {
            return false;
        }
        m_location = m_cluster->conninfo(name);
        return true;
    }
    const std::string& location() const { return m_location; }
    StoreKind kind() const { return m_kind; }
    const std::string& dir() const { return m_dir.path(); }
    testsupport::PgCluster* cluster() const { return m_cluster; }

    // Every row of a query (test checks only), each column as text; false and the error on a failure.
    bool query(const std::string& sql, std::vector<std::vector<std::string>>& rows, std::string& error) const;

  private:
    StoreKind m_kind;
    testsupport::TempDir m_dir;
    testsupport::PgCluster* m_cluster = nullptr;
    std::string m_location;
};

// The tally must hold, per level and bucket, exactly the accounts of the board's bests, and no empty bucket.
void expectTallyMatchesTable(const TestDatabase& db, const rankd::Board& board);

// An account with its password in clear, for requests.
struct TestAccount {
    std::string uuid;
    std::string password;
};

// count accounts (uuids prefix-1, prefix-2, ...) put straight into the database with scores 1..100 on the
// game's board and passwords hashed at `iterations`: a server that opens it has verified none of them yet,
// so each one's first check costs a PBKDF2 run. The first `distinct` get passwords of their own (all when
// negative), the others share one (one hash to make, for accounts that only take wrong passwords).
std::vector<TestAccount> seedAccounts(const std::string& db, const std::string& prefix, int count,
                                      int iterations, int distinct = -1);

// boxvault-rankd on a free loopback port on the database, with extra arguments; stopped by pid when it goes.
class RankdServer {
  public:
    RankdServer(const std::string& db, const std::vector<std::string>& extraArgs);
    ~RankdServer();
    RankdServer(const RankdServer&) = delete;
    RankdServer& operator=(const RankdServer&) = delete;
    int port() const { return m_port; }
    // Stops it now: its exit status (0 for a clean stop).
    int stop();

  private:
    pid_t m_pid = -1;
    int m_port = 0;
};

class StoreFixture : public ::testing::TestWithParam<StoreKind> {
  protected:
    void SetUp() override {
        db = std::make_unique<TestDatabase>(GetParam());
        std::string error;
        ASSERT_TRUE(db->create(error)) << error;
        open();
    }
    void TearDown() override {
        store.reset();
        db.reset();
    }
    // Opens the store again, as a restarted server would.
    void open() {
        store.reset();
        store = openAnother();
        ASSERT_TRUE(store);
    }
    // A second store on the same database, as another server process has.
    std::unique_ptr<rankd::RankStore> openAnother() {
        std::string error;
        auto s = rankd::RankStore::Open(db->location(), error);
        EXPECT_TRUE(s) << error;
        return s;
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<rankd::RankStore> store;
};

} // namespace rankdtest
