// The game's ranking client against a real boxvault-rankd (default limits) while other hosts hold
// connections open: idle ones, ones that trickle a byte a second, ten thousand opened at once, ten
// thousand held from a hundred addresses while an honest client takes a second before its request, and
// the whole per-address share of the honest client's own address. The honest client's requests keep
// being answered, in time, and the server's memory stays bounded.

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "NetTestSupport.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "net/wire/SubmitKey.h"
#include "support/IdleConnections.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A non-blocking connection to the server from 127.a.b.c, or -1.
int openFrom(uint32_t from, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 && errno != EINPROGRESS)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The server closed this connection (or refused it).
bool closedByPeer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) {
        return false;
    }
    char buf[256];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Resident memory of a process, in KiB (0 if unknown).
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// The soft open-file limit of a process.
long openFileLimit(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.compare(0, 14, "Max open files") == 0) {
            return std::stol(line.substr(26));
        }
    }
    return 0;
}

// This process needs a descriptor per socket it holds.
bool raiseOpenFileLimit(rlim_t needed) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) {
        return false;
    }
    files.rlim_cur = files.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur >= needed;
}

// A client that connects from 127.a.b.c, waits before it sends its request line (a slow phone link, a
// TLS handshake), then asks for the top list. The status of the answer, 0 for none.
int slowTopList(uint32_t from, int port, std::chrono::milliseconds wait) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return 0;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(static_cast<uint16_t>(port));
    const timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(fd);
        return 0;
    }
    std::this_thread::sleep_for(wait);
    const std::string request =
        "POST /zembrio/kvs_top100_2_0.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 32\r\n\r\n"
        "kvs=Quindlemark&mode=0&reverse=1";
    std::string answer;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) {
                break;
            }
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            answer.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// The game's client doing what a player's device does, each request timed.
class HonestPlayer {
  public:
    explicit HonestPlayer(std::string uuid) : m_uuid(std::move(uuid)) {}

    // One round of the requests a device makes (the registration only in its first round, as a device
    // registers once); the slowest answer, and whether all of them succeeded.
    bool round(Clock::duration& slowest) {
        slowest = Clock::duration::zero();
        bool ok = true;
        auto timed = [&](bool result) {
            ok = ok && result;
            return result;
        };
        auto measure = [&](auto call) {
            const auto start = Clock::now();
            const bool result = call();
            slowest = std::max(slowest, Clock::now() - start);
            return timed(result);
        };
        std::string& password = m_password;
        if (password.empty()) {
            measure([&] { return m_client.Register(m_uuid, "Honest", password); });
        }
        std::string name;
        int code = -1;
        measure([&] { return m_client.Login(m_uuid, password, name, code); });
        std::string key;
        SubmitKey::Build(++m_score % 100, password, m_uuid, key);
        measure([&] { return m_client.SubmitScore(m_uuid, password, key, m_score % 100, 0, true); });
        measure([&] { return m_client.Ranking(m_uuid, password, 0, true); });
        measure([&] { return m_client.MyRanking(m_uuid, password, 0, true); });
        return ok;
    }

  private:
    QuorrelNetInterfaceEngine m_client;
    std::string m_uuid;
    std::string m_password;
    long m_score = 0;
};

class UnderAttack : public ::testing::Test {
  protected:
    void SetUp() override {
        nettest::saveDir();
        m_saved = QuorrelNetInterfaceEngine::GetServerBase();
    }
    void TearDown() override { QuorrelNetInterfaceEngine::SetServerBase(m_saved); }

  private:
    std::string m_saved;
};

TEST_F(UnderAttack, IdleAndTricklingConnectionsDoNotDelayHonestRequests) {
    nettest::RankdProcess rankd;
    ASSERT_TRUE(rankd.running());
    ASSERT_TRUE(QuorrelNetInterfaceEngine::SetServerBase(rankd.base()));

    // The attacking hosts (four addresses, within the per-address cap) keep 200 silent connections and 20
    // that send one byte a second open: whatever the server closes is opened again at once.
    constexpr int kIdle = 200;
    constexpr int kSlow = 20;
    auto attacker = [&](int i) { return 0x7f000a00u | static_cast<uint32_t>(i % 4); };
    std::vector<int> idle(kIdle, -1);
    std::vector<int> slow(kSlow, -1);
    std::atomic<bool> stop{false};
    std::atomic<int> reopened{0};
    std::thread attack([&] {
        const std::string request =
            "POST /zembrio/login.php HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\n";
        std::vector<size_t> sent(kSlow, 0);
        auto nextByte = Clock::now();
        for (int tick = 0; tick < 3000 && !stop; ++tick) { // at most 30 s
            for (int i = 0; i < kIdle; ++i) {
                if (idle[i] >= 0 && closedByPeer(idle[i])) {
                    close(idle[i]);
                    idle[i] = -1;
                    ++reopened;
                }
                if (idle[i] < 0) {
                    idle[i] = openFrom(attacker(i), rankd.port());
                }
            }
            const bool byteDue = Clock::now() >= nextByte;
            for (int i = 0; i < kSlow; ++i) {
                if (slow[i] >= 0 && closedByPeer(slow[i])) {
                    close(slow[i]);
                    slow[i] = -1;
                    ++reopened;
                }
                if (slow[i] < 0) {
                    slow[i] = openFrom(attacker(i), rankd.port());
                    sent[i] = 0;
                }
                if (byteDue && slow[i] >= 0 && sent[i] < request.size() &&
                    send(slow[i], request.data() + sent[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                    ++sent[i];
                }
            }
            if (byteDue) {
                nextByte += 1s;
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    std::this_thread::sleep_for(300ms); // the attack is in place

    // Rounds for a few seconds, so the server's closing and the attackers' reopening happen meanwhile.
    HonestPlayer player("attack-honest-0001");
    const auto until = Clock::now() + 5s;
    int rounds = 0;
    Clock::duration worst{};
    while (Clock::now() < until) {
        Clock::duration slowest{};
        EXPECT_TRUE(player.round(slowest)) << "round " << rounds;
        worst = std::max(worst, slowest);
        EXPECT_LT(slowest, 1s) << "round " << rounds << ": "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()
                               << " ms";
        ++rounds;
    }
    stop = true;
    attack.join();
    EXPECT_GE(rounds, 3);
    printf("200 idle + 20 trickling: %d rounds of requests, slowest answer %lld ms, %d attacking "
           "connections "
           "cut and reopened\n",
           rounds,
           static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(worst).count()),
           reopened.load());
    // Nothing is printed per request or per connection, however many there were.
    EXPECT_EQ(rankd.stderrText(), "");
    // The server did cut the idle and the trickling connections (each lives a few seconds at most).
    EXPECT_GT(reopened.load(), kSlow);
    for (int fd : idle) {
        if (fd >= 0) {
            close(fd);
        }
    }
    for (int fd : slow) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

TEST_F(UnderAttack, TenThousandSocketsAtOnceLeaveRoomForHonestAnswers) {
    constexpr int kSockets = 10000;
    // This process needs a descriptor per socket.
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GE(files.rlim_cur, static_cast<rlim_t>(kSockets + 512))
        << "the open-file limit of this system is too small for the test";

    // The figure is the server's own memory: a sanitizer build keeps freed blocks aside (256 MiB of them
    // by default), which would hide it. The server reads the setting once, at its start.
    const char* sanitizer = getenv("ASAN_OPTIONS");
    const std::string savedSanitizer = sanitizer != nullptr ? sanitizer : "";
    setenv("ASAN_OPTIONS",
           (savedSanitizer + ":quarantine_size_mb=4:thread_local_quarantine_size_kb=64").c_str(), 1);
    nettest::RankdProcess rankd;
    if (sanitizer != nullptr) {
        setenv("ASAN_OPTIONS", savedSanitizer.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
    ASSERT_TRUE(rankd.running());
    ASSERT_TRUE(QuorrelNetInterfaceEngine::SetServerBase(rankd.base()));
    // The server took the descriptors its connection limit (4096 by default) needs.
    EXPECT_GE(openFileLimit(rankd.pid()), 4096 + 64);

    HonestPlayer player("flood-honest-0001");
    Clock::duration slowest{};
    ASSERT_TRUE(player.round(slowest)); // warm: the server's memory before the flood
    const long before = residentKiB(rankd.pid());

    // From 100 addresses, each within the per-address cap, so the server's overall limit is what holds.
    std::vector<int> flood;
    flood.reserve(kSockets);
    for (int i = 0; i < kSockets; ++i) {
        const int fd = openFrom(0x7f010000u | static_cast<uint32_t>(1 + i % 100), rankd.port());
        if (fd >= 0) {
            flood.push_back(fd);
        }
    }
    EXPECT_GE(flood.size(), static_cast<size_t>(kSockets * 9 / 10));

    long peak = residentKiB(rankd.pid());
    int rounds = 0;
    int answered = 0;
    Clock::duration worst{};
    const auto until = Clock::now() + 4s;
    while (Clock::now() < until) {
        answered += player.round(slowest) ? 1 : 0;
        worst = std::max(worst, slowest);
        peak = std::max(peak, residentKiB(rankd.pid()));
        ++rounds;
    }
    EXPECT_EQ(answered, rounds);
    EXPECT_GE(rounds, 2);
    // Honest answers keep coming while the flood is held open (the first ones may wait for the kernel's
    // queue of new connections to drain).
    EXPECT_LT(worst, 5s) << std::chrono::duration_cast<std::chrono::milliseconds>(worst).count() << " ms";
    // At most 4096 connections are kept, each with a buffer of 32 KiB; the rest are closed at once.
    EXPECT_LT(peak - before, 192 * 1024) << "resident KiB before " << before << ", peak " << peak;
    printf(
        "10000 sockets: server resident %ld KiB before, %ld KiB at the peak; slowest honest answer %lld ms\n",
        before, peak,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(worst).count()));
    for (int fd : flood) {
        close(fd);
    }
    EXPECT_EQ(rankd.stop(), 0);
}

TEST_F(UnderAttack, FloodFromAHundredAddressesLetsASlowHonestClientIn) {
    ASSERT_TRUE(raiseOpenFileLimit(10000 + 512)) << "the open-file limit of this system is too small";
    nettest::RankdProcess rankd;
    ASSERT_TRUE(rankd.running());
    // 10,000 silent connections from 127.1.0.1 to 127.1.0.100, each opened again as soon as the server
    // closes or refuses it: the server holds at most 4096, so most of them knock all the time.
    testsupport::IdleConnections flood(rankd.port(), 10000, 100, 0x7f010001u);
    std::this_thread::sleep_for(1500ms);
    // Honest clients that take a second before their request line: four players on addresses of their
    // own (127.0.0.1 to .4) at a time, three rounds. (Players sharing an address share its 3 s.)
    int asked = 0;
    int answered = 0;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> clients;
        std::atomic<int> ok{0};
        for (uint32_t i = 0; i < 4; ++i) {
            clients.emplace_back(
                [&, i] { ok += slowTopList(0x7f000001u + i, rankd.port(), 1000ms) == 200 ? 1 : 0; });
        }
        for (std::thread& t : clients) {
            t.join();
        }
        asked += 4;
        answered += ok.load();
    }
    EXPECT_EQ(answered, asked);
    printf("10000 held from 100 addresses (%ld cut or refused and reopened): %d of %d slow honest clients "
           "answered\n",
           flood.Reopened(), answered, asked);
    EXPECT_GT(flood.Reopened(), 0);
    // The log said so (once: it repeats at most once a minute), naming an address that holds the most.
    const std::string log = rankd.stderrText();
    EXPECT_NE(log.find("[warning] http: "), std::string::npos) << log;
    EXPECT_NE(log.find(" connections refused and "), std::string::npos) << log;
    EXPECT_NE(log.find(" from 127.1.0."), std::string::npos) << log;
}

TEST_F(UnderAttack, HonestClientSharesItsAddressWithAFullShareOfIdleSockets) {
    nettest::RankdProcess rankd;
    ASSERT_TRUE(rankd.running());
    ASSERT_TRUE(QuorrelNetInterfaceEngine::SetServerBase(rankd.base()));
    // 128 silent connections, the whole per-address share, from 127.0.0.1: the game client's own
    // address. Each is opened again as soon as the server closes it.
    testsupport::IdleConnections same(rankd.port(), 128, 128, 0x7f000001u);
    std::this_thread::sleep_for(500ms);
    HonestPlayer player("same-address-honest-0001");
    int rounds = 0;
    int answered = 0;
    const auto until = Clock::now() + 3s;
    while (Clock::now() < until) {
        Clock::duration slowest{};
        answered += player.round(slowest) ? 1 : 0;
        ++rounds;
    }
    EXPECT_EQ(answered, rounds);
    EXPECT_GE(rounds, 2);
    printf("128 held from the honest address: %d of %d rounds of five requests answered; %ld idle ones cut "
           "and reopened\n",
           answered, rounds, same.Reopened());
}

} // namespace
