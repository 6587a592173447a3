// The ranking client against a server that answers as scripted: failures, time-outs, odd and hostile
// documents. Every case must end in the result the game expects, never a crash or a wrong list.

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <libxml/xmlerror.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "NetTestSupport.h"
#include "net/DB_Login.h"
#include "net/DB_MyRanking.h"
#include "net/DB_Ranking.h"
#include "net/DataRankingManager.h"
#include "net/QuorrelNetDispatcher.h"
#include "net/QuorrelNetInterfaceEngine.h"

namespace {

using nettest::FaultServer;
// Drives the real ranking client against a local server whose replies each test scripts, and
// checks what comes out at three levels: the client's return value, outputs and status, the rows
// held by the two ranking tables, and the text that reaches the log or stderr. The fixture points
// the client at the server, hands it to the dispatcher and empties both tables. Client tests call
// it directly, while list tests call LoadRanking on a table and then query the rows. The
// dispatcher, the tables and the client settings are shared by the whole process, so setup and
// teardown have to bring them back to a known state.
constexpr long kKind = DataRankingManager::KIND_LEVEL;

// The text goes in unescaped, which lets cases pass a bare ampersand or bytes that are not valid
// UTF-8.
std::string item(const std::string& inner) {
    return "<item>" + inner + "</item>";
}
std::string row(long rank, const std::string& name, long score) {
    return item("<rank>" + std::to_string(rank) + "</rank><name>" + name + "</name><score>" +
                std::to_string(score) + "</score>");
}
std::string list(const std::string& items) {
    return "<?xml version=\"1.0\"?><response><items>" + items + "</items></response>";
}

// Members are built before SetUp and destroyed after TearDown, so the server is there for as long
// as the client is installed.
class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
        nettest::saveDir();
        // Must be read before SetServerBase replaces it, since TearDown puts this value back for
        // later tests.
        m_saved = QuorrelNetInterfaceEngine::GetServerBase();
        ASSERT_TRUE(QuorrelNetInterfaceEngine::SetServerBase(server.base()));
        // Short limits keep the cases with a hanging server quick. They are static settings, hence
        // the reset in TearDown.
        QuorrelNetInterfaceEngine::SetTimeouts(400, 400);
        client = new QuorrelNetInterfaceEngine;
        // Ownership passes to the dispatcher here; the client pointer is kept only so that tests
        // can call it directly and read m_statusCode.
        QuorrelNetDispatcher::getInstance()->SetInterface(client);
        DB_Login::getInstance()->SetUUID("fault-device-01");
        DB_Login::getInstance()->SetPassword("fault-password");
        // The tables are singletons, so rows loaded by an earlier test would otherwise still count
        // as loaded here.
        DB_Ranking::getInstance()->FreeRanking(kKind);
        DB_MyRanking::getInstance()->FreeRanking(kKind);
    }
    void TearDown() override {
        // Takes the client away from the dispatcher that owns it; the client pointer must not be
        // used after this.
        QuorrelNetDispatcher::getInstance()->SetInterface(nullptr);
        QuorrelNetInterfaceEngine::ResetTimeouts();
        QuorrelNetInterfaceEngine::SetServerBase(m_saved);
    }

    FaultServer server;
    QuorrelNetInterfaceEngine* client = nullptr; // owned by the dispatcher
    nettest::LogCapture log;

  private:
    std::string m_saved;
};

FaultServer::Reply truncatedTransfer(const std::string& body) {
    // Announces more bytes than it sends, then closes.
    FaultServer::Reply r;
    // Content-Length is 100 more than the body. The 30 characters of the login body used below are
    // announced as 130, so the client is still waiting for data when the connection closes.
    r.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size() + 100) + "\r\n\r\n" + body;
    return r;
}

// The result code is 0 for success, 2 for the 401 and 1 for the other failures. The status is
// reported separately: a time-out leaves 0, while a transfer cut short still shows the 200 that
// had already arrived. A name counts only inside a data element and only with status 200.
TEST_F(Faults, LoginOutcomes) {
    const struct {
        const char* label;
        FaultServer::Reply reply;
        bool ok;
        int code;
        const char* name;
        long status;
    } cases[] = {
        {"accepted", FaultServer::http(200, "<response><data><name>Taro</name></data></response>"), true, 0,
         "Taro", 200},
        {"rejected account", FaultServer::http(401, "<error/>"), false, 2, "before", 401},
        {"server error", FaultServer::http(500, "<data><name>Taro</name></data>"), false, 1, "before", 500},
        {"200 without name", FaultServer::http(200, "<response><data><other>x</other></data></response>"),
         false, 1, "before", 200},
        {"200 with name outside data", FaultServer::http(200, "<response><name>Taro</name></response>"),
         false, 1, "before", 200},
        {"empty 200", FaultServer::http(200, ""), false, 1, "before", 200},
        {"time-out", FaultServer::hangs(), false, 1, "before", 0},
        {"truncated transfer", truncatedTransfer("<data><name>Taro</name></data>"), false, 1, "before", 200},
        // The reader hands over an element once it is closed; a document cut inside data yields no name.
        {"truncated after data", FaultServer::http(200, "<response><data><name>Taro</name></data></resp"),
         true, 0, "Taro", 200},
        {"truncated inside data", FaultServer::http(200, "<response><data><name>Taro</name></da"), false, 1,
         "before", 200},
        {"empty element then name", FaultServer::http(200, "<data><name/><name>Hanako</name></data>"), true,
         0, "Hanako", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case installs its own reply just before its call, so no answer carries over from
        // the case before.
        server.script({c.reply});
        // The starting values tell an untouched output from a written one: name must stay "before"
        // on failure, while no case expects code to stay -1.
        std::string name = "before";
        int code = -1;
        EXPECT_EQ(client->Login("fault-device-01", "fault-password", name, code), c.ok);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(client->m_statusCode, c.status);
    }
}

TEST_F(Faults, FailedTransferLogsStatusAndNoBody) {
    server.script({FaultServer::http(500, "")});
    std::string name;
    int code = 0;
    EXPECT_FALSE(client->Login("fault-device-01", "fault-password", name, code));
    EXPECT_TRUE(log.contains(" http_status_code = 500"));
    // The status line must be logged, but the password that was sent in the request may not appear
    // in any logged line.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("fault-password"), std::string::npos) << line;
    }
}

TEST_F(Faults, NothingListeningIsAFailure) {
    // A port that was just free: bound, read back and closed again.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and bind lets the kernel choose a free one, which
    // getsockname then writes back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // listen was never called and the socket is now gone, so a connection to this port is refused.
    close(fd);
    // Replaces the fixture's server for this test; TearDown still restores the address saved in
    // SetUp. The port is held in network byte order, hence ntohs.
    ASSERT_TRUE(
        QuorrelNetInterfaceEngine::SetServerBase("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))));
    std::string name = "before";
    int code = -1;
    EXPECT_FALSE(client->Login("u", "p", name, code));
    // No connection looks the same to the caller as a time-out: code 1 and status 0.
    EXPECT_EQ(code, 1);
    EXPECT_EQ(client->m_statusCode, 0);
    EXPECT_EQ(name, "before");
}

// The password output is written only when a 200 answer carries a power element. The 400 case has
// one too, which shows that the body of a refused request is not used.
TEST_F(Faults, RegisterOutcomes) {
    const struct {
        const char* label;
        FaultServer::Reply reply;
        bool ok;
        const char* password;
    } cases[] = {
        {"issued", FaultServer::http(200, "<response><data><power>s3cr3t</power></data></response>"), true,
         "s3cr3t"},
        {"no power", FaultServer::http(200, "<response><data></data></response>"), false, "before"},
        {"refused", FaultServer::http(400, "<response><data><power>x</power></data></response>"), false,
         "before"},
        {"time-out", FaultServer::hangs(), false, "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.script({c.reply});
        std::string password = "before";
        EXPECT_EQ(client->Register("fault-device-01", "Taro", password), c.ok);
        EXPECT_EQ(password, c.password);
    }
}

TEST_F(Faults, ListStopsAtOneHundredRowsAndIgnoresLaterMe) {
    std::string items;
    for (int i = 0; i < 150; ++i) {
        // The own row is announced after the hundredth row: it is not read.
        items += i == 120 ? item("<me>120</me><rank>121</rank><name>me</name><score>1</score>")
                          : row(i + 1, "p" + std::to_string(i), 1000 - i);
    }
    server.script({FaultServer::http(200, list(items))});
    DB_Ranking* table = DB_Ranking::getInstance();
    ASSERT_TRUE(table->LoadRanking(kKind, true));
    EXPECT_TRUE(table->IsLoadRanking(kKind));
    // 150 items were sent, and the rows kept have indexes 0 to 99.
    EXPECT_EQ(table->GetRankingNr(kKind), 100);
    DB_Ranking::_tDB_Ranking r;
    ASSERT_TRUE(table->GetRanking(99, r, kKind));
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.rank, 100);
    EXPECT_EQ(r.name, "p99");
    // Row 99 was built with i = 99: rank 99 + 1 = 100 and score 1000 - 99 = 901.
    EXPECT_EQ(r.score, 901);
    // Index 100 is the first one past the end.
    EXPECT_FALSE(table->GetRanking(100, r, kKind));
    int index = 0;
    // The own row was item 121, beyond the limit, so the table knows no own index even though the
    // answer held one.
    EXPECT_FALSE(table->GetMyIndex(index, kKind));
}

TEST_F(Faults, OwnRowAndCarriedOverValues) {
    // Item 2 has no name of its own text and item 3 no rank: both take the previous item's value.
    const std::string items = row(1, "Aki", 50) + item("<rank>2</rank><name>Ben</name><score>40</score>") +
                              item("<rank>3</rank><name></name><me>2</me><score>30</score>") +
                              item("<name>Dai</name><score>30</score>");
    // Four items give rows 0 to 3. Row 2 has an empty name and takes "Ben" from row 1; row 3 has
    // no rank and takes 3 from row 2.
    server.script({FaultServer::http(200, list(items))});
    DB_MyRanking* table = DB_MyRanking::getInstance();
    ASSERT_TRUE(table->LoadRanking(kKind, true));
    ASSERT_EQ(table->GetRankingNr(kKind), 4);
    DB_MyRanking::_tDB_Ranking r;
    ASSERT_TRUE(table->GetRanking(2, r, kKind));
    EXPECT_EQ(r.name, "Ben");
    EXPECT_EQ(r.rank, 3);
    ASSERT_TRUE(table->GetRanking(3, r, kKind));
    EXPECT_EQ(r.rank, 3);
    EXPECT_EQ(r.name, "Dai");
    int index = -1;
    long rank = -1;
    long score = -1;
    // The own index is the value of the me element, here 2. Rank and score are then looked up in
    // that row, giving 3 and 30.
    ASSERT_TRUE(table->GetMyIndex(index, kKind));
    EXPECT_EQ(index, 2);
    ASSERT_TRUE(table->GetMyRank(rank, kKind));
    EXPECT_EQ(rank, 3);
    ASSERT_TRUE(table->GetMyScore(score, kKind));
    EXPECT_EQ(score, 30);
}

TEST_F(Faults, OwnIndexPointingAtARowNotStored) {
    std::string six;
    for (int i = 0; i < 6; ++i) {
        // Scores run from 70 to 75, so row 5 holds 70 + 5 = 75, the value that turns up again at
        // the end of this test.
        six += row(i + 1, "p" + std::to_string(i), 70 + i);
    }
    // Two replies, used in order by the two loads: first six rows, then two rows whose me element
    // names index 5.
    server.script(
        {FaultServer::http(200, list(six)),
         FaultServer::http(
             200, list(item("<me>5</me><rank>1</rank><name>A</name><score>9</score>") + row(2, "B", 8)))});
    DB_MyRanking* table = DB_MyRanking::getInstance();
    ASSERT_TRUE(table->LoadRanking(kKind, true));
    ASSERT_TRUE(table->LoadRanking(kKind, true));
    int index = -1;
    long rank = -1;
    long score = -1;
    // The index is returned as the server sent it, without a check against the two rows now held.
    ASSERT_TRUE(table->GetMyIndex(index, kKind));
    EXPECT_EQ(index, 5);
    // Row 5 is not valid after the second load, so the rank lookup fails.
    EXPECT_FALSE(table->GetMyRank(rank, kKind));
    // The score is read without looking at the row's valid flag: the earlier load's value is still there.
    ASSERT_TRUE(table->GetMyScore(score, kKind));
    EXPECT_EQ(score, 75);
}

// A missing rank or name is carried over from the previous item, but a first item has nothing to
// take it from, so the load fails. Rows stored before the bad one stay counted: with a good first
// row and a score of -1 in the second, the count is 1 although the list does not count as loaded.
TEST_F(Faults, BadRowsFailTheWholeList) {
    const struct {
        const char* label;
        std::string items;
        int rowsKept;
    } cases[] = {
        {"first item without rank", item("<name>Aki</name><score>5</score>"), 0},
        {"negative score", row(1, "Aki", 5) + row(2, "Ben", -1), 1},
        {"negative rank", row(-2, "Aki", 5), 0},
        {"rank not a number", item("<rank>first</rank><name>Aki</name><score>5</score>"), 0},
        {"first item without name", item("<rank>1</rank><score>5</score>"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.script({FaultServer::http(200, list(c.items))});
        DB_Ranking* table = DB_Ranking::getInstance();
        EXPECT_FALSE(table->LoadRanking(kKind, true));
        EXPECT_FALSE(table->IsLoadRanking(kKind));
        EXPECT_EQ(table->GetRankingNr(kKind), c.rowsKept);
        DB_Ranking::_tDB_Ranking r;
        // Even a row that was stored and counted cannot be read while the list is not loaded.
        EXPECT_FALSE(table->GetRanking(0, r, kKind));
    }
}

// A failed transfer, or an answer that arrives with status 200 but is not a whole document, is a failed
// load of either list: the list held before stays loaded with its rows and its own row, so a scene keeps
// showing it.
TEST_F(Faults, FailedTransfersAndUnreadableAnswersKeepThePreviousList) {
    // The text before the first row is 38 characters and each row is 60, so a cut at 170 falls 12
    // characters into the third row, just after its opening rank tag. Dropping the last 20
    // characters removes both closing tags, 19 characters, and the final bracket of the third
    // item.
    const std::string three = list(row(1, "Aki", 50) + row(2, "Ben", 40) + row(3, "Cho", 30));
    const struct {
        const char* label;
        FaultServer::Reply reply;
    } cases[] = {
        {"status 500", FaultServer::http(500, list(row(1, "X", 1)))},
        {"status 401", FaultServer::http(401, "")},
        {"no answer in time", FaultServer::hangs()},
        {"transfer cut short", truncatedTransfer(list(row(1, "X", 1)))},
        {"empty answer", FaultServer::http(200, "")},
        {"not XML at all", FaultServer::http(200, "Service Unavailable")},
        {"binary garbage", FaultServer::http(200, "\x01\x02<<not xml at all &&&")},
        {"document cut in the third row", FaultServer::http(200, three.substr(0, 170))},
        {"document cut after the last row", FaultServer::http(200, three.substr(0, three.size() - 20))},
        {"a bare ampersand in a name", FaultServer::http(200, list(row(1, "A&B", 9)))},
        {"junk after the document", FaultServer::http(200, list(row(1, "X", 1)) + "<<")},
    };
    // A generic lambda, because the two tables are separate classes that offer the same methods.
    // An ASSERT in it returns from the lambda, ending the remaining cases for that table only.
    const auto check = [&](auto* table, const char* which) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(which) + ": " + c.label);
            // A good list is loaded afresh before each case, with the own row at index 1, so every
            // case starts with something to lose.
            server.script({FaultServer::http(
                200, list(row(1, "Aki", 50) + item("<me>1</me><rank>2</rank>"
                                                   "<name>Ben</name><score>40</score>")))});
            ASSERT_TRUE(table->LoadRanking(kKind, true));
            server.script({c.reply});
            EXPECT_FALSE(table->LoadRanking(kKind, true));
            // Differs from a readable document with a bad row, which leaves the list not loaded:
            // here the new answer never replaces the old rows.
            EXPECT_TRUE(table->IsLoadRanking(kKind));
            ASSERT_EQ(table->GetRankingNr(kKind), 2);
            // The row type is nested in each table class, so it is taken from the type of the
            // pointer passed in.
            typename std::remove_pointer_t<decltype(table)>::_tDB_Ranking r;
            ASSERT_TRUE(table->GetRanking(1, r, kKind));
            EXPECT_EQ(r.name, "Ben");
            int me = -1;
            ASSERT_TRUE(table->GetMyIndex(me, kKind));
            EXPECT_EQ(me, 1);
        }
    };
    check(DB_Ranking::getInstance(), "top");
    check(DB_MyRanking::getInstance(), "around");
}

// Whole documents are read as far as they hold rows.
TEST_F(Faults, OddButReadableLists) {
    // A well-formed document without a usable row is a successful load of an empty list, not a
    // failure. That is the line between these cases and the unreadable answers above.
    const struct {
        const char* label;
        std::string body;
        int rows;
    } cases[] = {
        {"no items", "<response><items/></response>", 0},
        {"a well-formed page of another kind", "<html><body>Proxy</body></html>", 0},
        {"unknown elements and attributes",
         "<r><x a='1'/><meta>t</meta><item id='7'><rank>1</rank>"
         "<name>Aki</name><score>5</score></item></r>",
         1},
        // The end of any child other than rank, name, me or score closes the row being read.
        {"unknown child element",
         "<r><item><rank>1</rank><junk>9</junk><name>Aki</name><score>5</score></item></r>", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DB_Ranking* table = DB_Ranking::getInstance();
        // Two rows are loaded first, so an expected count of 0 or 1 proves that the new answer
        // replaced them.
        server.script({FaultServer::http(200, list(row(1, "Old", 1) + row(2, "Old", 1)))});
        ASSERT_TRUE(table->LoadRanking(kKind, true));
        server.script({FaultServer::http(200, c.body)});
        EXPECT_TRUE(table->LoadRanking(kKind, true));
        EXPECT_TRUE(table->IsLoadRanking(kKind));
        EXPECT_EQ(table->GetRankingNr(kKind), c.rows);
    }
}

TEST_F(Faults, HostileDocumentsReachNeitherNetworkNorFiles) {
    const testsupport::TempDir dir("net-xxe");
    const std::string secretFile = dir.file("secret.txt");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // any document refers to it.
    std::ofstream(secretFile) << "TOPSECRET";
    FaultServer bait; // a DTD or entity fetched over the network would show up here
    const std::string remote = bait.base() + "/evil.dtd";
    // In order: an external DTD, an entity naming a local file, an entity naming a remote address,
    // a parameter entity that pulls in a remote DTD, and a stylesheet instruction.
    const std::string docs[] = {
        "<!DOCTYPE data SYSTEM \"" + remote + "\"><data><name>&ext;</name></data>",
        "<!DOCTYPE data [<!ENTITY ext SYSTEM \"file://" + secretFile + "\">]><data><name>&ext;</name></data>",
        "<!DOCTYPE data [<!ENTITY ext SYSTEM \"" + remote + "\">]><data><name>&ext;</name></data>",
        "<!DOCTYPE data [<!ENTITY % p SYSTEM \"" + remote + "\"> %p;]><data><name>x&ext;</name></data>",
        "<?xml-stylesheet href=\"" + remote + "\"?><data><name>plain</name></data>",
    };
    for (const std::string& doc : docs) {
        SCOPED_TRACE(doc);
        server.script({FaultServer::http(200, doc)});
        std::string name;
        int code = -1;
        // The result is ignored on purpose: these documents may be accepted or refused, as long as
        // the file's text does not come back as the name.
        client->Login("fault-device-01", "fault-password", name, code);
        EXPECT_EQ(name.find("TOPSECRET"), std::string::npos);
    }
    // Counts connections, not requests, so even a fetch that was opened and dropped would show.
    EXPECT_EQ(bait.connections(), 0);
}

// Everything written to this process's stderr while it lives.
class StderrCapture {
  public:
    StderrCapture() : m_path(m_dir.file("stderr.txt")) {
        // Text buffered before the capture belongs to the real stderr, so it is flushed out before
        // the switch.
        fflush(stderr);
        // A duplicate of the original descriptor, kept so that restore can put it back.
        m_saved = dup(STDERR_FILENO);
        const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Works on the descriptor itself, so it catches output from C libraries as well as from
        // this program's own streams.
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture() { restore(); }
    // Ends the capture before reading, so the file is complete. Later output goes to the real
    // stderr, and a second call returns the same text.
    std::string text() {
        restore();
        std::ifstream in(m_path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    // May run twice, from text and again from the destructor; m_saved of -1 marks that the
    // original is already back.
    void restore() {
        if (m_saved >= 0) {
            // Flushed while descriptor 2 still points at the file, or buffered text would end up
            // on the real stderr and be missed.
            fflush(stderr);
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
            m_saved = -1;
        }
    }
    // Has to stay above m_path: members are initialised in the order of declaration, and m_path is
    // built from this directory.
    testsupport::TempDir m_dir{"net-stderr"};
    std::string m_path;
    int m_saved = -1;
};

TEST_F(Faults, HostileAnswersCannotFloodTheLog) {
    // Bytes that are no text in the declared encoding, and markup broken thousands of times over: libxml2
    // has a message for each, and used to print them even with errors switched off.
    std::string broken = "<data><name>x";
    for (int i = 0; i < 5000; ++i) {
        broken += "<a &x; <<</b>";
    }
    const std::string docs[] = {
        "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><data><name>\x1b$B\xff\xff</name></data>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + list(row(1, "ab\xff\xfe\xc0\x80", 5) + row(2, "c", 4)),
        "<?xml version=\"1.0\" encoding=\"no-such-encoding\"?><data><name>x</name></data>",
        broken,
    };
    // Remembered so that the end of the test can show that the client put back the handlers it
    // found.
    const xmlGenericErrorFunc genericBefore = xmlGenericError;
    const xmlStructuredErrorFunc structuredBefore = xmlStructuredError;
    for (const std::string& doc : docs) {
        SCOPED_TRACE(doc.substr(0, 60));
        server.script({FaultServer::http(200, doc)});
        log.clear();
        // Created inside the loop, so each document gets an empty file and stderr is back in place
        // before the next one.
        StderrCapture err;
        std::string name;
        int code = -1;
        client->Login("fault-device-01", "fault-password", name, code);
        client->Ranking("fault-device-01", "fault-password", kKind, true);
        EXPECT_EQ(err.text(), "");
        EXPECT_LE(log.lines().size(), 2u); // one line per answer at most
    }
    // This thread's own libxml2 handlers are back in place.
    EXPECT_EQ(xmlGenericError, genericBefore);
    EXPECT_EQ(xmlStructuredError, structuredBefore);
    // And a sound answer still reads.
    server.script({FaultServer::http(200, "<data><name>Fine</name></data>")});
    std::string name;
    int code = -1;
    EXPECT_TRUE(client->Login("fault-device-01", "fault-password", name, code));
    EXPECT_EQ(name, "Fine");
}

TEST_F(Faults, OversizedAnswerIsRefused) {
    // The name alone is as long as the limit, and the tags add 26 characters, so the body is just
    // over it. The document is otherwise well formed and comes with status 200, leaving its size
    // as the reason for the refusal.
    std::string big =
        "<data><name>" + std::string(QuorrelNetInterfaceEngine::kMaxResponseBytes, 'a') + "</name></data>";
    server.script({FaultServer::http(200, big)});
    std::string name = "before";
    int code = -1;
    EXPECT_FALSE(client->Login("fault-device-01", "fault-password", name, code));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(name, "before");
}

} // namespace
