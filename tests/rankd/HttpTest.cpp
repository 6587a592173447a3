// boxvault-rankd's HTTP front on 127.0.0.1: the routes, their content type, the request limits, kept-alive
// connections, clients that are idle, slow, endless, compressed or broken, the room made near the
// connection limit and within one address, the cap per client address (IPv4 and IPv6), several event
// loops and TLS.

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "HttpFront.h"
#include "RankdTestSupport.h"
#include "net/wire/RankingWire.h"
#include "support/SelfSignedCert.h"

namespace {

using namespace std::chrono_literals;

// Short limits, so the tests see slow clients cut off quickly.
rankd::HttpLimits testLimits() {
    rankd::HttpLimits limits;
    limits.firstRequest = 300ms;
    limits.keepAliveIdle = 300ms;
    limits.wholeRequest = 600ms;
    limits.answer = 500ms;
    limits.connection = 3000ms;
    limits.workers = 2;
    return limits;
}

class Http : public rankdtest::DbFixture {
  protected:
    void SetUp() override {
        // The server closes connections it refuses while clients may still be writing to them.
        signal(SIGPIPE, SIG_IGN);
        DbFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code below would go on to dereference a store that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        rankd::ServiceOptions options;
        // The cost of PBKDF2 grows with the iteration count; a low one keeps the many
        // registrations in these tests quick.
        options.pbkdf2Iterations = 1000;
        service = std::make_unique<rankd::RankService>(*store, options);
    }
    void start(rankd::HttpLimits limits = testLimits()) {
        front = std::make_unique<rankd::HttpFront>(
            [this](const std::string& path, const std::string& body) { return service->Handle(path, body); },
            limits);
        // A test that wants TLS sets cert and key before calling start(); with cert empty the
        // front speaks plain HTTP. The certificate has to be loaded before the front starts to
        // listen.
        if (!cert.empty()) {
            ASSERT_TRUE(front->LoadTls(cert, key));
        }
        std::string error;
        // Port 0 lets the system pick a free port, so parallel test runs do not collide; the real
        // number is read back afterwards.
        ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
        port = front->Port();
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        // The front goes first because its handler calls into service, which must outlive any
        // request still being handled.
        front.reset();
        service.reset();
        DbFixture::TearDown();
    }

    // A raw connection to the server, from the given loopback address (127.0.0.x).
    int connectRaw(int lastOctet = 1) const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7f000000u | static_cast<uint32_t>(lastOctet));
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
    // A raw IPv6 connection from ::1 (to a server listening on "::").
    int connectRaw6() const {
        const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_loopback;
        addr.sin6_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
    // Sends the request and reads everything the server sends until it closes (at most a few seconds).
    static std::string exchange(int fd, const std::string& request) {
        (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char buf[4096];
        for (int i = 0; i < 50; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            answer.append(buf, static_cast<size_t>(n));
        }
        return answer;
    }
    // True once the server has closed the connection (reads end), waiting at most a few seconds.
    static bool closedByServer(int fd) {
        char buf[4096];
        for (int i = 0; i < 100; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    return true;
                }
            }
        }
        return false;
    }
    // Waits until the front has closed the connections it had to (the client side shows it first).
    bool openConnectionsFallTo(size_t n) const {
        for (int i = 0; i < 100 && front->OpenConnections() > n; ++i) {
            std::this_thread::sleep_for(20ms);
        }
        return front->OpenConnections() <= n;
    }
    bool topListAnswers() {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(8, 0);
        auto r = client.Post(RankingWire::kPathTop, "kvs=Quindlemark&mode=0&reverse=1",
                             "application/x-www-form-urlencoded");
        return r && r->status == 200;
    }

    // Declared before front, so that member destruction also takes the front down first.
    std::unique_ptr<rankd::RankService> service;
    std::unique_ptr<rankd::HttpFront> front;
    // Path of the PEM certificate file; empty means no TLS.
    std::string cert;
    std::string key;
    // The port the current front listens on, 0 until one has been started.
    int port = 0;
};

TEST_F(Http, RoutesLimitsAndMethods) {
    start();
    httplib::Client client("127.0.0.1", port);
    auto r =
        client.Post(RankingWire::kPathRegister, "uuid=dev-1&name=Taro", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/xml; charset=UTF-8");
    EXPECT_NE(r->body.find("<power>"), std::string::npos);

    r = client.Post(RankingWire::kPathLogin, "uuid=dev-1&password=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(
        r->body,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><error>unauthorized</error></response>\n");

    // A body of exactly the limit is read (and refused by the service for its content); one byte more is not.
    const std::string prefix = "uuid=dev-2&name=";
    // The prefix is 16 bytes long, so 8176 letters bring the body to exactly 8192 bytes. The 400
    // shows that the body got as far as the service, whereas the 413 below comes from the size
    // limit.
    r = client.Post(RankingWire::kPathRegister, prefix + std::string(8192 - prefix.size(), 'a'),
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    r = client.Post(RankingWire::kPathRegister, prefix + std::string(8193 - prefix.size(), 'a'),
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    // Neither of the two oversized names may have left an account behind.
    EXPECT_FALSE(store->FindAccount("dev-2"));

    r = client.Get(RankingWire::kPathLogin);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 405);
    EXPECT_EQ(r->get_header_value("Allow"), "POST");
    r = client.Post("/zembrio/../etc/passwd", "a=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    // Request heads beyond the connection's buffer are refused, and the connection with them.
    httplib::Headers big = {{"X-Filler", std::string(40 * 1024, 'f')}};
    r = client.Post(RankingWire::kPathTop, big, "kvs=Quindlemark&mode=0",
                    "application/x-www-form-urlencoded");
    // The server may close while the client is still writing its 40 KiB header, in which case the
    // client gets no response at all. That counts as refused too.
    EXPECT_TRUE(!r || r->status == 431 || r->status == 414) << (r ? r->status : 0);
}

TEST_F(Http, KeptAliveConnectionCarriesManyRequests) {
    start();
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    std::atomic<int> connections{0};
    // The client runs this callback for each socket it creates, so the counter shows how many
    // connections the 30 requests took. A server that closed between requests would push it above
    // 1.
    client.set_socket_options([&connections](socket_t) { ++connections; });
    for (int i = 0; i < 30; ++i) {
        auto r = client.Post(RankingWire::kPathRegister, "uuid=dev-" + std::to_string(i) + "&name=N",
                             "application/x-www-form-urlencoded");
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->status, 200) << i;
    }
    EXPECT_EQ(connections.load(), 1);
}

TEST_F(Http, IdleTricklingAndSilentClientsAreCutWhileOthersAreServed) {
    start();
    // Connections that never send a byte, and ones that send their request one byte now and then, so an
    // idle time-out alone would never end them.
    std::vector<int> idle;
    std::vector<int> slow;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(connectRaw());
        slow.push_back(connectRaw());
        // The 42 bytes end inside a header line and no blank line follows, so the request head is
        // never complete.
        ASSERT_EQ(send(slow.back(), "POST /zembrio/login.php HTTP/1.1\r\nX-Slow: ", 42, MSG_NOSIGNAL), 42);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        // The bound ends the thread even if done is never set.
        for (int n = 0; n < 200 && !done; ++n) { // at most 10 s
            for (int fd : slow) {
                (void)send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    EXPECT_TRUE(topListAnswers());
    // The trickling thread is still sending during these checks, so the closes cannot be put down
    // to the clients having gone quiet.
    for (int fd : slow) {
        EXPECT_TRUE(closedByServer(fd));
    }
    for (int fd : idle) {
        EXPECT_TRUE(closedByServer(fd));
    }
    done = true;
    // The thread has to end before the descriptors are closed, or it could write to a number that
    // has since been reused for another socket.
    trickle.join();
    for (int fd : idle) {
        close(fd);
    }
    for (int fd : slow) {
        close(fd);
    }
    // Twenty idle and twenty slow connections make 40, and each must have been ended by a deadline
    // rather than for some other reason.
    EXPECT_GE(front->DeadlineCuts(), 40u);
    EXPECT_TRUE(openConnectionsFallTo(0));
}

TEST_F(Http, KeptAliveConnectionIsClosedWhenIdle) {
    start();
    const int fd = connectRaw();
    const std::string request = std::string("POST ") + RankingWire::kPathTop +
                                " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: 32\r\n\r\nkvs=Quindlemark&mode=0&reverse=1";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buf[4096];
    while (answer.find("</response>") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 3000), 0);
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        answer.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(answer.compare(0, 15, "HTTP/1.1 200 OK"), 0) << answer;
    EXPECT_TRUE(closedByServer(fd));
    close(fd);
}

TEST_F(Http, ClientThatDoesNotReadItsAnswerIsCut) {
    start();
    // Many requests in one go, answers never read: the answers back up until writing them stalls.
    const int fd = connectRaw();
    const int small = 4096;
    // A small receive buffer fills after a few answers, which makes the server's writes stall
    // early.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string burst;
    for (int i = 0; i < 400; ++i) {
        burst += std::string("POST ") + RankingWire::kPathTop +
                 " HTTP/1.1\r\nHost: x\r\nContent-Length: 32\r\n\r\nkvs=Quindlemark&mode=0&reverse=1";
    }
    (void)send(fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // The stalled connection must not keep others from being answered.
    EXPECT_TRUE(topListAnswers());
    // The client's descriptor is still open here, so the count can reach 0 only if the server
    // drops the connection.
    EXPECT_TRUE(openConnectionsFallTo(0));
    close(fd);
}

TEST_F(Http, EndlessRequestsAreCutOff) {
    start();
    const std::string headerLine = "X-Filler: " + std::string(200, 'f') + "\r\n";
    // The chunk size is hexadecimal: 1000 stands for the 0x1000 (4096) bytes that follow. In the
    // same way 1a in the second case below is 26, the length of "uuid=dev-9&name=Endless&x=".
    const std::string chunk = "1000\r\n" + std::string(0x1000, 'a') + "\r\n";
    const struct {
        const char* label;
        std::string head;
        std::string repeat;
    } cases[] = {
        {"endless headers", "POST /zembrio/register.php HTTP/1.1\r\nHost: x\r\n", headerLine},
        {"endless chunked body",
         "POST /zembrio/register.php HTTP/1.1\r\nHost: x\r\nContent-Type: "
         "application/x-www-form-urlencoded\r\n"
         "Transfer-Encoding: chunked\r\n\r\n1a\r\nuuid=dev-9&name=Endless&x=\r\n",
         chunk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int fd = connectRaw();
        const int small = 16 * 1024; // little kernel buffering, so the cut-off shows early
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ASSERT_EQ(send(fd, c.head.data(), c.head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.head.size()));
        // Without a limit the server would take all of it (and keep it in memory).
        size_t sent = 0;
        bool cut = false;
        // The flood stops at 64 MiB, so a server without a limit makes the test fail instead of
        // running forever.
        while (sent < (64u << 20) && !cut) {
            pollfd p{fd, POLLOUT, 0};
            // When nothing can be written for 2 s, the server has stopped reading; closedByServer
            // below then decides whether it has closed as well.
            if (poll(&p, 1, 2000) <= 0) {
                break;
            }
            const ssize_t n = send(fd, c.repeat.data(), c.repeat.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            // A full send buffer is normal and only means polling again; any other error means the
            // connection is gone.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                cut = true;
            } else if (n > 0) {
                sent += static_cast<size_t>(n);
            }
        }
        EXPECT_TRUE(cut || closedByServer(fd)) << sent << " bytes taken";
        EXPECT_LT(sent, 64u << 20);
        close(fd);
    }
    // The chunked body began with a complete uuid and name, so an account here would mean that a
    // cut-off request had been carried out.
    EXPECT_FALSE(store->FindAccount("dev-9"));
    EXPECT_TRUE(topListAnswers());
}

TEST_F(Http, CompressedBodiesAreRefusedUnread) {
    start();
    httplib::Client client("127.0.0.1", port);
    client.set_compress(true); // the body goes out gzip-encoded
    auto r = client.Post(RankingWire::kPathRegister, "uuid=dev-z&name=Zipped",
                         "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 415);
    // The fields would make a valid registration once unpacked, so the missing account shows that
    // they were not used.
    EXPECT_FALSE(store->FindAccount("dev-z"));
}

TEST_F(Http, NearTheLimitTheLongestWaitingConnectionMakesRoom) {
    rankd::HttpLimits limits = testLimits();
    limits.maxConnections = 64;
    limits.firstRequest = 30s; // only the room-making may close them here
    limits.wholeRequest = 30s;
    limits.maxPerAddress = 1000;
    limits.handshakeGrace = 400ms; // 25 ms for each of 16 from one address
    start(limits);
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(connectRaw(10 + i % 4));
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(topListAnswers());
    EXPECT_GT(front->Evictions(), 0u);
    EXPECT_LE(front->OpenConnections(), 64u);
    // The first ones were the ones to go (the event loops may take them in any order).
    std::this_thread::sleep_for(100ms);
    int closedEarly = 0;
    for (size_t i = 0; i < 8; ++i) {
        char byte;
        closedEarly += recv(idle[i], &byte, 1, MSG_DONTWAIT) == 0 ? 1 : 0;
    }
    EXPECT_GT(closedEarly, 0);
    for (int fd : idle) {
        close(fd);
    }
}

TEST_F(Http, OneAddressCannotTakeEverySlot) {
    rankd::HttpLimits limits = testLimits();
    limits.maxPerAddress = 8;
    limits.firstRequest = 30s;
    limits.wholeRequest = 30s;
    start(limits);
    std::vector<int> greedy;
    for (int i = 0; i < 20; ++i) {
        greedy.push_back(connectRaw(20));
    }
    // The refused ones are closed at once; the others stay open.
    EXPECT_TRUE(openConnectionsFallTo(8));
    // The count can be at or below 8 before all connections have been accepted, and a close takes
    // a moment to reach the client; the pause lets both settle.
    std::this_thread::sleep_for(100ms);
    int refused = 0;
    for (int fd : greedy) {
        char byte;
        // On a closed connection recv returns 0, on an open one without data it returns -1, so
        // only the refused ones are counted: 20 made less 8 allowed is 12.
        refused += recv(fd, &byte, 1, MSG_DONTWAIT) == 0 ? 1 : 0;
    }
    EXPECT_EQ(refused, 12);
    EXPECT_EQ(front->OpenConnections(), 8u);
    EXPECT_TRUE(topListAnswers()); // from 127.0.0.1
    for (int fd : greedy) {
        close(fd);
    }
}

TEST_F(Http, AtItsCapAnAddressMakesRoomFromItsOwnIdlest) {
    rankd::HttpLimits limits = testLimits();
    limits.maxPerAddress = 8;
    limits.firstRequest = 30s;
    limits.wholeRequest = 30s;
    limits.handshakeGrace = 400ms; // 50 ms for each of 8 from one address
    start(limits);
    // The honest client's own address (127.0.0.1) is full of silent connections; each time one more
    // comes, and then the honest request.
    std::vector<int> idle;
    for (int i = 0; i < 7; ++i) {
        idle.push_back(connectRaw(1));
    }
    for (int i = 0; i < 100 && front->OpenConnections() < 7; ++i) {
        std::this_thread::sleep_for(10ms); // all seven taken in before the rest come
    }
    for (int round = 0; round < 5; ++round) {
        idle.push_back(connectRaw(1));
        std::this_thread::sleep_for(80ms);
        EXPECT_TRUE(topListAnswers()) << round;
        EXPECT_TRUE(openConnectionsFallTo(7)); // the honest connection is gone before the next comes
    }
    // Each honest request took the place of one silent the longest: five of the first seven (the event
    // loops may have taken those seven in any order), none of those that came later.
    std::this_thread::sleep_for(100ms);
    int closedEarly = 0;
    for (size_t i = 0; i < idle.size(); ++i) {
        char byte;
        const bool closed = recv(idle[i], &byte, 1, MSG_DONTWAIT) == 0;
        if (i < 7) {
            closedEarly += closed ? 1 : 0;
        } else {
            EXPECT_FALSE(closed) << i;
        }
    }
    EXPECT_EQ(closedEarly, 5);
    EXPECT_EQ(front->Evictions(), 5u);
    for (int fd : idle) {
        close(fd);
    }
}

TEST_F(Http, LoneSlowClientKeepsItsTimeWhileOthersCrowdIn) {
    rankd::HttpLimits limits = testLimits();
    limits.maxConnections = 64;
    limits.maxPerAddress = 1000;
    limits.firstRequest = 3s;
    limits.wholeRequest = 6s;
    limits.handshakeGrace = 3s;
    start(limits);
    const int lone = connectRaw(30);
    // Four other addresses keep 200 silent connections coming: whatever the server closes or refuses
    // is opened again at once.
    std::atomic<bool> stop{false};
    std::thread crowd([&] {
        std::vector<int> fds(200, -1);
        for (int tick = 0; tick < 1000 && !stop; ++tick) { // at most 10 s
            for (size_t i = 0; i < fds.size(); ++i) {
                char byte;
                if (fds[i] >= 0 && recv(fds[i], &byte, 1, MSG_DONTWAIT) == 0) {
                    close(fds[i]);
                    fds[i] = -1;
                }
                if (fds[i] < 0) {
                    fds[i] = connectRaw(40 + static_cast<int>(i % 4));
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        for (int fd : fds) {
            close(fd);
        }
    });
    std::this_thread::sleep_for(500ms);
    // Meanwhile a newcomer from an address of its own gets in, taking the place of a crowding one.
    EXPECT_TRUE(topListAnswers());
    std::this_thread::sleep_for(500ms);
    const std::string request = std::string("POST ") + RankingWire::kPathTop +
                                " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 32\r\n\r\n"
                                "kvs=Quindlemark&mode=0&reverse=1";
    const std::string answer = exchange(lone, request);
    EXPECT_EQ(answer.compare(0, 15, "HTTP/1.1 200 OK"), 0) << answer;
    stop = true;
    crowd.join();
    close(lone);
    EXPECT_GT(front->Evictions(), 0u);
    EXPECT_GT(front->Refusals(), 0u);
}

TEST_F(Http, CapCountsIpv4AddressesAndIpv6Slash64sOnADualStackSocket) {
    rankd::HttpLimits limits = testLimits();
    limits.maxPerAddress = 2;
    limits.firstRequest = 30s;
    limits.handshakeGrace = 30s; // nothing makes room here: the cap alone
    front = std::make_unique<rankd::HttpFront>(
        [](const std::string&, const std::string&) { return rankd::Reply{}; }, limits);
    std::string error;
    ASSERT_TRUE(front->Start("::", 0, error)) << error;
    port = front->Port();
    // IPv4 clients arrive as ::ffff:a.b.c.d, all inside one /64: each still counts as its own address.
    std::vector<int> fds;
    for (int last : {2, 2, 2, 3, 3}) {
        fds.push_back(connectRaw(last));
    }
    for (int i = 0; i < 3; ++i) {
        fds.push_back(connectRaw6());
    }
    // Which of an address's three is refused depends on which loop accepts first: one of them is.
    auto closedAmong = [](const std::vector<int>& some) {
        int closed = 0;
        for (int fd : some) {
            pollfd p{fd, POLLIN, 0};
            char byte;
            closed += poll(&p, 1, 0) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) == 0 ? 1 : 0;
        }
        return closed;
    };
    for (int i = 0; i < 100 && front->Refusals() < 2; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(front->OpenConnections(), 6u); // two from each of 127.0.0.2, 127.0.0.3 and ::1
    EXPECT_EQ(closedAmong({fds[0], fds[1], fds[2]}), 1);
    EXPECT_EQ(closedAmong({fds[3], fds[4]}), 0);
    EXPECT_EQ(closedAmong({fds[5], fds[6], fds[7]}), 1);
    EXPECT_EQ(front->Refusals(), 2u);
    for (int fd : fds) {
        close(fd);
    }
}

TEST_F(Http, ManyClientsAtOnceOnSeveralEventLoops) {
    rankd::HttpLimits limits = testLimits();
    limits.eventThreads = 4;
    limits.workers = 4;
    start(limits);
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 16; ++t) {
        clients.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(t % 2 == 0); // half on one connection each, half on fresh ones
            client.set_read_timeout(8, 0);
            for (int i = 0; i < 40; ++i) {
                auto r = client.Post(RankingWire::kPathTop, "kvs=Quindlemark&mode=0&reverse=1",
                                     "application/x-www-form-urlencoded");
                ok += r && r->status == 200 ? 1 : 0;
            }
        });
    }
    for (std::thread& c : clients) {
        c.join();
    }
    EXPECT_EQ(ok.load(), 16 * 40);
    EXPECT_TRUE(openConnectionsFallTo(0));
}

// Requests libmicrohttpd takes apart before we see them, and ones it lets through. Ours get one answer
// with our XML body; the library answers the rest itself with a fixed HTML body (it offers no way to
// replace it), and for a Content-Length it cannot read it even writes its status line and headers twice.
TEST_F(Http, BrokenRequestsGetOneAnswerEach) {
    start();
    const std::string post = std::string("POST ") + RankingWire::kPathLogin + " HTTP/1.1\r\nHost: x\r\n";
    const struct {
        const char* label;
        std::string request;
        int status;
        bool ours; // our answer (one, XML); otherwise libmicrohttpd's
    } cases[] = {
        {"two different lengths", post + "Content-Length: 5\r\nContent-Length: 7\r\n\r\nuuid=", 400, true},
        {"length and chunked",
         post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nuuid=\r\n0\r\n\r\n", 400, true},
        {"unknown transfer coding", post + "Transfer-Encoding: gzip\r\n\r\nxxxx", 501, true},
        {"body over the limit", post + "Content-Length: 9000\r\n\r\n", 413, true},
        {"unknown path", "POST /zembrio/other.php HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 404,
         true},
        {"PUT on a ranking path",
         std::string("PUT ") + RankingWire::kPathLogin + " HTTP/1.1\r\nHost: x\r\n\r\n", 405, true},
        {"length -1", post + "Content-Length: -1\r\n\r\n", 400, false},
        {"length abc", post + "Content-Length: abc\r\n\r\n", 400, false},
        {"length 1e3", post + "Content-Length: 1e3\r\n\r\n", 400, false},
        {"length 10^23", post + "Content-Length: 100000000000000000000000\r\n\r\n", 413, false},
        {"header line without a colon", post + "no colon here\r\n\r\n", 400, false},
        {"broken chunk size", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400, false},
        {"HTTP/2.0 request line", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505, false},
        {"request line beyond the buffer", "GET /" + std::string(40000, 'a') + " HTTP/1.1\r\n\r\n", 414,
         false},
        {"headers beyond the buffer", post + "X-Filler: " + std::string(40000, 'f') + "\r\n\r\n", 431, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int fd = connectRaw();
        const std::string answer = exchange(fd, c.request);
        close(fd);
        const std::string statusLine = "HTTP/1.1 " + std::to_string(c.status) + " ";
        EXPECT_EQ(answer.compare(0, statusLine.size(), statusLine), 0) << answer.substr(0, 200);
        if (!c.ours) {
            continue;
        }
        size_t lines = 0;
        for (size_t at = answer.find("HTTP/1."); at != std::string::npos;
             at = answer.find("HTTP/1.", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 1u) << answer;
        EXPECT_NE(answer.find("Content-Type: text/xml; charset=UTF-8\r\n"), std::string::npos) << answer;
        const size_t body = answer.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        EXPECT_EQ(answer.compare(body + 4, 38, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), 0) << answer;
        EXPECT_NE(answer.find("<response><error>"), std::string::npos) << answer;
    }
    EXPECT_TRUE(topListAnswers());
}

TEST_F(Http, SlowRequestsDoNotHoldTheEventLoop) {
    // A handler that takes long (a PBKDF2 run or a slow database) keeps its worker, not the connections.
    std::atomic<bool> release{false};
    // start() is not used because the handler differs, so the front is started and port set by
    // hand.
    front = std::make_unique<rankd::HttpFront>(
        [&](const std::string& path, const std::string& body) {
            if (body.find("slow") != std::string::npos) {
                // Ends after 300 waits of 10 ms, about 3 s, even if release is never set.
                for (int i = 0; i < 300 && !release; ++i) {
                    std::this_thread::sleep_for(10ms);
                }
            }
            return service->Handle(path, body);
        },
        testLimits());
    std::string error;
    ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
    port = front->Port();
    std::thread slowClient([&] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(8, 0);
        auto r =
            client.Post(RankingWire::kPathLogin, "uuid=slow&password=x", "application/x-www-form-urlencoded");
        EXPECT_TRUE(r && r->status == 401);
    });
    // Gives the slow request time to reach a worker. The limits allow two workers, so one is left
    // for the top list.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(topListAnswers());
    // Set only after the top list has been asked for, so that answer had to come while the slow
    // handler was waiting.
    release = true;
    slowClient.join();
}

// A front whose handler waits while `hold` is set (at most 3 s), for requests whose body says "slow".
std::unique_ptr<rankd::HttpFront> holdingFront(std::atomic<bool>& hold, std::atomic<int>& started,
                                               rankd::HttpLimits limits) {
    // The handler keeps references to hold and started, so both must outlive every request the
    // front handles. It answers without the service, so no account or database matters here.
    return std::make_unique<rankd::HttpFront>(
        [&hold, &started](const std::string&, const std::string& body) {
            if (body.find("slow") != std::string::npos) {
                // Counted before the wait, so a test that sees the number rise knows that a worker
                // is occupied.
                ++started;
                for (int i = 0; i < 300 && hold; ++i) {
                    std::this_thread::sleep_for(10ms);
                }
            }
            return rankd::Reply{200, "<response/>"};
        },
        limits);
}

TEST_F(Http, FullWorkQueueAnswers503) {
    std::atomic<bool> hold{true};
    std::atomic<int> started{0};
    rankd::HttpLimits limits = testLimits();
    limits.workers = 1;
    limits.maxQueued = 1;
    // Longer than in testLimits, so that this deadline stays out of the way while the requests are
    // held back on purpose.
    limits.wholeRequest = 10s;
    front = holdingFront(hold, started, limits);
    std::string error;
    ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
    port = front->Port();
    // One request in the worker, one waiting for it: the third finds no room.
    std::vector<std::thread> clients;
    std::atomic<int> ok{0};
    for (int i = 0; i < 2; ++i) {
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(8, 0);
            auto r = client.Post(RankingWire::kPathTop, "slow=1", "application/x-www-form-urlencoded");
            ok += r && r->status == 200 ? 1 : 0;
        });
        // For the second client started is already 1, so this loop ends at once and the request is
        // left to wait in the queue.
        for (int w = 0; w < 500 && started < 1; ++w) {
            std::this_thread::sleep_for(10ms); // the first is in the worker before the second comes
        }
    }
    for (int w = 0; w < 500 && front->QueuedRequests() < 1; ++w) {
        std::this_thread::sleep_for(10ms);
    }
    // The request in the worker is not part of this count. Without one busy worker and one queued
    // request, the next request would find room and the 503 would prove nothing.
    ASSERT_EQ(front->QueuedRequests(), 1u);
    httplib::Client client("127.0.0.1", port);
    auto r = client.Post(RankingWire::kPathTop, "slow=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    // Lets the worker finish the held request and then the queued one; the clients can be joined
    // only after that.
    hold = false;
    for (std::thread& t : clients) {
        t.join();
    }
    // Turning the third request away must not cost the two accepted ones their answers.
    EXPECT_EQ(ok.load(), 2);
}

TEST_F(Http, StoppingWaitsForRequestsInHand) {
    std::atomic<bool> hold{true};
    std::atomic<int> started{0};
    front = holdingFront(hold, started, testLimits());
    std::string error;
    ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
    port = front->Port();
    // Starts at -1 so that a request that never finished differs from one that ended without a
    // response, which is stored as 0.
    std::atomic<int> status{-1};
    std::thread request([&] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(8, 0);
        auto r = client.Post(RankingWire::kPathTop, "slow=1", "application/x-www-form-urlencoded");
        status = r ? r->status : 0;
    });
    // Stop must meet a request that is already in the handler; otherwise there would be nothing to
    // wait for.
    for (int w = 0; w < 300 && started < 1; ++w) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(started.load(), 1);
    // Stop blocks this thread until the worker is done, so another thread has to let the handler
    // go, 200 ms later.
    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        hold = false;
    });
    front->Stop(); // returns once the worker is done; the connection then closes with the server
    release.join();
    request.join();
    // Both outcomes are allowed because the connection may close with the server before the answer
    // has gone out.
    EXPECT_TRUE(status == 200 || status == 0) << status;
    front->Stop(); // twice is harmless
}

TEST_F(Http, TlsRequestsAndSlowHandshakes) {
    const std::string dir = std::filesystem::path(dbPath()).parent_path().string();
    ASSERT_TRUE(testsupport::writeSelfSignedCert(dir + "/cert.pem", dir + "/key.pem"));
    {
        // This front is never started; it only shows that a missing file and a swapped certificate
        // and key are reported as failures.
        rankd::HttpFront probe([](const std::string&, const std::string&) { return rankd::Reply{}; });
        EXPECT_FALSE(probe.LoadTls(dir + "/missing.pem", dir + "/key.pem"));
        EXPECT_FALSE(probe.LoadTls(dir + "/key.pem", dir + "/cert.pem"));
    }
    // Must be set before start(), which turns TLS on only when cert is not empty.
    cert = dir + "/cert.pem";
    key = dir + "/key.pem";
    start();
    // Clients that connect and never finish the handshake.
    std::vector<int> stalled;
    for (int i = 0; i < 3; ++i) {
        stalled.push_back(connectRaw());
    }
    // One client sends the beginning of a handshake and the other two send nothing, so both kinds
    // of stall are tried.
    ASSERT_EQ(send(stalled[0], "\x16\x03\x01\x02\x00\x01", 6, MSG_NOSIGNAL), 6);

    httplib::SSLClient client("127.0.0.1", port);
    client.enable_server_certificate_verification(false); // the test's own certificate
    client.set_keep_alive(true);
    client.set_read_timeout(8, 0);
    // These requests have to succeed while the stalled handshakes are still pending or being cut.
    for (int i = 0; i < 3; ++i) {
        auto r = client.Post(RankingWire::kPathRegister, "uuid=tls-" + std::to_string(i) + "&name=Tls",
                             "application/x-www-form-urlencoded");
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 200);
        EXPECT_NE(r->body.find("<power>"), std::string::npos);
    }
    EXPECT_TRUE(store->FindAccount("tls-2"));
    // TLS before 1.2 is not spoken.
    {
        std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
        ASSERT_TRUE(ctx);
        // At its usual security level OpenSSL may itself refuse these old protocol versions. Level
        // 0 lets the client offer them, so that the refusal is left to the server.
        SSL_CTX_set_security_level(ctx.get(), 0);
        SSL_CTX_set_min_proto_version(ctx.get(), TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx.get(), TLS1_1_VERSION);
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
        const int fd = connectRaw();
        SSL_set_fd(ssl.get(), fd);
        // SSL_connect returns 1 only for a completed handshake; every other value means it failed.
        EXPECT_NE(SSL_connect(ssl.get()), 1);
        // SSL_set_fd does not hand over ownership of the descriptor, so freeing the SSL object
        // leaves it open.
        close(fd);
    }
    for (int fd : stalled) {
        // Clients that never complete the handshake must be cut off just like idle ones on plain
        // HTTP.
        EXPECT_TRUE(closedByServer(fd));
        close(fd);
    }
}

// A handler that answers through its responder, from any thread: the first answer counts, an answer that
// comes after its client has gone is harmless, and a responder let go unanswered still answers (500), so
// no connection stays suspended and Stop returns.
TEST_F(Http, RespondersAnswerOnceFromAnyThread) {
    std::vector<std::thread> later;
    std::mutex laterMutex;
    auto elsewhere = [&](std::function<void()> f) {
        std::lock_guard<std::mutex> lock(laterMutex);
        later.emplace_back(std::move(f));
    };
    front = std::make_unique<rankd::HttpFront>(
        rankd::AsyncRequestHandler([&](rankd::Request request, rankd::Responder done) {
            if (request.path == RankingWire::kPathLogin) { // twice, from two threads
                auto first = std::make_shared<std::atomic<bool>>(false);
                elsewhere([done, first] {
                    done({200, "first"});
                    *first = true;
                });
                elsewhere([done, first] {
                    while (!*first) {
                        std::this_thread::sleep_for(1ms);
                    }
                    done({201, "second"});
                });
            } else if (request.path == RankingWire::kPathTop) {    // the responder is dropped
            } else if (request.path == RankingWire::kPathAround) { // after the client has gone
                elsewhere([done] {
                    std::this_thread::sleep_for(300ms);
                    done({200, "late"});
                });
            } else {
                done({200, "now"});
            }
        }),
        testLimits());
    std::string error;
    ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
    port = front->Port();
    auto post = [&](const char* path) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(8, 0);
        auto r = client.Post(path, "x=1", "application/x-www-form-urlencoded");
        return r ? std::to_string(r->status) + " " + r->body : std::string("no answer");
    };
    EXPECT_EQ(post(RankingWire::kPathLogin), "200 first");
    EXPECT_EQ(post(RankingWire::kPathTop).rfind("500 ", 0), 0u);
    {
        const int fd = connectRaw();
        const std::string request = std::string("POST ") + RankingWire::kPathAround +
                                    " HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nx=1";
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        std::this_thread::sleep_for(100ms); // handed to the handler
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    }
    std::this_thread::sleep_for(400ms); // answered into the closed connection
    EXPECT_EQ(post(RankingWire::kPathSubmit), "200 now");
    EXPECT_TRUE(openConnectionsFallTo(0));
    front->Stop();
    std::lock_guard<std::mutex> lock(laterMutex);
    for (std::thread& t : later) {
        t.join();
    }
}

// ---- answers given later, from other threads ----

// Holds each request's Responder and answers it from a thread of its own once `delay` has passed, as the
// service's hashing pool and its queue of refusals do; the answer names the address group the front
// handed over. Each Responder is called twice: the second call must change nothing.
class LaterAnswers {
  public:
    using Clock = std::chrono::steady_clock;
    // Only requests whose body holds `onlyIf` wait (all when it is empty); the others are answered at once.
    explicit LaterAnswers(std::chrono::milliseconds delay, std::string onlyIf = "")
        : m_delay(delay), m_onlyIf(std::move(onlyIf)), m_thread([this] { run(); }) {}
    ~LaterAnswers() { finish(); }
    // Answers every request held now, and any later one at once.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    rankd::AsyncRequestHandler handler() {
        return [this](rankd::Request request, rankd::Responder done) {
            if (!m_onlyIf.empty() && request.body.find(m_onlyIf) == std::string::npos) {
                done(rankd::Reply{200, bodyFor(request.peer)});
                return;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_stop) {
                    m_held.push_back(Held{Clock::now() + m_delay, std::move(request.peer), std::move(done)});
                    m_wake.notify_all();
                    return;
                }
            }
            done(rankd::Reply{200, bodyFor(request.peer)});
        };
    }
    int answered() const { return m_answered.load(); }
    static std::string bodyFor(const std::string& peer) {
        return "<response><peer>" + peer + "</peer></response>";
    }

  private:
    struct Held {
        Clock::time_point due;
        std::string peer;
        rankd::Responder done;
    };
    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_held.empty()) {
                if (m_stop) {
                    return;
                }
                m_wake.wait(lock);
                continue;
            }
            if (!m_stop && m_held.front().due > Clock::now()) {
                m_wake.wait_until(lock, m_held.front().due);
                continue;
            }
            Held h = std::move(m_held.front());
            m_held.pop_front();
            lock.unlock();
            h.done(rankd::Reply{200, bodyFor(h.peer)});
            h.done(rankd::Reply{500, "<response><error>twice</error></response>"});
            ++m_answered;
            lock.lock();
        }
    }

    std::chrono::milliseconds m_delay;
    std::string m_onlyIf;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Held> m_held;
    bool m_stop = false;
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

TEST_F(Http, AnswersGivenLaterFromOtherThreadsReachTheirClientsOnEveryLoop) {
    for (const unsigned loops : {1u, 4u}) {
        SCOPED_TRACE(loops);
        LaterAnswers later(20ms);
        rankd::HttpLimits limits = testLimits();
        limits.eventThreads = loops;
        front = std::make_unique<rankd::HttpFront>(later.handler(), limits);
        std::string error;
        ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
        port = front->Port();
        std::atomic<int> ok{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < 16; ++t) {
            clients.emplace_back([&, t] {
                httplib::Client client("127.0.0.1", port);
                client.set_keep_alive(t % 2 == 0);
                client.set_read_timeout(8, 0);
                for (int i = 0; i < 10; ++i) {
                    auto r = client.Post(RankingWire::kPathTop, "kvs=Quindlemark&mode=0&reverse=1",
                                         "application/x-www-form-urlencoded");
                    ok += r && r->status == 200 && r->body == LaterAnswers::bodyFor("127.0.0.1") ? 1 : 0;
                }
            });
        }
        for (std::thread& c : clients) {
            c.join();
        }
        EXPECT_EQ(ok.load(), 16 * 10);
        // The service is told the client's address group, whichever address it comes from.
        const int fd = connectRaw(77);
        const std::string answer =
            exchange(fd, std::string("POST ") + RankingWire::kPathTop +
                             " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        close(fd);
        EXPECT_NE(answer.find(LaterAnswers::bodyFor("127.0.0.77")), std::string::npos) << answer;
        EXPECT_TRUE(openConnectionsFallTo(0));
        front.reset();
    }
}

TEST_F(Http, IPv6ClientsAreHandedOverAsTheirSlash64) {
    LaterAnswers later(0ms);
    front = std::make_unique<rankd::HttpFront>(later.handler(), testLimits());
    std::string error;
    ASSERT_TRUE(front->Start("::", 0, error)) << error;
    port = front->Port();
    const std::string request = std::string("POST ") + RankingWire::kPathTop +
                                " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    int fd = connectRaw6();
    std::string answer = exchange(fd, request);
    close(fd);
    EXPECT_NE(answer.find(LaterAnswers::bodyFor("::/64")), std::string::npos) << answer;
    fd = connectRaw(9); // an IPv4 client on the dual-stack socket
    answer = exchange(fd, request);
    close(fd);
    EXPECT_NE(answer.find(LaterAnswers::bodyFor("127.0.0.9")), std::string::npos) << answer;
}

TEST_F(Http, AnswerHeldPastEveryDeadlineStillReachesItsClient) {
    // Longer than the request's deadlines and than libmicrohttpd's own idle time-out behind them (2 s
    // with these limits): a connection whose answer is being made is never cut for the wait.
    LaterAnswers later(2500ms);
    front = std::make_unique<rankd::HttpFront>(later.handler(), testLimits());
    std::string error;
    ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
    port = front->Port();
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(8, 0);
    auto r = client.Post(RankingWire::kPathTop, "kvs=Quindlemark&mode=0&reverse=1",
                         "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(front->DeadlineCuts(), 0u);
}

TEST_F(Http, ClientsThatLeaveWhileTheirAnswersAreHeldAreForgotten) {
    LaterAnswers later(300ms);
    rankd::HttpLimits limits = testLimits();
    limits.eventThreads = 4;
    front = std::make_unique<rankd::HttpFront>(later.handler(), limits);
    std::string error;
    ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
    port = front->Port();
    const std::string request =
        std::string("POST ") + RankingWire::kPathTop + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
    for (int i = 0; i < 20; ++i) {
        const int fd = connectRaw(50 + i % 4);
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        // Some leave at once, some with a reset (the answer then finds nobody).
        if (i % 2 == 0) {
            linger hard{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        std::this_thread::sleep_for(5ms);
        close(fd);
    }
    for (int i = 0; i < 300 && later.answered() < 20; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(later.answered(), 20);
    EXPECT_TRUE(openConnectionsFallTo(0));
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(8, 0);
    auto r = client.Post(RankingWire::kPathTop, "", "application/x-www-form-urlencoded");
    EXPECT_TRUE(r && r->status == 200);
}

TEST_F(Http, StoppingWaitsForAnswersHeldElsewhereAndLetsThemGoOut) {
    // Held until Stop has begun (it waits for them), or answered just before it (as the server answers
    // the refusals it holds when it is told to stop): either way the answer reaches the client.
    for (const bool answerFirst : {false, true}) {
        for (int round = 0; round < (answerFirst ? 10 : 1); ++round) {
            SCOPED_TRACE(testing::Message() << (answerFirst ? "answered, then stopped " : "held ") << round);
            LaterAnswers later(answerFirst ? 10s : 500ms);
            rankd::HttpLimits limits = testLimits();
            limits.eventThreads = 4;
            front = std::make_unique<rankd::HttpFront>(later.handler(), limits);
            std::string error;
            ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
            port = front->Port();
            std::atomic<int> status{-1};
            std::thread request([&] {
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(8, 0);
                auto r = client.Post(RankingWire::kPathTop, "", "application/x-www-form-urlencoded");
                status = r ? r->status : 0;
            });
            for (int i = 0; i < 300 && front->OpenConnections() < 1; ++i) {
                std::this_thread::sleep_for(10ms);
            }
            std::this_thread::sleep_for(100ms); // the request is held by now
            if (answerFirst) {
                later.finish();
            }
            front->Stop();
            EXPECT_EQ(later.answered(), 1) << "Stop returned before the held answer was given";
            request.join();
            EXPECT_EQ(status.load(), 200);
            front.reset();
        }
    }
}

// A flood of requests the service holds (as it holds refusals back for a second or two) cannot fill the
// table for good: once held a while, they make room like idle connections, answered 503 at once, and the
// service's own answer for them later goes nowhere.
TEST_F(Http, LongHeldRequestsMakeRoomAnswered503) {
    LaterAnswers later(10s, "hold");
    rankd::HttpLimits limits = testLimits();
    limits.eventThreads = 4;
    limits.maxConnections = 32;
    limits.maxPerAddress = 16;
    limits.firstRequest = 30s;
    limits.wholeRequest = 30s;
    limits.handshakeGrace = 400ms;
    limits.heldGrace = 300ms;
    front = std::make_unique<rankd::HttpFront>(later.handler(), limits);
    std::string error;
    ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
    port = front->Port();
    const std::string held = std::string("POST ") + RankingWire::kPathLogin +
                             " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 4\r\n\r\nhold";
    std::vector<int> flood;
    for (int i = 0; i < 32; ++i) {
        flood.push_back(connectRaw(60 + i % 2));
        ASSERT_EQ(send(flood.back(), held.data(), held.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(held.size()));
    }
    for (int i = 0; i < 300 && front->QueuedRequests() + front->OpenConnections() < 32; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(600ms); // every one held past its grace by now
    ASSERT_EQ(front->OpenConnections(), 32u);
    // A newcomer from an address of its own gets in and gets its answer.
    EXPECT_TRUE(topListAnswers());
    // One of the flood was answered 503 at once, with its connection closed.
    std::string evictedAnswer;
    for (int tick = 0; tick < 200 && evictedAnswer.empty(); ++tick) {
        for (int fd : flood) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) {
                evictedAnswer = exchange(fd, "");
                break;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(evictedAnswer.compare(0, 13, "HTTP/1.1 503 "), 0) << evictedAnswer;
    EXPECT_NE(evictedAnswer.find("Connection: close"), std::string::npos) << evictedAnswer;
    EXPECT_NE(evictedAnswer.find("<error>busy</error>"), std::string::npos) << evictedAnswer;
    EXPECT_EQ(front->Evictions(), 1u);
    // The service answers all of them now, the taken one too (that answer goes nowhere); the others get
    // theirs.
    later.finish();
    int answered = 0;
    for (int fd : flood) {
        const std::string answer = exchange(fd, "");
        answered += answer.compare(0, 13, "HTTP/1.1 200 ") == 0 &&
                            answer.find("<response><peer>127.0.0.6") != std::string::npos
                        ? 1
                        : 0;
        close(fd);
    }
    EXPECT_EQ(answered, 31);
    EXPECT_TRUE(openConnectionsFallTo(0));
    front->Stop();
}

// The descriptors this process has open.
size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

// Stopping while every loop is busy: libmicrohttpd 0.9.75 could abort the process here when the front
// took the listening socket back from the loops (a race, so many rounds), and nothing may stay open.
TEST_F(Http, StoppingWhileClientsKeepComingOnSeveralLoops) {
    const size_t before = openDescriptors();
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        rankd::HttpLimits limits = testLimits();
        limits.eventThreads = 4;
        front = std::make_unique<rankd::HttpFront>(
            [](const std::string&, const std::string&) {
                return rankd::Reply{200, "<response/>"};
            },
            limits);
        std::string error;
        ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
        port = front->Port();
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int t = 0; t < 8; ++t) {
            clients.emplace_back([&, t, p = port] {
                httplib::Client client("127.0.0.1", p);
                client.set_keep_alive(t % 2 == 0);
                client.set_connection_timeout(1, 0);
                client.set_read_timeout(2, 0);
                while (!stop) {
                    (void)client.Post(RankingWire::kPathTop, "", "application/x-www-form-urlencoded");
                }
            });
        }
        std::this_thread::sleep_for(20ms);
        front->Stop();
        stop = true;
        for (std::thread& c : clients) {
            c.join();
        }
        // Nothing listens on the port any more.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
        front.reset();
    }
    EXPECT_EQ(openDescriptors(), before) << "a listening socket or connection was left open";
}

} // namespace
