// Game over and the continue: the game-over picture, the offer and its credit over cleared levels,
// the dialog, the rewarded video's three outcomes and the revive into the level's start signal.
#include <gtest/gtest.h>

#include <ostream>

#include "GameOverTestSupport.h"
#include "engine/platform/Device.h"
#include "platform/desktop/InterstitialInterface_Desktop.h"
#include "platform/desktop/MovieRewardInterface_Desktop.h"
#include "support/CaseNames.h"

using namespace engine;
using gameovertest::GameOverTest;

namespace {

const char* const kErrorTitle = "動画再生エラー";
const char* const kNotLoadedText =
    "通信に失敗した為、動画を再生できませんでした。通信環境の良い場所での動画再生をお願い致します。";
const char* const kNotRewardedText = "動画の再生が正常に完了しませんでした。時間を置いてから、お試し下さい。";

TEST_F(GameOverTest, ThePictureWobblesInAndTheFirstLevelOfAPlayOffersNothing) {
    PlayLayer* p = startPlay(5);
    ASSERT_NE(p, nullptr);
    runner()->setPosition(60, 158);
    p->m_state = PlayLayer::PLAY_GAME_OVER_OPEN;
    runFrames(1);
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_GAME_OVER);
    Node* pic = child(PlayLayer::TAG_GAME_OVER);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(frameOf(pic), "game_over.png");
    EXPECT_EQ(played("Sound/miss.mp3"), 1u);
    // From the runner, it grows, fades in and moves to its place in 0.2 s, and keeps rocking.
    EXPECT_LT(pic->getScaleX(), 0.2f);
    EXPECT_LT(pic->getOpacity(), 60);
    EXPECT_LT(pic->getPositionX(), 70);
    runFrames(13);
    EXPECT_EQ(pic->getPosition(), Vec2(110, 185));
    EXPECT_FLOAT_EQ(pic->getScaleX(), 1);
    EXPECT_EQ(pic->getOpacity(), 255);
    float lowest = 0;
    int frames = 14;
    // A video is ready, but no level was cleared in this play: straight on to the result, 1.6 s
    // after the game over.
    while (p->m_state == PlayLayer::PLAY_GAME_OVER && frames < 200) {
        lowest = std::min(lowest, pic->getRotation());
        runFrames(1);
        ++frames;
    }
    EXPECT_GE(frames, 95);
    EXPECT_LE(frames, 98);
    EXPECT_LT(lowest, -5); // it swung back the other way
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_RESULT; }, 3));
    EXPECT_EQ(played("Sound/continue.mp3"), 0u);
    EXPECT_EQ(child(PlayLayer::TAG_CONTINUE_DIALOG), nullptr);
    EXPECT_FALSE(recorded("MovieRewardDisplay"));
    EXPECT_EQ(p->m_continueCredit, 1);
}

struct OfferCase {
    const char* name;
    const char* ads;
    int clears; // levels cleared in this play before the failure
    bool offered;
};
// A failure names the case, not its bytes.
void PrintTo(const OfferCase& c, std::ostream* os) {
    *os << c.name;
}

using ContinueOffer = gameovertest::GameOverWithAds<OfferCase>;

TEST_P(ContinueOffer, NeedsAClearedLevelAndAReadyVideo) {
    const OfferCase c = GetParam();
    PlayLayer* p = startPlay(0);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < c.clears; ++i) {
        ASSERT_TRUE(clearLevel(p)) << "clear " << i;
    }
    EXPECT_EQ(p->m_continueCredit, 1 - c.clears);
    ASSERT_TRUE(failLevel(p));
    runFrames(1);
    if (c.offered) {
        EXPECT_EQ(p->m_state, PlayLayer::PLAY_CONTINUE);
        EXPECT_EQ(p->m_continueCredit, 1); // the offer spends what was earned
        EXPECT_EQ(played("Sound/continue.mp3"), 1u);
    } else {
        EXPECT_EQ(p->m_state, PlayLayer::PLAY_RESULT);
        EXPECT_EQ(played("Sound/continue.mp3"), 0u);
        EXPECT_EQ(child(PlayLayer::TAG_CONTINUE_YES), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Plays, ContinueOffer,
                         ::testing::Values(OfferCase{"FirstLevelOfAPlay", "loaded,reward", 0, false},
                                           OfferCase{"AfterAClearedLevel", "loaded,reward", 1, true},
                                           OfferCase{"AfterTwoClearedLevels", "loaded,reward", 2, true},
                                           OfferCase{"NoVideoLoaded", "none", 1, false}),
                         testsupport::ByName());

TEST_F(GameOverTest, TheDialogGrowsIntoPlace) {
    PlayLayer* p = startPlay(0);
    ASSERT_TRUE(clearLevel(p));
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(offerShown(p));
    Node* gray = child(PlayLayer::TAG_CONTINUE_BG);
    ASSERT_NE(gray, nullptr);
    EXPECT_EQ(frameOf(gray), "bg_gray.png");
    EXPECT_EQ(gray->getPosition(), Vec2(160, 240));
    EXPECT_FLOAT_EQ(gray->getScaleX(), 7);
    EXPECT_FLOAT_EQ(gray->getScaleY(), 10);
    EXPECT_EQ(gray->getOpacity(), 255);
    const struct {
        int tag;
        const char* frame;
        Vec2 at;
    } parts[] = {{PlayLayer::TAG_CONTINUE_DIALOG, "bg_reward_ad_1.png", {160, 225}},
                 {PlayLayer::TAG_CONTINUE_YES, "btn_reward_ad_yes.png", {112, 193}},
                 {PlayLayer::TAG_CONTINUE_NO, "btn_reward_ad_no.png", {230, 193}}};
    for (const auto& part : parts) {
        SCOPED_TRACE(part.frame);
        Node* n = child(part.tag);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(frameOf(n), part.frame);
        EXPECT_EQ(n->getPosition(), part.at);
        EXPECT_FLOAT_EQ(n->getScaleX(), 1);
    }
    // Nothing else is taken while the dialog waits.
    tapRun();
    runFrames(2);
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_CONTINUE);
    EXPECT_EQ(played("Sound/hit.wav"), 0u);
}

TEST_F(GameOverTest, WatchingTheVideoRestartsTheSameLevelFromItsSignal) {
    PlayLayer* p = startPlay(5);
    ASSERT_TRUE(clearLevel(p));
    ASSERT_EQ(p->m_level, 6);
    // The runner is hopping when it hits (the hop's tint on RUN); the revive ends both.
    p->m_isHopping = true;
    child(PlayLayer::TAG_BTN_RUN)->setColor({120, 120, 120});
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(offerShown(p));
    ClearRecordedPlatformCalls();
    touchNode(child(PlayLayer::TAG_CONTINUE_YES));
    runFrames(1);
    EXPECT_EQ(played("Sound/hit.wav"), 1u);
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_MOVIE);
    EXPECT_EQ(child(PlayLayer::TAG_CONTINUE_YES)->getColor(), (Color3B{200, 50, 50}));
    EXPECT_EQ(RecordedPlatformCalls(), std::vector<std::string>{"MovieRewardDisplay"});
    // The stand-in closes the video after its polls; it was watched to the end.
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_REVIVE; }, 10));
    EXPECT_EQ(played("Sound/hit.wav"), 2u);
    EXPECT_TRUE(messageBoxes().empty());
    EXPECT_TRUE(recorded("MovieRewardLoad")); // the next video is asked for at once
    EXPECT_FALSE(p->m_isHopping);
    EXPECT_EQ(child(PlayLayer::TAG_BTN_RUN)->getColor(), Color3B::white());
    EXPECT_EQ(child(PlayLayer::TAG_GAME_OVER), nullptr);
    for (int tag : {PlayLayer::TAG_CONTINUE_BG, PlayLayer::TAG_CONTINUE_DIALOG, PlayLayer::TAG_CONTINUE_YES,
                    PlayLayer::TAG_CONTINUE_NO}) {
        EXPECT_FALSE(child(tag)->isVisible()) << tag;
    }
    EXPECT_EQ(p->m_level, 6);
    EXPECT_EQ(p->m_speed, 0);
    // The same course again, fading in.
    Node* course = child(PlayLayer::TAG_COURSE);
    ASSERT_NE(course, nullptr);
    EXPECT_FLOAT_EQ(course->getPositionX(), StageData::getInstance()->GetInfo(6).boxX);
    EXPECT_LT(courseChild(PlayLayer::TAG_BOARD)->getOpacity(), 255);

    // The runner gets up, runs back to the start facing left and stands there.
    const size_t clearSounds = played("Sound/lv_clear.mp3");
    ASSERT_TRUE(runUntil([this] { return runner()->getScaleX() < 0; }, 120));
    runFrames(2);
    EXPECT_NE(frameOf(runner()).find("run_"), std::string::npos);
    ASSERT_TRUE(runUntil([this] { return frameOf(runner()) == "jump_6.png"; }, 120));
    EXPECT_EQ(runner()->getPosition(), Vec2(14, 160));
    EXPECT_FLOAT_EQ(runner()->getScaleX(), 1);
    EXPECT_EQ(played("Sound/lv_clear.mp3"), clearSounds + 1);
    EXPECT_EQ(played("Sound/run.mp3"), 0u); // the run back is silent

    // 1.2 s later the level starts again from its start signal.
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_START_WAIT; }, 90));
    Node* signal = child(PlayLayer::TAG_SIGNAL);
    ASSERT_NE(signal, nullptr);
    EXPECT_EQ(frameOf(signal), "signal_0.png");
    EXPECT_EQ(signal->getPosition(), Vec2(19, 219));
    Node* label = child(PlayLayer::TAG_LEVEL_LABEL);
    EXPECT_EQ(textOf(label), "7");
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(label->getPosition(), Vec2(182, 347));
    EXPECT_NE(frameOf(runner()).find("starting_"), std::string::npos);
    const size_t pips = played("Sound/pi.mp3");
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_RUN_IN; }, 400));
    EXPECT_EQ(played("Sound/pi.mp3"), pips + 2);
    EXPECT_EQ(p->m_level, 6);
    // Nothing was written by the continue.
    EXPECT_EQ(playerRecord()->m_scores[0], 0);
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("PlayLayer_0")));

    // Failing the continued level at once offers nothing: the offer used the credit.
    ASSERT_TRUE(failLevel(p));
    runFrames(1);
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_RESULT);
    EXPECT_EQ(played("Sound/continue.mp3"), 1u);
}

TEST_F(GameOverTest, AfterAContinueTheNextClearEarnsTheNextOffer) {
    PlayLayer* p = startPlay(0);
    ASSERT_TRUE(clearLevel(p));
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(offerShown(p));
    touchNode(child(PlayLayer::TAG_CONTINUE_YES));
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_RUN_IN; }, 800));
    EXPECT_EQ(p->m_continueCredit, 1);
    ASSERT_TRUE(clearLevel(p));
    EXPECT_EQ(p->m_level, 2);
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(offerShown(p));
    EXPECT_EQ(played("Sound/continue.mp3"), 2u);
}

struct RefusalCase {
    const char* name;
    const char* ads;
    bool touchYes;
    bool videoGoneBeforeYes;
    const char* boxText; // null: no message box
};
// A failure names the case, not its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

using ContinueRefused = gameovertest::GameOverWithAds<RefusalCase>;

TEST_P(ContinueRefused, ClosesTheDialogAndFilesTheResult) {
    const RefusalCase c = GetParam();
    PlayLayer* p = startPlay(0);
    ASSERT_TRUE(clearLevel(p));
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(offerShown(p));
    if (c.videoGoneBeforeYes) {
        ASSERT_TRUE(InstallRecordingPlatformServices("none,reward"));
    }
    touchNode(child(c.touchYes ? PlayLayer::TAG_CONTINUE_YES : PlayLayer::TAG_CONTINUE_NO));
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_CONTINUE_CLOSE; }, 10));
    EXPECT_EQ(played("Sound/hit.wav"), 1u);
    if (c.boxText) {
        ASSERT_EQ(messageBoxes().size(), 1u);
        EXPECT_EQ(messageBoxes()[0].text, c.boxText);
        EXPECT_EQ(messageBoxes()[0].title, kErrorTitle);
    } else {
        EXPECT_TRUE(messageBoxes().empty());
    }
    // The dialog fades out, and 0.15 s after it began to close the result is filed.
    int frames = 0;
    ASSERT_TRUE(runUntil(
        [p, &frames] {
            ++frames;
            return p->m_state == PlayLayer::PLAY_RESULT;
        },
        30));
    EXPECT_GE(frames, 9);
    EXPECT_LE(frames, 12);
    for (int tag : {PlayLayer::TAG_CONTINUE_BG, PlayLayer::TAG_CONTINUE_DIALOG, PlayLayer::TAG_CONTINUE_YES,
                    PlayLayer::TAG_CONTINUE_NO}) {
        EXPECT_EQ(child(tag)->getOpacity(), 0) << tag;
    }
    EXPECT_EQ(p->m_level, 1);
    EXPECT_EQ(playerRecord()->m_scores[0], 1);
    EXPECT_EQ(p->m_continueCredit, 1); // not given back
}

INSTANTIATE_TEST_SUITE_P(Plays, ContinueRefused,
                         ::testing::Values(RefusalCase{"Declined", "loaded,reward", false, false, nullptr},
                                           RefusalCase{"VideoGoneWhenYesIsTouched", "loaded,reward", true,
                                                       true, kNotLoadedText},
                                           RefusalCase{"VideoClosedBeforeItsEnd", "loaded,noreward", true,
                                                       false, kNotRewardedText}),
                         testsupport::ByName());

// Without an ad network: the desktop's intermission pays for the continue when it runs to its end,
// and its house panel stands for the interstitial before a retry.
TEST_F(GameOverTest, TheDesktopStandInsCarryTheWholeFlow) {
    MovieRewardDispatcher::getInstance()->SetInterface(new MovieRewardInterface_Desktop);
    InterstitialDispatcher::getInstance()->SetInterface(new InterstitialInterface_Desktop(true));
    MovieRewardDispatcher::getInstance()->Load();
    PlayLayer* p = startPlay(0);
    ASSERT_TRUE(clearLevel(p));
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(offerShown(p));
    touchNode(child(PlayLayer::TAG_CONTINUE_YES));
    runFrames(2);
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_MOVIE);
    // Five seconds of intermission, then the continue.
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_REVIVE; }, 400));
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_RUN_IN; }, 800));
    EXPECT_EQ(p->m_level, 1);

    // Fail at once: no offer; the third interstitial opportunity shows the house panel first.
    ASSERT_TRUE(failLevel(p));
    ASSERT_TRUE(resultReady());
    CommonGlobal::getInstance()->m_interstitialCount = 2;
    touchNode(result()->getChildByTag(ResultLayer::TAG_BTN_RETRY));
    runFrames(2);
    EXPECT_EQ(result()->m_state, ResultLayer::RESULT_AD);
    EXPECT_EQ(CommonGlobal::getInstance()->m_interstitialCount, 0);
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_START_WAIT; }, 400));
    EXPECT_EQ(p->m_level, 0); // retried from the start level
    EXPECT_TRUE(messageBoxes().empty());
}

} // namespace
