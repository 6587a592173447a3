// The application frame: the delegate hears launch and every background change, and the view
// reports the window and fits the design resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"
#include "support/CaseNames.h"
#include "support/LogEntries.h"

using namespace engine;

namespace {

class RecordingDelegate : public ApplicationDelegate {
  public:
    bool applicationDidFinishLaunching() override {
        calls.push_back("launch");
        // Like an application start-up: take the view, or make one, and set the screen up.
        Director& d = Director::instance();
        if (!d.getOpenGLView()) {
            d.setOpenGLView(GLView::create("gameview"));
        }
        d.getOpenGLView()->setDesignResolutionSize(320, 480, ResolutionPolicy::ShowAll);
        d.setContentScaleFactor(2.0f);
        return launchResult;
    }
    void applicationDidEnterBackground() override {
        calls.push_back("background");
        Director::instance().stopAnimation();
    }
    void applicationWillEnterForeground() override {
        calls.push_back("foreground");
        Director::instance().startAnimation();
    }
    std::vector<std::string> calls;
    bool launchResult = true;
};

class ApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::instance().reset();
        Director::instance().setBackend(&backend);
        Application::instance().setDelegate(&delegate);
    }
    void TearDown() override {
        Application::instance().setDelegate(nullptr);
        Director::instance().reset();
        Director::instance().setBackend(nullptr);
        Director::instance().setDesignResolutionSize(320, 480);
        Director::instance().setContentScaleFactor(1.0f);
    }
    HeadlessBackend backend{Size{640, 1136}};
    RecordingDelegate delegate;
};

TEST_F(ApplicationTest, LaunchSetsUpTheNamedViewOverTheWindow) {
    EXPECT_TRUE(Application::instance().launch());
    GLView* view = Director::instance().getOpenGLView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getViewName(), "gameview");
    EXPECT_EQ(view->getFrameSize(), (Size{640, 1136}));
    EXPECT_EQ(view->getDesignResolutionSize(), (Size{320, 480}));
    EXPECT_EQ(view->getResolutionPolicy(), ResolutionPolicy::ShowAll);
    // Show-all: the narrower side decides (640 / 320 = 2), bars above and below.
    EXPECT_FLOAT_EQ(Director::instance().viewScale(), 2.0f);
    Director::instance().runFrames(2); // the view outlives the frames' pool drains
    EXPECT_EQ(Director::instance().getOpenGLView(), view);
    EXPECT_EQ(view->referenceCount(), 1);
    // A second launch takes the view already there.
    EXPECT_TRUE(Application::instance().launch());
    EXPECT_EQ(Director::instance().getOpenGLView(), view);
}

TEST_F(ApplicationTest, LaunchReportsTheDelegatesResultAndNothingWithoutOne) {
    delegate.launchResult = false;
    EXPECT_FALSE(Application::instance().launch());
    Application::instance().setDelegate(nullptr);
    EXPECT_FALSE(Application::instance().launch());
    Application::instance().enterBackground(); // nobody to tell: harmless
    Application::instance().enterForeground();
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"launch"});
}

TEST_F(ApplicationTest, EveryBackgroundChangeReachesTheDelegateAndAStoppedLoopRunsNoStep) {
    Application::instance().launch();
    Director::instance().runFrames(3);
    Application::instance().enterBackground();
    Application::instance().enterBackground(); // a repeat is the delegate's to judge
    EXPECT_TRUE(Application::instance().isInBackground());
    Director::instance().runFrames(5);
    EXPECT_EQ(Director::instance().frameCount(), 3u) << "no frame runs in the background";
    Application::instance().enterForeground();
    EXPECT_FALSE(Application::instance().isInBackground());
    Director::instance().runFrames(2);
    EXPECT_EQ(Director::instance().frameCount(), 5u);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launch", "background", "background", "foreground"}));
}

// The window system's background and foreground come through the input queue at their place in a
// step. The step that hears the background still runs to its end; while the loop is stopped a step
// only takes the input: what came before the foreground is dropped but for a touch let go, what
// comes after it is the next step's. The director's observer hears each event it acts on once, in
// order, and handing the heard events in again at their frames repeats the run exactly.
TEST_F(ApplicationTest, TheLifecycleComesThroughTheQueueAndReplaysFromWhatTheObserverHeard) {
    struct Heard {
        uint64_t frame;
        InputEvent ev;
    };
    const auto run = [this](const std::vector<Heard>& input, std::vector<Heard>* heard) {
        Director& d = Director::instance();
        d.reset();
        delegate.calls.clear();
        Scene* s = Scene::create();
        std::vector<std::string> log;
        TouchAllAtOnceListener touches;
        touches.onTouchesBegan = [&](const std::vector<Touch*>& t, Event*) {
            log.push_back("began " + std::to_string(t[0]->getId()) + " at " + std::to_string(d.frameCount()));
        };
        touches.onTouchesEnded = [&](const std::vector<Touch*>& t, Event*) {
            log.push_back("ended " + std::to_string(t[0]->getId()) + " at " + std::to_string(d.frameCount()));
        };
        EventDispatcher::instance().addTouchListener(s, touches);
        s->schedule([&](float) { log.push_back("update " + std::to_string(d.frameCount())); }, 0.016f, "u");
        d.runWithScene(s);
        for (const Heard& h : input) {
            backend.inject(h.frame, h.ev);
        }
        if (heard) {
            d.setInputObserver([heard](uint64_t frame, const InputEvent& ev) {
                heard->push_back({frame, ev});
            });
        }
        for (int i = 0; i < 8; ++i) {
            d.step();
        }
        for (const std::string& c : delegate.calls) {
            log.push_back(c);
        }
        return log;
    };
    const auto event = [](InputEvent::Kind kind, int id = 0) {
        InputEvent ev;
        ev.kind = kind;
        ev.id = id;
        ev.location = {10, 20};
        return ev;
    };
    using K = InputEvent::Kind;
    // Frame 1: a finger down, then the window goes. Frame 2 (stopped): a touch that is dropped, the
    // finger let go, the way back, a touch after it.
    const std::vector<Heard> script = {{1, event(K::TouchBegan, 1)}, {1, event(K::Background)},
                                       {2, event(K::TouchBegan, 2)}, {2, event(K::TouchEnded, 1)},
                                       {2, event(K::Foreground)},    {2, event(K::TouchBegan, 3)}};
    std::vector<Heard> heard;
    const std::vector<std::string> first = run(script, &heard);
    EXPECT_EQ(first, (std::vector<std::string>{"update 0", "began 1 at 1", "update 1", "ended 1 at 2",
                                               "began 3 at 2", "update 2", "update 3", "update 4", "update 5",
                                               "update 6", "background", "foreground"}));
    std::vector<std::pair<uint64_t, K>> kinds;
    for (const Heard& h : heard) {
        kinds.emplace_back(h.frame, h.ev.kind);
    }
    EXPECT_EQ(kinds, (std::vector<std::pair<uint64_t, K>>{{1, K::TouchBegan},
                                                          {1, K::Background},
                                                          {2, K::Foreground},
                                                          {2, K::TouchEnded},
                                                          {2, K::TouchBegan}}));
    EXPECT_EQ(run(heard, nullptr), first) << "the heard input repeats the run";
}

// The desktop loop: real time in, whole fixed steps out.
struct AdvanceCase {
    const char* name;
    std::vector<double> calls; // real seconds handed in, one call each
    uint64_t steps;            // steps run in all
};

void PrintTo(const AdvanceCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopLoop : public ApplicationTest, public ::testing::WithParamInterface<AdvanceCase> {};

TEST_P(DesktopLoop, RunsTheFixedStepsThatRealTimeCovers) {
    const AdvanceCase& c = GetParam();
    Scene* s = Scene::create();
    Director::instance().runWithScene(s);
    float gameTime = 0;
    int updates = 0;
    s->schedule(
        [&](float dt) {
            gameTime += dt;
            ++updates;
        },
        0.016f, "update");
    for (double seconds : c.calls) {
        Director::instance().advance(seconds);
    }
    EXPECT_EQ(Director::instance().frameCount(), c.steps);
    EXPECT_EQ(updates, static_cast<int>(c.steps)) << "the update runs once per step";
    EXPECT_NEAR(gameTime, c.steps / 60.0, 1e-4) << "each step is 1/60 s of game time";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DesktopLoop,
    ::testing::Values(AdvanceCase{"sixtyFrames", std::vector<double>(60, 1.0 / 60.0), 60},
                      AdvanceCase{"halfFramesAddUp", std::vector<double>(10, 1.0 / 120.0), 5},
                      AdvanceCase{"fastWindow", std::vector<double>(240, 1.0 / 240.0), 60},
                      AdvanceCase{"slowWindow", std::vector<double>(30, 1.0 / 30.0), 60},
                      // A request blocking the frame for 5 s: a few steps catch up, the rest is dropped.
                      AdvanceCase{"stall", {5.0, 1.0 / 60.0}, Director::kMaxStepsPerAdvance + 1},
                      AdvanceCase{"noTime", {0.0, -1.0, std::nan(""), 1e-4}, 0}),
    testsupport::ByName());

// A stall's backlog beyond the catch-up steps is dropped, and the drop is told with its length.
TEST_F(ApplicationTest, ADroppedBacklogIsLoggedWithItsLength) {
    Director::instance().runWithScene(Scene::create());
    testsupport::LogEntries log;
    for (int i = 0; i < 120; ++i) {
        Director::instance().advance(1.0 / 60.0);
    }
    Director::instance().advance(1.0 / 30.0); // a slow frame is caught up, not dropped
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(Director::instance().advance(5.0), Director::kMaxStepsPerAdvance);
    const auto warnings = log.of("director", LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, "Director: stall: 296 steps (4.933 s) dropped after 4 run");
    EXPECT_EQ(Director::instance().advance(1.0 / 60.0), 1) << "the loop goes on in time";
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST_F(ApplicationTest, TheDesktopLoopOwesNothingWhileStopped) {
    Director::instance().runWithScene(Scene::create());
    Director::instance().advance(0.01);
    Director::instance().stopAnimation();
    EXPECT_EQ(Director::instance().advance(10.0), 0);
    Director::instance().startAnimation();
    EXPECT_EQ(Director::instance().advance(0.01), 0) << "the time before the stop is not owed either";
    EXPECT_EQ(Director::instance().advance(0.01), 1);
    Director::instance().end();
    EXPECT_EQ(Director::instance().advance(1.0), 0);
}

} // namespace
