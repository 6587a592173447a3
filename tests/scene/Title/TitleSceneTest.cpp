// The title hub: which interruption each visit shows, the promotion page, the review prompt, the
// buttons and their guards, the share texts and the demo runners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "save/RecordFiles.h"
#include "scene/ShellTestSupport.h"

namespace {

using shelltest::ShellTest;

constexpr engine::Vec2 kGameStart{160, 244};
constexpr engine::Vec2 kRanking{160, 181};
constexpr engine::Vec2 kOtherApps{163, 115};
constexpr engine::Vec2 kTwitter{227, 113};
constexpr engine::Vec2 kSound{98, 115};
constexpr engine::Vec2 kTutorial{43, 115};
constexpr engine::Vec2 kLine{278, 113};
constexpr engine::Vec2 kReviewYes{123, 193};
constexpr engine::Vec2 kReviewNo{231, 193};
constexpr engine::Vec2 kPromotionClose{160, 23};

class TitleTest : public ShellTest {
  protected:
    // Visits the title and answers what it showed: "promotion", "review", "interstitial" or "-".
    // A promotion page or review prompt is closed again (review answered as given).
    std::string visit(bool reviewYes = false) {
        ClearRecordedPlatformCalls();
        TitleScene* title = visitTitle();
        std::string shown = "-";
        for (int i = 0; i < 4 && shown == "-"; ++i) {
            if (title->m_state == TitleScene::STATE_PRODUCTION) {
                shown = "promotion";
                touch(kPromotionClose);
            } else if (title->m_state == TitleScene::STATE_REVIEW) {
                shown = "review";
                touch(reviewYes ? kReviewYes : kReviewNo);
            } else if (callCount("InterstitialDisplay") > 0) {
                shown = "interstitial";
            }
            runFrames(1);
        }
        runFrames(2);
        EXPECT_EQ(title->m_state, TitleScene::STATE_MENU) << "the menu follows every interruption";
        return shown;
    }
};

// Promotion once per process, the review prompt on the second visit and twelve visits after an
// unanswered one, the interstitial on every third visit that counts; a visit showing the promotion or
// the review neither counts nor shows the interstitial.
TEST_F(TitleTest, InterruptionsOverManyVisitsFollowTheirOrderAndCounters) {
    system()->m_reviewDone = 0;
    useAds("loaded,reward,web");
    ASSERT_TRUE(
        CommonGlobal::getInstance()->createWebView("https://promotion.boxvault.example/app?app_id=83"));
    runFrames(1); // the page loads
    const std::vector<std::string> expected = {
        "promotion",
        "review",
        "-",
        "interstitial",
        "-",
        "-",
        "interstitial",
        "-",
        "-",
        "interstitial",
        "-",
        "-",
        "interstitial",
        "review",
        "-",
        "-",
        "interstitial",
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(visit(), expected[i]) << "visit " << i + 1;
    }
    EXPECT_EQ(TitleScene::GetProductionCount(), 1);
    EXPECT_EQ(system()->m_reviewDone, 0) << "no leaves the prompt to come back";
}

// The result layer counts the same opportunities: what it leaves in the counter decides the next
// visit; an opportunity without a loaded advert still counts, up to 3.
TEST_F(TitleTest, TheInterstitialCounterIsSharedAndCountsVisitsWithoutAnAdvert) {
    system()->m_reviewDone = 1;
    visit();                                              // the first visit: 1 -> 2
    CommonGlobal::getInstance()->m_interstitialCount = 2; // as a result screen leaves it
    EXPECT_EQ(visit(), "interstitial");
    EXPECT_EQ(CommonGlobal::getInstance()->m_interstitialCount, 0);

    useAds("none,reward");
    EXPECT_EQ(visit(), "-");
    EXPECT_EQ(visit(), "-");
    EXPECT_EQ(visit(), "-");
    EXPECT_EQ(CommonGlobal::getInstance()->m_interstitialCount, 3);
    EXPECT_EQ(callCount("InterstitialLoad"), 1u) << "each visit asks for one while none is there";
    useAds("loaded,reward");
    EXPECT_EQ(visit(), "interstitial");
}

TEST_F(TitleTest, ReviewYesOpensTheStorePageAndThePromptNeverReturns) {
    system()->m_reviewDone = 0;
    EXPECT_EQ(visit(), "-") << "never on the first visit";
    EXPECT_EQ(visit(true), "review");
    EXPECT_EQ(system()->m_reviewDone, 1);
    DataSystem saved;
    ASSERT_TRUE(saverecord::loadRecord("System", saved));
    EXPECT_EQ(saved.m_reviewDone, 1);
    for (int i = 0; i < 14; ++i) {
        EXPECT_NE(visit(), "review") << "visit " << i + 3;
    }
}

TEST_F(TitleTest, ThePromotionPageIsPlacedOnTheFrameAndGoesForGoodWhenClosed) {
    m_backend.setFrameSize({720, 1280});
    useAds("loaded,reward,web");
    ASSERT_TRUE(
        CommonGlobal::getInstance()->createWebView("https://promotion.boxvault.example/app?app_id=83"));
    runFrames(1);
    ClearRecordedPlatformCalls();
    TitleScene* title = visitTitle();
    runFrames(1);
    ASSERT_EQ(title->m_state, TitleScene::STATE_PRODUCTION);
    // s = 2.25: 720 x 856 centred, one pixel up.
    EXPECT_EQ(callCount("WebView rect 0 211 720 856"), 1u);
    EXPECT_EQ(callCount("WebView visible 1"), 1u);
    EXPECT_TRUE(engine::AudioEngine::instance().isBackgroundMusicPlaying());
    EXPECT_NE(title->getChildByTag(TitleScene::TAG_PRODUCTION_CLOSE), nullptr);

    touch(kGameStart);
    EXPECT_EQ(title->m_state, TitleScene::STATE_PRODUCTION) << "only its close button counts";
    touch(kPromotionClose);
    runFrames(1);
    EXPECT_EQ(title->m_state, TitleScene::STATE_MENU);
    EXPECT_EQ(callCount("WebView destroy"), 1u);
    EXPECT_EQ(CommonGlobal::getInstance()->m_webView, nullptr);
    EXPECT_FALSE(engine::AudioEngine::instance().isBackgroundMusicPlaying());
    EXPECT_EQ(title->getChildByTag(TitleScene::TAG_PRODUCTION_CLOSE), nullptr);
}

TEST_F(TitleTest, APromotionPageThatFailedIsAskedForAgainAndSkipped) {
    useAds("loaded,reward,noweb");
    ASSERT_TRUE(
        CommonGlobal::getInstance()->createWebView("https://promotion.boxvault.example/app?app_id=83"));
    runFrames(1);
    ClearRecordedPlatformCalls();
    EXPECT_EQ(visit(), "-");
    EXPECT_EQ(callCount("WebView load https://promotion.boxvault.example/app"), 1u)
        << "again, without the query";
    EXPECT_EQ(TitleScene::GetProductionCount(), 0);
}

TEST_F(TitleTest, ButtonsOpenTheirPagesAndSharesCarryTheBestAndTheRank) {
    player()->m_scores[0] = 12;
    TitleScene* title = visitTitle();
    runFrames(2);
    auto* best = dynamic_cast<engine::Label*>(title->getChildByTag(TitleScene::TAG_BEST_LABEL));
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->getString(), "12");

    ClearRecordedPlatformCalls();
    touch(kOtherApps);
    touch(kLine);
    touch(kTwitter);
    const std::string message = "むにゃぽLv12までクリア！ 世界99999位です。(the むにゃぽ Lv99 : "
                                "https://store.boxvault.example/app/boxvault)";
    EXPECT_EQ(RecordedPlatformCalls(),
              (std::vector<std::string>{"UrlOpen https://apps.boxvault.example/", "LineDo " + message,
                                        "Tweet " + message + " #the むにゃぽ Lv99"}));
    EXPECT_EQ(m_audio.playCount("Sound/hit.wav"), 3u);
}

// The tutorial button is not there before the first game: a touch on it is a touch on empty space,
// which sends a red runner.
TEST_F(TitleTest, AHiddenTutorialButtonCannotBeHit) {
    system()->m_needTutorial = 1;
    TitleScene* title = visitTitle();
    runFrames(2);
    ASSERT_FALSE(title->getChildByTag(TitleScene::TAG_BTN_TUTORIAL)->isVisible());
    touch(kTutorial);
    EXPECT_FALSE(title->m_isReplace);
    auto* runner = dynamic_cast<engine::Sprite*>(title->getChildByTag(TitleScene::TAG_PLAYER));
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->getColor(), (engine::Color3B{255, 0, 0}));

    system()->m_needTutorial = 0;
    title = visitTitleMenu();
    touch(kTutorial);
    EXPECT_TRUE(title->m_isReplace);
    runFrames(1);
    EXPECT_EQ(shownName(), "HowtoScene");
}

// Two fingers on ranking and tutorial: the first starts the change, the second finds it started.
TEST_F(TitleTest, OnlyTheFirstSceneChangeCounts) {
    TitleScene* title = visitTitle();
    runFrames(2);
    m_backend.injectTouch(frame(), engine::InputEvent::Kind::TouchBegan, 1, kRanking);
    m_backend.injectTouch(frame(), engine::InputEvent::Kind::TouchBegan, 2, kTutorial);
    runFrames(2);
    EXPECT_EQ(title->m_state, TitleScene::STATE_REPLACE);
    EXPECT_EQ(shownName(), "RankingScene");
    runSeconds(0.7f);
    EXPECT_EQ(shownName(), "RankingScene");
}

// Touches are ignored while a panel is open and for half a second after it closes.
TEST_F(TitleTest, PanelsHoldOffTouchesWhileOpenAndJustAfterClosing) {
    TitleScene* title = visitTitle();
    runFrames(2);
    touch(kSound);
    ASSERT_NE(title->getChildByTag(TitleScene::TAG_SOUND_LAYER), nullptr);
    EXPECT_FALSE(title->m_isTitleActive);
    runSeconds(0.6f);
    touch({240, 181}); // on the ranking button, beside the panel's own buttons
    EXPECT_FALSE(title->m_isReplace) << "the panel is open";

    touch({160, 185}); // the panel's back button
    EXPECT_TRUE(title->m_isTitleActive);
    runSeconds(0.35f);
    EXPECT_EQ(title->getChildByTag(TitleScene::TAG_SOUND_LAYER), nullptr) << "gone after its slide";
    touch(kRanking);
    EXPECT_FALSE(title->m_isReplace) << "within half a second of closing";
    runSeconds(0.2f);
    touch(kRanking);
    EXPECT_TRUE(title->m_isReplace);
}

// The demo: a runner a second while the phase starts; the game start button knocks them all out and
// puts the springboard back up.
TEST_F(TitleTest, DemoRunnersComeOnceASecondAndAreKnockedOutByTheStartButton) {
    TitleScene* title = visitTitle();
    int spawned = 0;
    engine::Node* last = nullptr;
    for (int f = 0; f < 3 * 60 + 30; ++f) {
        runFrames(1);
        for (engine::Node* child : title->getChildren()) {
            if (child->getTag() == TitleScene::TAG_PLAYER && child != last && child->getPositionX() < -40) {
                ++spawned;
                last = child;
            }
        }
    }
    EXPECT_EQ(spawned, 3);
    touch(kGameStart);
    EXPECT_EQ(title->getChildByTag(TitleScene::TAG_PLAYER), nullptr);
    EXPECT_NE(title->getChildByTag(TitleScene::TAG_PLAYER_OUT), nullptr);
    EXPECT_EQ(title->m_boardCount, 0);
    EXPECT_EQ(dynamic_cast<engine::Sprite*>(title->getChildByTag(TitleScene::TAG_BOARD))->getFrameName(),
              "board_0_0.png");
    EXPECT_EQ(callCount("MovieRewardLoad"), 1u);
}

// A name stored without a password: the title registers it, and says so whether or not it worked.
TEST_F(TitleTest, TheRegistrationRetryIsLoggedWhenItFails) {
    testsupport::LogCapture log;
    DB_Player::getInstance()->SetPlayerName("dave");
    visitTitle();
    EXPECT_TRUE(log.contains("タイトル画面　自動登録処理 失敗 dave"));
    DB_Player::getInstance()->SetPlayerName("");
}

// A runner sent by a tap is red and lands 30 points further than one of the show.
TEST_F(TitleTest, ATappedRunnerIsRedAndLandsFurther) {
    TitleScene* title = visitTitleMenu();
    title->m_playerWait = 100; // no runner of the show meanwhile
    touch({290, 300});
    title->createPlayer(false);
    runSeconds(2.2f); // both stand where they landed, in the 0.3 s pause
    engine::Node* red = nullptr;
    engine::Node* plain = nullptr;
    for (engine::Node* child : title->getChildren()) {
        if (child->getTag() == TitleScene::TAG_PLAYER) {
            (child->getColor() == engine::Color3B{255, 0, 0} ? red : plain) = child;
        }
    }
    ASSERT_NE(red, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_FLOAT_EQ(red->getPositionY(), 18);
    EXPECT_FLOAT_EQ(plain->getPositionY(), 18);
    EXPECT_GE(red->getPositionX(), 230);
    EXPECT_LE(red->getPositionX(), 245);
    EXPECT_GE(plain->getPositionX(), 200);
    EXPECT_LE(plain->getPositionX(), 215);
    EXPECT_GE(m_audio.playCount("Sound/landing.wav"), 2u);
}

// The recommended-app button is there only with an advert ready; a tap on it shows the advert (the
// interstitial off Japanese devices), a tap where it would be without one sends a runner.
TEST_F(TitleTest, TheRecommendedAppButtonShowsTheAdvertOnlyWhenOneIsReady) {
    for (const char* ads : {"loaded,reward", "none,reward"}) {
        SCOPED_TRACE(ads);
        useAds(ads);
        const bool ready = std::string(ads) == "loaded,reward";
        TitleScene* title = visitTitleMenu();
        title->m_playerWait = 100;
        engine::Node* button = title->getChildByTag(TitleScene::TAG_BTN_PUSH_AD);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isVisible(), ready);
        ClearRecordedPlatformCalls();
        touch({33, 253});
        EXPECT_EQ(callCount("InterstitialDisplay"), ready ? 1u : 0u);
        EXPECT_FALSE(button->isVisible());
        EXPECT_EQ(title->getChildByTag(TitleScene::TAG_PLAYER) != nullptr, !ready);
        EXPECT_EQ(title->m_state, TitleScene::STATE_MENU);
    }
}

} // namespace
