// boxvault-rankd under load against Redis sorted sets, side by side in one run.
//
// For 100 000 and 1 000 000 accounts the same accounts go straight into each store (bulk load, not through
// HTTP) and into a Redis started here. boxvault-rankd then runs as one and as four processes on SQLite and
// on PostgreSQL (a cluster started here, fsync at each commit), and eight client threads on kept-alive
// connections send one request after another. Reported: requests per second and p50/p99 latency for submit,
// top list, list around the player, and the player's rank. The server has no rank request of its own (the
// game reads its rank from the list around), so "rank" is the store call in one process beside Redis's
// ZREVRANK. A second board whose scores spread over 0..10^9 shows the list around and the rank do not walk
// the better scores.
//
// Durability: SQLite synchronous=FULL in WAL mode and PostgreSQL synchronous_commit=on both sync at each
// commit that changes a best; Redis runs with AOF and appendfsync everysec (up to a second of writes lost).
//
//   bench_rankd [--seconds S] [--sizes N,N] [--only redis|sqlite|postgresql] [--rankd PATH]

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PasswordHash.h"
#include "RankService.h"
#include "RankStore.h"
#include "net/wire/RankingWire.h"
#include "net/wire/SubmitKey.h"
#include "support/PgCluster.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Used for the load threads, the login and hashing threads and the store's StoreOptions. It is
// also the step by which the active players are shared out: client c takes players c, c + 8, c +
// 16 and so on, so no two threads touch the same one.
constexpr int kClients = 8;
// Accounts that log in and play during the run, spread over the board; the rest only fill it.
constexpr int kActive = 1000;
const rankd::Board kGame{"Quindlemark", 0, true};
// The modes 0 and 1 must match the --boards argument given to the servers and the mode fields
// written into the requests, or the loaded scores and the measured requests would be on different
// boards.
const rankd::Board kWide{"Quindlemark", 1, true};
// Passed to the server as --max-score. Loaded wide scores stop at half of it, which leaves the
// upper half for the new-best submits.
constexpr long kWideMax = 1000000000;

// Length of one measurement. It is set from the command line before any load thread starts and
// only read afterwards.
double g_seconds = 1.5;

// A failure that ends the run; main catches it, so the servers, Redis and the cluster are stopped and the
// temporary files removed on the way out.
struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Call it on the main thread only: an exception leaving a std::thread function would terminate the
// process without running the destructors that stop the child processes. Worker threads set a flag
// instead.
[[noreturn]] void fail(const std::string& what) {
    throw Fatal(what);
}

// ---- a child process stopped by its pid ----

struct Child {
    pid_t pid = -1;
    int port = 0;
    ~Child() { stop(); }
    void stop() {
        // The test matters beyond tidiness: kill with pid -1 would signal every process this user
        // may signal. Setting pid back to -1 after the wait makes a second stop() do nothing.
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            pid = -1;
        }
    }
};

// Binds to port 0 so that the kernel picks a free port, reads the number back with getsockname and
// closes the socket, so that the server started next can bind it. Redis needs this because its
// port is given on the command line; boxvault-rankd gets port 0 and reports its own.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// Starts the program; with waitListening, reads "listening on ADDR:PORT" from its stdout.
bool spawnChild(std::vector<std::string> args, Child& child, bool waitListening) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int out[2];
    // Close-on-exec keeps both pipe ends out of the new process and of children started later. The
    // dup2 below makes a copy on stdout without that flag, so the child keeps just that one.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or the read loop below would see no end of file when
    // the child exits early and would sit out the whole poll timeout.
    close(out[1]);
    if (rc != 0) {
        child.pid = -1;
        close(out[0]);
        return false;
    }
    if (!waitListening) {
        close(out[0]);
        return true;
    }
    std::string line;
    char c = 0;
    // Reads a byte at a time up to the first newline. The 60 s limit applies to each byte, and a
    // timeout, an error or the end of the output leaves a partial line for the check below to
    // reject.
    while (line.find('\n') == std::string::npos) {
        pollfd fd{out[0], POLLIN, 0};
        if (poll(&fd, 1, 60000) <= 0 || read(out[0], &c, 1) != 1) {
            break;
        }
        line.push_back(c);
    }
    close(out[0]);
    const size_t colon = line.rfind(':');
    if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
        fprintf(stderr, "bench_rankd: %s did not start: %s\n", args[0].c_str(), line.c_str());
        return false;
    }
    child.port = atoi(line.c_str() + colon + 1);
    return true;
}

// ---- a kept-alive TCP connection to 127.0.0.1 ----

class Conn {
  public:
    explicit Conn(int port) : m_port(port) {}
    ~Conn() { shut(); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    bool sendAll(const std::string& data) {
        if (m_fd < 0 && !open()) {
            return false;
        }
        size_t sent = 0;
        while (sent < data.size()) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
            // closed peer into an error return instead of a SIGPIPE.
            const ssize_t n = send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                shut();
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // More bytes into the buffer; false when the peer closed or 10 s passed.
    bool fill() {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            return false;
        }
        char buf[65536];
        const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return false;
        }
        m_in.append(buf, static_cast<size_t>(n));
        return true;
    }
    void shut() {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = -1;
        // Half a reply from the old connection must not stay in front of the first reply of the
        // next one.
        m_in.clear();
    }
    std::string& in() { return m_in; }

  private:
    bool open() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(m_port));
        const int one = 1;
        // Sends small requests at once. With Nagle's algorithm on, a short segment could wait for
        // an acknowledgement and the latency figures would include that wait.
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            shut();
            return false;
        }
        return true;
    }

    int m_port;
    int m_fd = -1;
    std::string m_in;
};

// One POST on a kept-alive connection; a connection the server closed is opened again and the request
// sent once more (the time counts). The status, or 0.
int httpPost(Conn& conn, const std::string& path, const std::string& body) {
    const std::string request =
        "POST " + path +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    // A kept-alive connection may have been closed by the server since the last request, which
    // shows only when sending or reading. The second attempt then connects afresh, because each
    // failure path has shut the connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!conn.sendAll(request)) {
            continue;
        }
        std::string& in = conn.in();
        size_t end;
        // The break leaves this loop only; end is still npos then, and the test after it starts
        // the second attempt.
        while ((end = in.find("\r\n\r\n")) == std::string::npos) {
            if (!conn.fill()) {
                break;
            }
        }
        if (end == std::string::npos) {
            conn.shut();
            continue;
        }
        std::string head = in.substr(0, end);
        // Header names are case-insensitive, so a lower-case copy of the head is searched. The
        // buffer itself stays as received.
        for (char& c : head) {
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
        const size_t cl = head.find("content-length:");
        // 15 is the length of "content-length:", and strtoul skips the blank after it. Without the
        // header the body counts as empty.
        const size_t length = cl == std::string::npos ? 0 : strtoul(head.c_str() + cl + 15, nullptr, 10);
        // The 4 is the blank line's two CRLF pairs. With the head ending at 120 and a body of 300
        // bytes, the reply is complete at 424 bytes.
        while (in.size() < end + 4 + length) {
            if (!conn.fill()) {
                break;
            }
        }
        if (in.size() < end + 4 + length) {
            conn.shut();
            continue;
        }
        // The status code follows the 9 characters of "HTTP/1.1 ".
        const int status = atoi(in.c_str() + 9);
        const bool closing = head.find("connection: close") != std::string::npos;
        in.erase(0, end + 4 + length);
        if (closing) {
            conn.shut();
        }
        return status;
    }
    return 0;
}

// ---- Redis over RESP ----

std::string resp(const std::vector<std::string>& args) {
    std::string out = "*" + std::to_string(args.size()) + "\r\n";
    for (const std::string& a : args) {
        out += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
    }
    return out;
}

// Reads one reply from the buffer (filling it as needed); false on an error reply or a lost connection.
// An integer reply goes to `integer`.
bool readReply(Conn& conn, size_t& at, long long* integer) {
    std::string& in = conn.in();
    auto line = [&](std::string& out) {
        size_t end;
        // The search starts at `at`, not at the front, because earlier elements of the same array
        // are still in the buffer.
        while ((end = in.find("\r\n", at)) == std::string::npos) {
            if (!conn.fill()) {
                return false;
            }
        }
        out = in.substr(at, end - at);
        at = end + 2;
        return true;
    };
    std::string l;
    if (!line(l) || l.empty()) {
        return false;
    }
    switch (l[0]) {
    case '+':
        return true;
    case '-':
        return false;
    case ':':
        if (integer != nullptr) {
            *integer = atoll(l.c_str() + 1);
        }
        return true;
    case '$': {
        const long long n = atoll(l.c_str() + 1);
        // A length of -1 is Redis's nil, which ZREVRANK gives for an unknown member. It counts as
        // a good reply with the value -1, so callers who need a rank must also test for a negative
        // one.
        if (n < 0) {
            if (integer != nullptr) {
                *integer = -1;
            }
            return true;
        }
        // The payload is skipped by its length, since it may itself contain CRLF; the 2 is the
        // CRLF that ends it.
        while (in.size() < at + static_cast<size_t>(n) + 2) {
            if (!conn.fill()) {
                return false;
            }
        }
        at += static_cast<size_t>(n) + 2;
        return true;
    }
    // Reads the elements by recursion and drops their values. Lists are fetched and parsed to
    // their end, so their transfer is part of the measured time, but nothing is kept.
    case '*': {
        const long long n = atoll(l.c_str() + 1);
        for (long long i = 0; i < n; ++i) {
            if (!readReply(conn, at, nullptr)) {
                return false;
            }
        }
        return true;
    }
    default:
        return false;
    }
}

bool redisCall(Conn& conn, const std::vector<std::string>& args, long long* integer = nullptr) {
    if (!conn.sendAll(resp(args))) {
        return false;
    }
    size_t at = 0;
    const bool ok = readReply(conn, at, integer);
    // Also done after an error reply, whose line has been consumed by then, so that the next call
    // does not read it again.
    conn.in().erase(0, at);
    return ok;
}

// ---- the data ----

struct Player {
    std::string uuid;
    std::string password;
    std::string hash;
};

// The data for one size: the active players with their clear passwords, and one seed list per
// board. Both lists hold the same accounts in the same order and differ only in the scores.
struct World {
    size_t accounts = 0;
    std::vector<Player> players;
    std::vector<rankd::RankStore::SeedAccount> game;
    std::vector<rankd::RankStore::SeedAccount> wide;
};

World makeWorld(size_t accounts, const std::vector<Player>& players) {
    World w;
    w.accounts = accounts;
    w.players = players;
    // The fixed seed gives the same scores in every run for a given size, and the one World is
    // loaded into each store, so the columns compare like with like.
    std::mt19937 rng(2024);
    // Filler accounts do not log in, so they share one ready-made hash. Hashing a password for
    // each of a million accounts would take far longer than the measurements.
    const std::string filler = players.front().hash;
    // Spaces the active players evenly through the load order: 100000 accounts and 1000 players
    // give a stride of 100, so accounts 0, 100, 200 and so on are active.
    const size_t stride = accounts / players.size();
    w.game.reserve(accounts);
    w.wide.reserve(accounts);
    size_t active = 0;
    for (size_t i = 0; i < accounts; ++i) {
        rankd::RankStore::SeedAccount a;
        if (i % stride == 0 && active < players.size()) {
            a.uuid = players[active].uuid;
            a.pwHash = players[active].hash;
            ++active;
        } else {
            a.uuid = "bench-device-" + std::to_string(i);
            a.pwHash = filler;
        }
        a.name = "player" + std::to_string(i % 100000);
        // 101 possible scores mean heavy ties: with 1000000 accounts about 9900 share each score.
        // The wide board below has few ties, as its scores run from 0 to 500000000.
        a.score = static_cast<long>(rng() % 101);
        w.game.push_back(a);
        a.score = static_cast<long>(rng() % (kWideMax / 2 + 1));
        w.wide.push_back(std::move(a));
    }
    return w;
}

// ---- measuring ----

struct Figure {
    double rps = 0;
    double p50 = 0;
    double p99 = 0;
    long errors = 0;
};

// kClients threads each run op(client, i) for g_seconds; op returns false on a failed request.
Figure measure(const std::function<bool(int, size_t)>& op) {
    std::vector<std::vector<double>> micros(kClients);
    std::atomic<long> errors{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const Clock::time_point start = Clock::now();
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            // Room for 65536 samples up front keeps reallocation out of most request loops. Each
            // thread appends to its own vector, so no lock is needed.
            micros[static_cast<size_t>(c)].reserve(1 << 16);
            for (size_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                const Clock::time_point t0 = Clock::now();
                const bool ok = op(c, i);
                const Clock::time_point t1 = Clock::now();
                if (!ok) {
                    ++errors;
                }
                // A failed request is timed and counted like the others; the error count is what
                // marks the figure in the output.
                micros[static_cast<size_t>(c)].push_back(
                    std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }
    // Taken after the joins, because requests under way when the time ran out are finished and
    // counted too. Dividing by g_seconds alone would overstate the rate.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto& m : micros) {
        all.insert(all.end(), m.begin(), m.end());
    }
    Figure f;
    f.errors = errors.load();
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        f.rps = static_cast<double>(all.size()) / elapsed;
        f.p50 = all[all.size() / 2];
        // With 1000 samples this is index 990 of the sorted list, with a single one index 0. p50
        // and p99 are samples as measured, without interpolation.
        f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    return f;
}

// Results: size -> operation -> column -> figure.
std::map<size_t, std::map<std::string, std::map<std::string, Figure>>> g_results;
// Row order of the table. The strings must equal those passed to record(), since a name not listed
// here is stored but not printed.
const std::vector<std::string> kOps = {"submit", "submit (new best)",  "top list",   "list around",
                                       "rank",   "list around (wide)", "rank (wide)"};
std::vector<std::string> g_columns;

void record(size_t size, const std::string& op, const std::string& column, const Figure& f) {
    g_results[size][op][column] = f;
    // Columns keep the order in which they first appear. Only the main thread gets here, after
    // measure() has joined its threads, so the globals need no lock.
    if (std::find(g_columns.begin(), g_columns.end(), column) == g_columns.end()) {
        g_columns.push_back(column);
    }
    fprintf(stderr, "  %-20s %-14s %9.0f req/s  p50 %7.0f us  p99 %7.0f us%s\n", op.c_str(), column.c_str(),
            f.rps, f.p50, f.p99, f.errors != 0 ? "  (errors!)" : "");
}

// Submits that each beat the player's best on the wide board, so that every one is a write (and, on the
// stores, a commit synced to disk): client c cycles through its own share of the players with rising
// scores above every loaded one (those stay below half the range).
std::atomic<long> g_newBestBase{kWideMax / 2 + 1};
// Per thread because measure() starts new threads for each run: every client takes its own block
// of a million at its first request and keeps it to the end of the run.
thread_local long t_runBase = 0;
// Client c walks the players c, c + 8, c + 16 and so on, 125 of them, and then starts over. For
// client 3 the request i = 2 goes to player 19. As clients share no player, none can overtake
// another's score and turn its submit into one that writes nothing.
const Player& newBestPlayer(const World& w, int c, size_t i) {
    const size_t share = w.players.size() / kClients;
    return w.players[static_cast<size_t>(c) + kClients * (i % share)];
}
// Must be called with i = 0 first and then with rising i. The first block starts at 500000001, so
// its client's scores go up by 8 from there. Blocks stay apart while a client sends fewer than
// 125000 requests in a run. The default sizes make ten runs of eight blocks, well within the
// roughly 500 that fit below kWideMax.
long newBestScore(int c, size_t i) {
    if (i == 0) {
        t_runBase = g_newBestBase.fetch_add(1000000); // each run above the runs before it
    }
    return t_runBase + static_cast<long>(i) * kClients + c;
}

std::string body(const Player& p, const rankd::Board& board) {
    return "kvs=Quindlemark&uuid=" + p.uuid + "&password=" + p.password +
           "&mode=" + std::to_string(board.mode) + "&reverse=1";
}

// boxvault-rankd processes on the store: submit, top list and list around over HTTP.
void benchServers(const World& w, const std::string& rankd, const std::string& db, int processes,
                  const std::string& column) {
    std::vector<std::unique_ptr<Child>> servers;
    for (int i = 0; i < processes; ++i) {
        auto child = std::make_unique<Child>();
        // The wide board is one of the server's boards too.
        if (!spawnChild({rankd, "--db", db, "--port", "0", "--threads", "4", "--max-score",
                         std::to_string(kWideMax), "--boards", "Quindlemark:0:1,Quindlemark:1:1"},
                        *child, true)) {
            fail("cannot start " + rankd);
        }
        servers.push_back(std::move(child));
    }
    // Every player logs in once on every process, as the game does at start-up (one PBKDF2 each).
    std::vector<std::thread> warm;
    // Workers report through this flag because fail() must not throw on their threads. It also
    // ends the remaining logins of the other workers early.
    std::atomic<bool> loginFailed{false};
    for (int c = 0; c < kClients; ++c) {
        warm.emplace_back([&, c] {
            for (const auto& s : servers) {
                Conn conn(s->port);
                for (size_t i = static_cast<size_t>(c); i < w.players.size() && !loginFailed; i += kClients) {
                    const Player& p = w.players[i];
                    if (httpPost(conn, RankingWire::kPathLogin,
                                 "uuid=" + p.uuid + "&password=" + p.password) != 200) {
                        loginFailed = true;
                    }
                }
            }
        });
    }
    for (std::thread& t : warm) {
        t.join();
    }
    if (loginFailed) {
        fail("a login failed");
    }
    std::vector<std::unique_ptr<Conn>> conns;
    for (int c = 0; c < kClients; ++c) {
        // Clients are dealt out in turn: with four processes each serves two connections, with one
        // process it serves all eight.
        conns.push_back(std::make_unique<Conn>(servers[static_cast<size_t>(c) % servers.size()]->port));
    }
    // One generator per client, so drawing a player needs no lock. benchRedis uses the same seeds.
    std::vector<std::mt19937> rngs;
    for (int c = 0; c < kClients; ++c) {
        rngs.emplace_back(static_cast<unsigned>(c + 7));
    }
    auto player = [&](int c) -> const Player& {
        return w.players[rngs[static_cast<size_t>(c)]() % w.players.size()];
    };
    // The lists first, while the players still sit where the load put them.
    record(w.accounts, "top list", column, measure([&](int c, size_t) {
               return httpPost(*conns[static_cast<size_t>(c)], RankingWire::kPathTop,
                               "kvs=Quindlemark&mode=0&reverse=1") == 200;
           }));
    record(w.accounts, "list around", column, measure([&](int c, size_t) {
               return httpPost(*conns[static_cast<size_t>(c)], RankingWire::kPathAround,
                               body(player(c), kGame)) == 200;
           }));
    record(w.accounts, "list around (wide)", column, measure([&](int c, size_t) {
               return httpPost(*conns[static_cast<size_t>(c)], RankingWire::kPathAround,
                               body(player(c), kWide)) == 200;
           }));
    // Scores are drawn from 0 to 100 like the loaded ones, so many submits do not beat the
    // player's best. The next measurement is the one in which each submit has to write.
    record(w.accounts, "submit", column, measure([&](int c, size_t) {
               const Player& p = player(c);
               const long score = static_cast<long>(rngs[static_cast<size_t>(c)]() % 101);
               std::string key;
               // The key is built from the same score, password and uuid that go into the request.
               // Building it falls within the timed part.
               SubmitKey::Build(score, p.password, p.uuid, key);
               return httpPost(*conns[static_cast<size_t>(c)], RankingWire::kPathSubmit,
                               "kvs=Quindlemark&uuid=" + p.uuid + "&password=" + p.password + "&score=" +
                                   std::to_string(score) + "&mode=0&point=" + key + "&reverse=1") == 200;
           }));
    record(w.accounts, "submit (new best)", column, measure([&](int c, size_t i) {
               const Player& p = newBestPlayer(w, c, i);
               const long score = newBestScore(c, i);
               std::string key;
               SubmitKey::Build(score, p.password, p.uuid, key);
               return httpPost(*conns[static_cast<size_t>(c)], RankingWire::kPathSubmit,
                               "kvs=Quindlemark&uuid=" + p.uuid + "&password=" + p.password + "&score=" +
                                   std::to_string(score) + "&mode=1&point=" + key + "&reverse=1") == 200;
           }));
}

// The store's own rank call, in this process.
void benchRank(const World& w, rankd::RankStore& store, const std::string& column) {
    std::vector<int64_t> ids;
    for (const Player& p : w.players) {
        // Ids are looked up before the clock starts, so only the rank call is measured. The active
        // players are part of both seed lists, so the account is there to be found.
        ids.push_back(store.FindAccount(p.uuid)->id);
    }
    for (const rankd::Board* board : {&kGame, &kWide}) {
        std::vector<std::mt19937> rngs;
        for (int c = 0; c < kClients; ++c) {
            rngs.emplace_back(static_cast<unsigned>(c + 11));
        }
        record(w.accounts, board == &kGame ? "rank" : "rank (wide)", column, measure([&](int c, size_t) {
                   return store.Rank(*board, ids[rngs[static_cast<size_t>(c)]() % ids.size()]) > 0;
               }));
    }
}

void benchStore(const World& w, const std::string& rankd, const std::string& db, const std::string& name) {
    fprintf(stderr, "%s, %zu accounts: loading\n", name.c_str(), w.accounts);
    std::string error;
    const Clock::time_point t0 = Clock::now();
    {
        auto store = rankd::RankStore::Open(db, error, rankd::StoreOptions{kClients});
        if (!store || !store->Seed(kGame, w.game) || !store->Seed(kWide, w.wide)) {
            fail("cannot load " + name + ": " + error);
        }
        fprintf(stderr, "  loaded 2 x %zu bests in %.1f s\n", w.accounts,
                std::chrono::duration<double>(Clock::now() - t0).count());
        benchRank(w, *store, name);
    }
    benchServers(w, rankd, db, 1, name + " 1p");
    // Runs on the database as the one-process run left it, with the bests submitted there.
    // New-best scores keep rising across runs for this reason.
    benchServers(w, rankd, db, 4, name + " 4p");
}

void benchRedis(const World& w, int port) {
    const std::string column = "Redis";
    fprintf(stderr, "Redis, %zu accounts: loading\n", w.accounts);
    Conn load(port);
    // One Redis serves all sizes, so the members of the previous size have to go first.
    if (!redisCall(load, {"FLUSHALL"})) {
        fail("redis does not answer");
    }
    for (const auto* seeds : {&w.game, &w.wide}) {
        const std::string key = seeds == &w.game ? "board:0" : "board:1";
        // Loads 1000 score and member pairs per command, which saves a round trip per account; the
        // last batch may be shorter.
        for (size_t i = 0; i < seeds->size(); i += 1000) {
            std::vector<std::string> args = {"ZADD", key};
            for (size_t j = i; j < std::min(seeds->size(), i + 1000); ++j) {
                args.push_back(std::to_string((*seeds)[j].score));
                args.push_back((*seeds)[j].uuid);
            }
            if (!redisCall(load, args)) {
                fail("redis load failed");
            }
        }
    }
    std::vector<std::unique_ptr<Conn>> conns;
    std::vector<std::mt19937> rngs;
    for (int c = 0; c < kClients; ++c) {
        conns.push_back(std::make_unique<Conn>(port));
        rngs.emplace_back(static_cast<unsigned>(c + 7));
    }
    auto player = [&](int c) -> const Player& {
        return w.players[rngs[static_cast<size_t>(c)]() % w.players.size()];
    };
    record(w.accounts, "top list", column, measure([&](int c, size_t) {
               return redisCall(*conns[static_cast<size_t>(c)],
                                {"ZREVRANGE", "board:0", "0", "99", "WITHSCORES"});
           }));
    for (const char* key : {"board:0", "board:1"}) {
        const bool wide = std::strcmp(key, "board:1") == 0;
        record(w.accounts, wide ? "list around (wide)" : "list around", column, measure([&](int c, size_t) {
                   Conn& conn = *conns[static_cast<size_t>(c)];
                   long long rank = -1;
                   // Redis has no single command for this, so the list around takes two round
                   // trips, and both count in its latency.
                   if (!redisCall(conn, {"ZREVRANK", key, player(c).uuid}, &rank) || rank < 0) {
                       return false;
                   }
                   // Up to 100 entries: rank 200 gives 150 to 249. Near the top the start is held
                   // at 0, as a negative index would count from the end of the set; rank 10 gives
                   // 0 to 59.
                   return redisCall(conn, {"ZREVRANGE", key, std::to_string(std::max(0LL, rank - 50)),
                                           std::to_string(rank + 49), "WITHSCORES"});
               }));
        record(w.accounts, wide ? "rank (wide)" : "rank", column, measure([&](int c, size_t) {
                   long long rank = -1;
                   return redisCall(*conns[static_cast<size_t>(c)], {"ZREVRANK", key, player(c).uuid},
                                    &rank) &&
                          rank >= 0;
               }));
    }
    record(w.accounts, "submit", column, measure([&](int c, size_t) {
               // GT lets Redis raise a score but not lower it, which matches keeping a player's
               // best.
               return redisCall(*conns[static_cast<size_t>(c)],
                                {"ZADD", "board:0", "GT",
                                 std::to_string(rngs[static_cast<size_t>(c)]() % 101), player(c).uuid});
           }));
    record(w.accounts, "submit (new best)", column, measure([&](int c, size_t i) {
               return redisCall(*conns[static_cast<size_t>(c)],
                                {"ZADD", "board:1", "GT", std::to_string(newBestScore(c, i)),
                                 newBestPlayer(w, c, i).uuid});
           }));
}

void printTable() {
    // The lambda's string is a temporary that lives until this printf is done, so its c_str()
    // stays valid for the call.
    printf("\n| accounts | request | %s |\n|---|---|",
           [] {
               std::string s;
               for (size_t i = 0; i < g_columns.size(); ++i) {
                   s += (i != 0 ? " | " : "") + g_columns[i];
               }
               return s;
           }()
               .c_str());
    for (size_t i = 0; i < g_columns.size(); ++i) {
        printf("---|");
    }
    printf("\n");
    for (const auto& [size, ops] : g_results) {
        for (const std::string& op : kOps) {
            const auto found = ops.find(op);
            if (found == ops.end()) {
                continue;
            }
            printf("| %zu | %s |", size, op.c_str());
            for (const std::string& column : g_columns) {
                const auto f = found->second.find(column);
                // Such gaps are normal: the store's rank call is filed under "SQLite" while its
                // HTTP figures are under "SQLite 1p" and "SQLite 4p", so none of these columns has
                // every row.
                if (f == found->second.end()) {
                    printf(" - |");
                } else {
                    printf(" %.0f/s %.0f/%.0f%s |", f->second.rps, f->second.p50, f->second.p99,
                           f->second.errors != 0 ? " (errors)" : "");
                }
            }
            printf("\n");
        }
    }
    printf("\nCells: requests per second, p50/p99 latency in microseconds; %d client threads, %.1f s each.\n",
           kClients, g_seconds);
}

} // namespace

int main(int argc, char** argv) {
    std::string rankd = BOXVAULT_BINARY_DIR "/server/boxvault-rankd";
    std::vector<size_t> sizes = {100000, 1000000};
    std::string only; // redis, sqlite or postgresql: that one alone
    // Options come in pairs of name and value. An unknown name is skipped together with its value,
    // and a last argument without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--seconds") {
            g_seconds = atof(argv[i + 1]);
        } else if (arg == "--rankd") {
            rankd = argv[i + 1];
        } else if (arg == "--only") {
            only = argv[i + 1];
        } else if (arg == "--sizes") {
            sizes.clear();
            // strtoul stops at the comma and the next round starts behind it: "1000,5000" gives
            // 1000 and 5000.
            for (const char* p = argv[i + 1]; *p != '\0';) {
                char* end = nullptr;
                sizes.push_back(strtoul(p, &end, 10));
                p = *end == ',' ? end + 1 : end;
            }
        }
    }
    signal(SIGPIPE, SIG_IGN);
    const Clock::time_point begin = Clock::now();

    // The active players' passwords, hashed once with the server's default count.
    const rankd::ServiceOptions defaults;
    std::vector<Player> players(kActive);
    {
        // Hashing is slow by design, so it is spread over the threads and done once for all sizes.
        // The vector already has its full length and each thread writes only its own elements.
        std::vector<std::thread> threads;
        for (int c = 0; c < kClients; ++c) {
            threads.emplace_back([&, c] {
                for (size_t i = static_cast<size_t>(c); i < players.size(); i += kClients) {
                    players[i].uuid = "bench-player-" + std::to_string(i);
                    players[i].password = rankd::NewPassword();
                    players[i].hash = rankd::HashPassword(players[i].password, defaults.pbkdf2Iterations);
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
    }

    // The order of these declarations counts: destruction runs backwards, so PostgreSQL and Redis
    // are stopped before the directory holding Redis's append-only file is removed.
    testsupport::TempDir dir;
    Child redis;
    const int redisPort = freePort();
    if (!spawnChild({"/usr/bin/redis-server", "--port", std::to_string(redisPort), "--bind", "127.0.0.1",
                     "--save", "", "--appendonly", "yes", "--appendfsync", "everysec", "--dir", dir.path(),
                     "--daemonize", "no", "--loglevel", "warning"},
                    redis, false)) {
        fprintf(stderr, "bench_rankd: cannot start redis-server\n");
        return 1;
    }
    testsupport::PgCluster pg;
    std::string error;
    if (!pg.start(error, true)) {
        fprintf(stderr, "bench_rankd: %s\n", error.c_str());
        return 1;
    }
    // Waits up to about 5 s for Redis to answer, with a new connection per try. Running out is not
    // an error here; the first command of benchRedis reports it.
    for (int i = 0; i < 100; ++i) {
        Conn probe(redisPort);
        if (redisCall(probe, {"PING"})) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    try {
        for (const size_t size : sizes) {
            const World w = makeWorld(size, players);
            if (only.empty() || only == "redis") {
                benchRedis(w, redisPort);
            }
            if (only.empty() || only == "sqlite") {
                // Each size gets a database of its own, so the accounts of one size do not add to
                // the next.
                benchStore(w, rankd, dir.file("rank-" + std::to_string(size) + ".sqlite"), "SQLite");
            }
            const std::string database = "rank" + std::to_string(size);
            if (only.empty() || only == "postgresql") {
                if (!pg.createDatabase(database, error)) {
                    fail(error);
                }
                benchStore(w, rankd, pg.conninfo(database), "PostgreSQL");
            }
        }
    } catch (const Fatal& e) {
        fprintf(stderr, "bench_rankd: %s\n", e.what());
        return 1;
    }
    printTable();
    printf("Whole run: %.0f s.\n", std::chrono::duration<double>(Clock::now() - begin).count());
    return 0;
}
