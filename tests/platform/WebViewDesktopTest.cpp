// The desktop's stand-in web view against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "PlatformTestSupport.h"
#include "engine/input/Input.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "platform/desktop/Overlay.h"
#include "platform/desktop/WebView_Desktop.h"

using platformtest::PlatformTest;

namespace {

class WebViewDesktopTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        m_server.Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<!doctype html><html><head><meta charset=\"utf-8\">\n<TITLE>\n  ボックス &amp; Vault\n"
                "  — 跳び箱 </TITLE></head><body><p>promo</p></body></html>",
                "text/html; charset=utf-8");
        });
        m_server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<title>Not here</title>", "text/html");
        });
        m_server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(WebView_Desktop::kMaxPageBytes + 1, 'x'), "text/html");
        });
        m_server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        m_server.Get("/redirect",
                     [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page"); });
        m_server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_slowStarted;
                m_cv.notify_all();
                m_cv.wait_for(lock, std::chrono::seconds(20), [this] { return m_release; });
            }
            res.set_content("<title>late</title>", "text/html");
        });
        m_server.Get("/release", [this](const httplib::Request&, httplib::Response& res) {
            releaseSlow();
            res.set_content("released", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Bound already: connections wait in the backlog until the server thread accepts them. A stop()
        // before the server runs is lost and its thread would wait in accept for ever, so the test begins
        // once it runs (a test that never uses it ends at once).
        for (int i = 0; i < 5000 && !m_server.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(m_server.is_running());
    }
    void TearDown() override {
        releaseSlow();
        m_server.stop();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        PlatformTest::TearDown();
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Hands queued outcomes to the "main thread" until the load has finished (bounded).
    bool waitFinished(WebView_Desktop& view) {
        for (int i = 0; i < 2000 && !view.IsLoadFinished(); ++i) {
            engine::drainMainThreadQueue();
            if (!view.IsLoadFinished()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return view.IsLoadFinished();
    }
    void waitSlowStarted(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_slowStarted >= n; });
    }
    void releaseSlow() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_release = true;
        m_cv.notify_all();
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_slowStarted = 0;
    bool m_release = false;
};

TEST_F(WebViewDesktopTest, LoadOutcomes) {
    struct Case {
        const char* path;
        bool successful;
        const char* title;
    };
    const Case cases[] = {
        {"/page", true, "ボックス & Vault — 跳び箱"},
        {"/redirect", true, "ボックス & Vault — 跳び箱"},
        {"/missing", false, ""},
        {"/huge", false, ""},
        {"/to-file", false, ""}, // redirects only to web pages
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WebView_Desktop view;
        EXPECT_FALSE(view.IsLoadFinished());
        view.LoadURL(url(c.path));
        EXPECT_FALSE(view.IsLoadFinished()); // the outcome arrives on the main thread later
        ASSERT_TRUE(waitFinished(view));
        EXPECT_EQ(view.IsLoadSuccessful(), c.successful);
        EXPECT_EQ(view.GetTitle(), c.title);
        EXPECT_FALSE(view.IsFetching());
    }
}

TEST_F(WebViewDesktopTest, NobodyListening) {
    // A port held bound but never listened on: connections to it are refused, and no other test's
    // server can take it meanwhile (a port closed again could be handed to one that never answers).
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(addr.sin_port);
    WebView_Desktop view;
    view.LoadURL("http://127.0.0.1:" + std::to_string(port) + "/");
    const bool finished = waitFinished(view);
    close(fd);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(view.IsLoadSuccessful());
}

// Destroyed in the middle of a load: the fetch is cancelled and joined, and nothing queued for the
// main thread touches the dead view (ASan would report it).
TEST_F(WebViewDesktopTest, DestroyedWhileLoading) {
    auto* view = new WebView_Desktop;
    view->LoadURL(url("/slow"));
    waitSlowStarted(1);
    EXPECT_TRUE(view->IsFetching());
    delete view;
    releaseSlow();
    for (int i = 0; i < 5; ++i) {
        engine::drainMainThreadQueue();
    }
}

// A second load replaces the first: the first's outcome never lands.
TEST_F(WebViewDesktopTest, ReloadWhileLoading) {
    WebView_Desktop view;
    view.LoadURL(url("/slow"));
    waitSlowStarted(1);
    view.LoadURL(url("/page"));
    ASSERT_TRUE(waitFinished(view));
    EXPECT_TRUE(view.IsLoadSuccessful());
    EXPECT_EQ(view.GetTitle(), "ボックス & Vault — 跳び箱");
    releaseSlow();
    for (int i = 0; i < 5; ++i) {
        engine::drainMainThreadQueue();
    }
    EXPECT_EQ(view.GetTitle(), "ボックス & Vault — 跳び箱");

    // Loading again (the title's retry after a failure) starts afresh.
    view.LoadURL(url("/missing"));
    EXPECT_FALSE(view.IsLoadFinished());
    ASSERT_TRUE(waitFinished(view));
    EXPECT_FALSE(view.IsLoadSuccessful());
}

// The promotion page through CommonGlobal, as the logo scene makes it and the title destroys it.
TEST_F(WebViewDesktopTest, PromotionPageThroughCommonGlobal) {
    WebViewInterface::SetFactory([] { return new WebView_Desktop; });
    CommonGlobal* g = CommonGlobal::getInstance();
    ASSERT_TRUE(g->createWebView(url("/slow").c_str()));
    waitSlowStarted(1);
    g->destroyWebView(); // the title leaves before the page arrived
    EXPECT_EQ(g->m_webView, nullptr);
    releaseSlow();
    ASSERT_TRUE(g->createWebView(url("/page").c_str()));
    auto* view = static_cast<WebView_Desktop*>(g->m_webView.get());
    ASSERT_TRUE(waitFinished(*view));
    EXPECT_TRUE(g->m_webView->IsLoadSuccessful());
}

// Shown, the view is a panel at its rectangle (window pixels mapped to design points) with the page
// title; hidden, it is gone. It does not take the game's touches (the close button is the game's).
TEST_F(WebViewDesktopTest, VisiblePanelShowsTheTitleWhereTheViewIs) {
    m_backend.setFrameSize({720, 1280});
    WebView_Desktop view;
    view.SetRect(0, -1920, 720, 856);
    view.SetVisible(false);
    view.LoadURL(url("/page"));
    EXPECT_EQ(view.GetPanel(), nullptr);

    view.SetRect(0, 211, 720, 856); // where the title puts it on a 720 x 1280 frame
    view.SetVisible(true);
    runFrames(1);
    Overlay* panel = view.GetPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(m_scene->getChildByTag(Overlay::kOverlayZ), panel);
    ASSERT_EQ(panel->getChildrenCount(), 1u);
    auto titleText = [&]() -> std::string {
        auto* label =
            dynamic_cast<engine::Label*>(panel->getChildren()[0]->getChildByTag(WebView_Desktop::kTitleTag));
        return label ? label->getString() : "(no label)";
    };
    const engine::Node* box = panel->getChildren()[0];
    EXPECT_NEAR(box->getPositionX(), 0, 0.01);
    EXPECT_NEAR(box->getPositionY(), (1280 - 1067 - 100) / 2.25, 0.01);
    EXPECT_NEAR(box->getContentSize().width, 320, 0.01);
    EXPECT_NEAR(box->getContentSize().height, 856 / 2.25, 0.01);
    if (!view.IsLoadFinished()) {
        EXPECT_EQ(titleText(), "Loading...");
    }
    ASSERT_TRUE(waitFinished(view));
    EXPECT_EQ(titleText(), "ボックス & Vault — 跳び箱");

    int gameTouches = 0;
    engine::Layer* game = engine::Layer::create();
    m_scene->addChild(game, 1);
    engine::TouchAllAtOnceListener listener;
    listener.onTouchesBegan = [&](const std::vector<engine::Touch*>& t, engine::Event*) {
        gameTouches += static_cast<int>(t.size());
    };
    engine::EventDispatcher::instance().addTouchListener(game, listener);
    tap({160, 240});
    runFrames(2);
    EXPECT_EQ(gameTouches, 1);

    view.SetVisible(false);
    runFrames(1);
    EXPECT_EQ(view.GetPanel(), nullptr);
    EXPECT_EQ(m_scene->getChildByTag(Overlay::kOverlayZ), nullptr);
}

// The process ends while the promotion page is still loading, and the page (or the TLS peer's
// hang-up) arrives during the exit's teardown: the fetch must be stopped before anything it uses
// (the TLS library, the main-thread queue) is torn down.
TEST_F(WebViewDesktopTest, ProcessEndsWhileThePageLoads) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_slowStarted = 0;
            m_release = false;
        }
        // For https: a peer that takes the client's hello, says nothing until released, then
        // hangs up, so the handshake is under way when the process ends.
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        socklen_t len = sizeof addr;
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        std::thread peer;
        if (tls) {
            peer = std::thread([this, listener] {
                const int c = accept(listener, nullptr, nullptr);
                char hello[512];
                (void)!read(c, hello, sizeof hello);
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_slowStarted;
                m_cv.notify_all();
                m_cv.wait_for(lock, std::chrono::seconds(20), [this] { return m_release; });
                close(c);
            });
        }
        const std::string page =
            tls ? "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/" : url("/slow");
        const std::string release = url("/release");

        const platformtest::ChildOutcome child = platformtest::RunExitOrder(
            {"webview", page, release}, m_dir.file("exit_order.err"), [&](int toChild) {
                waitSlowStarted(1);
                EXPECT_EQ(write(toChild, "x", 1), 1); // the request is under way: end the process
            });
        releaseSlow();
        if (peer.joinable()) {
            peer.join();
        }
        close(listener);
        EXPECT_TRUE(child.exitedCleanly) << child.errors;
    }
}

TEST(WebViewTitle, Parses) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"no markup at all", ""},
        {"<html><head></head><body>x</body></html>", ""},
        {"<title>One</title><title>Two</title>", "One"},
        {"<title>  a \n\t b  </title>", "a b"},
        {"<title>&lt;b&gt; &#x1F600; &#12354;</title>", "<b> 😀 あ"},
        {"<html><body><title>in body</title></body></html>", "in body"},
        {"<title>unterminated", "unterminated"},
        {"<meta charset=\"Shift_JIS\"><title>\x93\xFA\x96\x7B</title>", "日本"},
    };
    for (const auto& [html, title] : cases) {
        EXPECT_EQ(WebView_Desktop::ParseTitle(html), title) << html;
    }
}

} // namespace
