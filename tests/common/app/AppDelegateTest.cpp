// The application delegate: the launch sequence's screen set-up, and the sound across background and
// foreground.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/ApplicationConfig.h"
#include "common/app/AppDelegate.h"
#include "engine/audio/Audio.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"
#include "platform/recording/RecordingPlatform.h"
#include "support/GameTestEnv.h"

namespace {

// Runs the application delegate on recording platform services and checks what it leaves behind in
// the engine's singletons. The launch cases call the delegate directly and read the log, the
// config scales and the director. The background cases register it with the application, launch
// through that, then step through background and foreground changes while watching the audio
// engine and the frame loop. Config, director, application and audio are shared by the whole
// process, so the fixture's set-up has to run before a delegate is launched.
class AppDelegateTest : public testsupport::GameTestEnv {
  protected:
    void SetUp() override {
        GameTestEnv::SetUp();
        ASSERT_TRUE(InstallRecordingPlatformServices("loaded,reward"));
        // The config singleton outlives a test; zeroing its scales here means that a 1.0 read
        // later was set by that test's own launch.
        ApplicationConfig::getInstance()->Init();
    }
    // A delegate that keeps the recording services and a fixed seed.
    static AppDelegate::Options options() {
        AppDelegate::Options o;
        o.services = HostServices{};
        // A constant in place of a clock reading keeps the seed the same on every run.
        o.seedClock = [] { return 1234L; };
        return o;
    }
};

struct FrameCase {
    const char* name;
    engine::Size frame;
    const char* line;
};
// Test listings and failures name the case.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class LaunchFrames : public AppDelegateTest, public ::testing::WithParamInterface<FrameCase> {};

// The fit scale is printed; the layout's own scale stays 1.0 whatever the frame, the engine fits.
TEST_P(LaunchFrames, PrintsTheFitScaleAndKeepsTheDesignScale) {
    const FrameCase& c = GetParam();
    m_backend.setFrameSize(c.frame);
    // Capturing starts before the launch, which prints the scale; the count of exactly one also
    // fails on a repeated line.
    testsupport::LogCapture log;
    AppDelegate app(options());
    ASSERT_TRUE(app.applicationDidFinishLaunching());
    EXPECT_EQ(log.count(c.line), 1u);
    ApplicationConfig* config = ApplicationConfig::getInstance();
    EXPECT_EQ(config->GetDpiScale(), 1.0f);
    EXPECT_EQ(config->GetDpiScaleX(), 1.0f);
    EXPECT_EQ(config->GetDpiScaleY(), 1.0f);

    engine::Director& d = engine::Director::instance();
    ASSERT_NE(d.getOpenGLView(), nullptr);
    EXPECT_EQ(d.getOpenGLView()->getViewName(), "gameview");
    // The window size stays in design points for every frame, even the landscape one.
    EXPECT_EQ(d.getWinSize().width, 320);
    EXPECT_EQ(d.getWinSize().height, 480);
    EXPECT_EQ(d.getContentScaleFactor(), 2.0f);
    EXPECT_DOUBLE_EQ(d.getAnimationInterval(), 1.0 / 60.0);
    ASSERT_NE(d.getRunningScene(), nullptr);
    // Stops the test here if the scene is empty, because the next check reads child 0. The logo is
    // expected as the first child of the running scene, not as that scene itself.
    ASSERT_FALSE(d.getRunningScene()->getChildren().empty());
    EXPECT_STREQ(d.getRunningScene()->getChildren()[0]->typeName(), "LogoScene");
}

// The expected scale is the smaller of width / 320 and height / 480. For 640x1136 that is min(2.0,
// 2.37) = 2.0, so width decides; for 1024x768 it is min(3.2, 1.6) = 1.6, so height decides.
INSTANTIATE_TEST_SUITE_P(
    Frames, LaunchFrames,
    ::testing::Values(FrameCase{"Design", {320, 480}, "m_dpi_scale = 1.000000¥n"},
                      FrameCase{"Tall640x1136", {640, 1136}, "m_dpi_scale = 2.000000¥n"},
                      FrameCase{"Wide720x1280", {720, 1280}, "m_dpi_scale = 2.250000¥n"},
                      FrameCase{"Landscape1024x768", {1024, 768}, "m_dpi_scale = 1.600000¥n"}),
    [](const ::testing::TestParamInfo<FrameCase>& tc) { return std::string(tc.param.name); });

TEST_F(AppDelegateTest, AsksForTheGLContextItNeeds) {
    AppDelegate app(options());
    app.initGLContextAttrs();
    const AppDelegate::GLContextAttrs& a = app.getGLContextAttrs();
    EXPECT_EQ(a.redBits, 8);
    EXPECT_EQ(a.greenBits, 8);
    EXPECT_EQ(a.blueBits, 8);
    EXPECT_EQ(a.alphaBits, 8);
    EXPECT_EQ(a.depthBits, 24);
    EXPECT_EQ(a.stencilBits, 8);
}

struct BackgroundCase {
    const char* name;
    bool music;
    const char* transitions; // b = background, f = foreground
    bool musicAfter;         // playing at the end
    bool musicPausedAfter;
};
// Test listings and failures name the case.
void PrintTo(const BackgroundCase& c, std::ostream* os) {
    *os << c.name;
}

class Background : public AppDelegateTest, public ::testing::WithParamInterface<BackgroundCase> {};

// The frame loop stops in the background; effects pause and resume; music resumes only when it was
// playing as the application left, so a second background in a row forgets it.
TEST_P(Background, SoundAndFrameLoopFollowTheApplication) {
    const BackgroundCase& c = GetParam();
    AppDelegate app(options());
    engine::Application& application = engine::Application::instance();
    application.setDelegate(&app);
    ASSERT_TRUE(application.launch());
    engine::AudioEngine& audio = engine::AudioEngine::instance();
    // Silences anything already playing after the launch, so that only the case's own flag decides
    // whether music is on.
    audio.stopBackgroundMusic(false);
    if (c.music) {
        ASSERT_TRUE(audio.playBackgroundMusic("Sound/b20.wav", true));
    }
    const int effect = audio.playEffect("Sound/27.wav", true);
    ASSERT_GT(effect, 0);

    for (const char* t = c.transitions; *t; ++t) {
        if (*t == 'b') {
            application.enterBackground();
            EXPECT_FALSE(engine::Director::instance().isAnimating());
            EXPECT_FALSE(audio.isBackgroundMusicPlaying());
            EXPECT_FALSE(audio.isEffectPlaying(effect));
            // Three frames are requested while in the background, and the counter must not move.
            const uint64_t before = frame();
            runFrames(3);
            EXPECT_EQ(frame(), before) << "no frame runs in the background";
        } else {
            application.enterForeground();
            EXPECT_TRUE(engine::Director::instance().isAnimating());
            EXPECT_TRUE(audio.isEffectPlaying(effect));
        }
    }
    EXPECT_EQ(audio.isBackgroundMusicPlaying(), c.musicAfter);
    EXPECT_EQ(audio.isBackgroundMusicPaused(), c.musicPausedAfter);
    // The flag is static and so shared between delegates; each case ends in the foreground, where
    // it must be cleared again.
    EXPECT_FALSE(AppDelegate::IsMusicSuspended());
    // The delegate is a local of this test, so the application singleton must drop its pointer
    // before it goes out of scope.
    application.setDelegate(nullptr);
}

// In "bbf" the first b pauses the music and the second finds nothing playing, so f leaves it
// paused. In "bfbf" the f in between resumes it, so the second b sees it playing and the last f
// brings it back.
INSTANTIATE_TEST_SUITE_P(
    App, Background,
    ::testing::Values(BackgroundCase{"SilentOnceAndBack", false, "bf", false, false},
                      BackgroundCase{"MusicOnceAndBack", true, "bf", true, false},
                      BackgroundCase{"MusicTwiceInARow", true, "bbf", false, true},
                      BackgroundCase{"MusicTwiceOverWithReturns", true, "bfbf", true, false},
                      BackgroundCase{"SilentTwiceInARow", false, "bbf", false, false}),
    [](const ::testing::TestParamInfo<BackgroundCase>& tc) { return std::string(tc.param.name); });

} // namespace
