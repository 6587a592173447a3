// The game's own client and helper against a real boxvault-rankd on 127.0.0.1: registration, login,
// submission, both lists, refusals, names that need encoding, and TLS verification.

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "NetTestSupport.h"
#include "net/DB_Login.h"
#include "net/DB_MyRanking.h"
#include "net/DB_Player.h"
#include "net/DB_Ranking.h"
#include "net/DataRankingManager.h"
#include "net/QuorrelNetDispatcher.h"
#include "net/QuorrelNetHelper.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "save/DataPlayerManager.h"
#include "support/SelfSignedCert.h"

namespace {

using nettest::RankdProcess;
constexpr DataRankingManager::Kind kKind = DataRankingManager::KIND_LEVEL;

// One server process serves the whole suite, so its players and scores pile up from test to test.
// Tests therefore use uuids of their own and look for rows by name, not by a fixed position.
class EndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_rankd = new RankdProcess; }
    static void TearDownTestSuite() {
        delete s_rankd;
        s_rankd = nullptr;
    }
    void SetUp() override {
        nettest::saveDir();
        ASSERT_TRUE(s_rankd->running());
        m_saved = QuorrelNetInterfaceEngine::GetServerBase();
        use(*s_rankd);
        QuorrelNetDispatcher::getInstance()->SetInterface(new QuorrelNetInterfaceEngine);
    }
    void TearDown() override {
        QuorrelNetDispatcher::getInstance()->SetInterface(nullptr);
        QuorrelNetInterfaceEngine::SetServerBase(m_saved);
    }
    static void use(const RankdProcess& rankd) {
        ASSERT_TRUE(QuorrelNetInterfaceEngine::SetServerBase(rankd.base()));
    }

    // A fresh device: registers with the name and returns its password.
    static std::string registerDevice(const std::string& uuid, const std::string& name) {
        // The account singletons still hold the previous device, so its password and name are
        // dropped before the new one registers. On return the new device is the logged-in one,
        // which the later calls in a test build on.
        DB_Login::getInstance()->SetUUID(uuid);
        DB_Login::getInstance()->SetPassword("");
        DB_Player::getInstance()->SetPlayerName("");
        EXPECT_TRUE(QuorrelNetHelper::getInstance()->Register(name)) << uuid;
        std::string password;
        EXPECT_TRUE(DB_Login::getInstance()->GetPassword(password));
        return password;
    }
    // What the game does after a play and at the next start: key the result, then submit the best.
    static bool playAndSubmit(int score) {
        DataPlayer* player = DataPlayerManager::getInstance()->getData(kKind);
        // Slot 0 is overwritten whatever it held, and the key is made for the same score, because
        // score and key have to belong together.
        player->m_scores[0] = score;
        EXPECT_TRUE(DataRankingManager::CreateSubmitKey(kKind, score, player->m_keys[0]));
        long submitScore = 0;
        std::string key;
        EXPECT_TRUE(DataRankingManager::GetSubmitScore(kKind, submitScore, key));
        return QuorrelNetHelper::getInstance()->SubmitScore(submitScore, kKind, key,
                                                            DataRankingManager::GetRankingSort(kKind));
    }
    static bool findInTop(const std::string& name, DB_Ranking::_tDB_Ranking& out) {
        // Reads the list already in memory, so LoadRanking must have run before. On true, out
        // holds the matching row; on false, it may hold some other row.
        DB_Ranking* top = DB_Ranking::getInstance();
        for (int i = 0; i < top->GetRankingNr(kKind); ++i) {
            if (top->GetRanking(i, out, kKind) && out.valid && out.name == name) {
                return true;
            }
        }
        return false;
    }

    static RankdProcess* s_rankd;

  private:
    std::string m_saved;
};
RankdProcess* EndToEnd::s_rankd = nullptr;

TEST_F(EndToEnd, RegisterLoginSubmitAndBothLists) {
    // Created before registration, so the password check at the end covers every step of the test.
    nettest::LogCapture log;
    // Mixes multi-byte characters with &, =, + and %, which have a meaning of their own in a form
    // body and would split or change an unencoded name.
    const std::string name = "箱&=+%跳び";
    const std::string password = registerDevice("e2e-device-000001", name);
    EXPECT_EQ(password.size(), 32u);

    std::string loggedIn;
    ASSERT_EQ(QuorrelNetHelper::getInstance()->Login(loggedIn), QuorrelNetHelper::LOGIN_SUCCESS);
    EXPECT_EQ(loggedIn, name);

    ASSERT_TRUE(playAndSubmit(37));
    ASSERT_TRUE(DB_Ranking::getInstance()->LoadRanking(kKind, true));
    DB_Ranking::_tDB_Ranking row;
    ASSERT_TRUE(findInTop(name, row));
    EXPECT_EQ(row.score, 37);
    // Other tests may have left higher scores on the shared server, so the exact rank is not fixed
    // here. It only has to agree with the rank the second list reports.
    EXPECT_GE(row.rank, 1);

    DB_MyRanking* around = DB_MyRanking::getInstance();
    ASSERT_TRUE(around->LoadRanking(kKind, true));
    long rank = 0;
    long score = 0;
    ASSERT_TRUE(around->GetMyRank(rank, kKind));
    ASSERT_TRUE(around->GetMyScore(score, kKind));
    EXPECT_EQ(rank, row.rank);
    EXPECT_EQ(score, 37);

    // The best stays: a lower result is accepted but changes nothing; a higher one replaces it.
    ASSERT_TRUE(playAndSubmit(12));
    ASSERT_TRUE(around->LoadRanking(kKind, true));
    ASSERT_TRUE(around->GetMyScore(score, kKind));
    // 37 and not 12: the submission of 12 was answered with success but did not lower the stored
    // score.
    EXPECT_EQ(score, 37);
    ASSERT_TRUE(playAndSubmit(40));
    ASSERT_TRUE(around->LoadRanking(kKind, true));
    ASSERT_TRUE(around->GetMyScore(score, kKind));
    EXPECT_EQ(score, 40);

    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
    }
}

TEST_F(EndToEnd, WrongPasswordWrongKeyAndBadScoreAreRefused) {
    const std::string password = registerDevice("e2e-device-000002", "Refused");
    ASSERT_TRUE(playAndSubmit(20));

    // As long as an issued password, so the refusal is about the value and not the length.
    DB_Login::getInstance()->SetPassword("0123456789abcdef0123456789abcdef");
    std::string name;
    EXPECT_EQ(QuorrelNetHelper::getInstance()->Login(name), QuorrelNetHelper::LOGIN_REJECTED);
    EXPECT_FALSE(QuorrelNetHelper::getInstance()->MyRanking(kKind, true));
    // The right password has to be back before the submissions, so that each refusal below comes
    // from the key or the score and not from the login.
    DB_Login::getInstance()->SetPassword(password);

    QuorrelNetHelper* helper = QuorrelNetHelper::getInstance();
    std::string keyFor30;
    ASSERT_TRUE(DataRankingManager::CreateSubmitKey(kKind, 30, keyFor30));
    std::string otherUuidKey;
    // This overload takes the uuid and password as arguments, so a key can be made for a uuid
    // other than the current one while score and password are right.
    ASSERT_TRUE(DataRankingManager::CreateSubmitKey(kKind, 31, "e2e-XXvice", password, otherUuidKey));
    std::string keyFor101;
    // 101 and -1 get keys made for exactly those scores, so it is the range of the score that gets
    // them refused.
    ASSERT_TRUE(DataRankingManager::CreateSubmitKey(kKind, 101, keyFor101));
    std::string keyForMinus1;
    ASSERT_TRUE(DataRankingManager::CreateSubmitKey(kKind, -1, keyForMinus1));
    EXPECT_FALSE(helper->SubmitScore(31, kKind, keyFor30, true));     // key of another score
    EXPECT_FALSE(helper->SubmitScore(31, kKind, otherUuidKey, true)); // key of another uuid
    EXPECT_FALSE(helper->SubmitScore(101, kKind, keyFor101, true));   // beyond the last level
    EXPECT_FALSE(helper->SubmitScore(-1, kKind, keyForMinus1, true)); // negative
    // The same key that failed with 31 works with the score it was made for, and the refused
    // attempts have not locked the device out.
    EXPECT_TRUE(helper->SubmitScore(30, kKind, keyFor30, true));

    ASSERT_TRUE(DB_MyRanking::getInstance()->LoadRanking(kKind, true));
    long score = 0;
    ASSERT_TRUE(DB_MyRanking::getInstance()->GetMyScore(score, kKind));
    // Had one of the refused scores 31 or 101 been stored, it would show here instead of 30.
    EXPECT_EQ(score, 30);
}

TEST_F(EndToEnd, RegisteringAgainReissuesThePasswordAndKeepsTheScore) {
    const std::string first = registerDevice("e2e-device-000003", "Again");
    ASSERT_TRUE(playAndSubmit(25));
    // The same uuid with another name: the server keeps the player, issues a new password and
    // takes the new name.
    const std::string second = registerDevice("e2e-device-000003", "Again2");
    EXPECT_NE(first, second);

    std::string name;
    // The old password stops working as soon as the second one is issued.
    DB_Login::getInstance()->SetPassword(first);
    EXPECT_EQ(QuorrelNetHelper::getInstance()->Login(name), QuorrelNetHelper::LOGIN_REJECTED);
    DB_Login::getInstance()->SetPassword(second);
    ASSERT_EQ(QuorrelNetHelper::getInstance()->Login(name), QuorrelNetHelper::LOGIN_SUCCESS);
    EXPECT_EQ(name, "Again2");
    ASSERT_TRUE(DB_MyRanking::getInstance()->LoadRanking(kKind, true));
    long score = 0;
    ASSERT_TRUE(DB_MyRanking::getInstance()->GetMyScore(score, kKind));
    EXPECT_EQ(score, 25);
}

TEST_F(EndToEnd, NamesRoundTripUnchanged) {
    const char* names[] = {"&=+%", "日本語の名前", "a b+c", "<tag>&amp;", "O'Neil\"", "😀x", " lead", "100%"};
    int n = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // A device for each name ("e2e-names-0", "e2e-names-1" and so on), so every round trip
        // starts with a first registration.
        registerDevice("e2e-names-" + std::to_string(n++), name);
        std::string back;
        ASSERT_EQ(QuorrelNetHelper::getInstance()->Login(back), QuorrelNetHelper::LOGIN_SUCCESS);
        EXPECT_EQ(back, name);
        // Higher than the scores the other tests leave on the shared server, which reach 40 at
        // most, so those rows cannot rank above this one in the top list.
        ASSERT_TRUE(playAndSubmit(99));
        ASSERT_TRUE(DB_Ranking::getInstance()->LoadRanking(kKind, true));
        DB_Ranking::_tDB_Ranking row;
        EXPECT_TRUE(findInTop(name, row));
    }
    // Names the server refuses leave the device unregistered (the name is kept for a retry).
    for (const char* bad : {"   ", "tab\there", "seventeen chars!!"}) {
        SCOPED_TRACE(bad);
        // The three names fail for different reasons: only blanks, a control character, and 17
        // characters. All use one uuid, with the password emptied each time.
        DB_Login::getInstance()->SetUUID("e2e-names-bad");
        DB_Login::getInstance()->SetPassword("");
        EXPECT_FALSE(QuorrelNetHelper::getInstance()->Register(bad));
    }
}

TEST_F(EndToEnd, TiesShareACompetitionRank) {
    // Needs a server of its own: the exact count of four rows and their order would not hold among
    // the players of other tests.
    RankdProcess own;
    ASSERT_TRUE(own.running());
    use(own);
    const struct {
        const char* uuid;
        const char* name;
        int score;
        long rank;
    } players[] = {{"tie-device-1", "thirty", 30, 3},
                   {"tie-device-2", "fifty-a", 50, 1},
                   {"tie-device-3", "fifty-b", 50, 1},
                   {"tie-device-4", "twenty", 20, 4}};
    for (const auto& p : players) {
        registerDevice(p.uuid, p.name);
        ASSERT_TRUE(playAndSubmit(p.score));
    }
    ASSERT_TRUE(DB_Ranking::getInstance()->LoadRanking(kKind, true));
    ASSERT_EQ(DB_Ranking::getInstance()->GetRankingNr(kKind), 4);
    const char* order[] = {"fifty-a", "fifty-b", "thirty", "twenty"}; // equal scores: the earlier first
    for (int i = 0; i < 4; ++i) {
        DB_Ranking::_tDB_Ranking row;
        ASSERT_TRUE(DB_Ranking::getInstance()->GetRanking(i, row, kKind));
        EXPECT_EQ(row.name, order[i]);
    }
    // The last device is logged in: its own row is marked in the top list as well.
    int me = -1;
    ASSERT_TRUE(DB_Ranking::getInstance()->GetMyIndex(me, kKind));
    // The index counts from 0, so "twenty" at rank 4 is at index 3.
    EXPECT_EQ(me, 3);
    // The passwords from the first loop were not kept. Registering again issues a working one and
    // leaves the score alone, so each device can ask for its own rank.
    for (const auto& p : players) {
        DB_Login::getInstance()->SetUUID(p.uuid);
        DB_Login::getInstance()->SetPassword("");
        registerDevice(p.uuid, p.name); // fresh password for this device
        ASSERT_TRUE(DB_MyRanking::getInstance()->LoadRanking(kKind, true));
        long rank = 0;
        ASSERT_TRUE(DB_MyRanking::getInstance()->GetMyRank(rank, kKind));
        EXPECT_EQ(rank, p.rank) << p.name;
    }
    // Stopped here and not left to the destructor, which would drop the exit status.
    EXPECT_EQ(own.stop(), 0) << "clean stop on SIGTERM";
}

TEST_F(EndToEnd, UntrustedCertificateIsRefused) {
    const testsupport::TempDir dir("net-tls");
    // The certificate is signed by its own key, so no authority the client knows vouches for it.
    ASSERT_TRUE(testsupport::writeSelfSignedCert(dir.file("cert.pem"), dir.file("key.pem")));
    RankdProcess tls({"--tls-cert", dir.file("cert.pem"), "--tls-key", dir.file("key.pem")});
    ASSERT_TRUE(tls.running());
    const std::string https = "https" + tls.base().substr(4);
    ASSERT_TRUE(QuorrelNetInterfaceEngine::SetServerBase(https));
    nettest::LogCapture log;
    // Login needs both a uuid and a password to get as far as connecting. Without them it would
    // return earlier and the certificate would never be looked at.
    DB_Login::getInstance()->SetUUID("tls-device");
    DB_Login::getInstance()->SetPassword("pw");
    std::string name;
    EXPECT_EQ(QuorrelNetHelper::getInstance()->Login(name), QuorrelNetHelper::LOGIN_FAILED);
    // LOGIN_FAILED also covers timeouts and server errors, so the log text is what ties this
    // failure to the certificate.
    EXPECT_TRUE(log.contains("certificate")) << "the peer check stays on";
}

} // namespace
