// The five requests as boxvault-rankd handles them, on both stores: validation with nothing written,
// account checks, the submit key, password reissue (also by another server process), and what the answers
// hold.

#include <cctype>
#include <fstream>

#include "RankService.h"
#include "RankdTestSupport.h"
#include "net/wire/RankingWire.h"
#include "net/wire/SubmitKey.h"

namespace {

using rankd::RankService;
using rankd::Reply;

// Calls RankService::Handle directly with a path and a form body, so no server process or socket
// takes part. The service is built on the fixture's store, which sets the order: made after the
// store, destroyed before it.
class Service : public rankdtest::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would dereference a null store.
        if (HasFatalFailure()) {
            return; // no database (PostgreSQL missing): the test fails without a service
        }
        service = std::make_unique<RankService>(*store, options());
    }
    static rankd::ServiceOptions options() {
        rankd::ServiceOptions o;
        // Few iterations keep the many registrations and logins quick.
        // PasswordsAreStoredOnlyAsSaltedHashes expects this number in the stored hash, so the two
        // change together.
        o.pbkdf2Iterations = 1000;
        return o;
    }
    void TearDown() override {
        service.reset();
        StoreFixture::TearDown();
    }
    Reply post(const char* path, const std::string& body) { return service->Handle(path, body); }
    // Registers and returns the issued password.
    std::string registerAccount(const std::string& uuid, const std::string& name) {
        // Both values go into the body as they are, so a caller passes them already form-encoded,
        // such as "A%26B" for the name A&B.
        const Reply r = post(RankingWire::kPathRegister, "uuid=" + uuid + "&name=" + name);
        EXPECT_EQ(r.status, 200) << r.body;
        const size_t a = r.body.find("<power>");
        const size_t b = r.body.find("</power>");
        // The 7 is the length of "<power>". An answer without the tags gives an empty password,
        // which the callers that check for 32 characters then report.
        return a == std::string::npos || b == std::string::npos ? "" : r.body.substr(a + 7, b - a - 7);
    }
    // The key is made from score, password and uuid together. Tests that want a key that does not
    // fit pass a different score or uuid here than in the body.
    static std::string key(long score, const std::string& password, const std::string& uuid) {
        std::string k;
        EXPECT_TRUE(SubmitKey::Build(score, password, uuid, k));
        return k;
    }
    // The reverse field stands last on purpose for the callers: appending "x" to the whole body
    // turns it into reverse=1x.
    std::string submitBody(const std::string& uuid, const std::string& password, long score,
                           const std::string& point) {
        return "kvs=Quindlemark&uuid=" + uuid + "&password=" + password + "&score=" + std::to_string(score) +
               "&mode=0&point=" + point + "&reverse=1";
    }
    // Asks without an account, so the count does not depend on any password being valid.
    size_t topRows() {
        const Reply r = post(RankingWire::kPathTop, "kvs=Quindlemark&mode=0&reverse=1");
        EXPECT_EQ(r.status, 200);
        size_t n = 0;
        for (size_t at = r.body.find("<item>"); at != std::string::npos; at = r.body.find("<item>", at + 1)) {
            ++n;
        }
        return n;
    }

    std::unique_ptr<RankService> service;
};

TEST_P(Service, LoginAnswersTheNameOr401) {
    // The name travels through two encodings: %26 is decoded to & on the way in, and the XML
    // answer writes it as &amp;.
    const std::string pw = registerAccount("dev-1", "A%26B");
    ASSERT_EQ(pw.size(), 32u);
    Reply r = post(RankingWire::kPathLogin, "uuid=dev-1&password=" + pw);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<data><name>A&amp;B</name></data>"), std::string::npos) << r.body;
    EXPECT_EQ(post(RankingWire::kPathLogin, "uuid=dev-1&password=" + pw + "x").status, 401);
    // An unknown uuid gets the same 401 as a wrong password, while a missing field, on the next
    // line, is a malformed request and gets 400.
    EXPECT_EQ(post(RankingWire::kPathLogin, "uuid=dev-2&password=" + pw).status, 401);
    EXPECT_EQ(post(RankingWire::kPathLogin, "uuid=dev-1").status, 400);
    // A cached login must not let a wrong password through either.
    EXPECT_EQ(post(RankingWire::kPathLogin, "uuid=dev-1&password=" + pw).status, 200);
    EXPECT_EQ(post(RankingWire::kPathLogin, "uuid=dev-1&password=" + pw.substr(1)).status, 401);
}

TEST_P(Service, ReissueInvalidatesTheOldPasswordEvenWhenCached) {
    const std::string first = registerAccount("dev-1", "One");
    ASSERT_EQ(post(RankingWire::kPathLogin, "uuid=dev-1&password=" + first).status, 200);
    // Registering a known uuid is not refused: it issues a new password and ends the old one, even
    // though the login above has just been accepted with it.
    const std::string second = registerAccount("dev-1", "Two");
    EXPECT_NE(first, second);
    EXPECT_EQ(post(RankingWire::kPathLogin, "uuid=dev-1&password=" + first).status, 401);
    EXPECT_EQ(post(RankingWire::kPathLogin, "uuid=dev-1&password=" + second).status, 200);
    // Another device never gets this account's password.
    const std::string other = registerAccount("dev-2", "Other");
    EXPECT_NE(other, second);
    EXPECT_EQ(post(RankingWire::kPathLogin, "uuid=dev-2&password=" + second).status, 401);
}

TEST_P(Service, BadRequestsWriteNothing) {
    const std::string pw = registerAccount("dev-1", "One");
    // The one valid score, which the checks after the loop look for again. Higher is better on
    // this board, so a refused submit with 11 or 101 would replace the 10 if it were written.
    ASSERT_EQ(post(RankingWire::kPathSubmit, submitBody("dev-1", pw, 10, key(10, pw, "dev-1"))).status, 200);
    // Each submit case keeps the other parts fitting, so that the status comes from the rule under
    // test. The keys for 101 and -1 match those scores, which leaves the range as the reason, and
    // the key beside the wrong password is built from that same wrong password, which leaves the
    // account check. In the registrations, the plus in dev+9 decodes to a space, and %C0%80 is an
    // overlong form of the zero byte, which is not valid UTF-8.
    const struct {
        const char* label;
        const char* path;
        std::string body;
        // 400 stands for a malformed or out of range field, 401 for a failed account check, 403
        // for a key that does not fit the request and 404 for a path that is not served.
        int status;
    } cases[] = {
        {"register without name", RankingWire::kPathRegister, "uuid=dev-9", 400},
        {"register with control character", RankingWire::kPathRegister, "uuid=dev-9&name=a%0Ab", 400},
        {"register with bad UTF-8", RankingWire::kPathRegister, "uuid=dev-9&name=%C0%80", 400},
        {"register with long name", RankingWire::kPathRegister, "uuid=dev-9&name=" + std::string(17, 'n'),
         400},
        {"register with space in uuid", RankingWire::kPathRegister, "uuid=dev+9&name=n", 400},
        {"repeated field", RankingWire::kPathRegister, "uuid=dev-9&name=n&name=m", 400},
        {"broken escape", RankingWire::kPathRegister, "uuid=dev-9&name=%G1", 400},
        {"submit above range", RankingWire::kPathSubmit, submitBody("dev-1", pw, 101, key(101, pw, "dev-1")),
         400},
        {"submit negative", RankingWire::kPathSubmit, submitBody("dev-1", pw, -1, key(-1, pw, "dev-1")), 400},
        {"submit score with leading zero", RankingWire::kPathSubmit,
         "kvs=Quindlemark&uuid=dev-1&password=" + pw + "&score=011&mode=0&point=" + key(11, pw, "dev-1") +
             "&reverse=1",
         400},
        {"submit without key", RankingWire::kPathSubmit,
         "kvs=Quindlemark&uuid=dev-1&password=" + pw + "&score=11&mode=0&reverse=1", 400},
        {"submit with odd reverse", RankingWire::kPathSubmit,
         submitBody("dev-1", pw, 11, key(11, pw, "dev-1")) + "x", 400},
        {"submit mode out of range", RankingWire::kPathSubmit,
         "kvs=Quindlemark&uuid=dev-1&password=" + pw + "&score=11&mode=100&point=" + key(11, pw, "dev-1"),
         400},
        {"submit bad store", RankingWire::kPathSubmit,
         "kvs=Quindle%27mark&uuid=dev-1&password=" + pw + "&score=11&mode=0&point=" + key(11, pw, "dev-1"),
         400},
        {"submit wrong password", RankingWire::kPathSubmit,
         submitBody("dev-1", pw + "0", 11, key(11, pw + "0", "dev-1")), 401},
        {"submit key of another score", RankingWire::kPathSubmit,
         submitBody("dev-1", pw, 11, key(12, pw, "dev-1")), 403},
        {"submit key of another uuid", RankingWire::kPathSubmit,
         submitBody("dev-1", pw, 11, key(11, pw, "devXX")), 403},
        {"top list with half an account", RankingWire::kPathTop, "kvs=Quindlemark&uuid=dev-1&mode=0", 400},
        {"around without account", RankingWire::kPathAround, "kvs=Quindlemark&mode=0&reverse=1", 400},
        {"unknown path", "/zembrio/other.php", "uuid=dev-1", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Reply r = post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        // No answer may repeat the password, and that includes the text of an error.
        EXPECT_EQ(r.body.find(pw), std::string::npos);
    }
    // The refused registrations use dev-9, apart from the one with a space in its uuid, so a
    // single lookup covers them.
    EXPECT_FALSE(store->FindAccount("dev-9"));
    const Reply r =
        post(RankingWire::kPathAround, "kvs=Quindlemark&uuid=dev-1&password=" + pw + "&mode=0&reverse=1");
    EXPECT_NE(r.body.find("<score>10</score>"), std::string::npos) << r.body;
    EXPECT_EQ(topRows(), 1u);
}

TEST_P(Service, ListsMarkTheOwnRowBeforeItsScore) {
    const std::string a = registerAccount("dev-a", "A");
    const std::string b = registerAccount("dev-b", "B");
    // With higher scores first, 9 puts dev-a on rank 1 and 4 puts dev-b on rank 2. The row checks
    // below rest on these ranks.
    ASSERT_EQ(post(RankingWire::kPathSubmit, submitBody("dev-a", a, 9, key(9, a, "dev-a"))).status, 200);
    ASSERT_EQ(post(RankingWire::kPathSubmit, submitBody("dev-b", b, 4, key(4, b, "dev-b"))).status, 200);
    Reply r = post(RankingWire::kPathTop, "kvs=Quindlemark&uuid=dev-b&password=" + b + "&mode=0&reverse=1");
    EXPECT_NE(r.body.find("<item><me>1</me><rank>2</rank><name>B</name><score>4</score></item>"),
              std::string::npos)
        << r.body;
    r = post(RankingWire::kPathTop, "kvs=Quindlemark&mode=0&reverse=1");
    EXPECT_EQ(r.body.find("<me>"), std::string::npos);
    // A wrong password still gets the public list, without an own row.
    r = post(RankingWire::kPathTop, "kvs=Quindlemark&uuid=dev-b&password=" + a + "&mode=0&reverse=1");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<name>B</name>"), std::string::npos);
    EXPECT_EQ(r.body.find("<me>"), std::string::npos);
    // The own row carries 0 here and 1 in the top list above, so it is the presence of the me
    // element that marks it, not a nonzero value.
    r = post(RankingWire::kPathAround, "kvs=Quindlemark&uuid=dev-a&password=" + a + "&mode=0&reverse=1");
    EXPECT_NE(r.body.find("<item><me>0</me><rank>1</rank><name>A</name><score>9</score></item>"),
              std::string::npos)
        << r.body;
}

TEST_P(Service, PasswordsAreStoredOnlyAsSaltedHashes) {
    const std::string pw = registerAccount("dev-1", "One");
    const auto account = store->FindAccount("dev-1");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->pwHash.find(pw), std::string::npos);
    // Comparing rfind at position 0 with 0 tests for a prefix: the scheme, then the iteration
    // count set in options().
    EXPECT_EQ(account->pwHash.rfind("pbkdf2-sha256$1000$", 0), 0u);
    service.reset();
    store.reset(); // close, then look at every byte of the database files
    // The whole directory is searched, so files that SQLite may keep beside the database are
    // covered too.
    std::string dir = db->dir();
    if (db->cluster() != nullptr) {
        std::string error;
        // PostgreSQL can hold changed pages in memory for a while. The checkpoint writes them out,
        // since otherwise the search could pass without having seen the account's row. It acts on
        // the whole cluster, so the database it is sent through does not matter.
        ASSERT_TRUE(db->cluster()->exec("postgres", "CHECKPOINT", error)) << error;
        dir = db->cluster()->dir() + "/data";
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(pw), std::string::npos) << entry.path();
    }
}

TEST_P(Service, ReissueThroughAnotherProcessStopsTheCachedPasswordAtOnce) {
    // A second store and service on the same database, with a login cache of its own, as a second server
    // process has.
    auto otherStore = openAnother();
    ASSERT_TRUE(otherStore);
    rankd::ServiceOptions options;
    options.pbkdf2Iterations = 1000;
    RankService other(*otherStore, options);
    const std::string first = registerAccount("dev-1", "One");
    const std::string login1 = "uuid=dev-1&password=" + first;
    ASSERT_EQ(post(RankingWire::kPathLogin, login1).status, 200);
    ASSERT_EQ(other.Handle(RankingWire::kPathLogin, login1).status, 200); // both caches hold it now
    // The reissue goes through the other service, so nothing in this process tells the first one
    // that its cached login is out of date.
    const Reply r = other.Handle(RankingWire::kPathRegister, "uuid=dev-1&name=Two");
    ASSERT_EQ(r.status, 200);
    const size_t a = r.body.find("<power>") + 7;
    const std::string second = r.body.substr(a, r.body.find("</power>") - a);
    // The very next request must already be refused, with no wait for a cache entry to expire.
    EXPECT_EQ(post(RankingWire::kPathLogin, login1).status, 401);
    // The key is built from the old password and fits the request, so the 401 comes from the
    // account check and not from the key.
    EXPECT_EQ(post(RankingWire::kPathSubmit, submitBody("dev-1", first, 5, key(5, first, "dev-1"))).status,
              401);
    EXPECT_EQ(topRows(), 0u) << "a submit with the old password wrote a score";
    const Reply now = post(RankingWire::kPathLogin, "uuid=dev-1&password=" + second);
    EXPECT_EQ(now.status, 200);
    // The new name has to arrive as well, not just the new password.
    EXPECT_NE(now.body.find("<name>Two</name>"), std::string::npos) << now.body;
    // A score sent through one process shows in the other's lists with its rank.
    ASSERT_EQ(post(RankingWire::kPathSubmit, submitBody("dev-1", second, 7, key(7, second, "dev-1"))).status,
              200);
    const Reply around = other.Handle(RankingWire::kPathAround,
                                      "kvs=Quindlemark&uuid=dev-1&password=" + second + "&mode=0&reverse=1");
    EXPECT_NE(around.body.find("<item><me>0</me><rank>1</rank><name>Two</name><score>7</score></item>"),
              std::string::npos)
        << around.body;
}

// %XX for every byte but letters and digits, as a form value.
std::string formValue(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned: a negative char would be invalid for isalnum and would give
    // a negative index into kHex.
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            // The byte 0x81 becomes %81: the upper four bits give 8 and the lower four give 1.
            out += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return out;
}

TEST(Boards, ParseTheSetting) {
    // An entry is store name, mode and direction. Mode 99 is accepted while 100 and -1 are not,
    // and 00 is refused although it equals 0. An empty entry, as after a trailing comma, or a
    // board listed twice makes the whole setting fail.
    const struct {
        const char* text;
        bool ok;
        std::vector<rankd::Board> boards;
    } cases[] = {
        {"Quindlemark:0:1", true, {{"Quindlemark", 0, true}}},
        {"Quindlemark:0:1,Quindlemark:1:1,Other_2:99:0",
         true,
         {{"Quindlemark", 0, true}, {"Quindlemark", 1, true}, {"Other_2", 99, false}}},
        {"", false, {}},
        {",", false, {}},
        {"Quindlemark:0:1,", false, {}},
        {"Quindlemark:0", false, {}},
        {"Quindlemark:0:1:1", false, {}},
        {"Quindlemark:100:1", false, {}},
        {"Quindlemark:-1:1", false, {}},
        {"Quindlemark:00:1", false, {}},
        {"Quindlemark:0:reverse", false, {}},
        {"Quindlemark:0:2", false, {}},
        {"Quindle mark:0:1", false, {}},
        {":0:1", false, {}},
        {"Quindlemark:0:1,Quindlemark:0:1", false, {}},
    };
    for (const auto& c : cases) {
        // Starting from the defaults shows both outcomes: a valid setting replaces the list
        // instead of adding to it, and a refused one leaves it untouched.
        std::vector<rankd::Board> boards = rankd::DefaultBoards();
        EXPECT_EQ(rankd::ParseBoards(c.text, boards), c.ok) << c.text;
        const std::vector<rankd::Board>& expected = c.ok ? c.boards : rankd::DefaultBoards();
        // Fatal, because the loop below indexes expected by the size of boards.
        ASSERT_EQ(boards.size(), expected.size()) << c.text;
        for (size_t i = 0; i < boards.size(); ++i) {
            EXPECT_EQ(boards[i].kvs, expected[i].kvs) << c.text;
            EXPECT_EQ(boards[i].mode, expected[i].mode) << c.text;
            EXPECT_EQ(boards[i].reverse, expected[i].reverse) << c.text;
        }
    }
}

TEST_P(Service, OnlyTheConfiguredBoardsAreKept) {
    // The default: the game's own board only (its store name, mode 0, higher is better).
    const std::string pw = registerAccount("dev-1", "One");
    const std::string account = "&uuid=dev-1&password=" + pw;
    // Builds a key that fits the score, so that a refusal can only come from the board.
    auto submitOn = [&](const std::string& board, long score) {
        return post(RankingWire::kPathSubmit, board + account + "&score=" + std::to_string(score) +
                                                  "&point=" + key(score, pw, "dev-1"));
    };
    EXPECT_EQ(submitOn("kvs=Quindlemark&mode=0&reverse=1", 7).status, 200);
    // Near misses of the one configured board: another direction, with reverse left out or 0,
    // another mode, another case of the name, and other names.
    const char* const others[] = {
        "kvs=Quindlemark&mode=0",           "kvs=Quindlemark&mode=0&reverse=0",
        "kvs=Quindlemark&mode=1&reverse=1", "kvs=quindlemark&mode=0&reverse=1",
        "kvs=Other&mode=0&reverse=1",       "kvs=Quindlemark2&mode=0&reverse=1",
    };
    for (const char* board : others) {
        SCOPED_TRACE(board);
        // A 9 would beat the stored 7, so the row check after the loop would show a write to the
        // wrong board.
        EXPECT_EQ(submitOn(board, 9).status, 400);
        EXPECT_EQ(post(RankingWire::kPathTop, board).status, 400);
        // Valid credentials do not help: the board is refused with and without an account.
        EXPECT_EQ(post(RankingWire::kPathTop, board + account).status, 400);
        EXPECT_EQ(post(RankingWire::kPathAround, board + account).status, 400);
    }
    std::vector<std::vector<std::string>> rows;
    std::string error;
    ASSERT_TRUE(db->query("SELECT kvs, mode, reverse, score FROM best", rows, error)) << error;
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"Quindlemark", "0", "1", "7"}}));
    // The refused boards have left no tally behind either.
    EXPECT_EQ(store->TalliedBoards(), 1u);

    // Configured boards, the game's among them: each keeps its own scores, in its own direction.
    rankd::ServiceOptions o = options();
    ASSERT_TRUE(rankd::ParseBoards("Quindlemark:0:1,Quindlemark:0:0,Other:3:1", o.boards));
    // A new service on the same store, so the 7 written under the default setting is still there
    // and has to survive the submits that follow.
    service = std::make_unique<RankService>(*store, o);
    // A body without reverse means direction 0, which is now a configured board, so a request
    // refused above is accepted here.
    EXPECT_EQ(submitOn("kvs=Quindlemark&mode=0", 5).status, 200);
    // A score that does not improve the best is still answered with 200; it just changes nothing.
    EXPECT_EQ(submitOn("kvs=Quindlemark&mode=0", 9).status, 200); // lower is better: 5 stays
    EXPECT_EQ(submitOn("kvs=Other&mode=3&reverse=1", 9).status, 200);
    EXPECT_EQ(submitOn("kvs=Quindlemark&mode=1&reverse=1", 9).status, 400);
    // Without the ORDER BY the rows could come back in any order and the comparison would not be
    // stable.
    ASSERT_TRUE(db->query("SELECT kvs, mode, reverse, score FROM best ORDER BY kvs, reverse", rows, error))
        << error;
    EXPECT_EQ(rows,
              (std::vector<std::vector<std::string>>{
                  {"Other", "3", "1", "9"}, {"Quindlemark", "0", "0", "5"}, {"Quindlemark", "0", "1", "7"}}));
    Reply r = post(RankingWire::kPathAround, "kvs=Quindlemark&mode=0" + account);
    EXPECT_NE(r.body.find("<item><me>0</me><rank>1</rank><name>One</name><score>5</score></item>"),
              std::string::npos)
        << r.body;
}

TEST_P(Service, NamesAreStoredAndAnsweredInNfc) {
    // "Renée" with a combining acute, as some keyboards send it: stored and answered precomposed.
    const std::string pw = registerAccount("dev-1", formValue("Rene\xCC\x81"
                                                              "e"));
    const Reply r = post(RankingWire::kPathLogin, "uuid=dev-1&password=" + pw);
    EXPECT_NE(r.body.find("<name>Ren\xC3\xA9"
                          "e</name>"),
              std::string::npos)
        << r.body;
    const auto account = store->FindAccount("dev-1");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->name, "Ren\xC3\xA9"
                             "e");
    // A refused name writes nothing: no new account, and a known one keeps its name and password.
    for (const char* bad : {"a%E2%80%AEb", "%E3%80%80", "%CC%81a", "a%EF%B7%90"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(post(RankingWire::kPathRegister, std::string("uuid=dev-2&name=") + bad).status, 400);
        EXPECT_EQ(post(RankingWire::kPathRegister, std::string("uuid=dev-1&name=") + bad).status, 400);
    }
    EXPECT_FALSE(store->FindAccount("dev-2"));
    // The old password still works, which shows that the refused registrations did not issue a new
    // one.
    EXPECT_EQ(post(RankingWire::kPathLogin, "uuid=dev-1&password=" + pw).status, 200);
    EXPECT_EQ(store->FindAccount("dev-1")->name, "Ren\xC3\xA9"
                                                 "e");
}

// Runs each TEST_P above once per store kind, with kindName supplying the suffix of the test name.
// A new StoreKind has to be listed here to be covered.
INSTANTIATE_TEST_SUITE_P(Kinds, Service,
                         ::testing::Values(rankdtest::StoreKind::Sqlite, rankdtest::StoreKind::Postgres),
                         rankdtest::kindName);

} // namespace
