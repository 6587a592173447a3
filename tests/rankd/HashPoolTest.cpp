// The hashing pool of boxvault-rankd and what it is for, on a real server on 127.0.0.1 (both stores): a
// flood of wrong-password logins from 512 connections leaves requests with verified credentials their
// quiet pace, and a wrong password costs the same time for a known uuid as for an unknown one. Also the
// pool's own bounds (in all and per address) and the queue that answers refusals late.

#include <algorithm>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "HashPool.h"
#include "RankdTestSupport.h"
#include "net/wire/RankingWire.h"
#include "net/wire/SubmitKey.h"
#include "support/RequestFlood.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using rankd::HashPool;
using rankdtest::StoreKind;
using rankdtest::TestAccount;
using testsupport::loopback;
using testsupport::postOnce;

// Waits (at most 5 s) until the condition holds.
template <typename F> bool eventually(F condition) {
    for (int i = 0; i < 500 && !condition(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

TEST(HashPool, BoundedInAllAndPerAddress) {
    HashPool pool(HashPool::Limits{1, 3, 2, 0});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> hashed{0};
    std::atomic<int> answered{0};
    auto held = [&] {
        released.wait();
        ++hashed;
    };
    auto then = [&] { ++answered; };
    // The one running counts as much as the ones waiting.
    EXPECT_EQ(pool.Submit("a", held, then), HashPool::Admission::Queued);
    EXPECT_EQ(pool.Submit("a", held, then), HashPool::Admission::Queued);
    EXPECT_EQ(pool.Submit("a", held, then), HashPool::Admission::AddressFull);
    EXPECT_EQ(pool.Submit("b", held, then), HashPool::Admission::Queued);
    EXPECT_EQ(pool.Submit("c", held, then), HashPool::Admission::PoolFull);
    EXPECT_EQ(pool.Queued(), 3u);
    release.set_value();
    EXPECT_TRUE(eventually([&] { return answered == 3; }));
    EXPECT_EQ(hashed.load(), 3);
    EXPECT_TRUE(eventually([&] { return pool.Queued() == 0; }));
    EXPECT_EQ(pool.Submit("a", held, then), HashPool::Admission::Queued) << "the room comes back";
    EXPECT_TRUE(eventually([&] { return answered == 4; }));
}

TEST(HashPool, AnAnsweredClientFindsItsRoomAgain) {
    // A client asks again as soon as it has its answer: by then its job no longer counts.
    HashPool pool(HashPool::Limits{1, 1, 1, 0});
    std::promise<HashPool::Admission> next;
    ASSERT_EQ(pool.Submit(
                  "a", [] {},
                  [&] {
                      next.set_value(pool.Submit(
                          "a", [] {}, [] {}));
                  }),
              HashPool::Admission::Queued);
    EXPECT_EQ(next.get_future().get(), HashPool::Admission::Queued);
}

TEST(HashPool, EveryQueuedJobIsAnsweredBeforeItGoes) {
    std::atomic<int> answered{0};
    {
        HashPool pool(HashPool::Limits{2, 64, 64, 0});
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(pool.Submit(
                          "a", [] { std::this_thread::sleep_for(1ms); }, [&] { ++answered; }),
                      HashPool::Admission::Queued);
        }
    }
    EXPECT_EQ(answered.load(), 40);
}

TEST(DelayQueue, RunsEachInItsTimeAndTheRestWhenItGoes) {
    std::vector<int> order;
    std::mutex mutex;
    auto note = [&](int i) {
        return [&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
        };
    };
    const auto start = Clock::now();
    std::atomic<bool> late{false};
    {
        rankd::DelayQueue queue;
        queue.After(0ms, note(0)); // at once, here
        EXPECT_EQ(order, std::vector<int>{0});
        queue.After(150ms, [&] {
            late = Clock::now() - start >= 150ms;
            note(2)();
        });
        queue.After(50ms, note(1));
        queue.After(1h, note(3));
        EXPECT_TRUE(eventually([&] { return queue.Waiting() == 1; }));
        queue.RunAllNow();
        EXPECT_EQ(queue.Waiting(), 0u);
        queue.After(1h, note(4));
    }
    EXPECT_TRUE(late.load());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4})) << "the last one runs when the queue goes";
    EXPECT_LT(Clock::now() - start, 10s);
}

// ---- a real server ----

struct Figures {
    std::vector<double> micros;
    int failed = 0;
    double at(double q) {
        std::sort(micros.begin(), micros.end());
        return micros.empty() ? 0
                              : micros[std::min(micros.size() - 1, static_cast<size_t>(micros.size() * q))];
    }
};

// The requests of players whose credentials the server has verified: the top list, the list around and a
// submit in turn, each on a fresh connection as the game makes them, for the given time.
void honestRequests(int port, const std::vector<TestAccount>& players, Clock::duration time, Figures& f) {
    const auto until = Clock::now() + time;
    for (size_t i = 0; Clock::now() < until; ++i) {
        const TestAccount& p = players[i % players.size()];
        const std::string account =
            "kvs=Quindlemark&mode=0&reverse=1&uuid=" + p.uuid + "&password=" + p.password;
        const char* path = RankingWire::kPathTop;
        std::string body = account;
        if (i % 3 == 1) {
            path = RankingWire::kPathAround;
        } else if (i % 3 == 2) {
            // Below every seeded best: the submit is checked and kept out, no commit waits for the disk.
            const long score = 0;
            std::string key;
            SubmitKey::Build(score, p.password, p.uuid, key);
            path = RankingWire::kPathSubmit;
            body += "&score=" + std::to_string(score) + "&point=" + key;
        }
        const auto start = Clock::now();
        const testsupport::HttpAnswer answer = postOnce(port, path, body);
        const auto took = Clock::now() - start;
        if (answer.status != 200) {
            ++f.failed;
        } else {
            f.micros.push_back(std::chrono::duration<double, std::micro>(took).count());
        }
    }
}

class HashingOverHttp : public ::testing::TestWithParam<StoreKind> {
  protected:
    void SetUp() override {
        db = std::make_unique<rankdtest::TestDatabase>(GetParam());
        std::string error;
        ASSERT_TRUE(db->create(error)) << error;
    }
    std::unique_ptr<rankdtest::TestDatabase> db;
};

TEST_P(HashingOverHttp, FloodOfWrongPasswordsLeavesVerifiedRequestsTheirPace) {
    // The server's own settings (10 000 PBKDF2 iterations, its pool, limits and refusal pause).
    const std::vector<TestAccount> seeded = rankdtest::seedAccounts(db->location(), "seed", 88, 10000, 24);
    const std::vector<TestAccount> players(seeded.begin(), seeded.begin() + 24);
    rankdtest::RankdServer server(db->location(), {});
    ASSERT_GT(server.port(), 0);
    const int port = server.port();
    for (const TestAccount& p : players) { // each player logs in once, as the game does at its start
        ASSERT_EQ(
            postOnce(port, RankingWire::kPathLogin, "uuid=" + p.uuid + "&password=" + p.password).status,
            200);
    }
    // 512 connections from 64 addresses: wrong passwords for known accounts and for unknown uuids.
    testsupport::RequestFlood::Options flood;
    flood.port = port;
    flood.connections = 512;
    flood.addresses = 64;
    flood.path = RankingWire::kPathLogin;
    for (size_t i = 24; i < seeded.size(); ++i) {
        flood.bodies.push_back("uuid=" + seeded[i].uuid + "&password=0123456789abcdef0123456789abcdef");
        flood.bodies.push_back("uuid=ghost-" + std::to_string(i) + "&password=wrong");
    }

    // Quiet and flooded in turn, three times, so the machine's drift meets both alike.
    Figures quiet;
    Figures flooded;
    long floodAnswers = 0;
    std::map<int, long> floodStatuses;
    for (int round = 0; round < 3; ++round) {
        honestRequests(port, players, 500ms, quiet);
        testsupport::RequestFlood attack(flood);
        std::this_thread::sleep_for(400ms); // the connections are open and busy
        honestRequests(port, players, 700ms, flooded);
        for (const auto& [status, n] : attack.Statuses()) {
            floodStatuses[status] += n;
            floodAnswers += n;
        }
    }
    const double quietP99 = quiet.at(0.99);
    const double floodedP99 = flooded.at(0.99);
    printf(
        "verified requests, quiet: %zu, p50 %.0f us, p99 %.0f us; under 512 connections of wrong passwords: "
        "%zu, p50 %.0f us, p99 %.0f us (%.2fx); the flood got %ld answers (401: %ld, 503: %ld)\n",
        quiet.micros.size(), quiet.at(0.5), quietP99, flooded.micros.size(), flooded.at(0.5), floodedP99,
        quietP99 > 0 ? floodedP99 / quietP99 : 0.0, floodAnswers, floodStatuses[401], floodStatuses[503]);
    EXPECT_EQ(quiet.failed, 0);
    EXPECT_EQ(flooded.failed, 0) << "no honest request is turned away";
    ASSERT_GE(flooded.micros.size(), 100u);
    EXPECT_LE(floodedP99, 3 * quietP99);
    // The flood was one: it filled the pool (the 503s), and it was answered with failures only (401 when
    // checked and found wrong, or refused by a limit).
    EXPECT_GT(floodStatuses[503], 0);
    EXPECT_GT(floodStatuses[401], 0);
    EXPECT_EQ(floodStatuses[401] + floodStatuses[503], floodAnswers);
}

TEST_P(HashingOverHttp, WrongPasswordsCostTheSameForKnownAndUnknownUuids) {
    const std::vector<TestAccount> seeded = rankdtest::seedAccounts(db->location(), "seed", 4, 10000);
    // No limit gets in the way here: every check runs.
    rankdtest::RankdServer server(db->location(),
                                  {"--failed-logins-per-address", "1000000/1", "--failed-logins-per-account",
                                   "1000000/1", "--refusal-delay-ms", "0"});
    ASSERT_GT(server.port(), 0);
    const int port = server.port();
    const std::string board = "kvs=Quindlemark&mode=0&reverse=1&";
    for (const char* path : {RankingWire::kPathLogin, RankingWire::kPathAround}) {
        SCOPED_TRACE(path);
        const std::string prefix = path == RankingWire::kPathLogin ? "" : board;
        Figures known;
        Figures unknown;
        // In turn, so load on the machine falls on both alike; medians, so a stall does not count.
        for (int i = 0; i < 40; ++i) {
            for (bool isKnown : {true, false}) {
                const std::string uuid = isKnown ? seeded[static_cast<size_t>(i) % seeded.size()].uuid
                                                 : "ghost-" + std::to_string(i);
                const auto start = Clock::now();
                const int status = postOnce(port, path, prefix + "uuid=" + uuid + "&password=wrong").status;
                const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                EXPECT_EQ(status, 401);
                (isKnown ? known : unknown).micros.push_back(us);
            }
        }
        const double ratio = unknown.at(0.5) / known.at(0.5);
        printf("%s, wrong password: known uuid median %.0f us, unknown %.0f us (%.2fx)\n", path,
               known.at(0.5), unknown.at(0.5), ratio);
        EXPECT_GT(ratio, 0.5);
        EXPECT_LT(ratio, 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HashingOverHttp, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         rankdtest::kindName);

} // namespace
