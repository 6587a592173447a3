// boxvault-rankd's HTTP layer on 127.0.0.1: the routes, their content type, the request limits, and
// clients that are slow, endless or compressed, over plain HTTP and TLS.

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "GuardedServer.h"
#include "RankHttp.h"
#include "RankdTestSupport.h"
#include "support/SelfSignedCert.h"

namespace {

using namespace std::chrono_literals;

// Short limits, so the tests see slow clients cut off quickly.
rankd::ConnectionLimits testLimits() {
    rankd::ConnectionLimits limits;
    limits.idle = 300ms;
    limits.request = 500ms;
    limits.connection = 3000ms;
    return limits;
}

class Http : public rankdtest::DbFixture {
  protected:
    void SetUp() override {
        DbFixture::SetUp();
        rankd::ServiceOptions options;
        options.pbkdf2Iterations = 1000;
        service = std::make_unique<rankd::RankService>(*store, options);
    }
    // Starts listening (after optional TLS set-up); two worker threads.
    void start() {
        rankd::InstallRoutes(server, *service, 2, false);
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        // Bound already: connections wait in the backlog until the loop accepts them.
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    void TearDown() override {
        server.stop();
        if (thread.joinable()) {
            thread.join();
        }
        service.reset();
        DbFixture::TearDown();
    }

    // A raw connection to the server.
    int connectRaw() const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    bool topListAnswers() {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(8, 0);
        auto r = client.Post("/zembrio/kvs_top100_2_0.php", "kvs=Quindlemark&mode=0&reverse=1",
                             "application/x-www-form-urlencoded");
        return r && r->status == 200;
    }

    std::unique_ptr<rankd::RankService> service;
    rankd::GuardedServer server{testLimits()};
    std::thread thread;
    int port = 0;
};

TEST_F(Http, RoutesLimitsAndMethods) {
    start();
    httplib::Client client("127.0.0.1", port);
    auto r =
        client.Post("/zembrio/register.php", "uuid=dev-1&name=Taro", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/xml; charset=UTF-8");
    EXPECT_NE(r->body.find("<power>"), std::string::npos);

    r = client.Post("/zembrio/login.php", "uuid=dev-1&password=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);

    const std::string huge = "uuid=dev-2&name=" + std::string(rankd::kMaxBodyBytes, 'a');
    r = client.Post("/zembrio/register.php", huge, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_FALSE(store->FindAccount("dev-2"));

    r = client.Get("/zembrio/login.php");
    ASSERT_TRUE(r);
    EXPECT_NE(r->status, 200);
    r = client.Post("/zembrio/../etc/passwd", "a=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
}

TEST_F(Http, KeptAliveConnectionCarriesSeveralRequests) {
    start();
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    for (int i = 0; i < 4; ++i) {
        auto r = client.Post("/zembrio/register.php", "uuid=dev-" + std::to_string(i) + "&name=N",
                             "application/x-www-form-urlencoded");
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->status, 200) << i;
    }
}

TEST_F(Http, TricklingClientsDoNotHoldTheServer) {
    start();
    // More slow clients than worker threads, each sending one byte of its request line now and then, so a
    // per-read time-out alone would never end them.
    std::vector<int> slow;
    for (int i = 0; i < 4; ++i) {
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
    done = true;
    trickle.join();
    for (int fd : slow) {
        close(fd);
    }
}

TEST_F(Http, IdleConnectionsAreClosed) {
    start();
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(connectRaw());
    }
    EXPECT_TRUE(topListAnswers());
    for (int fd : idle) {
        EXPECT_TRUE(closedByServer(fd));
        close(fd);
    }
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
    auto r =
        client.Post("/zembrio/register.php", "uuid=dev-z&name=Zipped", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 415);
    EXPECT_FALSE(store->FindAccount("dev-z"));
}

TEST_F(Http, TlsRequestsAndSlowHandshakes) {
    const std::string dir = std::filesystem::path(dbPath()).parent_path().string();
    ASSERT_TRUE(testsupport::writeSelfSignedCert(dir + "/cert.pem", dir + "/key.pem"));
    EXPECT_FALSE(server.LoadTls(dir + "/missing.pem", dir + "/key.pem"));
    EXPECT_FALSE(server.LoadTls(dir + "/key.pem", dir + "/cert.pem"));
    ASSERT_TRUE(server.LoadTls(dir + "/cert.pem", dir + "/key.pem"));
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
        auto r = client.Post("/zembrio/register.php", "uuid=tls-" + std::to_string(i) + "&name=Tls",
                             "application/x-www-form-urlencoded");
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 200);
        EXPECT_NE(r->body.find("<power>"), std::string::npos);
    }
    EXPECT_TRUE(store->FindAccount("tls-2"));
    for (int fd : stalled) {
        EXPECT_TRUE(closedByServer(fd));
        close(fd);
    }
}

} // namespace
