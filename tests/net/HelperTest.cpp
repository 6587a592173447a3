// QuorrelNetHelper over the real client: which calls reach the server, what the account record keeps,
// the login codes and the log lines.

#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "net/DB_Login.h"
#include "net/DB_MyRanking.h"
#include "net/DB_Player.h"
#include "net/DB_Ranking.h"
#include "net/DataRankingManager.h"
#include "net/QuorrelNetDispatcher.h"
#include "net/QuorrelNetHelper.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "platform/NativeControllerJni.h"
#include "save/DataZembrio.h"
#include "save/DataZembrioManager.h"
#include "save/MessagepackUtil.h"

namespace {

using nettest::FaultServer;
constexpr long kKind = DataRankingManager::KIND_LEVEL;

// Each test gets a new server and log capture, but the helper, the DB_ objects, the dispatcher and
// the engine's server base and timeouts outlive it. SetUp therefore gives the account known
// values, and TearDown puts the engine settings back for the next test.
class Helper : public ::testing::Test {
  protected:
    void SetUp() override {
        nettest::saveDir();
        m_saved = QuorrelNetInterfaceEngine::GetServerBase();
        ASSERT_TRUE(QuorrelNetInterfaceEngine::SetServerBase(server.base()));
        // The hanging reply in the login test ends when the client gives up. The server side would
        // sit through waits of 30 seconds, so this timeout sets how long that test takes.
        QuorrelNetInterfaceEngine::SetTimeouts(400, 400);
        QuorrelNetDispatcher::getInstance()->SetInterface(new QuorrelNetInterfaceEngine);
        setAccount("helper-device-01", "", "");
        // Some tests check for an empty log, so lines that setting the account may have produced
        // must not count.
        log.clear();
    }
    void TearDown() override {
        QuorrelNetDispatcher::getInstance()->SetInterface(nullptr);
        QuorrelNetInterfaceEngine::ResetTimeouts();
        QuorrelNetInterfaceEngine::SetServerBase(m_saved);
    }
    static void setAccount(const std::string& uuid, const std::string& password, const std::string& name) {
        DB_Login::getInstance()->SetUUID(uuid);
        DB_Login::getInstance()->SetPassword(password);
        DB_Player::getInstance()->SetPlayerName(name);
    }
    // The account record as it is on disk.
    static DataZembrio savedAccount() {
        // Reads the file with its own loader instead of asking DataZembrioManager, so a value that
        // was only changed in memory does not pass for a saved one.
        DataZembrio record;
        const std::string path = nettest::saveDir() + DataZembrioManager::kFileName;
        EXPECT_TRUE(MessagepackUtil<DataZembrio>().Load(path.c_str(), record));
        return record;
    }

    // Built before SetUp runs, so the server already has its port when SetUp asks for base().
    FaultServer server;
    nettest::LogCapture log;
    QuorrelNetHelper* helper = QuorrelNetHelper::getInstance();

  private:
    std::string m_saved;
};

TEST_F(Helper, LoginWithoutAccountSendsNothing) {
    std::string name = "x";
    EXPECT_EQ(helper->Login(name), QuorrelNetHelper::LOGIN_NO_ACCOUNT);
    // With no stored name to hand back, the caller's string stays as it was.
    EXPECT_EQ(name, "x");
    // A stored name without a password changes the code to LOGIN_UNREGISTERED, and the name is
    // handed to the caller. A password without a uuid, as in the next case, still counts as no
    // account.
    setAccount("helper-device-01", "", "Stored");
    EXPECT_EQ(helper->Login(name), QuorrelNetHelper::LOGIN_UNREGISTERED);
    EXPECT_EQ(name, "Stored");
    setAccount("", "pw", "");
    EXPECT_EQ(helper->Login(name), QuorrelNetHelper::LOGIN_NO_ACCOUNT);
    // Covers all three calls above: each was decided from local data alone.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(Helper, LoginCodesNamesAndLogLines) {
    setAccount("helper-device-01", "pw", "Local");
    // The reply's name differs from the local "Local", so the checks below can tell which of the
    // two was used. The server's name must reach the caller, DB_Player and the file.
    server.script({FaultServer::http(200, "<data><name>FromServer</name></data>")});
    std::string name;
    EXPECT_EQ(helper->Login(name), QuorrelNetHelper::LOGIN_SUCCESS);
    EXPECT_EQ(name, "FromServer");
    EXPECT_TRUE(log.contains("WEB API : LOGIN : SUCCESS"));
    std::string stored;
    ASSERT_TRUE(DB_Player::getInstance()->GetPlayerName(stored));
    EXPECT_EQ(stored, "FromServer");
    EXPECT_EQ(savedAccount().m_name, "FromServer");

    // Of these failures only the 401 means that the account was refused. A 503, a timeout and a
    // 200 whose body has no name all give LOGIN_FAILED.
    const struct {
        FaultServer::Reply reply;
        int code;
    } failures[] = {{FaultServer::http(401, ""), QuorrelNetHelper::LOGIN_REJECTED},
                    {FaultServer::http(503, ""), QuorrelNetHelper::LOGIN_FAILED},
                    {FaultServer::hangs(), QuorrelNetHelper::LOGIN_FAILED},
                    {FaultServer::http(200, "<data/>"), QuorrelNetHelper::LOGIN_FAILED}};
    for (const auto& f : failures) {
        // script() starts again at its first reply, so each pass is answered by its own entry
        // whatever the pass before used up.
        server.script({f.reply});
        log.clear();
        name.clear();
        EXPECT_EQ(helper->Login(name), f.code);
        // The local name stands in for the server's.
        EXPECT_EQ(name, "FromServer");
        EXPECT_TRUE(log.contains("WEB API : LOGIN : FAIL"));
    }
}

TEST_F(Helper, RegisterStoresTheIssuedPassword) {
    // The new password arrives in the power element. SetUp left the password empty, so the value
    // read back below can only come from this reply.
    server.script({FaultServer::http(200, "<data><power>issued-pw</power></data>")});
    EXPECT_TRUE(helper->Register("Taro"));
    EXPECT_TRUE(log.contains("WEB API : REGISTER : SUCCESS"));
    std::string password;
    ASSERT_TRUE(DB_Login::getInstance()->GetPassword(password));
    EXPECT_EQ(password, "issued-pw");
    const DataZembrio saved = savedAccount();
    EXPECT_EQ(saved.m_password, "issued-pw");
    EXPECT_EQ(saved.m_uuid, "helper-device-01");
    EXPECT_EQ(saved.m_name, "Taro");
    // The issued password must not show up in any captured line, whatever the line is about.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("issued-pw"), std::string::npos) << line;
    }
}

TEST_F(Helper, RegisterOfflineKeepsTheNameAndLoginThenSays4) {
    // An empty name is turned down before a connection is opened.
    EXPECT_FALSE(helper->Register(""));
    EXPECT_EQ(server.connections(), 0);
    server.script({FaultServer::http(500, "")});
    // The name is saved although the server answered 500. That is why the Login below finds a name
    // without a password and reports LOGIN_UNREGISTERED instead of LOGIN_NO_ACCOUNT.
    EXPECT_FALSE(helper->Register("Hanako"));
    EXPECT_TRUE(log.contains("WEB API : REGISTER : FAIL"));
    std::string password = "none";
    EXPECT_FALSE(DB_Login::getInstance()->GetPassword(password));
    EXPECT_EQ(savedAccount().m_name, "Hanako");
    std::string name;
    EXPECT_EQ(helper->Login(name), QuorrelNetHelper::LOGIN_UNREGISTERED);
    EXPECT_EQ(name, "Hanako");
}

TEST_F(Helper, AccountRequestsNeedAPassword) {
    const int before = server.connections();
    EXPECT_FALSE(helper->MyRanking(kKind, true));
    EXPECT_FALSE(helper->SubmitScore(5, kKind, "key", true));
    EXPECT_FALSE(DB_MyRanking::getInstance()->LoadRanking(kKind, true));
    EXPECT_EQ(server.connections(), before);
    // The calls stop before they reach the point where an outcome is logged, so there is not even
    // a FAIL line.
    EXPECT_TRUE(log.lines().empty());
    // The top list is fetched without an account.
    server.script({FaultServer::http(200, "<item><rank>1</rank><name>A</name><score>9</score></item>")});
    EXPECT_TRUE(DB_Ranking::getInstance()->LoadRanking(kKind, true));
    ASSERT_EQ(server.requests().size(), 1u);
    // The whole body is compared, which also shows that neither uuid nor password is sent for this
    // list.
    EXPECT_EQ(server.requests()[0].body, "kvs=Quindlemark&mode=0&reverse=1");
    EXPECT_TRUE(log.contains("WEB API : RANKING : SUCCESS"));
}

TEST_F(Helper, SubmitAndListsLogTheirOutcome) {
    setAccount("helper-device-01", "pw", "Taro");
    // One reply for each of the four calls below, used up in this order.
    server.script({FaultServer::http(200, ""), FaultServer::http(500, ""),
                   FaultServer::http(200, "<response><items/></response>"), FaultServer::http(403, "")});
    EXPECT_TRUE(helper->SubmitScore(5, kKind, "key", true));
    EXPECT_FALSE(helper->SubmitScore(5, kKind, "key", true));
    EXPECT_TRUE(helper->MyRanking(kKind, true));
    EXPECT_FALSE(helper->MyRanking(kKind, true));
    const std::vector<std::string> expected = {
        "WEB API : SUBMIT SCORE : SUCCESS", "WEB API : SUBMIT SCORE : FAIL", "WEB API : MY RANKING : SUCCESS",
        "WEB API : MY RANKING : FAIL"};
    std::vector<std::string> outcomes;
    for (const std::string& line : log.lines()) {
        // rfind with position 0 matches only at the start of the line, so other log lines are left
        // out.
        if (line.rfind("WEB API", 0) == 0) {
            outcomes.push_back(line);
        }
    }
    // Comparing the full lists proves one outcome line for each call, in call order, which
    // contains() could not show.
    EXPECT_EQ(outcomes, expected);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].body,
              "kvs=Quindlemark&uuid=helper-device-01&password=pw&score=5&mode=0&point=key&reverse=1");
}

TEST_F(Helper, UuidComesFromThePlatformUntilARegistrationSavesIt) {
    int asked = 0;
    // The lambda counts through a reference to a local variable, so it is removed again at the end
    // of the test.
    NativeControllerJni::SetUUIDFallback([&asked] {
        ++asked;
        return std::string("platform-uuid-0042");
    });
    DataZembrioManager* records = DataZembrioManager::getInstance();
    // The record is emptied and saved first. The three Load calls then take the empty values over
    // into DB_Login and DB_Player, which still hold what SetUp gave them.
    records->getData()->m_uuid.clear();
    records->getData()->m_password.clear();
    records->getData()->m_name.clear();
    records->Save();
    DB_Login* login = DB_Login::getInstance();
    DB_Player::getInstance()->LoadPlayerName();
    login->LoadPassword();
    login->LoadUUID(); // as at a fresh start
    std::string uuid;
    ASSERT_TRUE(login->GetUUID(uuid));
    EXPECT_EQ(uuid, "platform-uuid-0042");
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(log.contains("uuid = platform-uuid-0042"));
    EXPECT_EQ(savedAccount().m_uuid, "") << "kept in memory only";
    std::string name;
    // Neither a password nor a name is stored at this point, so having a uuid alone still means no
    // account.
    EXPECT_EQ(helper->Login(name), QuorrelNetHelper::LOGIN_NO_ACCOUNT);
    EXPECT_EQ(server.connections(), 0);
    login->LoadUUID(); // a restart before registering asks again
    EXPECT_EQ(asked, 2);

    server.script({FaultServer::http(200, "<data><power>pw-0042</power></data>")});
    // Registration is the step that writes the platform's uuid to the file, which the next
    // LoadUUID then finds there.
    ASSERT_TRUE(helper->Register("Taro"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "uuid=platform-uuid-0042&name=Taro");
    EXPECT_EQ(savedAccount().m_uuid, "platform-uuid-0042");
    // The two earlier loads logged the uuid. Without clearing, the check below would find those
    // lines.
    log.clear();
    login->LoadUUID(); // once saved, the platform is not asked
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(log.contains("uuid = "));
    NativeControllerJni::SetUUIDFallback(nullptr);
}

} // namespace
