// Two boxvault-rankd processes on one database, over HTTP on 127.0.0.1: concurrent submits to one board
// through both, then the bests, the tally and every player's rank checked against a count from the table;
// a password reissued through one process stops working on the other at once.

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "RankdTestSupport.h"
#include "net/wire/RankingWire.h"
#include "net/wire/SubmitKey.h"
#include "support/RankdSpawn.h"

namespace {

using rankdtest::StoreKind;

// boxvault-rankd on a free loopback port; stopped with SIGTERM by its pid.
class Server {
  public:
    // Port 0 lets the system choose a free port, so the port to connect to is the one spawnRankd
    // reports. ASSERT macros cannot be used in a constructor; a failed spawn is recorded with
    // ADD_FAILURE and leaves the port at 0, which SetUp of the fixture then turns into a fatal
    // failure.
    explicit Server(const std::string& db) {
        const testsupport::RankdSpawn spawned =
            testsupport::spawnRankd({BOXVAULT_RANKD_PATH, "--db", db, "--port", "0", "--threads", "4",
                                     "--pbkdf2-iterations", "1000"});
        if (!spawned.error.empty()) {
            ADD_FAILURE() << spawned.error;
            return;
        }
        m_pid = spawned.pid;
        m_port = spawned.port;
    }
    ~Server() { testsupport::stopRankd(m_pid); }
    // A copy would stop the same process a second time from its own destructor.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    int port() const { return m_port; }

  private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// A status of 0 means that no HTTP answer came back: connecting or sending failed, or the received
// bytes were not a complete HTTP/1.1 header.
struct Answer {
    int status = 0;
    std::string body;
};

// One POST on a connection of its own (closed after the answer), waiting at most 10 s.
Answer post(int port, const std::string& path, const std::string& body) {
    Answer answer;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return answer;
    }
    // Connection: close makes the end of the stream the end of the answer, so the read loop below
    // needs no Content-Length from the server.
    const std::string request = "POST " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; without it
    // SIGPIPE could end the whole test process. A partial send counts as a failure too.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return answer;
    }
    std::string data;
    char buf[8192];
    // Reads until the server closes, an error occurs, or one poll sees nothing for 10000 ms.
    // Whatever arrived before that is still parsed below.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            break;
        }
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            break;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    const size_t headerEnd = data.find("\r\n\r\n");
    // The prefix "HTTP/1.1 " is 9 characters long, so atoi starts right at the code: "HTTP/1.1 401
    // ..." gives 401. Comparing from position 0 is valid even when nothing was received.
    if (data.compare(0, 9, "HTTP/1.1 ") != 0 || headerEnd == std::string::npos) {
        return answer;
    }
    answer.status = atoi(data.c_str() + 9);
    answer.body = data.substr(headerEnd + 4);
    return answer;
}

// Returns the text between the first open at or after from and the next close behind it. In
// "<me>1</me><rank>2</rank>", asking for the rank from the position of "<me>" gives "2". A missing
// tag gives "", the same as an empty element.
std::string between(const std::string& text, const std::string& open, const std::string& close,
                    size_t from = 0) {
    const size_t a = text.find(open, from);
    // When open is missing, a is npos and must not enter the sum, which would wrap round to a
    // small offset and search from there.
    const size_t b = a == std::string::npos ? a : text.find(close, a + open.size());
    return b == std::string::npos ? "" : text.substr(a + open.size(), b - a - open.size());
}

const char* const kLogin = RankingWire::kPathLogin;
const char* const kRegister = RankingWire::kPathRegister;
const char* const kTop = RankingWire::kPathTop;
const char* const kAround = RankingWire::kPathAround;
const char* const kSubmit = RankingWire::kPathSubmit;

struct Player {
    std::string uuid;
    std::string password;
};

// One database with two server processes on it. Tests address the servers by number through
// port(), so a loop index spreads its work over both.
class TwoServers : public ::testing::TestWithParam<StoreKind> {
  protected:
    void SetUp() override {
        db = std::make_unique<rankdtest::TestDatabase>(GetParam());
        std::string error;
        ASSERT_TRUE(db->create(error)) << error;
        a = std::make_unique<Server>(db->location());
        b = std::make_unique<Server>(db->location());
        ASSERT_GT(a->port(), 0);
        ASSERT_GT(b->port(), 0);
    }
    void TearDown() override {
        // Both servers stop before the database they have open is removed.
        a.reset();
        b.reset();
        db.reset();
    }
    // Even numbers go to a, odd ones to b.
    int port(int which) const { return which % 2 == 0 ? a->port() : b->port(); }
    // Registering a known uuid again reissues its password. EXPECT is used because the function
    // returns a value; an answer without <power> gives an empty password, which the caller has to
    // check.
    Player registerOn(int which, const std::string& uuid, const std::string& name) {
        const Answer r = post(port(which), kRegister, "uuid=" + uuid + "&name=" + name);
        EXPECT_EQ(r.status, 200) << r.body;
        return {uuid, between(r.body, "<power>", "</power>")};
    }

    std::unique_ptr<rankdtest::TestDatabase> db;
    std::unique_ptr<Server> a;
    std::unique_ptr<Server> b;
};

TEST_P(TwoServers, ConcurrentSubmitsThroughBothKeepOneExactRanking) {
    constexpr int kPlayers = 24;
    std::vector<Player> players;
    for (int i = 0; i < kPlayers; ++i) {
        players.push_back(registerOn(i, "dev-" + std::to_string(i), "p" + std::to_string(i)));
        ASSERT_EQ(players.back().password.size(), 32u);
    }
    // Each player sends from threads on both servers at once; scores in 0..30, so many share a bucket.
    std::mutex mutex;
    // The expected result, kept beside the servers: the highest score sent for each uuid. The
    // worker threads share it under the mutex, and it is read without the lock only after they
    // have joined.
    std::map<std::string, long> best;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    // Eight threads, four per server, send 40 submits each: 320 in total for 24 players, so the
    // same account is often written through both processes.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // A fixed seed per thread repeats the same players and scores on every run; only the
            // interleaving changes.
            std::mt19937 rng(static_cast<unsigned>(t + 1));
            for (int n = 0; n < 40; ++n) {
                const Player& p = players[rng() % players.size()];
                const long score = static_cast<long>(rng() % 31);
                std::string key;
                SubmitKey::Build(score, p.password, p.uuid, key);
                const Answer r =
                    post(port(t), kSubmit,
                         "kvs=Quindlemark&uuid=" + p.uuid + "&password=" + p.password +
                             "&score=" + std::to_string(score) + "&mode=0&point=" + key + "&reverse=1");
                if (r.status != 200) {
                    ++bad;
                }
                // The lock is taken after the answer, so the requests themselves overlap. The
                // order in which threads get here does not matter, because a maximum comes out the
                // same in any order.
                std::lock_guard<std::mutex> lock(mutex);
                auto it = best.find(p.uuid);
                if (it == best.end() || score > it->second) {
                    best[p.uuid] = score;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(bad.load(), 0);

    // The table holds every account's best, and the tally counts exactly the table.
    std::vector<std::vector<std::string>> rows;
    std::string error;
    // Reads the table directly, not through a server, so a mistake in the servers' answers cannot
    // hide one in the stored data.
    ASSERT_TRUE(db->query("SELECT a.uuid, b.score FROM best b JOIN account a ON a.id = b.account WHERE "
                          "b.kvs = 'Quindlemark' AND b.mode = 0 AND b.reverse = 1",
                          rows, error))
        << error;
    std::map<std::string, long> stored;
    for (const auto& row : rows) {
        stored[row[0]] = std::stol(row[1]);
    }
    EXPECT_EQ(stored, best);
    rankdtest::expectTallyMatchesTable(*db, rankd::Board{"Quindlemark", 0, true});

    // Every player's rank, as either server reports it, is 1 + the number of better bests in the table.
    auto rankOf = [&](long score) {
        long better = 0;
        for (const auto& s : stored) {
            better += s.second > score ? 1 : 0;
        }
        return better + 1;
    };
    for (size_t i = 0; i < players.size(); ++i) {
        const Player& p = players[i];
        // A player whom no thread happened to pick has no best and therefore no rank to compare.
        if (stored.count(p.uuid) == 0) {
            continue;
        }
        // Player i registered on server i, so i + 1 asks the other process.
        const Answer r =
            post(port(static_cast<int>(i) + 1), kAround,
                 "kvs=Quindlemark&uuid=" + p.uuid + "&password=" + p.password + "&mode=0&reverse=1");
        ASSERT_EQ(r.status, 200);
        // The own row carries <me> ahead of its rank and score, so searching from there reads the
        // values of this row and not those of a neighbour.
        const size_t me = r.body.find("<me>");
        ASSERT_NE(me, std::string::npos) << r.body;
        EXPECT_EQ(std::stol(between(r.body, "<rank>", "</rank>", me)), rankOf(stored[p.uuid])) << p.uuid;
        EXPECT_EQ(std::stol(between(r.body, "<score>", "</score>", me)), stored[p.uuid]) << p.uuid;
    }
    // Without an account in the request no row is marked as the caller's own, so the two bodies
    // can be compared as a whole.
    const Answer topA = post(a->port(), kTop, "kvs=Quindlemark&mode=0&reverse=1");
    const Answer topB = post(b->port(), kTop, "kvs=Quindlemark&mode=0&reverse=1");
    ASSERT_EQ(topA.status, 200);
    EXPECT_EQ(topA.body, topB.body);
    size_t at = 0;
    size_t count = 0;
    while ((at = topA.body.find("<item>", at)) != std::string::npos) {
        EXPECT_EQ(std::stol(between(topA.body, "<rank>", "</rank>", at)),
                  rankOf(std::stol(between(topA.body, "<score>", "</score>", at))));
        // One step past the current "<item>" makes the next find move on to the following row.
        ++at;
        ++count;
    }
    // This holds only while the top list has room for all stored players, so kPlayers must not
    // grow beyond its length.
    EXPECT_EQ(count, stored.size());
}

TEST_P(TwoServers, PasswordReissuedThroughOneStopsOnTheOther) {
    const Player first = registerOn(0, "dev-x", "One");
    const std::string login = "uuid=dev-x&password=" + first.password;
    // Both servers must have accepted the old password first; otherwise the later 401 would not
    // show that a remembered login was dropped.
    ASSERT_EQ(post(a->port(), kLogin, login).status, 200);
    ASSERT_EQ(post(b->port(), kLogin, login).status, 200); // verified, so cached, on both
    const Player second = registerOn(1, "dev-x", "Two");
    // Server a took no part in the reissue, so it can learn of the new hash only through the
    // shared database.
    EXPECT_EQ(post(a->port(), kLogin, login).status, 401);
    EXPECT_EQ(post(b->port(), kLogin, login).status, 401);
    const Answer r = post(a->port(), kLogin, "uuid=dev-x&password=" + second.password);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(between(r.body, "<name>", "</name>"), "Two");
}

INSTANTIATE_TEST_SUITE_P(Kinds, TwoServers, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         rankdtest::kindName);

} // namespace
