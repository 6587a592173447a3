// boxvault-rankd's HTTP front on 127.0.0.1: the routes, their content type, the request limits, kept-alive
// connections, clients that are idle, slow, endless or compressed, the room made near the connection
// limit, the cap per client address and TLS.

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
        if (HasFatalFailure()) {
            return;
        }
        rankd::ServiceOptions options;
        options.pbkdf2Iterations = 1000;
        service = std::make_unique<rankd::RankService>(*store, options);
    }
    void start(rankd::HttpLimits limits = testLimits()) {
        front = std::make_unique<rankd::HttpFront>(
            [this](const std::string& path, const std::string& body) { return service->Handle(path, body); },
            limits);
        if (!cert.empty()) {
            ASSERT_TRUE(front->LoadTls(cert, key));
        }
        std::string error;
        ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
        port = front->Port();
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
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

    std::unique_ptr<rankd::RankService> service;
    std::unique_ptr<rankd::HttpFront> front;
    std::string cert;
    std::string key;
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
    r = client.Post(RankingWire::kPathRegister, prefix + std::string(8192 - prefix.size(), 'a'),
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    r = client.Post(RankingWire::kPathRegister, prefix + std::string(8193 - prefix.size(), 'a'),
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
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
    EXPECT_TRUE(!r || r->status == 431 || r->status == 414) << (r ? r->status : 0);
}

TEST_F(Http, KeptAliveConnectionCarriesManyRequests) {
    start();
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    std::atomic<int> connections{0};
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
        ASSERT_EQ(send(slow.back(), "POST /zembrio/login.php HTTP/1.1\r\nX-Slow: ", 42, MSG_NOSIGNAL), 42);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (int n = 0; n < 200 && !done; ++n) { // at most 10 s
            for (int fd : slow) {
                (void)send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    EXPECT_TRUE(topListAnswers());
    for (int fd : slow) {
        EXPECT_TRUE(closedByServer(fd));
    }
    for (int fd : idle) {
        EXPECT_TRUE(closedByServer(fd));
    }
    done = true;
    trickle.join();
    for (int fd : idle) {
        close(fd);
    }
    for (int fd : slow) {
        close(fd);
    }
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
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string burst;
    for (int i = 0; i < 400; ++i) {
        burst += std::string("POST ") + RankingWire::kPathTop +
                 " HTTP/1.1\r\nHost: x\r\nContent-Length: 32\r\n\r\nkvs=Quindlemark&mode=0&reverse=1";
    }
    (void)send(fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    EXPECT_TRUE(topListAnswers());
    EXPECT_TRUE(openConnectionsFallTo(0));
    close(fd);
}

TEST_F(Http, EndlessRequestsAreCutOff) {
    start();
    const std::string headerLine = "X-Filler: " + std::string(200, 'f') + "\r\n";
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
        while (sent < (64u << 20) && !cut) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 2000) <= 0) {
                break;
            }
            const ssize_t n = send(fd, c.repeat.data(), c.repeat.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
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
    EXPECT_FALSE(store->FindAccount("dev-z"));
}

TEST_F(Http, NearTheLimitTheLongestWaitingConnectionMakesRoom) {
    rankd::HttpLimits limits = testLimits();
    limits.maxConnections = 64;
    limits.firstRequest = 30s; // only the room-making may close them here
    limits.wholeRequest = 30s;
    limits.maxPerAddress = 1000;
    start(limits);
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(connectRaw(10 + i % 4));
    }
    EXPECT_TRUE(topListAnswers());
    EXPECT_GT(front->Evictions(), 0u);
    EXPECT_LE(front->OpenConnections(), 64u);
    // The first ones were the ones to go.
    EXPECT_TRUE(closedByServer(idle.front()));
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
    std::this_thread::sleep_for(100ms);
    int refused = 0;
    for (int fd : greedy) {
        char byte;
        refused += recv(fd, &byte, 1, MSG_DONTWAIT) == 0 ? 1 : 0;
    }
    EXPECT_EQ(refused, 12);
    EXPECT_EQ(front->OpenConnections(), 8u);
    EXPECT_TRUE(topListAnswers()); // from 127.0.0.1
    for (int fd : greedy) {
        close(fd);
    }
}

TEST_F(Http, SlowRequestsDoNotHoldTheEventLoop) {
    // A handler that takes long (a PBKDF2 run or a slow database) keeps its worker, not the connections.
    std::atomic<bool> release{false};
    front = std::make_unique<rankd::HttpFront>(
        [&](const std::string& path, const std::string& body) {
            if (body.find("slow") != std::string::npos) {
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
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(topListAnswers());
    release = true;
    slowClient.join();
}

// A front whose handler waits while `hold` is set (at most 3 s), for requests whose body says "slow".
std::unique_ptr<rankd::HttpFront> holdingFront(std::atomic<bool>& hold, std::atomic<int>& started,
                                               rankd::HttpLimits limits) {
    return std::make_unique<rankd::HttpFront>(
        [&hold, &started](const std::string&, const std::string& body) {
            if (body.find("slow") != std::string::npos) {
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
        for (int w = 0; w < 500 && started < 1; ++w) {
            std::this_thread::sleep_for(10ms); // the first is in the worker before the second comes
        }
    }
    for (int w = 0; w < 500 && front->QueuedRequests() < 1; ++w) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(front->QueuedRequests(), 1u);
    httplib::Client client("127.0.0.1", port);
    auto r = client.Post(RankingWire::kPathTop, "slow=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    hold = false;
    for (std::thread& t : clients) {
        t.join();
    }
    EXPECT_EQ(ok.load(), 2);
}

TEST_F(Http, StoppingWaitsForRequestsInHand) {
    std::atomic<bool> hold{true};
    std::atomic<int> started{0};
    front = holdingFront(hold, started, testLimits());
    std::string error;
    ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
    port = front->Port();
    std::atomic<int> status{-1};
    std::thread request([&] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(8, 0);
        auto r = client.Post(RankingWire::kPathTop, "slow=1", "application/x-www-form-urlencoded");
        status = r ? r->status : 0;
    });
    for (int w = 0; w < 300 && started < 1; ++w) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(started.load(), 1);
    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        hold = false;
    });
    front->Stop(); // returns once the worker is done; the connection then closes with the server
    release.join();
    request.join();
    EXPECT_TRUE(status == 200 || status == 0) << status;
    front->Stop(); // twice is harmless
}

TEST_F(Http, TlsRequestsAndSlowHandshakes) {
    const std::string dir = std::filesystem::path(dbPath()).parent_path().string();
    ASSERT_TRUE(testsupport::writeSelfSignedCert(dir + "/cert.pem", dir + "/key.pem"));
    {
        rankd::HttpFront probe([](const std::string&, const std::string&) { return rankd::Reply{}; });
        EXPECT_FALSE(probe.LoadTls(dir + "/missing.pem", dir + "/key.pem"));
        EXPECT_FALSE(probe.LoadTls(dir + "/key.pem", dir + "/cert.pem"));
    }
    cert = dir + "/cert.pem";
    key = dir + "/key.pem";
    start();
    // Clients that connect and never finish the handshake.
    std::vector<int> stalled;
    for (int i = 0; i < 3; ++i) {
        stalled.push_back(connectRaw());
    }
    ASSERT_EQ(send(stalled[0], "\x16\x03\x01\x02\x00\x01", 6, MSG_NOSIGNAL), 6);

    httplib::SSLClient client("127.0.0.1", port);
    client.enable_server_certificate_verification(false); // the test's own certificate
    client.set_keep_alive(true);
    client.set_read_timeout(8, 0);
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
        SSL_CTX_set_security_level(ctx.get(), 0);
        SSL_CTX_set_min_proto_version(ctx.get(), TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx.get(), TLS1_1_VERSION);
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
        const int fd = connectRaw();
        SSL_set_fd(ssl.get(), fd);
        EXPECT_NE(SSL_connect(ssl.get()), 1);
        close(fd);
    }
    for (int fd : stalled) {
        EXPECT_TRUE(closedByServer(fd));
        close(fd);
    }
}

} // namespace
