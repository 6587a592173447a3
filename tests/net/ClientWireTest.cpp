// What the ranking client puts on the wire, byte for byte: path, method, content type, field order and
// form encoding of every request.

#include <functional>
#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "net/QuorrelNetDispatcher.h"
#include "net/QuorrelNetInterfaceEngine.h"

namespace {

using nettest::FaultServer;

// Makes the real client send its requests to a local recording server and compares what arrived
// with literal strings. The table test calls the client directly, not through the dispatcher, and
// looks at the newest recorded request after each call. The remaining tests cover the form
// encoder, the rule for server addresses and the dispatcher with no client installed. The server
// address is a process-wide setting, so the fixture and the address test save it first and put it
// back at the end.
class Wire : public ::testing::Test {
  protected:
    void SetUp() override {
        nettest::saveDir();
        m_saved = QuorrelNetInterfaceEngine::GetServerBase();
        ASSERT_TRUE(QuorrelNetInterfaceEngine::SetServerBase(server.base()));
    }
    void TearDown() override { QuorrelNetInterfaceEngine::SetServerBase(m_saved); }

    FaultServer server;
    QuorrelNetInterfaceEngine client;

  private:
    std::string m_saved;
};

// The call takes the client as a parameter, so the table can hold any request next to the path and
// body it should produce.
struct WireCase {
    const char* label;
    std::function<void(QuorrelNetInterfaceEngine&)> call;
    const char* path;
    const char* body;
};

// The optional fields follow different rules. The top list drops uuid and password together if
// either is empty, while the list around the player sends both even when empty. reverse=1 appears
// only when the flag is true, and is left out otherwise. A space becomes %20, not a plus sign, and
// Japanese text is encoded as its UTF-8 bytes, three per character here.
TEST_F(Wire, RequestBodiesFieldByField) {
    const WireCase cases[] = {
        {"login",
         [](auto& c) {
             std::string n;
             int r;
             c.Login("dev-01", "p@ss w=rd+%&", n, r);
         },
         "/zembrio/login.php", "uuid=dev-01&password=p%40ss%20w%3Drd%2B%25%26"},
        {"register with & = + % and Japanese",
         [](auto& c) {
             std::string p;
             c.Register("dev-01", "A&=+%名前", p);
         },
         "/zembrio/register.php", "uuid=dev-01&name=A%26%3D%2B%25%E5%90%8D%E5%89%8D"},
        {"top list with account", [](auto& c) { c.Ranking("dev-01", "pw", 0, true); },
         "/zembrio/kvs_top100_2_0.php", "kvs=Quindlemark&uuid=dev-01&password=pw&mode=0&reverse=1"},
        {"top list, no uuid", [](auto& c) { c.Ranking("", "pw", 0, true); }, "/zembrio/kvs_top100_2_0.php",
         "kvs=Quindlemark&mode=0&reverse=1"},
        {"top list, no password, not reversed", [](auto& c) { c.Ranking("dev-01", "", 0, false); },
         "/zembrio/kvs_top100_2_0.php", "kvs=Quindlemark&mode=0"},
        {"around", [](auto& c) { c.MyRanking("dev-01", "pw", 0, true); }, "/zembrio/kvs_my_top100_2_0.php",
         "kvs=Quindlemark&uuid=dev-01&password=pw&mode=0&reverse=1"},
        {"around always sends the account", [](auto& c) { c.MyRanking("", "", 0, false); },
         "/zembrio/kvs_my_top100_2_0.php", "kvs=Quindlemark&uuid=&password=&mode=0"},
        {"submit", [](auto& c) { c.SubmitScore("dev-01", "pw", "ab12+/", 37, 0, true); },
         "/zembrio/kvs_score_2_1.php",
         "kvs=Quindlemark&uuid=dev-01&password=pw&score=37&mode=0&point=ab12%2B%2F&reverse=1"},
        {"submit, negative score, other kind", [](auto& c) { c.SubmitScore("u", "p", "k", -5, 3, false); },
         "/zembrio/kvs_score_2_1.php", "kvs=Quindlemark&uuid=u&password=p&score=-5&mode=3&point=k"},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The server keeps the requests of earlier cases, so the check is for exactly one more
        // than before.
        const size_t before = server.requests().size();
        c.call(client);
        // Held in a local because the reference taken from it below must stay valid.
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const nettest::RawRequest& r = requests.back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.body, c.body);
        // Searches the raw header text, so spelling, case and line ending must match exactly.
        EXPECT_NE(r.headers.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos)
            << r.headers;
    }
}

TEST_F(Wire, SubmitWithoutKeySendsNothing) {
    EXPECT_FALSE(client.SubmitScore("dev-01", "pw", "", 37, 0, true));
    // Counting connections also rules out one that was opened and closed without a request.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(Wire, FormEncodingKeepsOnlyUnreservedBytes) {
    std::string all;
    // An int counter, since a byte-sized one would wrap and never reach 256.
    for (int c = 0; c < 256; ++c) {
        all.push_back(static_cast<char>(c));
    }
    // The 66 are 62 letters and digits plus four punctuation marks, so the result is 66 + 570 =
    // 636 characters long.
    const std::string encoded = QuorrelNetInterfaceEngine::FormEncode(all);
    // 66 unreserved bytes stay, the other 190 become three characters each.
    EXPECT_EQ(encoded.size(), 66u + 190u * 3u);
    // Bytes 0x2D to 0x39 in a row: the slash is encoded while its neighbours, the dash, the dot
    // and the digits, are kept.
    EXPECT_NE(encoded.find("-.%2F0123456789"), std::string::npos);
    EXPECT_NE(encoded.find("%FF"), std::string::npos);
    // A zero byte is encoded like any other and does not end the text.
    EXPECT_NE(encoded.find("%00%01"), std::string::npos);
}

TEST(ServerBase, TakesOnlySchemeHostAndPort) {
    const std::string saved = QuorrelNetInterfaceEngine::GetServerBase();
    // rfind with position 0 tests for a prefix. It sees the compiled-in address only if earlier
    // tests have restored theirs.
    EXPECT_EQ(saved.rfind("https://", 0), 0u) << "the compiled-in address is https";
    const struct {
        const char* base;
        bool ok;
    } cases[] = {
        {"http://127.0.0.1:8080", true},
        {"https://rank.example.org", true},
        {"https://[::1]:443/", true},
        {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},
        {"http://127.0.0.1/zembrio", false},
        {"http://user:pw@host", false},
        {"127.0.0.1:8080", false},
        {"", false},
        {"http://host name", false},
        {"https://host:123456", false},
    };
    for (const auto& c : cases) {
        // Starts each case from the saved address, so the check after a refusal cannot be confused
        // by an address accepted before.
        QuorrelNetInterfaceEngine::SetServerBase(saved);
        EXPECT_EQ(QuorrelNetInterfaceEngine::SetServerBase(c.base), c.ok) << c.base;
        if (!c.ok) {
            EXPECT_EQ(QuorrelNetInterfaceEngine::GetServerBase(), saved) << c.base;
        }
    }
    ASSERT_TRUE(QuorrelNetInterfaceEngine::SetServerBase("http://127.0.0.1:9/"));
    // The trailing slash is dropped; the request paths bring their own leading slash.
    EXPECT_EQ(QuorrelNetInterfaceEngine::GetServerBase(), "http://127.0.0.1:9");
    QuorrelNetInterfaceEngine::SetServerBase(saved);
}

TEST(Dispatcher, WithoutClientEveryCallFailsAndLeavesOutputs) {
    QuorrelNetDispatcher* d = QuorrelNetDispatcher::getInstance();
    // With no client installed, each call must return false and leave its output arguments as they
    // were, which the preset values below make visible.
    d->SetInterface(nullptr);
    std::string name = "name";
    int result = 42;
    std::string password = "pw";
    EXPECT_FALSE(d->Login("u", "p", name, result));
    EXPECT_FALSE(d->Register("u", "n", password));
    EXPECT_FALSE(d->Ranking("u", "p", 0, true));
    EXPECT_FALSE(d->MyRanking("u", "p", 0, true));
    EXPECT_FALSE(d->SubmitScore("u", "p", "k", 1, 0, true));
    EXPECT_EQ(name, "name");
    EXPECT_EQ(result, 42);
    EXPECT_EQ(password, "pw");
}

} // namespace
