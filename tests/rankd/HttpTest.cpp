// boxvault-rankd's HTTP layer on 127.0.0.1: the routes, their content type and the request limits.

#include <httplib.h>
#include <thread>

#include "RankHttp.h"
#include "RankdTestSupport.h"

namespace {

class Http : public rankdtest::DbFixture {
  protected:
    void SetUp() override {
        DbFixture::SetUp();
        rankd::ServiceOptions options;
        options.pbkdf2Iterations = 1000;
        service = std::make_unique<rankd::RankService>(*store, options);
        rankd::InstallRoutes(server, *service, 2, false);
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        // Bound already: connections wait in the backlog until the loop accepts them.
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    void TearDown() override {
        server.stop();
        thread.join();
        service.reset();
        DbFixture::TearDown();
    }

    std::unique_ptr<rankd::RankService> service;
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

TEST_F(Http, RoutesLimitsAndMethods) {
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

} // namespace
