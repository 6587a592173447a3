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
#include "engine/core/Transition.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Focus.h"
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

// A modal layer and the window system put the application in the background for one time together:
// the delegate hears one background when the first begins and one foreground when the last ends;
// with nothing covering the game, the window's changes are forwarded as they come, repeats too.
struct CoverCase {
    const char* name;
    std::vector<std::string> steps; // cover, uncover, away, back
    std::vector<std::string> heard;
};

void PrintTo(const CoverCase& c, std::ostream* os) {
    *os << c.name;
}

class CoverAndWindow : public ApplicationTest, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(CoverAndWindow, MakeOneBackground) {
    Application& app = Application::instance();
    for (const std::string& step : GetParam().steps) {
        if (step == "cover" || step == "uncover") {
            app.setCovered(step == "cover");
        } else if (step == "away") {
            app.enterBackground();
        } else {
            app.enterForeground();
        }
    }
    EXPECT_EQ(delegate.calls, GetParam().heard);
    EXPECT_FALSE(app.isCovered() || app.isWindowAway()) << "every case ends back";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CoverAndWindow,
    ::testing::Values(
        CoverCase{"CoverAlone", {"cover", "uncover"}, {"background", "foreground"}},
        CoverCase{"AwayWhileCovered", {"cover", "away", "back", "uncover"}, {"background", "foreground"}},
        CoverCase{"UncoveredWhileAway", {"cover", "away", "uncover", "back"}, {"background", "foreground"}},
        CoverCase{"CoveredWhileAway", {"away", "cover", "back", "uncover"}, {"background", "foreground"}},
        CoverCase{"CoverTwice", {"cover", "cover", "uncover", "uncover"}, {"background", "foreground"}},
        CoverCase{"WindowRepeats", {"away", "away", "back"}, {"background", "background", "foreground"}}),
    testsupport::ByName());

// A game underneath (a layer counting its updates, touches and keys) and a modal layer over it.
class ModalTest : public ApplicationTest {
  protected:
    void SetUp() override {
        ApplicationTest::SetUp();
        Director& d = Director::instance();
        m_scene = Scene::create();
        m_game = Layer::create();
        m_scene->addChild(m_game, 0);
        m_game->schedule([this](float) { ++m_gameSteps; }, 0, "count");
        listen(m_game, "game");
        m_modal = Layer::create();
        m_scene->addChild(m_modal, 100);
        listen(m_modal, "modal");
        d.runWithScene(m_scene);
    }
    // Writes down what the node hears; the modal layer hears only while it is open, as an overlay does.
    void listen(Node* node, const std::string& who) {
        auto hears = [who] { return who != "modal" || Director::instance().hasModal(); };
        TouchAllAtOnceListener touch;
        touch.onTouchesBegan = [this, who, hears](const std::vector<Touch*>& t, Event* e) {
            if (hears()) {
                heard.push_back(who + " began " + std::to_string(t[0]->getId()));
                e->stopPropagation();
            }
        };
        touch.onTouchesEnded = [this, who, hears](const std::vector<Touch*>& t, Event* e) {
            if (hears()) {
                heard.push_back(who + " ended " + std::to_string(t[0]->getId()));
                e->stopPropagation();
            }
        };
        EventDispatcher::instance().addTouchListener(node, touch);
        KeyboardListener keys;
        keys.onKeyPressed = [this, who, hears](KeyCode k, Event* e) {
            if (hears()) {
                heard.push_back(who + " key " + std::to_string(int(k)));
                e->stopPropagation();
            }
        };
        keys.onKeyReleased = [this, who, hears](KeyCode k, Event*) {
            if (hears()) {
                heard.push_back(who + " up " + std::to_string(int(k)));
            }
        };
        EventDispatcher::instance().addKeyboardListener(node, keys);
    }
    void open() {
        Director::instance().openModal(m_modal, [this](float dt) {
            ++m_modalTicks;
            m_modalTime += dt;
        });
    }
    void inject(InputEvent::Kind kind, int id, KeyCode key = KeyCode::None) {
        InputEvent ev;
        ev.kind = kind;
        ev.id = id;
        ev.key = key;
        ev.location = {160, 240};
        backend.inject(Director::instance().frameCount(), ev);
    }
    Scene* m_scene = nullptr;
    Layer* m_game = nullptr;
    Layer* m_modal = nullptr;
    int m_gameSteps = 0;
    int m_modalTicks = 0;
    float m_modalTime = 0;
    std::vector<std::string> heard;
};

// While a modal layer is open the game is in the background: its frames stand still and it hears
// nothing, while the modal layer is ticked at the steps' pace and hears the player; closed, the game
// runs on from the frame it stopped at.
TEST_F(ModalTest, AModalLayerCoversTheGameUntilItCloses) {
    Director& d = Director::instance();
    d.runFrames(5);
    ASSERT_EQ(m_gameSteps, 5);
    open();
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"background"});
    EXPECT_TRUE(d.hasModal());
    d.runFrames(30);
    EXPECT_EQ(d.frameCount(), 5u);
    EXPECT_EQ(m_gameSteps, 5) << "no game time passes";
    EXPECT_EQ(m_modalTicks, 30);
    EXPECT_NEAR(m_modalTime, 0.5f, 1e-4);
    inject(InputEvent::Kind::TouchBegan, 3);
    inject(InputEvent::Kind::KeyPressed, 0, KeyCode::Back);
    d.step();
    inject(InputEvent::Kind::TouchEnded, 3);
    d.step();
    EXPECT_EQ(heard, (std::vector<std::string>{"modal began 3", "modal key 6", "modal ended 3"}));
    heard.clear();
    d.closeModal(m_modal);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"background", "foreground"}));
    d.runFrames(2);
    EXPECT_EQ(d.frameCount(), 7u);
    EXPECT_EQ(m_gameSteps, 7);
    EXPECT_EQ(m_modalTicks, 32) << "still ticked";
    inject(InputEvent::Kind::TouchBegan, 4);
    d.step();
    EXPECT_EQ(heard, std::vector<std::string>{"game began 4"});
}

// A touch on the game or a held key let go while the game is covered ends for the game at its
// next step: a held RUN is not left down.
TEST_F(ModalTest, WhatTheGameHeldIsLetGoAtItsNextStep) {
    Director& d = Director::instance();
    inject(InputEvent::Kind::TouchBegan, 5);
    d.step();
    open();
    inject(InputEvent::Kind::TouchEnded, 5);
    inject(InputEvent::Kind::KeyReleased, 0, KeyCode::Space);
    d.runFrames(3);
    EXPECT_EQ(heard, std::vector<std::string>{"game began 5"}) << "the modal hears none of it";
    d.closeModal(m_modal);
    d.step();
    EXPECT_EQ(heard, (std::vector<std::string>{"game began 5", "game ended 5", "game up 32"}));
    EXPECT_EQ(EventDispatcher::instance().activeTouchCount(), 0u);
}

// What a modal layer takes is heard with the number of its step since the game was covered (the
// frame standing still); what comes after the last modal layer closed, in the same poll, reaches
// the game at its next step and is heard there, once. Input handed in while covered goes to the
// next modal step, as a replay hands a journal's covered lines in.
TEST_F(ModalTest, WhatTheModalTakesIsHeardWithItsStepAndCanBeHandedInAgain) {
    Director& d = Director::instance();
    struct Heard {
        uint64_t frame;
        int64_t step;
        InputEvent::Kind kind;
        int id;
        bool operator==(const Heard&) const = default;
    };
    std::vector<Heard> observed;
    d.setInputObserver([&](uint64_t frame, const InputEvent& ev) {
        observed.push_back({frame, d.coveredStep(), ev.kind, ev.id});
    });
    // The modal layer closes at its first touch (its button, over it).
    Layer* button = Layer::create();
    m_modal->addChild(button, 1);
    TouchAllAtOnceListener closes;
    closes.onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) {
        if (Director::instance().hasModal()) {
            heard.push_back("modal closes at " + std::to_string(t[0]->getId()) + " in tick " +
                            std::to_string(m_modalTicks));
            Director::instance().closeModal(m_modal);
            e->stopPropagation();
        }
    };
    EventDispatcher::instance().addTouchListener(button, closes);

    d.runFrames(3);
    EXPECT_EQ(d.coveredStep(), -1);
    open();
    EXPECT_EQ(d.coveredStep(), 0);
    d.runFrames(4);
    EXPECT_EQ(d.coveredStep(), 4) << "four modal steps ran";
    inject(InputEvent::Kind::TouchBegan, 1); // the modal's, in its step 4
    inject(InputEvent::Kind::TouchBegan, 2); // after it closed: the game's
    d.step();
    EXPECT_EQ(d.frameCount(), 3u);
    EXPECT_EQ(d.coveredStep(), -1);
    d.step();
    EXPECT_EQ(heard, (std::vector<std::string>{"modal closes at 1 in tick 4", "game began 2"}));
    EXPECT_EQ(observed, (std::vector<Heard>{{3, 4, InputEvent::Kind::TouchBegan, 1},
                                            {3, -1, InputEvent::Kind::TouchBegan, 2}}));

    // Covered again: a touch handed in is the next modal step's, in design points as it was heard.
    heard.clear();
    observed.clear();
    open();
    d.runFrames(2);
    InputEvent touch;
    touch.kind = InputEvent::Kind::TouchBegan;
    touch.id = 7;
    touch.location = {10, 20};
    d.queueInput(touch);
    d.step();
    EXPECT_EQ(heard, (std::vector<std::string>{"modal closes at 7 in tick 6"}));
    EXPECT_EQ(observed, (std::vector<Heard>{{4, 2, InputEvent::Kind::TouchBegan, 7}}));
    EXPECT_EQ(d.frameCount(), 4u);
    d.setInputObserver(nullptr);
}

// A modal layer opened in the step that also starts a scene's fade (the back key in the frame the
// scene leaves) still hears the player: the fade holds the game's input back, not the dialog's,
// and the game's input is held back again once the dialog is gone and the fade runs on.
TEST_F(ModalTest, AModalLayerOverAFadeStillHearsThePlayer) {
    Director& d = Director::instance();
    d.step();
    open();
    d.replaceScene(TransitionScene::create(TransitionScene::Style::Fade, 0.5f, Scene::create()));
    ASSERT_TRUE(d.isInTransition());
    ASSERT_FALSE(EventDispatcher::instance().isEnabled());
    inject(InputEvent::Kind::TouchBegan, 3);
    inject(InputEvent::Kind::KeyPressed, 0, KeyCode::Back);
    d.step();
    EXPECT_EQ(heard, (std::vector<std::string>{"modal began 3", "modal key 6"}));
    EXPECT_FALSE(EventDispatcher::instance().isEnabled()) << "the fade still holds the game's input";
    d.closeModal(m_modal);
    heard.clear();
    inject(InputEvent::Kind::KeyPressed, 0, KeyCode::Back);
    d.step();
    EXPECT_EQ(heard, std::vector<std::string>{}) << "the game hears nothing while it fades";
}

// With the window away as well, the modal layer waits too; without a delegate to stop the game, the
// modal layer is ticked with the game's steps.
TEST_F(ModalTest, TheModalWaitsWhileTheWindowIsAwayAndTicksWithARunningGame) {
    Director& d = Director::instance();
    open();
    d.runFrames(2);
    Application::instance().enterBackground();
    d.runFrames(5);
    EXPECT_EQ(m_modalTicks, 2);
    Application::instance().enterForeground();
    d.runFrames(1);
    EXPECT_EQ(m_modalTicks, 3);
    EXPECT_EQ(d.frameCount(), 0u);
    d.closeModal(m_modal);

    Application::instance().setDelegate(nullptr);
    open();
    d.runFrames(4);
    EXPECT_EQ(d.frameCount(), 4u);
    EXPECT_EQ(m_gameSteps, 4);
    EXPECT_EQ(m_modalTicks, 7);
    d.closeModal(m_modal);
}

} // namespace
