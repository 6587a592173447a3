// The rate limits of boxvault-rankd: the buckets on their own (a clock of the test's), and a real server on
// 127.0.0.1 (both stores) limiting failed password checks per address and per account, and registrations per
// address, with other addresses and accounts untouched and the buckets filling up again.

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "RankdTestSupport.h"
#include "TokenBuckets.h"
#include "net/wire/RankingWire.h"
#include "net/wire/SubmitKey.h"
#include "support/RequestFlood.h"

namespace {

using namespace std::chrono_literals;
using rankd::BucketRate;
using rankd::TokenBuckets;
using rankdtest::StoreKind;
using rankdtest::TestAccount;
using testsupport::loopback;
using testsupport::postOnce;

TEST(BucketRate, ParseTheSetting) {
    const struct {
        const char* text;
        bool ok;
        double burst;
        double seconds;
    } cases[] = {
        {"60/60", true, 60, 60}, {"1/0.5", true, 1, 0.5}, {"10/600", true, 10, 600}, {"0/60", false, 0, 0},
        {"60", false, 0, 0},     {"/60", false, 0, 0},    {"60/", false, 0, 0},      {"60/0", false, 0, 0},
        {"-1/60", false, 0, 0},  {"1.5/60", false, 0, 0}, {"60/60/1", false, 0, 0},  {"60/1e3", false, 0, 0},
        {" 60/60", false, 0, 0}, {"60/-1", false, 0, 0},  {"a/b", false, 0, 0},
    };
    for (const auto& c : cases) {
        BucketRate rate{7, 7};
        EXPECT_EQ(BucketRate::Parse(c.text, rate), c.ok) << c.text;
        EXPECT_EQ(rate.burst, c.ok ? c.burst : 7) << c.text;
        EXPECT_EQ(rate.seconds, c.ok ? c.seconds : 7) << c.text;
    }
}

TEST(TokenBuckets, BurstThenRefillAtTheRate) {
    TokenBuckets::Clock::time_point now{};
    TokenBuckets buckets(BucketRate{3, 30}, 100, [&now] { return now; }); // one back every 10 s
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(buckets.Take("a")) << i;
    }
    EXPECT_FALSE(buckets.Take("a"));
    EXPECT_TRUE(buckets.Take("b")) << "every key has a bucket of its own";
    now += 9s;
    EXPECT_FALSE(buckets.Take("a"));
    now += 1s;
    EXPECT_TRUE(buckets.Take("a"));
    EXPECT_FALSE(buckets.Take("a"));
    // A token given back (a check that did not count) is there at once.
    buckets.Give("a");
    EXPECT_TRUE(buckets.Take("a"));
    EXPECT_FALSE(buckets.Take("a"));
    // Long enough for a full bucket, and no more than a full one.
    now += 1h;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(buckets.Take("a")) << i;
    }
    EXPECT_FALSE(buckets.Take("a"));
}

TEST(TokenBuckets, FullBucketsHoldNoMemoryAndTheTableIsBounded) {
    TokenBuckets::Clock::time_point now{};
    TokenBuckets buckets(BucketRate{2, 20}, 3, [&now] { return now; }); // one back every 10 s
    EXPECT_TRUE(buckets.Take("a"));
    EXPECT_EQ(buckets.Size(), 1u);
    buckets.Give("a");
    EXPECT_EQ(buckets.Size(), 0u) << "a full bucket is the same as none";
    buckets.Give("never-seen");
    EXPECT_EQ(buckets.Size(), 0u);
    for (const char* key : {"a", "b", "c"}) {
        EXPECT_TRUE(buckets.Take(key));
        now += 4s;
    }
    EXPECT_TRUE(buckets.Take("d")); // at 12 s, when only a's bucket has filled up again
    EXPECT_EQ(buckets.Size(), 3u) << "the bucket that has filled up again makes room";
    EXPECT_TRUE(buckets.Take("b")) << "and only that one";
    EXPECT_FALSE(buckets.Take("b"));
    now += 1h;
    EXPECT_TRUE(buckets.Take("e"));
    EXPECT_EQ(buckets.Size(), 1u) << "every bucket full again is forgotten";
}

TEST(TokenBuckets, AnEmptiedBucketIsNotForgottenWhileOtherKeysCome) {
    // Room for three keys, one token back every 10 s, two at once.
    TokenBuckets::Clock::time_point now{};
    TokenBuckets buckets(BucketRate{2, 20}, 3, [&now] { return now; });
    EXPECT_TRUE(buckets.Take("attacker"));
    EXPECT_TRUE(buckets.Take("attacker"));
    EXPECT_FALSE(buckets.Take("attacker"));
    // The attacker fails once with each of many other keys (fresh uuids, other addresses), so that its
    // own empty bucket would be the one untouched for longest.
    int taken = 0;
    for (int i = 0; i < 100; ++i) {
        taken += buckets.Take("churn-" + std::to_string(i)) ? 1 : 0;
        now += 10ms;
    }
    EXPECT_FALSE(buckets.Take("attacker")) << "churning other keys gave the emptied bucket back full";
    // Two keys found room of their own; the others shared one bucket of the same rate (two at once, plus
    // a tenth of a token over the second that passed).
    EXPECT_EQ(taken, 4);
    EXPECT_EQ(buckets.Size(), 3u);
    // A token given back for a key without a bucket of its own goes to the shared one.
    buckets.Give("churn-50");
    EXPECT_TRUE(buckets.Take("churn-51"));
    EXPECT_FALSE(buckets.Take("churn-52"));
    // Once the buckets kept have filled up, newcomers get buckets of their own again.
    now += 20s;
    EXPECT_TRUE(buckets.Take("attacker"));
    EXPECT_TRUE(buckets.Take("newcomer"));
    EXPECT_TRUE(buckets.Take("newcomer"));
    EXPECT_FALSE(buckets.Take("newcomer")) << "a bucket of its own, not the shared one";
    EXPECT_LE(buckets.Size(), 3u);
}

TEST(TokenBuckets, AClockReadBeforeAnotherThreadsDoesNotCountTwice) {
    // Each caller reads the clock before it takes the lock, so a bucket may be brought up to 10 s by one
    // thread and then see 9 s from another that read the clock first.
    TokenBuckets::Clock::time_point now{};
    TokenBuckets buckets(BucketRate{1, 10}, 10, [&now] { return now; }); // one token every 10 s
    now += 10s;
    EXPECT_TRUE(buckets.Take("a")); // empty at 10 s
    now -= 1s;
    EXPECT_FALSE(buckets.Take("a")); // read at 9 s
    now += 10500ms;                  // 19.5 s: 9.5 s since it was emptied
    EXPECT_FALSE(buckets.Take("a")) << "the second from 9 s to 10 s was counted twice";
    now += 500ms;
    EXPECT_TRUE(buckets.Take("a"));
}

TEST(TokenBuckets, ManyThreadsTakeEachTokenOnce) {
    TokenBuckets buckets(BucketRate{1000, 3600}); // no token comes back while the test runs
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                taken += buckets.Take("shared") ? 1 : 0;
                buckets.Take("own-" + std::to_string(t * 1000 + i));
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(taken.load(), 1000);
}

// ---- a real server ----

class LimitsOverHttp : public ::testing::TestWithParam<StoreKind> {
  protected:
    void SetUp() override {
        db = std::make_unique<rankdtest::TestDatabase>(GetParam());
        std::string error;
        ASSERT_TRUE(db->create(error)) << error;
        accounts = rankdtest::seedAccounts(db->location(), "seed", 12, 1000);
    }

    static std::string loginBody(const TestAccount& a) {
        return "uuid=" + a.uuid + "&password=" + a.password;
    }
    static std::string wrongLogin(const std::string& uuid) { return "uuid=" + uuid + "&password=wrong"; }
    int login(int port, const std::string& body, uint32_t from) {
        return postOnce(port, RankingWire::kPathLogin, body, from).status;
    }

    std::unique_ptr<rankdtest::TestDatabase> db;
    std::vector<TestAccount> accounts;
};

TEST_P(LimitsOverHttp, FailedChecksAreLimitedPerAddressAndPerAccount) {
    // A token every 5 s per address (4 at once) and per account (3 at once), so that a loaded machine has
    // seconds to make the requests that empty a bucket; no pause before refusals here.
    rankdtest::RankdServer server(db->location(),
                                  {"--pbkdf2-iterations", "1000", "--failed-logins-per-address", "4/20",
                                   "--failed-logins-per-account", "3/15", "--refusal-delay-ms", "0"});
    ASSERT_GT(server.port(), 0);
    const int port = server.port();
    const TestAccount& p = accounts[0];
    const TestAccount& q = accounts[1];
    const TestAccount& r = accounts[2];
    const TestAccount& s = accounts[3];
    const uint32_t a = loopback(4, 0, 1);
    const uint32_t b = loopback(4, 0, 2);
    const uint32_t d = loopback(4, 0, 4);

    // Checks that succeed do not count: more first logins from one address than its bucket holds.
    for (size_t i = 4; i < accounts.size(); ++i) {
        EXPECT_EQ(login(port, loginBody(accounts[i]), loopback(4, 2, 1)), 200) << accounts[i].uuid;
    }

    // Four failures from one address, each a request the game makes with an account (each for a
    // different uuid, so no account's bucket empties).
    const std::string board = "kvs=Quindlemark&mode=0&reverse=1&";
    auto submitBody = [&](const TestAccount& who, const std::string& password) {
        std::string key;
        SubmitKey::Build(5, password, who.uuid, key);
        return board + "uuid=" + who.uuid + "&password=" + password + "&score=5&point=" + key;
    };
    const struct {
        const char* path;
        std::string body;
        int status;
    } failures[] = {
        {RankingWire::kPathLogin, wrongLogin("ghost-1"), 401},
        {RankingWire::kPathAround, board + wrongLogin("ghost-2"), 401},
        {RankingWire::kPathSubmit, submitBody({"ghost-3", ""}, "wrong"), 401},
        {RankingWire::kPathTop, board + wrongLogin(p.uuid), 200}, // the public list, without an own row
    };
    for (const auto& f : failures) {
        const testsupport::HttpAnswer answer = postOnce(port, f.path, f.body, a);
        EXPECT_EQ(answer.status, f.status) << f.path;
        EXPECT_EQ(answer.body.find("<me>"), std::string::npos);
    }
    // The address has no token left: even the right password of an account not checked yet is not
    // checked. Each request gets what the game takes as its failure, and no more: a login 503 (a 401
    // would make the game drop the account for a new registration), the list around and the submit 401,
    // the public list without its own row.
    const struct {
        const char* path;
        std::string body;
        int status;
    } refusals[] = {
        {RankingWire::kPathLogin, loginBody(p), 503},
        {RankingWire::kPathAround, board + loginBody(p), 401},
        {RankingWire::kPathSubmit, submitBody(p, p.password), 401},
        {RankingWire::kPathTop, board + loginBody(p), 200},
    };
    for (const auto& f : refusals) {
        const testsupport::HttpAnswer answer = postOnce(port, f.path, f.body, a);
        EXPECT_EQ(answer.status, f.status) << f.path;
        EXPECT_EQ(answer.body.find("<me>"), std::string::npos) << f.path;
    }
    // Another address is not touched; and a pair verified once is never limited, from any address.
    EXPECT_EQ(login(port, loginBody(p), b), 200);
    EXPECT_EQ(login(port, loginBody(p), a), 200);
    EXPECT_NE(postOnce(port, RankingWire::kPathTop, board + loginBody(p), a).body.find("<me>"),
              std::string::npos);

    // Three failures for one account, from three addresses: the account is refused from a fourth, other
    // accounts are not.
    for (uint32_t from : {loopback(4, 1, 1), loopback(4, 1, 2), loopback(4, 1, 3)}) {
        EXPECT_EQ(login(port, wrongLogin(q.uuid), from), 401);
    }
    EXPECT_EQ(login(port, loginBody(q), d), 503);
    EXPECT_EQ(login(port, loginBody(r), d), 200);

    // Both buckets fill up again.
    std::this_thread::sleep_for(5500ms);
    EXPECT_EQ(login(port, loginBody(s), a), 200);
    EXPECT_EQ(login(port, loginBody(q), d), 200);
}

TEST_P(LimitsOverHttp, RegistrationsAreLimitedPerAddress) {
    // A registration every 5 s per address, 3 at once.
    rankdtest::RankdServer server(
        db->location(),
        {"--pbkdf2-iterations", "1000", "--registrations-per-address", "3/15", "--refusal-delay-ms", "0"});
    ASSERT_GT(server.port(), 0);
    const int port = server.port();
    const uint32_t e = loopback(5, 0, 1);
    const uint32_t f = loopback(5, 0, 2);
    auto registerAs = [&](const std::string& uuid, uint32_t from) {
        return postOnce(port, RankingWire::kPathRegister, "uuid=" + uuid + "&name=New", from).status;
    };
    auto accountsNamed = [&](const std::string& uuid) {
        std::vector<std::vector<std::string>> rows;
        std::string error;
        EXPECT_TRUE(db->query("SELECT count(*) FROM account WHERE uuid = '" + uuid + "'", rows, error))
            << error;
        return rows.empty() ? std::string() : rows[0][0];
    };
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(registerAs("reg-" + std::to_string(i), e), 200) << i;
    }
    // Refused as a registration the server does not take is (the game keeps the name and tries again
    // later), and nothing is written; a known uuid keeps its password.
    EXPECT_EQ(registerAs("reg-4", e), 400);
    EXPECT_EQ(accountsNamed("reg-4"), "0");
    EXPECT_EQ(registerAs(accounts[0].uuid, e), 400);
    EXPECT_EQ(login(port, loginBody(accounts[0]), e), 200);
    EXPECT_EQ(registerAs("reg-5", f), 200) << "another address registers";
    std::this_thread::sleep_for(5500ms);
    EXPECT_EQ(registerAs("reg-6", e), 200);
    EXPECT_EQ(accountsNamed("reg-6"), "1");
}

TEST_P(LimitsOverHttp, RefusalsWaitButVerifiedRequestsDoNot) {
    // A pause far above what one request takes here, even on a loaded machine.
    rankdtest::RankdServer server(
        db->location(),
        {"--pbkdf2-iterations", "1000", "--failed-logins-per-address", "1/60", "--refusal-delay-ms", "2000"});
    ASSERT_GT(server.port(), 0);
    const int port = server.port();
    const uint32_t a = loopback(6, 0, 1);
    ASSERT_EQ(login(port, loginBody(accounts[0]), a), 200); // verified (and not counted)
    using Clock = std::chrono::steady_clock;
    auto timed = [&](const std::string& body, int& status) {
        const auto start = Clock::now();
        status = login(port, body, a);
        return Clock::now() - start;
    };
    int status = 0;
    EXPECT_LT(timed(wrongLogin("ghost-1"), status), 1500ms) << "a real check is not held back";
    EXPECT_EQ(status, 401);
    const auto refused = timed(wrongLogin("ghost-2"), status);
    EXPECT_GE(refused, 2000ms) << "a refusal is";
    EXPECT_LT(refused, 8s);
    EXPECT_EQ(status, 503);
    EXPECT_LT(timed(loginBody(accounts[0]), status), 1500ms);
    EXPECT_EQ(status, 200);
}

TEST_P(LimitsOverHttp, AStoppingServerAnswersHeldRefusalsAtOnce) {
    rankdtest::RankdServer server(db->location(),
                                  {"--pbkdf2-iterations", "1000", "--failed-logins-per-address", "1/60",
                                   "--refusal-delay-ms", "10000"});
    ASSERT_GT(server.port(), 0);
    const uint32_t a = loopback(7, 0, 1);
    ASSERT_EQ(login(server.port(), wrongLogin("ghost-1"), a), 401);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::atomic<int> status{-1};
    std::thread refused([&] { status = login(server.port(), wrongLogin("ghost-2"), a); });
    std::this_thread::sleep_for(1s); // held back by now
    EXPECT_EQ(server.stop(), 0);
    refused.join();
    EXPECT_EQ(status.load(), 503);
    EXPECT_LT(Clock::now() - start, 8s) << "neither the answer nor the stop waited out the pause";
}

// Clients that go away while their requests wait, in the hashing pool or held back as refusals: the
// server answers into closed sockets, keeps serving, and stops cleanly.
TEST_P(LimitsOverHttp, ClientsThatLeaveWhileTheirRequestsWait) {
    rankdtest::RankdServer server(db->location(),
                                  {"--failed-logins-per-address", "2/60", "--refusal-delay-ms", "300",
                                   "--pbkdf2-iterations", "200000"});
    ASSERT_GT(server.port(), 0);
    const int port = server.port();
    // From one address: its first two checks go to the pool (each a long PBKDF2 run), the rest are held
    // back. The clients send their requests, give the server a moment to take them, and reset their
    // connections.
    const std::string request = testsupport::postRequest(RankingWire::kPathLogin, wrongLogin("ghost"), false);
    std::vector<int> fds;
    for (int i = 0; i < 40; ++i) {
        const int fd = testsupport::connectFrom(loopback(8, 0, 1), port, true);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        fds.push_back(fd);
    }
    std::this_thread::sleep_for(200ms);
    for (const int fd : fds) {
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    }
    std::this_thread::sleep_for(1s); // the pool and the refusal queue answer into closed sockets
    EXPECT_EQ(login(port, loginBody(accounts[0]), loopback(8, 0, 2)), 200);
    EXPECT_EQ(server.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LimitsOverHttp, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         rankdtest::kindName);

} // namespace
