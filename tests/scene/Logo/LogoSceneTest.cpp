// The start-up picture: its wait, the volumes it applies, the promotion page it starts and where it
// leaves for, with or without the opening interstitial.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/audio/Audio.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/Texture.h"
#include "scene/Logo/LogoScene.h"
#include "scene/ShellTestSupport.h"

namespace {

using shelltest::ShellTest;

class LogoTest : public ShellTest {
  protected:
    LogoScene* start() {
        engine::Scene* scene = LogoScene::scene();
        auto* logo = dynamic_cast<LogoScene*>(scene->getChildren().front());
        engine::Director::instance().runWithScene(scene);
        return logo;
    }
    // Frames until the logo asks for the next scene.
    int framesToLeave(LogoScene* logo) {
        int frames = 0;
        while (!logo->m_isReplace && frames < 600) {
            runFrames(1);
            ++frames;
        }
        return frames;
    }
};

struct WaitCase {
    const char* name;
    int needTutorial;
    const char* ads;
    int frames; // the update in which the logo leaves (more than 1.5 s is 91 updates of 1/60 s)
    bool webView;
};
// Test listings and failures name the case.
void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class LogoWait : public LogoTest, public ::testing::WithParamInterface<WaitCase> {};

// First run: no page, no wait, gone in the third update. Otherwise the page's load ends the wait, or
// 1.5 s do.
TEST_P(LogoWait, LeavesAsTheWaitRulesSay) {
    const WaitCase& c = GetParam();
    useAds(c.ads);
    system()->m_needTutorial = c.needTutorial;
    LogoScene* logo = start();
    const int frames = framesToLeave(logo);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(logo->m_state, LogoScene::LOGO_DONE);
    EXPECT_EQ(callCount("WebView load https://promotion.boxvault.example/app?app_id=83"),
              c.webView ? 1u : 0u);
    EXPECT_EQ(callCount("MovieRewardLoad"), 1u) << "ready for the first game";
}

INSTANTIATE_TEST_SUITE_P(Logo, LogoWait,
                         ::testing::Values(WaitCase{"FirstRun", 1, "loaded,reward,web", 3, false},
                                           WaitCase{"PageNeverLoads", 0, "loaded,reward,noweb", 93, true},
                                           WaitCase{"PageLoads", 0, "loaded,reward,web", 3, true}),
                         [](const ::testing::TestParamInfo<WaitCase>& tc) {
                             return std::string(tc.param.name);
                         });

TEST_F(LogoTest, AppliesTheStoredVolumesAndShowsThePictureInFullColour) {
    testsupport::LogCapture log;
    system()->m_effectVolume = 0.3f;
    system()->m_bgmVolume = 0.6f;
    LogoScene* logo = start();
    EXPECT_FLOAT_EQ(engine::AudioEngine::instance().getEffectsVolume(), 0.3f);
    EXPECT_FLOAT_EQ(engine::AudioEngine::instance().getBackgroundMusicVolume(), 0.6f);
    EXPECT_TRUE(log.contains("effect volume = 0.300000"));
    EXPECT_TRUE(log.contains("bgm volume = 0.600000"));
    auto* picture = dynamic_cast<engine::Sprite*>(logo->getChildByTag(0));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getPosition(), (engine::Vec2{160, 240}));
    ASSERT_NE(picture->getTexture(), nullptr);
    EXPECT_EQ(picture->getTexture()->pixelFormat(), engine::PixelFormat::RGBA8888);
    EXPECT_EQ(engine::TextureCache::instance().defaultPixelFormat(), engine::PixelFormat::RGBA4444);
}

struct LeaveCase {
    const char* name;
    engine::Language language;
    int needTutorial;
    const char* ads;
    bool interstitial;
    bool iMobile;
};
// Test listings and failures name the case.
void PrintTo(const LeaveCase& c, std::ostream* os) {
    *os << c.name;
}

class LogoLeave : public LogoTest, public ::testing::WithParamInterface<LeaveCase> {};

// Offline (a stored name, no account) the title follows; a device past its tutorial and not in
// Japanese opens it with the interstitial, a Japanese one registers the i-mobile spot instead.
TEST_P(LogoLeave, TheTitleFollowsWithOrWithoutTheInterstitial) {
    const LeaveCase& c = GetParam();
    useAds(c.ads);
    engine::setDeviceLanguage(c.language);
    system()->m_needTutorial = c.needTutorial;
    DB_Player::getInstance()->SetPlayerName("erin");
    LogoScene* logo = start();
    framesToLeave(logo);
    runFrames(1);
    EXPECT_EQ(shownName(), "TitleScene");
    EXPECT_EQ(callCount("InterstitialDisplay"), c.interstitial ? 1u : 0u);
    EXPECT_EQ(logo->isVisible(), !c.interstitial);
    EXPECT_EQ(callCount("iMobile register 12345 123456 1234567"), c.iMobile ? 1u : 0u);
    DB_Player::getInstance()->SetPlayerName("");
}

INSTANTIATE_TEST_SUITE_P(
    Logo, LogoLeave,
    ::testing::Values(LeaveCase{"English", engine::Language::English, 0, "loaded,reward", true, false},
                      LeaveCase{"EnglishNoAdvert", engine::Language::English, 0, "none,reward", false, false},
                      LeaveCase{"EnglishFirstRun", engine::Language::English, 1, "loaded,reward", false,
                                false},
                      LeaveCase{"Japanese", engine::Language::Japanese, 0, "loaded,reward", false, true}),
    [](const ::testing::TestParamInfo<LeaveCase>& tc) { return std::string(tc.param.name); });

TEST_F(LogoTest, WithNoAccountAndNoNameTheRegistrationFollows) {
    testsupport::LogCapture log;
    system()->m_needTutorial = 1;
    start();
    runFrames(4);
    EXPECT_EQ(shownName(), "RegisterScene");
    EXPECT_TRUE(log.contains("playername = "));
}

} // namespace
