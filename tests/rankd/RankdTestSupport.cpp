/*
 * Gives the rankd tests raw reads of a test database, accounts seeded in bulk and a server process
 * to talk to. A raw query opens a connection of its own on every call, so it sees what has been
 * committed and nothing that a RankStore object merely holds in memory. The tally check is built
 * on it: it recomputes the counts from the bests and compares them with the stored ones. The
 * server wrapper keeps the pid and port of its process, and stop() ends it.
 */
#include "RankdTestSupport.h"

#include <libpq-fe.h>
#include <map>
#include <sqlite3.h>

#include "PasswordHash.h"
#include "ScoreTally.h"
#include "net/wire/RankingWire.h"
#include "support/RankdSpawn.h"

namespace rankdtest {

bool TestDatabase::query(const std::string& sql, std::vector<std::vector<std::string>>& rows,
                         std::string& error) const {
    // Cleared before anything can fail, so a reused vector never shows rows of an earlier query.
    rows.clear();
    if (m_kind == StoreKind::Sqlite) {
        sqlite3* conn = nullptr;
        if (sqlite3_open_v2(m_location.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // SQLite hands out a handle even when the open fails, so the message is read from it
            // first and the handle is still closed.
            error = sqlite3_errmsg(conn);
            sqlite3_close(conn);
            return false;
        }
        sqlite3_stmt* st = nullptr;
        bool ok = sqlite3_prepare_v2(conn, sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
        int rc = SQLITE_DONE;
        // A failed prepare skips the loop. After it, a code other than SQLITE_DONE means the read
        // broke off midway, which counts as a failure although rows may already hold some.
        while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                // A NULL column becomes an empty string, as PQgetvalue gives it in the other
                // branch.
                row.push_back(text != nullptr ? text : "");
            }
            rows.push_back(std::move(row));
        }
        ok = ok && rc == SQLITE_DONE;
        if (!ok) {
            error = sqlite3_errmsg(conn);
        }
        sqlite3_finalize(st);
        sqlite3_close(conn);
        return ok;
    }
    PGconn* conn = PQconnectdb(m_location.c_str());
    PGresult* r = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, sql.c_str()) : nullptr;
    const bool ok = r != nullptr && PQresultStatus(r) == PGRES_TUPLES_OK;
    if (ok) {
        for (int i = 0; i < PQntuples(r); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < PQnfields(r); ++c) {
                row.push_back(PQgetvalue(r, i, c));
            }
            rows.push_back(std::move(row));
        }
    } else {
        error = PQerrorMessage(conn);
    }
    PQclear(r);
    PQfinish(conn);
    return ok;
}

// The tally must hold, per level and bucket, exactly the accounts of the board's bests, and no empty bucket.
void expectTallyMatchesTable(const rankdtest::TestDatabase& db, const rankd::Board& board) {
    const std::string where = " WHERE kvs = '" + board.kvs + "' AND mode = " + std::to_string(board.mode) +
                              " AND reverse = " + (board.reverse ? "1" : "0");
    std::vector<std::vector<std::string>> bests;
    std::vector<std::vector<std::string>> tally;
    std::string error;
    ASSERT_TRUE(db.query("SELECT sortkey FROM best" + where, bests, error)) << error;
    ASSERT_TRUE(db.query("SELECT lvl, bucket, n FROM tally" + where, tally, error)) << error;
    std::map<std::pair<int, int64_t>, int64_t> expected;
    for (const auto& row : bests) {
        for (int l = 0; l < rankd::tally::kLevels; ++l) {
            ++expected[{l, rankd::tally::Bucket(std::stoll(row[0]), l)}];
        }
    }
    std::map<std::pair<int, int64_t>, int64_t> actual;
    for (const auto& row : tally) {
        // A stored row with a count of zero has no partner in expected and so fails the
        // comparison.
        actual[{std::stoi(row[0]), std::stoll(row[1])}] = std::stoll(row[2]);
    }
    EXPECT_EQ(actual, expected);
}

std::vector<TestAccount> seedAccounts(const std::string& db, const std::string& prefix, int count,
                                      int iterations, int distinct) {
    std::vector<TestAccount> accounts;
    std::vector<rankd::RankStore::SeedAccount> seeds;
    const std::string shared = rankd::NewPassword();
    const std::string sharedHash = rankd::HashPassword(shared, iterations);
    for (int i = 1; i <= count; ++i) {
        // With count 5 and distinct 2, accounts 1 and 2 get passwords of their own and 3 to 5
        // share one.
        const bool own = distinct < 0 || i <= distinct;
        accounts.push_back({prefix + "-" + std::to_string(i), own ? rankd::NewPassword() : shared});
        // Scores wrap: account 100 gets 100 and account 101 gets 1 again.
        seeds.push_back({accounts.back().uuid, prefix + std::to_string(i),
                         own ? rankd::HashPassword(accounts.back().password, iterations) : sharedHash,
                         1 + (i - 1) % 100});
    }
    std::string error;
    auto store = rankd::RankStore::Open(db, error);
    EXPECT_TRUE(store) << error;
    if (store) {
        EXPECT_TRUE(store->Seed(rankd::Board{RankingWire::kStoreName, 0, true}, seeds));
    }
    return accounts;
}

RankdServer::RankdServer(const std::string& db, const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args = {BOXVAULT_RANKD_PATH, "--db", db, "--port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    const testsupport::RankdSpawn spawned = testsupport::spawnRankd(args);
    if (!spawned.error.empty()) {
        ADD_FAILURE() << spawned.error;
        return;
    }
    m_pid = spawned.pid;
    m_port = spawned.port;
}

RankdServer::~RankdServer() {
    stop();
}

int RankdServer::stop() {
    const int status = testsupport::stopRankd(m_pid);
    // Forgotten, so that the destructor after an explicit stop() does not aim at a pid the system
    // may have given to another process.
    m_pid = -1;
    return status;
}

} // namespace rankdtest
