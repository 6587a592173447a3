// The hashing pool of boxvault-rankd and what it is for, on a real server on 127.0.0.1 (both stores): a
// flood of wrong-password logins from 512 connections leaves requests with verified credentials their
// quiet pace, and a wrong password costs the same time for a known uuid as for an unknown one. Also the
// pool's own bounds (in all and per address) and the queue that answers refusals late.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>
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

TEST(HashPool, AHashedJobCountsUntilItIsFinished) {
    // What follows a hash (a write, the answer) may be slower than the hashing: the jobs hashed and waiting
    // for it still count, so they cannot pile up past the bound.
    HashPool pool(HashPool::Limits{1, 2, 2, 0});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finishing{false};
    std::atomic<bool> hashed{false};
    ASSERT_EQ(pool.Submit(
                  "a", [] {},
                  [&] {
                      finishing = true;
                      released.wait();
                  }),
              HashPool::Admission::Queued);
    ASSERT_TRUE(eventually([&] { return finishing.load(); }));
    EXPECT_EQ(pool.Queued(), 0u) << "a job being finished no longer counts";
    ASSERT_EQ(pool.Submit(
                  "a", [&] { hashed = true; }, [] {}),
              HashPool::Admission::Queued);
    ASSERT_TRUE(eventually([&] { return hashed.load(); })); // hashed; its finishing waits behind the first
    EXPECT_EQ(pool.Queued(), 1u);
    EXPECT_EQ(pool.Submit(
                  "b", [] {}, [] {}),
              HashPool::Admission::Queued);
    EXPECT_EQ(pool.Submit(
                  "c", [] {}, [] {}),
              HashPool::Admission::PoolFull);
    release.set_value();
    EXPECT_TRUE(eventually([&] { return pool.Queued() == 0; }));
}

TEST(HashPool, AJobOfferedWhileThePoolGoesIsRefusedNotLost) {
    // What follows a hash may offer the pool a new job (a request answered from the pool makes the client
    // ask again). Once the pool is being destroyed its threads may be gone: a job it takes then would
    // never run, and its request never be answered.
    std::atomic<int> queued{0};
    std::atomic<int> answered{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto owner = std::make_unique<HashPool>(HashPool::Limits{1, 8, 8, 0});
    HashPool* pool = owner.get(); // still offered jobs while its destructor runs
    ASSERT_EQ(pool->Submit(
                  "a", [&] { released.wait(); },
                  [&] {
                      ++answered;
                      if (pool->Submit(
                              "a", [] {}, [&] { ++answered; }) == HashPool::Admission::Queued) {
                          ++queued;
                      }
                  }),
              HashPool::Admission::Queued);
    std::thread going([&] { owner.reset(); });
    std::this_thread::sleep_for(200ms); // the pool is stopping by now
    release.set_value();
    going.join();
    EXPECT_EQ(answered.load(), 1 + queued.load()) << "a job the pool took was never answered";
}

TEST(HashPool, AThrowingJobIsStillAnswered) {
    std::vector<int> answered;
    std::mutex mutex;
    auto note = [&](int i) {
        return [&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            answered.push_back(i);
        };
    };
    {
        HashPool pool(HashPool::Limits{1, 8, 8, 0});
        ASSERT_EQ(pool.Submit(
                      "a", [] { throw std::bad_alloc(); }, note(1)),
                  HashPool::Admission::Queued);
        ASSERT_EQ(pool.Submit(
                      "a", [] {}, [] { throw std::runtime_error("lost"); }),
                  HashPool::Admission::Queued);
        ASSERT_EQ(pool.Submit(
                      "a", [] {}, note(3)),
                  HashPool::Admission::Queued);
    }
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (std::vector<int>{1, 3})) << "the threads go on after a job that throws";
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

TEST(DelayQueue, AfterDrainEveryFunctionRunsAtOnce) {
    // A server that stops drains the queue; a refusal filed a moment later must not wait its hour.
    rankd::DelayQueue queue;
    std::atomic<int> ran{0};
    queue.After(1h, [&] { ++ran; });
    queue.Drain();
    EXPECT_EQ(ran.load(), 1);
    queue.After(1h, [&] { ++ran; });
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(queue.Waiting(), 0u);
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
    // The machine is shared with other builds, and a p99 of a few hundred requests moves with them. A
    // server whose verified requests wait behind the hashing fails every attempt (by tens of times, or
    // with 503s); passing one of three is passing. Each attempt floods from addresses and for unknown
    // uuids of its own, so the limits that earlier attempts emptied do not make it a lighter flood.
    std::string figures;
    bool withinBound = false;
    for (int attempt = 0; attempt < 3 && !withinBound; ++attempt) {
        // 512 connections from 64 addresses: wrong passwords for known accounts and for unknown uuids.
        testsupport::RequestFlood::Options flood;
        flood.port = port;
        flood.connections = 512;
        flood.addresses = 64;
        flood.firstAddress = loopback(3 + static_cast<uint32_t>(attempt), 0, 1);
        flood.path = RankingWire::kPathLogin;
        for (size_t i = 24; i < seeded.size(); ++i) {
            flood.bodies.push_back("uuid=" + seeded[i].uuid + "&password=0123456789abcdef0123456789abcdef");
            flood.bodies.push_back("uuid=ghost-" + std::to_string(attempt) + "-" + std::to_string(i) +
                                   "&password=wrong");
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
        char line[400];
        snprintf(line, sizeof line,
                 "attempt %d: verified requests, quiet: %zu, p50 %.0f us, p99 %.0f us; under 512 connections "
                 "of wrong passwords: %zu, p50 %.0f us, p99 %.0f us (%.2fx); the flood got %ld answers "
                 "(401: %ld, 503: %ld)\n",
                 attempt + 1, quiet.micros.size(), quiet.at(0.5), quietP99, flooded.micros.size(),
                 flooded.at(0.5), floodedP99, quietP99 > 0 ? floodedP99 / quietP99 : 0.0, floodAnswers,
                 floodStatuses[401], floodStatuses[503]);
        figures += line;
        printf("%s", line);
        // Whatever the machine does, no honest request is turned away, and the flood was one: its
        // passwords were checked and found wrong (401), or not checked at all (a limit, the full pool:
        // 503), and it got nothing else.
        EXPECT_EQ(quiet.failed, 0);
        EXPECT_EQ(flooded.failed, 0) << "no honest request is turned away";
        ASSERT_GE(flooded.micros.size(), 100u);
        EXPECT_GT(floodStatuses[401], 0);
        EXPECT_GT(floodStatuses[503], 0);
        EXPECT_EQ(floodStatuses[401] + floodStatuses[503], floodAnswers);
        withinBound = floodedP99 <= 3 * quietP99;
    }
    EXPECT_TRUE(withinBound) << "verified requests under the flood kept no p99 within 3x of the quiet one:\n"
                             << figures;
}

// The time of a request with a wrong password, and of a registration, for a known uuid and for one that
// is not: the same, so timing tells nobody which uuids have accounts.
TEST_P(HashingOverHttp, KnownAndUnknownUuidsCostTheSame) {
    const std::vector<TestAccount> seeded = rankdtest::seedAccounts(db->location(), "seed", 4, 10000);
    // No limit gets in the way here: every check runs.
    rankdtest::RankdServer server(
        db->location(), {"--failed-logins-per-address", "1000000/1", "--failed-logins-per-account",
                         "1000000/1", "--registrations-per-address", "1000000/1", "--refusal-delay-ms", "0"});
    ASSERT_GT(server.port(), 0);
    const int port = server.port();
    const std::string board = "kvs=Quindlemark&mode=0&reverse=1&";
    auto submit = [&](const std::string& uuid) {
        // The key is right for the password sent, as the game builds it: only the password is wrong.
        std::string key;
        SubmitKey::Build(5, "wrong", uuid, key);
        return board + "uuid=" + uuid + "&password=wrong&score=5&point=" + key;
    };
    const struct {
        const char* path;
        std::function<std::string(const std::string& uuid)> body;
        int status;
    } requests[] = {
        {RankingWire::kPathLogin, [](const std::string& u) { return "uuid=" + u + "&password=wrong"; }, 401},
        {RankingWire::kPathAround,
         [&](const std::string& u) { return board + "uuid=" + u + "&password=wrong"; }, 401},
        {RankingWire::kPathSubmit, submit, 401},
        // The public list, without an own row.
        {RankingWire::kPathTop, [&](const std::string& u) { return board + "uuid=" + u + "&password=wrong"; },
         200},
        // A known uuid gets a new password, an unknown one an account; both make one.
        {RankingWire::kPathRegister, [](const std::string& u) { return "uuid=" + u + "&name=Someone"; }, 200},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.path);
        Figures known;
        Figures unknown;
        // In turn, so load on the machine falls on both alike; medians, so a stall does not count.
        for (int i = 0; i < 40; ++i) {
            for (bool isKnown : {true, false}) {
                const std::string uuid = isKnown ? seeded[static_cast<size_t>(i) % seeded.size()].uuid
                                                 : "ghost-" + std::to_string(i);
                const auto start = Clock::now();
                const int status = postOnce(port, request.path, request.body(uuid)).status;
                const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                EXPECT_EQ(status, request.status);
                (isKnown ? known : unknown).micros.push_back(us);
            }
        }
        const double ratio = unknown.at(0.5) / known.at(0.5);
        printf("%s: known uuid median %.0f us, unknown %.0f us (%.2fx)\n", request.path, known.at(0.5),
               unknown.at(0.5), ratio);
        // An unknown uuid that skipped the PBKDF2 run would take a few percent of a known one's time.
        EXPECT_GT(ratio, 0.5);
        EXPECT_LT(ratio, 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HashingOverHttp, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         rankdtest::kindName);

} // namespace
