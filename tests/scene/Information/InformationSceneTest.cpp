// The information scene: when a rank change is news, the rank-up and rank-down pages with their sounds,
// the stored rank, and where the scene goes on to, at start-up and from the title.
#include "scene/Information/InformationScene.h"
#include "OnlineSceneSupport.h"
#include "save/MessagepackUtil.h"

using namespace engine;
using namespace onlinetest;

namespace {

class InformationSceneTest : public OnlineSceneTest {
  protected:
    DataRanking* record() { return DataRankingManager::getInstance()->getData(kKind); }
    // The list around the player from a scripted answer, the player at the given rank.
    void aroundAt(long rank) {
        m_fault.script(
            {nettest::FaultServer::http(200, listXml({{rank - 1, 60}, {rank, 50}, {rank + 1, 40}}, 1))});
        useServer(m_fault.base());
        DB_Login::getInstance()->SetPassword("scripted");
        ASSERT_TRUE(loadAround());
    }
    void storeRank(long rank) {
        record()->m_myRank = rank;
        DataRankingManager::getInstance()->Save(kKind);
    }
    long savedRank() const {
        DataRanking reread;
        EXPECT_TRUE(MessagepackUtil<DataRanking>().Load(m_dir.file("RankingData_0").c_str(), reread));
        return reread.m_myRank;
    }
    // Opens the scene as the logo (startup) or the title does, and waits past its first half second.
    InformationScene* openFrom(bool startup) {
        CommonGlobal::getInstance()->m_isStartup = startup;
        show(InformationScene::scene());
        InformationScene* info = layer<InformationScene>();
        runFrames(35);
        return info;
    }
    void pressNext(InformationScene* info) { tapNode(info->getChildByTag(InformationScene::TAG_BTN_NEXT)); }
};

// ---- when there is news ----

struct NewsCase {
    const char* label;
    long stored; // m_myRank before
    long now;    // the rank in the list around the player
    bool startup;
    bool news;
    long storedAfter; // by the question alone
};
void PrintTo(const NewsCase& c, std::ostream* os) {
    *os << c.label;
}

class InformationNewsTest : public InformationSceneTest, public ::testing::WithParamInterface<NewsCase> {};

TEST_P(InformationNewsTest, TheQuestionAnswersAndStoresAsTheRuleSays) {
    const NewsCase& c = GetParam();
    storeRank(c.stored);
    aroundAt(c.now);
    EXPECT_EQ(InformationScene::IsExistInformation(c.startup), c.news);
    EXPECT_EQ(record()->m_myRank, c.storedAfter);
    EXPECT_EQ(savedRank(), c.storedAfter);
    // Asking again gives the same answer: only a shown page moves the stored rank on.
    EXPECT_EQ(InformationScene::IsExistInformation(c.startup), c.news);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, InformationNewsTest,
    ::testing::Values(NewsCase{"FirstRankIsStoredSilently", -1, 80, true, false, 80},
                      NewsCase{"FirstRankFromTheTitle", -1, 80, false, false, 80},
                      NewsCase{"UpAtStartup", 120, 80, true, true, 120},
                      NewsCase{"UpFromTheTitle", 120, 80, false, true, 120},
                      NewsCase{"DownAtStartup", 80, 120, true, true, 80},
                      NewsCase{"DownFromTheTitleIsStoredSilently", 80, 120, false, false, 120},
                      NewsCase{"Unchanged", 80, 80, true, false, 80}),
    [](const ::testing::TestParamInfo<NewsCase>& tc) { return std::string(tc.param.label); });

TEST_F(InformationSceneTest, WithoutAListThereIsNoNewsAndTheStoredRankStays) {
    storeRank(120);
    for (Fault f : allFaults()) {
        useFault(f);
        DB_Login::getInstance()->SetPassword("scripted");
        EXPECT_FALSE(loadAround()) << faultName(f);
        EXPECT_FALSE(InformationScene::IsExistInformation(true)) << faultName(f);
    }
    EXPECT_FALSE(InformationScene::IsExistInformation(true));
    EXPECT_FALSE(InformationScene::IsExistInformation(false));
    EXPECT_EQ(record()->m_myRank, 120);
    EXPECT_EQ(savedRank(), 120);
}

// ---- the pages ----

struct PageCase {
    const char* label;
    long stored, now;
    bool startup;
    const char* background;
    const char* sound;
    const char* next; // the layer shown after the next button
};
void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.label;
}

class InformationPageTest : public InformationSceneTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(InformationPageTest, ThePageShowsBothRanksPlaysItsSoundAndGoesOn) {
    const PageCase& c = GetParam();
    storeRank(c.stored);
    aroundAt(c.now);
    InformationScene* info = openFrom(c.startup);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_infoCount, 1);
    EXPECT_EQ(info->m_isRankUp[0], c.now < c.stored);
    Node* page = info->getChildByTag(InformationScene::TAG_PAGE);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(frameOf(page), c.background);
    EXPECT_TRUE(page->isVisible());
    EXPECT_FLOAT_EQ(page->getScale(), 1.25f);
    EXPECT_EQ(page->getPosition(), Vec2(160, 254));
    Node* upper = info->getChildByTag(InformationScene::TAG_UPPER_NUMBER);
    Node* lower = info->getChildByTag(InformationScene::TAG_LOWER_NUMBER);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    // The better (smaller) rank above, whichever way it went.
    EXPECT_EQ(textOf(upper), "80");
    EXPECT_EQ(textOf(lower), "120");
    EXPECT_EQ(upper->getPosition(), Vec2(154, 313));
    EXPECT_EQ(lower->getPosition(), Vec2(154, 193));
    EXPECT_FLOAT_EQ(upper->getScale(), 1.1334f);
    EXPECT_FLOAT_EQ(lower->getScale(), 1.0834f);
    EXPECT_TRUE(upper->isVisible());
    EXPECT_TRUE(lower->isVisible());
    EXPECT_EQ(m_audio.playCount(c.sound), 1u);
    EXPECT_EQ(m_audio.count(AudioCall::Kind::StopAllEffects), 1u);
    // The page stored the new rank when it was built.
    EXPECT_EQ(record()->m_myRank, c.now);
    EXPECT_EQ(savedRank(), c.now);

    pressNext(info);
    EXPECT_EQ(info->m_state, InformationScene::STATE_LEAVE);
    EXPECT_TRUE(m_audio.wasPlayed("Sound/hit.wav"));
    settle();
    EXPECT_EQ(runningLayerType(), c.next);
    EXPECT_FALSE(CommonGlobal::getInstance()->m_isStartup) << "the start-up origin is used up";
    // Seen once, the change is no news any more.
    EXPECT_FALSE(InformationScene::IsExistInformation(c.startup));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, InformationPageTest,
    ::testing::Values(
        PageCase{"UpAtStartup", 120, 80, true, "bg_ranking_change1.png", "Sound/clear.mp3", "TitleScene"},
        PageCase{"UpFromTheTitle", 120, 80, false, "bg_ranking_change1.png", "Sound/clear.mp3",
                 "RankingScene"},
        PageCase{"DownAtStartup", 80, 120, true, "bg_ranking_change2.png", "Sound/m14.wav", "TitleScene"}),
    [](const ::testing::TestParamInfo<PageCase>& tc) { return std::string(tc.param.label); });

TEST_F(InformationSceneTest, ASceneWithNothingToTellLeavesOnItsFirstUpdate) {
    for (bool startup : {true, false}) {
        storeRank(80);
        aroundAt(80);
        CommonGlobal::getInstance()->m_isStartup = startup;
        show(InformationScene::scene());
        EXPECT_TRUE(Director::instance().isInTransition()) << startup;
        settle();
        EXPECT_EQ(runningLayerType(), startup ? "TitleScene" : "RankingScene");
        EXPECT_FALSE(CommonGlobal::getInstance()->m_isStartup);
        EXPECT_EQ(m_audio.playCount("Sound/clear.mp3") + m_audio.playCount("Sound/m14.wav"), 0u);
        Director::instance().reset();
        Director::instance().setBackend(&m_backend);
    }
}

TEST_F(InformationSceneTest, TouchesBeforeHalfASecondAreIgnoredAndTheBackKeyShowsTheAdvert) {
    storeRank(120);
    aroundAt(80);
    CommonGlobal::getInstance()->m_isStartup = true;
    show(InformationScene::scene());
    InformationScene* info = layer<InformationScene>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_state, InformationScene::STATE_WAIT);
    pressNext(info);
    EXPECT_EQ(info->m_state, InformationScene::STATE_WAIT);
    EXPECT_EQ(runningLayerType(), "InformationScene");
    // Before the sound has started a touch is ignored too.
    runFrames(35);
    info->m_state = InformationScene::STATE_SOUND;
    Touch t;
    t.m_location = info->getChildByTag(InformationScene::TAG_BTN_NEXT)->getPosition();
    std::vector<Touch*> touches{&t};
    info->onTouchesBegan(touches, nullptr);
    EXPECT_EQ(info->m_infoIndex, 0);
    runFrames(1);
    EXPECT_EQ(info->m_state, InformationScene::STATE_WAIT);
    m_backend.injectKey(frame(), KeyCode::Back);
    runFrames(1);
    EXPECT_EQ(RecordedPlatformCalls(), std::vector<std::string>{"ExitAdDisplay"});
    EXPECT_EQ(runningLayerType(), "InformationScene");
}

TEST(InformationNumberScale, ShrinksWithTheDigits) {
    struct Case {
        long rank;
        float scale;
    };
    for (const Case& c : {Case{1, 1.1334f}, Case{99, 1.1334f}, Case{100, 1.0834f}, Case{999, 1.0834f},
                          Case{1000, 1.05f}, Case{10000, 0.9334f}, Case{100000, 0.7667f},
                          Case{1000000, 0.68334f}, Case{9999999, 0.68334f}, Case{10000000, 0.6f}}) {
        EXPECT_FLOAT_EQ(InformationScene::NumberScale(c.rank), c.scale) << c.rank;
    }
}

// ---- a rank change between two starts, on a real server ----

TEST_F(InformationSceneTest, ARealRankChangeBetweenStartsShowsUpThenDown) {
    registerDevice("Climber");
    ASSERT_TRUE(submitBest(50));
    ASSERT_TRUE(loadAround());
    // First start with a rank: stored, nothing shown.
    EXPECT_FALSE(InformationScene::IsExistInformation(true));
    EXPECT_EQ(record()->m_myRank, demoRankOf(50));

    // Next start: a better best was submitted since; the logo finds news and shows the rank-up page.
    ASSERT_TRUE(submitBest(70));
    ASSERT_TRUE(loadAround());
    ASSERT_TRUE(InformationScene::IsExistInformation(true));
    InformationScene* info = openFrom(true);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->m_isRankUp[0]);
    EXPECT_EQ(textOf(info->getChildByTag(InformationScene::TAG_UPPER_NUMBER)),
              std::to_string(demoRankOf(70)));
    EXPECT_EQ(textOf(info->getChildByTag(InformationScene::TAG_LOWER_NUMBER)),
              std::to_string(demoRankOf(50)));
    EXPECT_TRUE(m_audio.wasPlayed("Sound/clear.mp3"));
    pressNext(info);
    settle();
    EXPECT_EQ(runningLayerType(), "TitleScene");

    // Three players overtake. From the title the drop is stored without a page ...
    for (int i = 0; i < 3; ++i) {
        otherPlayerScores(m_uuid + "-rival" + std::to_string(i), "Rival" + std::to_string(i), 90);
    }
    ASSERT_TRUE(loadAround());
    long rank = 0;
    ASSERT_TRUE(DB_MyRanking::getInstance()->GetMyRank(rank, kKind));
    EXPECT_EQ(rank, demoRankOf(70) + 3);
    EXPECT_FALSE(InformationScene::IsExistInformation(false));
    EXPECT_EQ(record()->m_myRank, rank);

    // ... and at the next start after three more, the logo shows the rank-down page.
    for (int i = 3; i < 6; ++i) {
        otherPlayerScores(m_uuid + "-rival" + std::to_string(i), "Rival" + std::to_string(i), 90);
    }
    ASSERT_TRUE(loadAround());
    ASSERT_TRUE(InformationScene::IsExistInformation(true));
    m_audio.clear();
    info = openFrom(true);
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->m_isRankUp[0]);
    EXPECT_EQ(frameOf(info->getChildByTag(InformationScene::TAG_PAGE)), "bg_ranking_change2.png");
    EXPECT_EQ(textOf(info->getChildByTag(InformationScene::TAG_UPPER_NUMBER)), std::to_string(rank));
    EXPECT_EQ(textOf(info->getChildByTag(InformationScene::TAG_LOWER_NUMBER)), std::to_string(rank + 3));
    EXPECT_TRUE(m_audio.wasPlayed("Sound/m14.wav"));
    EXPECT_EQ(savedRank(), rank + 3);
    pressNext(info);
    settle();
    EXPECT_EQ(runningLayerType(), "TitleScene");

    // From the title a better rank shows the page and leads on to the ranking.
    ASSERT_TRUE(submitBest(95));
    ASSERT_TRUE(loadAround());
    ASSERT_TRUE(InformationScene::IsExistInformation(false));
    info = openFrom(false);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->m_isRankUp[0]);
    pressNext(info);
    settle();
    EXPECT_EQ(runningLayerType(), "RankingScene");
}

} // namespace
