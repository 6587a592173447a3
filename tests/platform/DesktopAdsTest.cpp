// The desktop's own advert screens on the headless engine: the house panel, the intermission that
// stands for the rewarded video, and the quit dialog of the Back key.
#include <gtest/gtest.h>

#include "PlatformTestSupport.h"
#include "engine/core/Application.h"
#include "engine/input/Input.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "platform/MovieRewardFlow.h"
#include "platform/desktop/DesktopPlatform.h"
#include "platform/desktop/ExitAdInterface_Desktop.h"
#include "platform/desktop/InterstitialInterface_Desktop.h"
#include "platform/desktop/MessageBox_Desktop.h"
#include "platform/desktop/MovieRewardInterface_Desktop.h"
#include "platform/desktop/Overlay.h"

using platformtest::PlatformTest;

namespace {

// The game underneath: counts the touches and keys that reach it.
class DesktopAdsTest : public PlatformTest {
  protected:
    // The base SetUp comes first because it creates m_scene and starts it; without it there would
    // be no scene to hang m_game on. Both listeners are registered for m_game, so the two counters
    // tell later whether an overlay let input through to the layer below it.
    void SetUp() override {
        PlatformTest::SetUp();
        m_game = engine::Layer::create();
        m_scene->addChild(m_game, 1, 1);
        engine::TouchAllAtOnceListener touch;
        touch.onTouchesBegan = [this](const std::vector<engine::Touch*>& t, engine::Event*) {
            m_gameTouches += static_cast<int>(t.size());
        };
        engine::EventDispatcher::instance().addTouchListener(m_game, touch);
        engine::KeyboardListener keys;
        keys.onKeyPressed = [this](engine::KeyCode, engine::Event*) { ++m_gameKeys; };
        engine::EventDispatcher::instance().addKeyboardListener(m_game, keys);
    }
    // Looks in whichever scene is running at the moment, not in m_scene, so a test can still find
    // the overlay after replaceScene. The tag searched for is the same constant as the overlay's z
    // order. The result is nullptr when no scene runs, when no child has that tag, or when that
    // child is not an Overlay.
    Overlay* overlayOnScreen() const {
        engine::Scene* s = engine::Director::instance().getRunningScene();
        return s ? dynamic_cast<Overlay*>(s->getChildByTag(Overlay::kOverlayZ)) : nullptr;
    }

  public:
    // This helper and touch() are public because the answers in QuitDialog's table are lambdas
    // that call them through a DesktopAdsTest reference, which protected access would refuse.
    void key(engine::KeyCode k) {
        m_backend.injectKey(frame(), k);
        runFrames(1);
    }
    // Takes two frames where key() takes one. Tests that count frames have to add these up, as the
    // house advert's timing check does.
    void touch(engine::Vec2 p) {
        tap(p);
        runFrames(2);
    }

  protected:
    engine::Layer* m_game = nullptr;
    int m_gameTouches = 0;
    int m_gameKeys = 0;
};

// With house adverts off, Load must leave the advert neither loaded nor loading, so that a caller
// polling for it does not wait for nothing. Display then adds no overlay and IsClose stays true,
// which lets a caller that waits for the close go straight on.
TEST_F(DesktopAdsTest, NoInterstitialWithoutHouseAds) {
    InterstitialDispatcher::getInstance()->SetInterface(new InterstitialInterface_Desktop(false));
    InterstitialDispatcher* d = InterstitialDispatcher::getInstance();
    d->Load();
    EXPECT_FALSE(d->IsLoaded());
    EXPECT_FALSE(d->IsLoading());
    d->Display();
    runFrames(1);
    EXPECT_EQ(overlayOnScreen(), nullptr);
    EXPECT_TRUE(d->IsClose());
    // The title's rule never finds one to show.
    for (int i = 0; i < 6; ++i) {
        // The fixture resets the opportunity count to 1 before the test, so these six calls start
        // from a known place in the title's rule. With nothing loaded, none of them may report an
        // opportunity.
        EXPECT_FALSE(CommonGlobal::getInstance()->countInterstitialOpportunity());
    }
}

TEST_F(DesktopAdsTest, HouseAdShowsForAFewSecondsOverSceneChanges) {
    // The dispatcher owns the object from SetInterface on. The raw pointer is kept just to ask for
    // GetOverlay at the end, and it stays valid because nothing else is installed in this test.
    auto* impl = new InterstitialInterface_Desktop(true);
    InterstitialDispatcher::getInstance()->SetInterface(impl);
    InterstitialDispatcher* d = InterstitialDispatcher::getInstance();
    EXPECT_FALSE(d->IsLoaded());
    d->Load();
    ASSERT_TRUE(d->IsLoaded());
    d->Display();
    EXPECT_FALSE(d->IsLoaded()); // shown once per load
    EXPECT_FALSE(d->IsClose());
    ASSERT_NE(overlayOnScreen(), nullptr);
    EXPECT_NE(overlayOnScreen()->getChildByTag(InterstitialInterface_Desktop::kPanelTag), nullptr);

    // It takes the game's input while up.
    touch({160, 240});
    key(engine::KeyCode::Back);
    EXPECT_EQ(m_gameTouches, 0);
    EXPECT_EQ(m_gameKeys, 0);

    // A scene change under it (the logo hands over to the title) keeps it on screen.
    engine::Scene* next = engine::Scene::create();
    // From here the running scene is no longer the one the advert was displayed on, so the overlay
    // has to move over to the new scene by itself. The advert must also not count as closed
    // because its first scene went away.
    engine::Director::instance().replaceScene(next);
    runFrames(2);
    ASSERT_EQ(engine::Director::instance().getRunningScene(), next);
    EXPECT_NE(overlayOnScreen(), nullptr);
    EXPECT_FALSE(d->IsClose());

    int frames = 0;
    // The limit of 600 frames turns an advert that never closes into a failed expectation instead
    // of a hang.
    while (!d->IsClose() && frames < 600) {
        runFrames(1);
        ++frames;
    }
    EXPECT_TRUE(d->IsClose());
    // About three seconds of frames from the display, counting the five above.
    EXPECT_NEAR(frames + 5, InterstitialInterface_Desktop::kHouseAdSeconds * 60, 3);
    // IsClose may turn true a frame before the overlay leaves the scene, so one more frame runs
    // before checking that both the scene and the implementation have let go of it.
    runFrames(1);
    EXPECT_EQ(overlayOnScreen(), nullptr);
    EXPECT_EQ(impl->GetOverlay(), nullptr);
    d->Display(); // not loaded again yet
    EXPECT_TRUE(d->IsClose());
}

TEST_F(DesktopAdsTest, IntermissionRewardsOnlyWhenWatchedToTheEnd) {
    MovieRewardDispatcher::getInstance()->SetInterface(new MovieRewardInterface_Desktop);
    MovieRewardDispatcher* d = MovieRewardDispatcher::getInstance();
    d->Display(); // nothing loaded: nothing shown
    runFrames(1);
    EXPECT_EQ(overlayOnScreen(), nullptr);

    // Watched to the end.
    d->Load();
    ASSERT_TRUE(d->IsLoaded());
    MovieRewardFlow flow;
    // Start puts the intermission on screen through the dispatcher and answers WAITING; after that
    // the flow learns the outcome when Update is polled. Without the Load above there would be
    // nothing to display.
    ASSERT_EQ(flow.Start(), MovieRewardFlow::RESULT_WAITING);
    ASSERT_NE(overlayOnScreen(), nullptr);
    auto* countdown = dynamic_cast<engine::Label*>(
        overlayOnScreen()->getChildByTag(MovieRewardInterface_Desktop::kCountdownTag));
    ASSERT_NE(countdown, nullptr);
    EXPECT_EQ(countdown->getString(), "5");
    touch({160, 240}); // not the skip button
    EXPECT_EQ(m_gameTouches, 0);
    MovieRewardFlow::Result r = flow.Update();
    int frames = 3;
    // Collects the digits as they appear. The string starts as "5", and when the label differs
    // from the last character collected, the new text is appended: "5", then "54", then "543".
    // Comparing with one last character works because the countdown stays at single digits.
    std::string seenCountdown = countdown->getString();
    while (r == MovieRewardFlow::RESULT_WAITING && frames < 600) {
        runFrames(1);
        ++frames;
        r = flow.Update();
        // The result is tested before the label is read. Once the flow stops waiting the overlay
        // may be on its way out, and the countdown pointer belongs to a child of it.
        if (r == MovieRewardFlow::RESULT_WAITING &&
            countdown->getString() != seenCountdown.substr(seenCountdown.size() - 1)) {
            seenCountdown += countdown->getString();
        }
    }
    EXPECT_EQ(r, MovieRewardFlow::RESULT_REWARDED);
    // The exact string shows that no digit was skipped or repeated and that no "0" was seen while
    // still waiting.
    EXPECT_EQ(seenCountdown, "54321");
    EXPECT_NEAR(frames, MovieRewardInterface_Desktop::kSeconds * 60, 3);
    // A full viewing ends without a message box, which is also why the skipped run below can
    // expect exactly one.
    EXPECT_TRUE(engine::messageBoxes().empty());
    runFrames(1);
    EXPECT_EQ(overlayOnScreen(), nullptr);
    EXPECT_FALSE(d->IsLoaded()); // the next continue needs a new Load

    // Skipped after a second: no reward, the second message.
    d->Load();
    ASSERT_EQ(flow.Start(), MovieRewardFlow::RESULT_WAITING);
    // Sixty frames are one second, well short of the end, so the skip that follows is what decides
    // the result.
    runFrames(60);
    EXPECT_EQ(flow.Update(), MovieRewardFlow::RESULT_WAITING);
    // The centre is taken from the implementation's own rectangle, so the test keeps hitting the
    // button if the layout moves.
    const engine::Rect skip = MovieRewardInterface_Desktop::SkipButtonRect();
    touch({skip.getMidX(), skip.getMidY()});
    EXPECT_EQ(flow.Update(), MovieRewardFlow::RESULT_NOT_REWARDED);
    ASSERT_EQ(engine::messageBoxes().size(), 1u);
    EXPECT_EQ(engine::messageBoxes()[0].text, MovieRewardFlow::kNotRewardedText);
    EXPECT_FALSE(d->IsReward());
    runFrames(1);
    EXPECT_EQ(overlayOnScreen(), nullptr);
    EXPECT_EQ(m_gameTouches, 0);
    touch({160, 240});
    EXPECT_EQ(m_gameTouches, 1); // the game has its input back
}

TEST_F(DesktopAdsTest, QuitDialog) {
    int quits = 0;
    // The callback holds a reference to the local counter. That works because the fixture's
    // TearDown uninstalls the interface without pressing Yes, so the callback is not run after
    // this function has returned.
    ExitAdDispatcher::getInstance()->SetInterface(new ExitAdInterface_Desktop([&] { ++quits; }));
    ExitAdDispatcher* d = ExitAdDispatcher::getInstance();
    struct Case {
        const char* what;
        std::function<void(DesktopAdsTest&)> answer;
        // The number of quit calls expected after the answer; a negative value means that the
        // dialog must still be open.
        int quits;
    };
    const Case cases[] = {
        {"Back again closes", [](DesktopAdsTest& t) { t.key(engine::KeyCode::Back); }, 0},
        {"No closes",
         [](DesktopAdsTest& t) {
             const engine::Rect r = ExitAdInterface_Desktop::NoRect();
             t.touch({r.getMidX(), r.getMidY()});
         },
         0},
        {"a touch beside the buttons does nothing",
         [](DesktopAdsTest& t) {
             t.touch({10, 10});
         },
         -1},
        {"Yes quits",
         [](DesktopAdsTest& t) {
             const engine::Rect r = ExitAdInterface_Desktop::YesRect();
             t.touch({r.getMidX(), r.getMidY()});
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quits = 0;
        d->Display();
        d->Display(); // the Back key repeated: still one dialog
        runFrames(1);
        ASSERT_NE(overlayOnScreen(), nullptr);
        c.answer(*this);
        runFrames(1);
        if (c.quits < 0) {
            EXPECT_NE(overlayOnScreen(), nullptr);
            // The dialog is still up in this case, so Back closes it here. Otherwise the next
            // Display would meet the old dialog and the common checks below would fail.
            key(engine::KeyCode::Back);
            runFrames(1);
        } else {
            EXPECT_EQ(quits, c.quits);
        }
        EXPECT_EQ(overlayOnScreen(), nullptr);
        EXPECT_EQ(m_gameTouches, 0);
        // The Back key and the touches that answered the dialog must not reach the game as well.
        // The counters are not reset between cases, so one leak fails the later cases too.
        EXPECT_EQ(m_gameKeys, 0);
    }
}

// Messages shown one after another cover the game from the first to the last: its delegate hears
// one background and one foreground for them all, and no game frame runs while any is up.
TEST_F(DesktopAdsTest, MessagesInARowCoverTheGameOnce) {
    struct Delegate : engine::ApplicationDelegate {
        bool applicationDidFinishLaunching() override { return true; }
        void applicationDidEnterBackground() override {
            heard.push_back("background");
            engine::Director::instance().stopAnimation();
        }
        void applicationWillEnterForeground() override {
            heard.push_back("foreground");
            engine::Director::instance().startAnimation();
        }
        std::vector<std::string> heard;
    } delegate;
    engine::Application::instance().setDelegate(&delegate);
    MessageBox_Desktop& box = MessageBox_Desktop::Instance();
    box.Show("first", "one");
    box.Show("second", "two");
    const uint64_t at = frame();
    const engine::Rect ok = MessageBox_Desktop::OkRect();
    std::vector<std::string> titles;
    for (int i = 0; i < 2; ++i) {
        runFrames(3);
        Overlay* o = overlayOnScreen();
        ASSERT_NE(o, nullptr) << i;
        titles.push_back(
            dynamic_cast<engine::Label*>(o->getChildByTag(MessageBox_Desktop::kTitleTag))->getString());
        tap({ok.getMidX(), ok.getMidY()}, 1, 0); // the frame stands still: let go in it
        runFrames(1);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(overlayOnScreen(), nullptr);
    EXPECT_EQ(frame(), at) << "no game frame ran";
    EXPECT_EQ(delegate.heard, (std::vector<std::string>{"background", "foreground"}));
    runFrames(1);
    EXPECT_EQ(frame(), at + 1);
    EXPECT_EQ(m_gameTouches, 0);
    box.Clear();
    engine::Application::instance().setDelegate(nullptr);
}

TEST_F(DesktopAdsTest, QuitDialogEndsTheLoopByDefault) {
    // Installs the standard set instead of a counting callback, so pressing Yes runs the real quit
    // action, which ends the Director.
    InstallDesktopPlatformServices();
    ExitAdDispatcher::getInstance()->Display();
    runFrames(1);
    const engine::Rect r = ExitAdInterface_Desktop::YesRect();
    tap({r.getMidX(), r.getMidY()});
    runFrames(2);
    EXPECT_TRUE(engine::Director::instance().isEnded());
}

} // namespace
