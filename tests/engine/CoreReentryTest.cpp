// Scene changes, resets, removals and listener changes requested from inside the frame's own
// call-backs (updates, touch handlers), through the real director on the headless backend.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/action/Actions.h"
#include "engine/action/Animation.h"
#include "engine/action/Ease.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/input/Input.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "support/AllocationCounter.h"
#include "support/CaseNames.h"

using namespace engine;

namespace {

// Life-cycle notices of every probe, in order, as "name:notice".
std::vector<std::string> g_events;

// A scene that records its notices and its destruction.
class ProbeScene : public Scene {
  public:
    // The name goes in after construction, so it is the prefix of notices recorded from here on;
    // eventsOf finds a probe's notices by it.
    static ProbeScene* create(const std::string& name) {
        auto* s = createRef<ProbeScene>();
        s->m_probeName = name;
        return s;
    }
    void onEnter() override {
        // The base runs first, so by the time the notice is recorded and the hook fires, the scene
        // has done its own entering.
        Scene::onEnter();
        g_events.push_back(m_probeName + ":enter");
        // The hook is empty for most probes, and calling an empty std::function throws. It runs
        // after the notice, so whatever it triggers is logged behind "enter".
        if (m_onEnter) {
            m_onEnter();
        }
    }
    void onEnterTransitionDidFinish() override {
        Scene::onEnterTransitionDidFinish();
        g_events.push_back(m_probeName + ":finished");
    }
    void onExit() override {
        // Recorded before the base class takes the scene off stage, the mirror image of onEnter.
        g_events.push_back(m_probeName + ":exit");
        Scene::onExit();
    }
    // The log is global because this notice arrives when the probe itself can no longer be read.
    ~ProbeScene() override { g_events.push_back(m_probeName + ":freed"); }
    std::string m_probeName;
    std::function<void()> m_onEnter;
};

// Fixture around the one shared director. Each test gets its own headless backend, and the
// director holds a plain pointer to it, so SetUp and TearDown keep a strict order: reset first,
// then change the backend.
class ReentryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::instance().reset();
        Director::instance().setBackend(&backend);
        // Cleared after the reset, so that notices set off by letting go of an earlier scene do
        // not count towards this test.
        g_events.clear();
    }
    void TearDown() override {
        Director::instance().reset();
        // The backend is a member and dies with the fixture, so the director must drop its pointer
        // here.
        Director::instance().setBackend(nullptr);
    }
    static void frames(int n) { Director::instance().runFrames(n); }
    // A touch that reaches whoever listens on the running scene at the next step.
    void touchNextStep(int id) {
        // Injected touches are addressed by frame number. With frameCount() at 10 the touch begins
        // in step 10 and ends in step 11, which is why callers run two frames afterwards.
        backend.injectTouch(Director::instance().frameCount(), InputEvent::Kind::TouchBegan, id, {10, 10});
        backend.injectTouch(Director::instance().frameCount() + 1, InputEvent::Kind::TouchEnded, id,
                            {10, 10});
    }
    // Counts calls, not fingers. The counter is held by pointer and must outlive the listener; the
    // returned id is what removeListener takes.
    static int listen(Node* n, int* heard) {
        TouchAllAtOnceListener l;
        l.onTouchesBegan = [heard](const std::vector<Touch*>&, Event*) { ++*heard; };
        return EventDispatcher::instance().addTouchListener(n, l);
    }
    static std::vector<std::string> eventsOf(const std::string& name) {
        std::vector<std::string> out;
        for (const std::string& e : g_events) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The colon keeps "a" from matching a probe called "ab"; for "a:enter" the cut
            // at 2 leaves "enter".
            if (e.rfind(name + ":", 0) == 0) {
                out.push_back(e.substr(name.size() + 1));
            }
        }
        return out;
    }
    HeadlessBackend backend;
};

// Two requests made in one callback: the second replaces the first, and the scene that lost is
// freed without a single life-cycle notice.
TEST_F(ReentryTest, TheLastSceneRequestedInAStepWinsAndTheOtherNeverEnters) {
    ProbeScene* a = ProbeScene::create("a");
    Director::instance().runWithScene(a);
    a->schedule(
        [](float) {
            Director::instance().replaceScene(ProbeScene::create("b"));
            Director::instance().replaceScene(ProbeScene::create("c"));
        },
        0.0f, "go");
    // One frame covers the callback, the change that follows it and the freeing of both a and b.
    // Since a leaves here, its "go" entry needs no unschedule.
    frames(1);
    EXPECT_EQ(eventsOf("b"), (std::vector<std::string>{"freed"}));
    EXPECT_EQ(eventsOf("c"), (std::vector<std::string>{"enter", "finished"}));
    EXPECT_EQ(eventsOf("a"), (std::vector<std::string>{"enter", "finished", "exit", "freed"}));
}

// Scene a asks for b from its own onEnter. Both paths are tried: a change applied directly, and
// one put off until the end of a step.
TEST_F(ReentryTest, ASceneAskingForTheNextOneWhileEnteringFinishesEnteringFirst) {
    for (bool inStep : {false, true}) {
        SCOPED_TRACE(inStep ? "from a step" : "outside a step");
        // Both rounds use the same probe names, so the first round's notices would otherwise be
        // counted again.
        g_events.clear();
        Director::instance().runWithScene(ProbeScene::create("start"));
        ProbeScene* a = ProbeScene::create("a");
        ProbeScene* b = ProbeScene::create("b");
        // Fires from inside a's onEnter, while the change to a is still under way.
        a->m_onEnter = [b] { Director::instance().replaceScene(b); };
        if (inStep) {
            Director::instance().getRunningScene()->schedule(
                [a](float) {
                    Director::instance().replaceScene(a);
                    // The change waits for the end of the step, so the running scene is still
                    // "start" here and this drops the entry that is executing.
                    Director::instance().getRunningScene()->unschedule("go");
                },
                0.0f, "go");
            frames(1);
        } else {
            // Outside a step the change takes effect within the call: the checks below run without
            // a frame in between.
            Director::instance().replaceScene(a);
        }
        EXPECT_EQ(Director::instance().getRunningScene(), b);
        EXPECT_EQ(eventsOf("b"), (std::vector<std::string>{"enter", "finished"}));
        // A reset asked for while a scene enters frees nothing under it.
        ProbeScene* c = ProbeScene::create("c");
        // The reset arrives while c is on the stack, inside its own onEnter.
        c->m_onEnter = [] { Director::instance().reset(); };
        Director::instance().replaceScene(c);
        EXPECT_EQ(Director::instance().getRunningScene(), nullptr);
        // Gives the deferred releases a frame end to happen at, so that the "freed" notices are in
        // the log.
        frames(1);
        // "finished" comes before "exit" although b was requested during a's enter: the nested
        // request waits until a has entered completely.
        EXPECT_EQ(eventsOf("a"), (std::vector<std::string>{"enter", "finished", "exit", "freed"}));
        // No "finished" for c, as the reset took it down before it got that far, but it still gets
        // its "exit".
        EXPECT_EQ(eventsOf("c"), (std::vector<std::string>{"enter", "exit", "freed"}));
        // c's hook reset the director, so the backend is set again before the next round, in the
        // same order as in SetUp.
        Director::instance().setBackend(&backend);
    }
}

struct Interruption {
    const char* name;
    bool throughTransition; // the second request is itself a fade
};

// gtest finds this overload through the argument's namespace and shows the name in failure
// messages in place of raw bytes.
void PrintTo(const Interruption& c, std::ostream* os) {
    *os << c.name;
}

class TransitionInterrupted : public ReentryTest, public ::testing::WithParamInterface<Interruption> {};

// A second change is requested while a fade from a to b is running. Both leaving scenes must get
// their "exit", and the input that a transition switches off must be on again at the end.
TEST_P(TransitionInterrupted, EveryLeavingSceneExitsAndInputComesBack) {
    ProbeScene* a = ProbeScene::create("a");
    Director::instance().runWithScene(a);
    ProbeScene* b = ProbeScene::create("b");
    // 0.5 s is 30 steps of 1/60 s, so after the 10 frames below the fade is still running.
    Director::instance().replaceScene(TransitionFade(0.5f, b));
    frames(10); // a fade from a to b is half-way
    ASSERT_TRUE(Director::instance().isInTransition());
    ProbeScene* c = ProbeScene::create("c");
    int heard = 0;
    // Registered before c is on stage; the listener must work once c has taken over.
    listen(c, &heard);
    // Scheduled on b, the scene coming in: it has entered and gets updates although it has not
    // finished entering.
    b->schedule(
        [b, c](float) {
            // The cast gives both arms of the conditional the same type, a pointer to Scene.
            Scene* next = GetParam().throughTransition ? static_cast<Scene*>(TransitionFade(0.5f, c)) : c;
            Director::instance().replaceScene(next);
            // Without this, b could ask again in each later frame that updates it, starting the
            // change over.
            b->unschedule("go");
        },
        0.0f, "go");
    // 60 frames are 1 s, twice the length of the second fade, so the fade and plain cases have
    // both settled.
    frames(60);
    EXPECT_EQ(Director::instance().getRunningScene(), c);
    EXPECT_FALSE(Director::instance().isInTransition());
    EXPECT_EQ(eventsOf("a"), (std::vector<std::string>{"enter", "finished", "exit", "freed"}));
    EXPECT_EQ(eventsOf("b"), (std::vector<std::string>{"enter", "exit", "freed"}))
        << "the scene that never finished entering leaves too";
    EXPECT_EQ(eventsOf("c"), (std::vector<std::string>{"enter", "finished"}));
    // A transition cut short must hand input back just as one that ran to its end.
    EXPECT_TRUE(EventDispatcher::instance().isEnabled());
    touchNextStep(1);
    frames(2);
    // Only the beginning of a touch is counted, so one begin and one end give 1.
    EXPECT_EQ(heard, 1) << "input reaches the scene that took over";
}

INSTANTIATE_TEST_SUITE_P(By, TransitionInterrupted,
                         ::testing::Values(Interruption{"fade", true}, Interruption{"plain", false}),
                         testsupport::ByName());

// A layer that goes on using its own members after the call that tore the scene down.
class ResettingLayer : public Layer {
  public:
    static ResettingLayer* create() { return createRef<ResettingLayer>(); }
    // Called from an update in one test and from a touch handler in another. The writes after the
    // reset go to the layer's own memory, so a layer freed inside reset() would be written to
    // after its release, which AddressSanitizer reports.
    void tearDownAndCount() {
        Director::instance().reset();
        ++m_count; // still a live object until the frame ends
        m_after = getParent() == nullptr;
    }
    int m_count = 0;
    bool m_after = false;
};

// The reset comes from a callback of a layer in the very scene being torn down. The director must
// then be able to show a new scene straight away.
TEST_F(ReentryTest, ResetInsideAnUpdateFreesNothingBeforeTheCallBackReturns) {
    Scene* s = Scene::create();
    ResettingLayer* layer = ResettingLayer::create();
    s->addChild(layer);
    Director::instance().runWithScene(s);
    layer->schedule([layer](float) { layer->tearDownAndCount(); }, 0.0f, "reset");
    frames(1);
    // The interval of 0 makes the callback fire in the first frame, so that single frame is enough
    // for the reset to have happened.
    EXPECT_EQ(Director::instance().getRunningScene(), nullptr);
    // A new scene shown afterwards runs normally.
    int updates = 0;
    Scene* next = Scene::create();
    Director::instance().runWithScene(next);
    next->schedule([&](float) { ++updates; }, 0.0f, "u");
    frames(3);
    // One call per frame: the earlier reset left neither a stalled scheduler nor a second entry
    // behind.
    EXPECT_EQ(updates, 3);
}

// Same teardown, now in the middle of handing a touch to listeners: a second listener is still
// waiting its turn when the first one resets the director.
TEST_F(ReentryTest, ResetInsideATouchHandlerFreesNothingBeforeTheHandlerReturns) {
    Scene* s = Scene::create();
    ResettingLayer* layer = ResettingLayer::create();
    s->addChild(layer);
    Director::instance().runWithScene(s);
    int later = 0;
    TouchAllAtOnceListener l;
    l.onTouchesBegan = [layer](const std::vector<Touch*>&, Event*) { layer->tearDownAndCount(); };
    EventDispatcher::instance().addTouchListener(layer, l);
    listen(s, &later); // drawn below the layer: would hear after it
    touchNextStep(1);
    // The touch begins in the first frame, where the reset happens, and the second frame runs with
    // no scene at all.
    frames(2);
    EXPECT_EQ(later, 0) << "listeners of the torn-down scene hear nothing more";
    EXPECT_EQ(Director::instance().getRunningScene(), nullptr);
}

// Touch 1 makes the top handler remove the bottom listener and add 64 new ones, and makes the
// middle handler remove itself. Removals count at once, additions only from touch 2, so the log
// begins top1, middle1, top2, fresh2.
TEST_F(ReentryTest, ListenersAddedOrRemovedDuringDispatchChangeOnlyLaterEvents) {
    Scene* s = Scene::create();
    Director::instance().runWithScene(s);
    Node* top = Node::create();
    Node* middle = Node::create();
    Node* bottom = Node::create();
    s->addChild(bottom, 1);
    s->addChild(middle, 2);
    s->addChild(top, 3);
    std::vector<std::string> heard;
    // The handlers take these by reference because the ids are assigned further down, after the
    // closures that use them have been written.
    int bottomId = 0, middleId = 0, added = 0;
    TouchAllAtOnceListener l;
    l.onTouchesBegan = [&](const std::vector<Touch*>& t, Event*) {
        heard.push_back("top" + std::to_string(t[0]->getId()));
        // Changes the listeners on the first touch only; without the check touch 2 would add
        // another 64.
        if (t[0]->getId() == 1) {
            EventDispatcher::instance().removeListener(bottomId);
            TouchAllAtOnceListener fresh;
            // Captures just the log, which lives as long as the test. The surrounding block's
            // locals are gone when touch 2 calls this closure.
            fresh.onTouchesBegan = [&heard](const std::vector<Touch*>& t2, Event*) {
                heard.push_back("fresh" + std::to_string(t2[0]->getId()));
            };
            // Enough listeners to move the listener table in memory.
            for (int i = 0; i < 64; ++i) {
                // The first of the 64 is the new handler on the top node; the other 63 are copies
                // of the outer handler on the scene, which is drawn below the three nodes.
                added = EventDispatcher::instance().addTouchListener(i == 0 ? top : s, i == 0 ? fresh : l);
            }
        }
    };
    EventDispatcher::instance().addTouchListener(top, l);
    TouchAllAtOnceListener m;
    m.onTouchesBegan = [&](const std::vector<Touch*>& t, Event*) {
        heard.push_back("middle" + std::to_string(t[0]->getId()));
        // Removes the listener whose handler is executing, so the dispatcher must keep this
        // closure alive until it returns.
        EventDispatcher::instance().removeListener(middleId); // its own
    };
    middleId = EventDispatcher::instance().addTouchListener(middle, m);
    TouchAllAtOnceListener b;
    b.onTouchesBegan = [&](const std::vector<Touch*>& t, Event*) {
        heard.push_back("bottom" + std::to_string(t[0]->getId()));
    };
    bottomId = EventDispatcher::instance().addTouchListener(bottom, b);
    (void)added;
    // SetUp has reset the director and no frame has run yet, so steps 0 and 1 are the next two.
    // The touch ids 1 and 2 tell the events apart in the log.
    backend.injectTouch(0, InputEvent::Kind::TouchBegan, 1, {5, 5});
    backend.injectTouch(1, InputEvent::Kind::TouchBegan, 2, {5, 5});
    frames(2);
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 2),
              (std::vector<std::string>{"top1", "middle1"}))
        << "the bottom listener removed by the top one does not hear the same touch";
    // Also shows that the additions stayed out of touch 1: the copies on the scene come after the
    // middle node and would have put another "top1" here.
    EXPECT_EQ(heard[2], "top2");
    EXPECT_EQ(heard[3], "fresh2") << "the listener added during the first touch hears the second";
    // Searches the whole log, since the copies on the scene add further "top2" entries behind the
    // ones checked by position.
    for (const std::string& h : heard) {
        EXPECT_NE(h, "middle2");
        EXPECT_NE(h, "bottom2");
    }
}

// The top handler takes a subtree off stage before its turn. Neither the removed node nor its
// child may hear that touch, whether or not the removal cleans up.
TEST_F(ReentryTest, ANodeTakenOffStageByAnEarlierHandlerHearsNothing) {
    Scene* s = Scene::create();
    Director::instance().runWithScene(s);
    Node* top = Node::create();
    Node* below = Node::create();
    Node* belowChild = Node::create();
    below->addChild(belowChild);
    s->addChild(below, 1);
    s->addChild(top, 2);
    // One tree serves both rounds, so each round has to put everything back as it found it.
    for (bool cleanup : {false, true}) {
        SCOPED_TRACE(cleanup ? "with cleanup" : "without cleanup");
        int belowHeard = 0, childHeard = 0;
        TouchAllAtOnceListener l;
        // Captured by value: the closure needs the pointer and the flag of this round.
        l.onTouchesBegan = [below, cleanup](const std::vector<Touch*>&, Event*) {
            below->retain(); // kept to be shown again
            below->removeFromParentAndCleanup(cleanup);
        };
        int topId = EventDispatcher::instance().addTouchListener(top, l);
        int belowId = listen(below, &belowHeard);
        int childId = listen(belowChild, &childHeard);
        touchNextStep(1);
        frames(2);
        EXPECT_EQ(belowHeard, 0);
        // The child still has its parent and is off stage only because an ancestor was removed.
        EXPECT_EQ(childHeard, 0);
        EXPECT_EQ(below->getParent(), nullptr);
        // Left registered, the first round's handler would run again in the second and take an
        // extra retain that nothing balances.
        EventDispatcher::instance().removeListener(topId);
        EventDispatcher::instance().removeListener(belowId);
        EventDispatcher::instance().removeListener(childId);
        s->addChild(below, 1);
        // Released only after addChild, when the parent holds a reference again. The other way
        // round, this could be the last reference.
        below->release();
    }
}

// --- no allocation per frame ---------------------------------------------------------------

TEST_F(ReentryTest, AStepOfASteadySceneDoesNotAllocate) {
    if (!testsupport::AllocationCounter::available()) {
        GTEST_SKIP() << "allocations are counted only under AddressSanitizer";
    }
    // Makes the director build draw commands, so that the cost of drawing is part of what is
    // measured.
    backend.setKeepFrames(true);
    Scene* s = Scene::create();
    Director::instance().runWithScene(s);
    int updates = 0, touches = 0;
    for (int i = 0; i < 30; ++i) {
        LayerColor* l = LayerColor::create({10, 20, 30, 200}, 20, 20);
        l->setPosition(float(i * 10), float(i * 12));
        s->addChild(l, i % 5, i);
        // 0.016 s is shorter than a step of 1/60 s, so the callback fires in every frame.
        l->schedule([&](float) { ++updates; }, 0.016f, "update");
        listen(l, &touches);
    }
    // Pictures, text and a running animation from the asset pack, drawn every frame.
    ASSERT_TRUE(SpriteFrameCache::instance().addSpriteFramesWithFile("Image/common/common1@2x.plist"));
    ASSERT_TRUE(SpriteFrameCache::instance().addSpriteFramesWithFile("Image/game/game2@2x.plist"));
    for (int i = 0; i < 100; ++i) {
        Sprite* tier = Sprite::createWithSpriteFrameName("hako.png");
        ASSERT_NE(tier, nullptr);
        tier->setPosition(226, 152 + 14 * i);
        s->addChild(tier, 100, 100 + i);
    }
    Sprite* runner = Sprite::createWithSpriteFrameName("run_0.png");
    ASSERT_NE(runner, nullptr);
    s->addChild(runner, 200);
    // Repeats without end, so actions are still being stepped throughout the measured frames.
    runner->runAction(
        Speed::create(RepeatForever::create(Animate::createWithPattern("run_%d.png", 3, 0.07f, true)), 1.5f));
    Label* score = Label::createWithBMFont("Image/font/score.fnt", "100");
    ASSERT_NE(score, nullptr);
    s->addChild(score, 300);
    Label* name = Label::createWithSystemFont("BOXVAULT", "Arial-BoldMT", 16);
    ASSERT_NE(name, nullptr);
    s->addChild(name, 300);
    // Warm-up: buffers and caches that grow on first use should have reached their size before
    // counting starts.
    frames(120);
    testsupport::AllocationCounter::start();
    frames(600);
    // Stopped before the checks, so that their own allocations are not counted.
    const long allocations = testsupport::AllocationCounter::stop();
    // The 30 layers and 100 tiles make 130; the runner and labels must add to that. A count of
    // zero would mean little if the scene were not being drawn.
    EXPECT_GT(Director::instance().lastFrame().commands().size(), 130u);
    // 30 callbacks in each of 120 + 600 frames, 21600 calls, so the scheduler was at work during
    // the measurement too.
    EXPECT_EQ(updates, 30 * 720);
    EXPECT_EQ(allocations, 0);
}

} // namespace
