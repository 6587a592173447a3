// The registration scene against a real boxvault-rankd: typed names reach the ranking, the stored best is
// re-keyed and submitted, the touch rules, and every failure still leads to the title.
#include "scene/Register/RegisterScene.h"
#include "OnlineSceneSupport.h"
#include "engine/input/Input.h"
#include "save/MessagepackUtil.h"

using namespace engine;
using namespace onlinetest;

namespace {

// Plays the registration screen as a player would and checks what each press leaves in the live
// records, the saved files, the log and the ranking. Most tests follow one order: open the scene,
// type into the box, wait out the touch delay, press entry, then settle until the outcome can be
// read. The derived fixtures repeat that path with a name, a network fault or an HTTP status as
// parameter. The records sit behind process-wide getInstance() objects, so a test that needs an
// earlier result puts it there before open().
class RegisterSceneTest : public OnlineSceneTest {
  protected:
    // Leaves the scene waiting for a name, past STATE_CREATED. A test that needs the very first
    // state has to start the scene through the Director instead, as the back key test does.
    RegisterScene* open() {
        show(RegisterScene::scene());
        return layer<RegisterScene>();
    }
    // Looks the box up anew on each call and gives null when the register layer is gone or the
    // child is no EditBox, so callers check the result before they use it.
    EditBox* box() {
        RegisterScene* r = layer<RegisterScene>();
        return r ? dynamic_cast<EditBox*>(r->getChildByTag(RegisterScene::TAG_EDIT_BOX)) : nullptr;
    }
    // The player touches the box and types.
    void type(const std::string& text) {
        // A failed ASSERT in here returns from type() alone: the failure is recorded, but the
        // calling test runs on to its next line.
        EditBox* b = box();
        ASSERT_NE(b, nullptr);
        // The tap has to come first, since it puts the box into editing. It is delivered before
        // tapNode returns, so isEditing() can be asserted without running further frames.
        tapNode(b);
        ASSERT_TRUE(b->isEditing());
        b->insertText(text);
    }
    // The scene takes touches after 0.5 s. At 60 frames a second 35 frames are about 0.58 s, a
    // little over the limit.
    void waitTouchable() { runFrames(35); }
    // Needs the register scene still on screen, because the layer is used without a null check.
    // Call it before the change to the title.
    void pressEntry() { tapNode(layer<RegisterScene>()->getChildByTag(RegisterScene::TAG_BTN_ENTRY)); }
    // The player's own row in the list around them, as the server sent it.
    static bool ownRow(DB_MyRanking::_tDB_Ranking& row) {
        int me = -1;
        // The order matters: GetMyIndex fills me, which GetRanking then takes. If there is no own
        // index, && stops there and row stays as the caller passed it.
        return DB_MyRanking::getInstance()->GetMyIndex(me, kKind) &&
               DB_MyRanking::getInstance()->GetRanking(me, row, kKind);
    }
};

TEST_F(RegisterSceneTest, BuildsTheEntryScreenWithTheEditBoxSettings) {
    RegisterScene* r = open();
    ASSERT_NE(r, nullptr);
    struct Child {
        int tag;
        const char* frame;
        float x, y;
    };
    // The tag is also the expected z-order, so this table fixes the stacking as well: backgrounds
    // at 0 and 1, buttons at 3 and 4, and the edit box above them at 5.
    for (const Child& c : {Child{0, "bg_gray.png", 160, 240}, Child{1, "bg_entry.png", 160, 233},
                           Child{3, "btn_entry.png", 160, 127}, Child{4, "btn_privacy.png", 232, 169}}) {
        Node* n = r->getChildByTag(c.tag);
        ASSERT_NE(n, nullptr) << c.tag;
        EXPECT_EQ(frameOf(n), c.frame);
        EXPECT_EQ(n->getLocalZOrder(), c.tag);
        EXPECT_EQ(n->getPosition(), Vec2(c.x, c.y)) << c.frame;
    }
    EXPECT_FLOAT_EQ(r->getChildByTag(0)->getScaleX(), 7);
    EXPECT_FLOAT_EQ(r->getChildByTag(0)->getScaleY(), 10);
    EditBox* b = box();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getLocalZOrder(), 5);
    EXPECT_EQ(b->getPosition(), Vec2(160, 272));
    EXPECT_EQ(b->getContentSize(), Size(268, 63));
    EXPECT_EQ(b->getFontName(), "Arial-BoldMT");
    EXPECT_FLOAT_EQ(b->getFontSize(), 30);
    EXPECT_EQ(b->getFontColor(), (Color4B{0, 0, 0, 255}));
    EXPECT_EQ(b->getPlaceholder(), "タッチで入力");
    EXPECT_EQ(b->getPlaceholderFontColor(), (Color4B{153, 153, 152, 255}));
    // The limit behind the case NineCutToEight, where "Abcdefghi" is kept as "Abcdefgh".
    EXPECT_EQ(b->getMaxLength(), 8);
    EXPECT_EQ(b->getText(), "");
    EXPECT_EQ(b->getReturnType(), EditBox::ReturnType::Done);
    EXPECT_EQ(b->getInputMode(), EditBox::InputMode::SingleLine);
    EXPECT_EQ(b->getDelegate(), r);
    EXPECT_EQ(r->m_state, RegisterScene::STATE_WAIT_NAME);
}

// ---- names reach the ranking ----

struct NameCase {
    const char* label;
    std::string typed;
    std::string registered; // what the box keeps: at most 8 characters
};
// GoogleTest finds this through the argument's type, so it has to stay in the namespace of
// NameCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class RegisterNameTest : public RegisterSceneTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(RegisterNameTest, TheTypedNameIsRegisteredAndListedWithScoreZero) {
    const NameCase& c = GetParam();
    open();
    type(c.typed);
    waitTouchable();
    // Capture starts after the typing, so the counts below cover the press and what follows from
    // it.
    testsupport::LogCapture log;
    pressEntry();
    settle();

    EXPECT_EQ(runningLayerType(), "TitleScene");
    EXPECT_EQ(m_audio.playCount("Sound/hit.wav"), 1u) << "the change to the title sounds once";
    // This relies on whole messages being counted, not substrings: for the name "A" the "WEB API"
    // lines would otherwise match too.
    EXPECT_EQ(log.count(c.registered), 1u) << "the accepted name is logged";
    EXPECT_TRUE(log.contains("WEB API : REGISTER : SUCCESS"));
    std::string name;
    ASSERT_TRUE(DB_Player::getInstance()->GetPlayerName(name));
    EXPECT_EQ(name, c.registered);
    const DataZembrio* account = DataZembrioManager::getInstance()->getData();
    EXPECT_EQ(account->m_name, c.registered);
    EXPECT_EQ(account->m_uuid, m_uuid);
    // The password is issued during the registration and differs from run to run as far as this
    // test knows, so it can just be checked for being present.
    EXPECT_FALSE(account->m_password.empty());
    EXPECT_NE(fileBytes("Zembrio"), "<absent>");

    // A new player with no result is keyed and submitted with 0, so they are listed at once.
    EXPECT_EQ(DataRankingManager::getInstance()->getData(kKind)->m_needSubmit, 0);
    std::string expectedKey;
    // The short form keys with the account as it is at the time of the call. It must therefore run
    // after the registration, or the expected key would be built with the empty password.
    ASSERT_TRUE(DataRankingManager::CreateSubmitKey(kKind, 0, expectedKey));
    EXPECT_EQ(DataPlayerManager::getInstance()->getData(kKind)->m_keys[0], expectedKey);
    DB_MyRanking::_tDB_Ranking row;
    ASSERT_TRUE(ownRow(row));
    EXPECT_EQ(row.name, c.registered);
    EXPECT_EQ(row.score, 0);
    EXPECT_EQ(row.rank, demoRankOf(0));
}

// The Japanese name is 8 characters but 24 bytes in UTF-8, so it shows that the limit counts
// characters. In FormCharacters, &, =, + and % all have a meaning in a form body, so the name
// comes back whole only if it was escaped on the way.
INSTANTIATE_TEST_SUITE_P(Names, RegisterNameTest,
                         ::testing::Values(NameCase{"OneCharacter", "A", "A"},
                                           NameCase{"EightCharacters", "Abcdefgh", "Abcdefgh"},
                                           NameCase{"NineCutToEight", "Abcdefghi", "Abcdefgh"},
                                           NameCase{"Japanese", "やまだたろうです", "やまだたろうです"},
                                           NameCase{"Emoji", "🏃🎉❤️", "🏃🎉❤️"},
                                           NameCase{"FormCharacters", "a&b=c+d%", "a&b=c+d%"}),
                         [](const ::testing::TestParamInfo<NameCase>& tc) {
                             // Test names may hold just letters, digits and underscores, so the
                             // label is used and not the typed name.
                             return std::string(tc.param.label);
                         });

TEST_F(RegisterSceneTest, AStoredBestIsReKeyedWithTheNewPasswordAndSubmitted) {
    // A result played before the device had an account: keyed with an empty password.
    DataPlayer* player = DataPlayerManager::getInstance()->getData(kKind);
    // Slot 0 holds the best and slot 1 the next result. The 12 is there to show that re-keying
    // leaves the other slots alone.
    player->m_scores[0] = 37;
    player->m_scores[1] = 12;
    ASSERT_TRUE(DataRankingManager::CreateSubmitKey(kKind, 37, player->m_keys[0]));
    // A copy, because the registration overwrites m_keys[0] and the old key is compared
    // afterwards.
    const std::string oldKey = player->m_keys[0];
    open();
    type("Runner");
    waitTouchable();
    pressEntry();
    settle();

    std::string password;
    ASSERT_TRUE(DB_Login::getInstance()->GetPassword(password));
    std::string expected;
    // The long form takes the uuid and password explicitly, so the expected key does not depend on
    // what the account record holds. The score is 37 in both keys; the new password is what makes
    // them differ.
    ASSERT_TRUE(DataRankingManager::CreateSubmitKey(kKind, 37, m_uuid, password, expected));
    EXPECT_NE(expected, oldKey);
    EXPECT_EQ(player->m_keys[0], expected);
    EXPECT_EQ(player->m_scores[1], 12) << "only the best is re-keyed";
    EXPECT_EQ(DataRankingManager::getInstance()->getData(kKind)->m_needSubmit, 0);
    DB_MyRanking::_tDB_Ranking row;
    ASSERT_TRUE(ownRow(row));
    EXPECT_EQ(row.score, 37);
    EXPECT_EQ(row.rank, demoRankOf(37));
    EXPECT_EQ(row.name, "Runner");

    // What reached the disk is what a restart reads.
    DataPlayer reread;
    // Loaded into fresh objects, not through the managers, so a value that was changed in memory
    // but never saved would show up here.
    ASSERT_TRUE(MessagepackUtil<DataPlayer>().Load(m_dir.file("PlayLayer_0").c_str(), reread));
    EXPECT_EQ(reread.m_keys[0], expected);
    DataRanking rankingReread;
    ASSERT_TRUE(MessagepackUtil<DataRanking>().Load(m_dir.file("RankingData_0").c_str(), rankingReread));
    EXPECT_EQ(rankingReread.m_needSubmit, 0);
}

TEST_F(RegisterSceneTest, ANameTheServerRefusesLeadsToTheTitleAndStaysForTheRetry) {
    // A runner joined to a male sign by a zero-width joiner: the server takes no invisible characters.
    open();
    // At most five code points, well inside the limit of 8, so the box keeps the name whole and
    // the refusal comes from the server.
    type("🏃‍♂️🎉");
    waitTouchable();
    testsupport::LogCapture log;
    pressEntry();
    settle();

    EXPECT_EQ(runningLayerType(), "TitleScene");
    EXPECT_TRUE(log.contains("WEB API : REGISTER : FAIL"));
    std::string password;
    EXPECT_FALSE(DB_Login::getInstance()->GetPassword(password));
    EXPECT_EQ(DataZembrioManager::getInstance()->getData()->m_name, "🏃‍♂️🎉");
    std::string name;
    EXPECT_EQ(QuorrelNetHelper::getInstance()->Login(name), QuorrelNetHelper::LOGIN_UNREGISTERED);
}

// ---- touches ----

TEST_F(RegisterSceneTest, TouchesInTheFirstHalfSecondAreIgnored) {
    RegisterScene* r = open();
    type("Early");
    // Guards the test itself: had the typing used up the half second, the press below would be a
    // valid one and prove nothing about early touches.
    ASSERT_LT(r->m_touchWait, 0.5f);
    pressEntry();
    runFrames(2);
    EXPECT_EQ(r->m_state, RegisterScene::STATE_WAIT_NAME);
    tapNode(r->getChildByTag(RegisterScene::TAG_BTN_PRIVACY));
    EXPECT_TRUE(RecordedPlatformCalls().empty());
    // Later the same press is taken.
    waitTouchable();
    pressEntry();
    // At least, not equal: the registration can run in the same frame as the press, so the state
    // may already be beyond STATE_NAME_ACCEPTED.
    EXPECT_GE(r->m_state, RegisterScene::STATE_NAME_ACCEPTED);
}

TEST_F(RegisterSceneTest, AnEmptyBoxKeepsTheScreenAndThePlayerCanTypeOn) {
    RegisterScene* r = open();
    waitTouchable();
    pressEntry();
    runFrames(5);
    // The placeholder does not count as text: an untouched box returns "", so the press is turned
    // down before any registration starts.
    EXPECT_EQ(r->m_state, RegisterScene::STATE_WAIT_NAME);
    EXPECT_EQ(runningLayerType(), "RegisterScene");
    type("Later");
    // No second waitTouchable(): the refused press did not start the delay again.
    pressEntry();
    settle();
    EXPECT_EQ(runningLayerType(), "TitleScene");
}

TEST_F(RegisterSceneTest, ThePrivacyButtonOpensThePolicyPage) {
    RegisterScene* r = open();
    waitTouchable();
    tapNode(r->getChildByTag(RegisterScene::TAG_BTN_PRIVACY));
    EXPECT_TRUE(platformCalled(std::string("UrlOpen ") + RegisterScene::PrivacyPolicyUrl()));
    EXPECT_EQ(r->m_state, RegisterScene::STATE_WAIT_NAME);
}

TEST_F(RegisterSceneTest, AfterANameIsAcceptedTheButtonsAndTheBoxAreDead) {
    RegisterScene* r = open();
    EditBox* b = box();
    type("Locked");
    waitTouchable();
    // Entry and privacy pressed in one event: the entry press stops the look at further touches.
    const Vec2 entry = r->getChildByTag(RegisterScene::TAG_BTN_ENTRY)->getPosition();
    const Vec2 privacy = r->getChildByTag(RegisterScene::TAG_BTN_PRIVACY)->getPosition();
    // Two ids make two fingers. Entry has to be injected first, since a privacy press that is seen
    // while the scene still waits for a name would rightly open the page.
    m_backend.injectTouch(frame(), InputEvent::Kind::TouchBegan, 1, entry);
    m_backend.injectTouch(frame(), InputEvent::Kind::TouchBegan, 2, privacy);
    m_backend.injectTouch(frame() + 1, InputEvent::Kind::TouchEnded, 1, entry);
    m_backend.injectTouch(frame() + 1, InputEvent::Kind::TouchEnded, 2, privacy);
    // A single frame, not settle(): r and b are used below, so the register scene must still exist
    // while the title fades in.
    runFrames(1);
    // The registration ran in the same frame; the screen is locked from the press on.
    EXPECT_EQ(r->m_state, RegisterScene::STATE_FINISHED);
    EXPECT_EQ(r->m_name, "Locked");
    EXPECT_TRUE(RecordedPlatformCalls().empty());
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(b->isEditing());
    EXPECT_FALSE(b->beginEditing());
    EXPECT_FALSE(b->insertText("x"));
    EXPECT_EQ(b->getText(), "Locked");
    // Direct calls of the handler, as the fade keeps input away from the scene now.
    Touch t;
    t.m_location = privacy;
    std::vector<Touch*> touches{&t};
    r->onTouchesBegan(touches, nullptr);
    // The vector holds a pointer to t, so moving t turns the next call into a press on entry.
    t.m_location = entry;
    r->onTouchesBegan(touches, nullptr);
    EXPECT_TRUE(RecordedPlatformCalls().empty());
    EXPECT_EQ(r->m_state, RegisterScene::STATE_FINISHED);
}

TEST_F(RegisterSceneTest, TheBackKeyShowsTheExitAdvert) {
    // Started without open(), whose first frame would already have moved the scene on from
    // STATE_CREATED.
    Director::instance().runWithScene(RegisterScene::scene());
    RegisterScene* r = layer<RegisterScene>();
    ASSERT_EQ(r->m_state, RegisterScene::STATE_CREATED);
    // Keys are dispatched before the frame's update: this one meets the scene in its first state.
    m_backend.injectKey(frame(), KeyCode::Back);
    runFrames(1);
    EXPECT_EQ(RecordedPlatformCalls(), std::vector<std::string>{"ExitAdDisplay"});
    ClearRecordedPlatformCalls();
    type("Keys");
    m_backend.injectKey(frame(), KeyCode::Back);
    runFrames(1);
    EXPECT_EQ(RecordedPlatformCalls(), std::vector<std::string>{"ExitAdDisplay"});
    EXPECT_EQ(r->m_state, RegisterScene::STATE_WAIT_NAME);
    ClearRecordedPlatformCalls();
    // Forces the last state and calls the handler directly, which covers the back key there
    // without a registration. With the two presses above it shows that the advert does not depend
    // on the state.
    r->m_state = RegisterScene::STATE_FINISHED;
    r->onKeyPressed(KeyCode::Back, nullptr);
    EXPECT_EQ(RecordedPlatformCalls(), std::vector<std::string>{"ExitAdDisplay"});
    r->onKeyPressed(KeyCode::Menu, nullptr);
    // The list was not cleared after the back key, so a size of 1 means that Menu added nothing.
    EXPECT_EQ(RecordedPlatformCalls().size(), 1u);
}

// ---- failures ----

class RegisterFaultTest : public RegisterSceneTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(RegisterFaultTest, AFailedRegistrationStillLeadsToTheTitleAndKeepsTheName) {
    DataPlayer* player = DataPlayerManager::getInstance()->getData(kKind);
    player->m_scores[0] = 21;
    ASSERT_TRUE(DataRankingManager::CreateSubmitKey(kKind, 21, player->m_keys[0]));
    // Both records are saved first so that their files exist: at() further down throws for a
    // missing entry, and the comparison needs contents from before the fault.
    DataPlayerManager::getInstance()->Save(kKind);
    DataRankingManager::getInstance()->Save(kKind);
    // A copy by value, as player points at the live record that the registration could change.
    const DataPlayer before = *player;
    const auto files = recordFiles();
    useFault(GetParam());
    open();
    type("Offline");
    waitTouchable();
    testsupport::LogCapture log;
    pressEntry();
    settle();

    EXPECT_EQ(runningLayerType(), "TitleScene");
    EXPECT_TRUE(log.contains("WEB API : REGISTER : FAIL"));
    // The text stops before the result, so neither a success nor a failure line may appear:
    // without a password no submission is attempted.
    EXPECT_FALSE(log.contains("WEB API : SUBMIT SCORE"));
    // The name stays for the title's retry; nothing else changed.
    std::string password;
    EXPECT_FALSE(DB_Login::getInstance()->GetPassword(password));
    EXPECT_EQ(DataZembrioManager::getInstance()->getData()->m_name, "Offline");
    EXPECT_EQ(DataZembrioManager::getInstance()->getData()->m_password, "");
    EXPECT_EQ(player->m_scores, before.m_scores);
    EXPECT_EQ(player->m_keys, before.m_keys);
    EXPECT_EQ(DataRankingManager::getInstance()->getData(kKind)->m_needSubmit, 1);
    const auto after = recordFiles();
    EXPECT_EQ(after.at("PlayLayer_0"), files.at("PlayLayer_0"));
    EXPECT_EQ(after.at("RankingData_0"), files.at("RankingData_0"));
    EXPECT_FALSE(DB_MyRanking::getInstance()->IsLoadRanking(kKind));
    std::string name;
    EXPECT_EQ(QuorrelNetHelper::getInstance()->Login(name), QuorrelNetHelper::LOGIN_UNREGISTERED);
    // Login hands out the stored name even while it answers LOGIN_UNREGISTERED, which gives the
    // title the name to register again.
    EXPECT_EQ(name, "Offline");
}

// Runs once for each entry of allFaults(), so a fault added there is covered here without a
// change.
INSTANTIATE_TEST_SUITE_P(Faults, RegisterFaultTest, ::testing::ValuesIn(allFaults()),
                         [](const ::testing::TestParamInfo<Fault>& tc) { return faultName(tc.param); });

class RegisterSubmitRefusedTest : public RegisterSceneTest, public ::testing::WithParamInterface<int> {};

TEST_P(RegisterSubmitRefusedTest, ASubmissionRefusedAfterTheRegistrationLeavesTheScorePending) {
    using nettest::FaultServer;
    // Answers are served in order: the first request, the registration, gets a password in the
    // power element, and the second, the submission, gets the tested status with an empty body.
    m_fault.script(
        {FaultServer::http(200, "<response><data><power>0123456789abcdef</power></data></response>"),
         FaultServer::http(GetParam(), "")});
    useServer(m_fault.base());
    open();
    type("Half");
    waitTouchable();
    testsupport::LogCapture log;
    pressEntry();
    settle();

    EXPECT_EQ(runningLayerType(), "TitleScene");
    EXPECT_TRUE(log.contains("WEB API : SUBMIT SCORE : FAIL"));
    std::string password;
    ASSERT_TRUE(DB_Login::getInstance()->GetPassword(password));
    // The registration is not undone by the refused submission: the account keeps its password,
    // while the score stays marked as pending.
    EXPECT_EQ(password, "0123456789abcdef");
    EXPECT_EQ(DataRankingManager::getInstance()->getData(kKind)->m_needSubmit, 1);
    EXPECT_FALSE(DB_MyRanking::getInstance()->IsLoadRanking(kKind));
    const auto requests = m_fault.requests();
    // An ASSERT, because the next line indexes requests[1]. Exactly two requests also show that
    // the refused submission is not repeated at once.
    ASSERT_EQ(requests.size(), 2u) << "register and submit; no list after a failed submission";
    EXPECT_EQ(requests[1].path, "/zembrio/kvs_score_2_1.php");
}

// 401: the account; 403: the key; 500: the server.
INSTANTIATE_TEST_SUITE_P(Statuses, RegisterSubmitRefusedTest, ::testing::Values(401, 403, 500),
                         [](const ::testing::TestParamInfo<int>& tc) {
                             return "Status" + std::to_string(tc.param);
                         });

} // namespace
