// Node tree, scheduler, deferred release, input routing and scene changes, through the real
// director stepping fixed frames on the headless backend.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Transition.h"
#include "engine/input/Input.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "support/CaseNames.h"
#include "support/LogEntries.h"

using namespace engine;

namespace {

// Steps the real director on a headless backend with a 320 x 480 design area, the base of the
// window mapping cases. The director points at the fixture's backend, so TearDown resets it and
// then clears that pointer.
class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::instance().reset();
        Director::instance().setBackend(&backend);
        Director::instance().setDesignResolutionSize(320, 480);
    }
    void TearDown() override {
        Director::instance().reset();
        Director::instance().setBackend(nullptr);
    }
    // Called outside a step, so the scene is running on return and nodes added to it are on stage
    // at once.
    Scene* showNewScene() {
        Scene* s = Scene::create();
        Director::instance().runWithScene(s);
        return s;
    }
    HeadlessBackend backend;
};

// A node has one parent: adding it again, elsewhere or to itself, is refused with a warning
// and leaves the tree as it was.
TEST_F(CoreTest, AChildAddedTwiceIsRefusedWithAWarning) {
    Node* a = Node::create();
    Node* b = Node::create();
    Node* child = Node::create();
    a->addChild(child, 3, 7);
    // Opened after the valid add, so it holds only what the refused ones write.
    testsupport::LogEntries log;
    a->addChild(child, 4, 8);
    b->addChild(child, 1, 9);
    child->addChild(child);
    a->addChild(nullptr); // a failed create: logged where it failed, not here
    const auto warnings = log.of("scene", LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 3u);
    // The warning quotes the tag offered in the refused call, 8, while the child keeps its 7.
    EXPECT_EQ(warnings[0].text, "Node: child (tag 8) not added: it is already a child of this node");
    EXPECT_EQ(warnings[1].text, "Node: child (tag 9) not added: it already has another parent");
    // The child has a parent by now, yet the message is about itself: that check comes first. No
    // tag was passed, so its own 7 is quoted.
    EXPECT_EQ(warnings[2].text, "Node: child (tag 7) not added: a node cannot be its own child");
    // Counts entries of any level and source, which shows that adding null logs nothing at all.
    EXPECT_EQ(log.entries().size(), 3u);
    EXPECT_EQ(child->getParent(), a);
    EXPECT_EQ(a->getChildrenCount(), 1u);
    EXPECT_EQ(b->getChildrenCount(), 0u);
    EXPECT_EQ(child->getTag(), 7);
    EXPECT_EQ(child->getLocalZOrder(), 3);
}

// A node that records its life-cycle notices.
class Probe : public Layer {
  public:
    static Probe* create() { return createRef<Probe>(); }
    void onEnter() override {
        Layer::onEnter();
        events.push_back("enter");
    }
    void onEnterTransitionDidFinish() override {
        Layer::onEnterTransitionDidFinish();
        events.push_back("finished");
    }
    void onExit() override {
        events.push_back("exit");
        Layer::onExit();
    }
    // Kept in the node itself, so a test that reads it after the scene has gone must hold its own
    // reference.
    std::vector<std::string> events;
};

TEST_F(CoreTest, ChildrenDrawByZThenInsertionAndAreFoundByTag) {
    Node* parent = Node::create();
    std::vector<int> tags;
    // The tag is the index, so z-orders 5, 1, 5, -2, 1 sort to tag 3 (-2), tags 1 and 4 (1), tags
    // 0 and 2 (5). Equal z keeps the order of insertion.
    const int zs[] = {5, 1, 5, -2, 1};
    for (int i = 0; i < 5; ++i) {
        parent->addChild(Node::create(), zs[i], i);
    }
    for (Node* c : parent->getChildren()) {
        tags.push_back(c->getTag());
    }
    EXPECT_EQ(tags, (std::vector<int>{3, 1, 4, 0, 2}));
    EXPECT_EQ(parent->getChildByTag(4)->getLocalZOrder(), 1);
    EXPECT_EQ(parent->getChildByTag(99), nullptr);
    parent->removeChildByTag(1);
    EXPECT_EQ(parent->getChildByTag(1), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 4u);
}

// Of children with one tag (and one z-order) the lookup finds the one that came first, whether or
// not drawing has sorted the children since, and the next once that one is gone.
TEST_F(CoreTest, OfEqualTagsTheFirstChildIsFound) {
    Node* parent = Node::create();
    parent->addChild(Node::create(), 9, 1);
    Node* first = Node::create();
    Node* second = Node::create();
    parent->addChild(first, 5, 7);
    parent->addChild(second, 5, 7);
    parent->addChild(Node::create(), 2, 3); // sorts ahead of both for drawing
    EXPECT_EQ(parent->getChildByTag(7), first);
    // Asking for the children puts the tag 3 node (z 2) first and the tag 1 node (z 9) last. The
    // lookup is repeated below on the sorted list.
    ASSERT_EQ(parent->getChildren().size(), 4u); // sorted for drawing
    EXPECT_EQ(parent->getChildByTag(7), first);
    parent->removeChild(first, true);
    EXPECT_EQ(parent->getChildByTag(7), second);
}

// The size is scaled first, then placed around the anchor. Width 40 x 2 = 80 centred on 100 spans
// 60 to 140; height 20 x 0.5 = 10 centred on 50 spans 45 to 55.
TEST_F(CoreTest, BoundingBoxFollowsAnchorScaleAndPosition) {
    Node* n = Node::create();
    n->setContentSize({40, 20});
    n->setAnchorPoint({0.5f, 0.5f});
    n->setPosition(100, 50);
    n->setScale(2.0f, 0.5f);
    Rect r = n->getBoundingBox();
    EXPECT_FLOAT_EQ(r.getMinX(), 60);
    EXPECT_FLOAT_EQ(r.getMaxX(), 140);
    EXPECT_FLOAT_EQ(r.getMinY(), 45);
    EXPECT_FLOAT_EQ(r.getMaxY(), 55);
    // The minimum corner counts as inside; a tenth to the left of it does not.
    EXPECT_TRUE(r.containsPoint({60, 45}));
    EXPECT_FALSE(r.containsPoint({59.9f, 50}));
}

struct IntervalCase {
    float interval;
    int frames;
    int expectedCalls;
};

void PrintTo(const IntervalCase& c, std::ostream* os) {
    *os << "every " << c.interval << " s over " << c.frames << " frames: " << c.expectedCalls << " calls";
}

class SchedulerInterval : public CoreTest, public ::testing::WithParamInterface<IntervalCase> {};

// Runs a callback for a number of fixed steps, then checks both how often it fired and that the
// reported times add up.
TEST_P(SchedulerInterval, FiresWhenTheIntervalHasPassedWithTheElapsedTime) {
    const IntervalCase c = GetParam();
    Scene* s = showNewScene();
    int calls = 0;
    float total = 0;
    s->schedule(
        [&](float dt) {
            ++calls;
            total += dt;
        },
        c.interval, "probe");
    Director::instance().runFrames(c.frames);
    EXPECT_EQ(calls, c.expectedCalls);
    // Each call reports the time since the last one, so the reports add up to the time covered.
    EXPECT_NEAR(total, calls * std::max(c.interval, Director::kStep), 0.02f);
}

// At 60 steps a second an interval of 1 s fires at steps 60 and 120, so 119 steps give one call
// and 120 give two.
INSTANTIATE_TEST_SUITE_P(Intervals, SchedulerInterval,
                         ::testing::Values(IntervalCase{0.016f, 60, 60}, // the game's update: every frame
                                           IntervalCase{0.0f, 60, 60},   // every frame
                                           IntervalCase{0.05f, 60, 20},  // every third frame
                                           IntervalCase{1.0f, 119, 1}, IntervalCase{1.0f, 120, 2}),
                         testsupport::ByPrintedValue());

TEST_F(CoreTest, ScheduledWorkOfANodeOffStageOrPausedWaits) {
    Scene* s = showNewScene();
    Node* n = Node::create();
    n->retain(); // kept off stage across frames
    int calls = 0;
    // Scheduling is allowed off stage; the entry waits until the node is in the running scene.
    n->schedule([&](float) { ++calls; }, 0.0f, "w");
    Director::instance().runFrames(3);
    EXPECT_EQ(calls, 0) << "not in the running scene yet";
    s->addChild(n);
    // The scene holds its own reference after addChild, so the test's can go.
    n->release();
    Director::instance().runFrames(3);
    // Three calls for three frames: those spent off stage are not made up for.
    EXPECT_EQ(calls, 3);
    n->pause();
    Director::instance().runFrames(3);
    EXPECT_EQ(calls, 3);
    n->resume();
    Director::instance().runFrames(2);
    // 3 + 2: the paused frames are skipped, not caught up on.
    EXPECT_EQ(calls, 5);
}

// The node has two entries, and the first removes the node. The second must not fire even in that
// same frame.
TEST_F(CoreTest, ANodeRemovingItselfFromItsOwnCallbackIsSafeAndStopsAtOnce) {
    Scene* s = showNewScene();
    Node* victim = Node::create();
    s->addChild(victim);
    int selfCalls = 0, otherCalls = 0;
    victim->schedule(
        [&](float) {
            ++selfCalls;
            victim->removeFromParent();
            // Still a valid object until the frame ends.
            victim->setPosition(1, 1);
        },
        0.0f, "a");
    victim->schedule([&](float) { ++otherCalls; }, 0.0f, "b");
    Director::instance().runFrames(3);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(otherCalls, 0) << "cleanup stops the node's later entries in the same frame";
    EXPECT_EQ(s->getChildrenCount(), 0u);
}

TEST_F(CoreTest, RemovingAllChildrenFromAChildCallbackAndRebuilding) {
    Scene* s = showNewScene();
    int built = 0;
    // A std::function, so that the callbacks inside can call build again through their reference
    // to it.
    std::function<void()> build = [&]() {
        for (int i = 0; i < 3; ++i) {
            Node* c = Node::create();
            c->schedule(
                [&, c](float) {
                    // Only the child with tag 0 triggers the rebuild, so the other two cannot do
                    // it a second time in the same round.
                    if (c->getTag() == 0) {
                        // Like a retry: the whole tree goes and is built again from a child's callback.
                        s->removeAllChildren();
                        // Reads its captures after its own node was removed, so the closure must
                        // survive that removal. The counter goes 1 (rebuild), 2 (rebuild), 3
                        // (stop), which leaves the scene empty.
                        if (++built < 3) {
                            build();
                        }
                    }
                },
                0.0f, "rebuild");
            s->addChild(c, 0, i);
        }
    };
    build();
    // More frames than the three rounds take, so a callback left over from a removed child would
    // push the count past 3.
    Director::instance().runFrames(10);
    EXPECT_EQ(built, 3);
    EXPECT_EQ(s->getChildrenCount(), 0u);
}

// Follows the reference count: a removed node's parent reference passes to a pool that lets go at
// the end of the frame, so pointers taken during the frame stay good.
TEST_F(CoreTest, ReleasedNodesAreFreedAfterTheFrame) {
    Scene* s = showNewScene();
    Node* n = Node::create();
    s->addChild(n);
    Director::instance().runFrames(1);
    EXPECT_EQ(n->referenceCount(), 1) << "owned by its parent only";
    n->retain();
    s->removeChild(n);
    EXPECT_EQ(n->referenceCount(), 2) << "the pool holds the parent's reference until the frame ends";
    Director::instance().runFrames(1);
    // Only the test's own reference is left, and the release below is the last one.
    EXPECT_EQ(n->referenceCount(), 1);
    n->release();
}

TEST_F(CoreTest, TouchesReachTheTopmostListenerFirstAndOnlyRunningUnpausedNodes) {
    Scene* s = showNewScene();
    std::vector<std::string> heard;
    // The handlers copy the name, because the argument is gone once this helper returns, and refer
    // to the log, which lives as long as the test.
    auto listen = [&](Node* n, const std::string& name) {
        TouchAllAtOnceListener l;
        l.onTouchesBegan = [&heard, name](const std::vector<Touch*>& t, Event*) {
            heard.push_back(name + ":" + std::to_string(t[0]->getId()));
        };
        l.onTouchesEnded = [&heard, name](const std::vector<Touch*>&, Event*) {
            heard.push_back(name + ":end");
        };
        EventDispatcher::instance().addTouchListener(n, l);
    };
    Node* low = Node::create();
    Node* high = Node::create();
    Node* paused = Node::create();
    Node* offStage = Node::create();
    offStage->retain(); // kept, never shown
    s->addChild(low, 1);
    s->addChild(high, 5);
    // Paused, yet with the highest z-order: if pausing were ignored it would head the list.
    s->addChild(paused, 9);
    paused->pause();
    listen(low, "low");
    listen(high, "high");
    listen(paused, "paused");
    listen(offStage, "off");
    backend.injectTouch(0, InputEvent::Kind::TouchBegan, 7, {10, 10});
    backend.injectTouch(1, InputEvent::Kind::TouchEnded, 7, {10, 10});
    Director::instance().runFrames(2);
    // The end of the touch is handed out in the same order as its beginning, the higher node
    // first.
    EXPECT_EQ(heard, (std::vector<std::string>{"high:7", "low:7", "high:end", "low:end"}));
    offStage->release();
}

struct FrameCase {
    Size frame;
    Vec2 windowPixel;
    Vec2 design;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << "window " << c.frame.width << "x" << c.frame.height << " pixel " << c.windowPixel.x << " "
        << c.windowPixel.y << " is design " << c.design.x << " " << c.design.y;
}

class WindowMapping : public CoreTest, public ::testing::WithParamInterface<FrameCase> {};

// Maps a window pixel to design units and back. The window's y grows downwards and the design's
// upwards, so window (0, 480) in a 320 x 480 frame is design (0, 0).
TEST_P(WindowMapping, ShowAllKeepsTheWholeDesignAreaCentred) {
    const FrameCase c = GetParam();
    backend.setFrameSize(c.frame);
    Vec2 d = Director::instance().windowToDesign(c.windowPixel);
    EXPECT_NEAR(d.x, c.design.x, 1e-3);
    EXPECT_NEAR(d.y, c.design.y, 1e-3);
    Vec2 back = Director::instance().designToWindow(d);
    EXPECT_NEAR(back.x, c.windowPixel.x, 1e-3);
    EXPECT_NEAR(back.y, c.windowPixel.y, 1e-3);
}

// The scale is the smaller of the two ratios. For 1280 x 720 that is min(4, 1.5) = 1.5, so the
// design is 480 pixels wide and the bars are (1280 - 480) / 2 = 400 each.
INSTANTIATE_TEST_SUITE_P(
    Frames, WindowMapping,
    ::testing::Values(
        FrameCase{{320, 480}, {0, 480}, {0, 0}},       // bottom-left corner
        FrameCase{{640, 960}, {320, 480}, {160, 240}}, // centre at twice the size
        // 720 x 1280: scale 2.25, the 1080-pixel-high design is centred with 100 px above and below.
        FrameCase{{720, 1280}, {0, 1180}, {0, 0}}, FrameCase{{720, 1280}, {720, 100}, {320, 480}},
        // A wide window: bars left and right.
        FrameCase{{1280, 720}, {400, 720}, {0, 0}}),
    testsupport::ByPrintedValue());

// Follows one fade of 0.6 s: the new scene enters at its start and gets "finished" at its end, and
// touches in between are dropped.
TEST_F(CoreTest, FadeTransitionStartsTheNewSceneAndTellsItWhenFinished) {
    Probe* oldLayer = Probe::create();
    oldLayer->retain(); // read after its scene has gone
    Scene* first = Scene::create();
    first->addChild(oldLayer);
    Director::instance().runWithScene(first);
    Probe* newLayer = Probe::create();
    Scene* second = Scene::create();
    second->addChild(newLayer);
    int heard = 0;
    TouchAllAtOnceListener l;
    l.onTouchesBegan = [&](const std::vector<Touch*>&, Event*) { ++heard; };
    EventDispatcher::instance().addTouchListener(newLayer, l);

    // Requested inside a callback: applied after the step.
    first->schedule(
        [&](float) {
            Director::instance().replaceScene(TransitionFade(0.6f, second));
            // The request has been made, but the old scene goes on running until the step is over.
            EXPECT_EQ(Director::instance().getRunningScene(), first);
            // The old scene can still be updated while it fades, and its callback would then ask
            // for the change again.
            first->unschedule("go");
        },
        0.0f, "go");
    Director::instance().runFrames(1);
    EXPECT_TRUE(Director::instance().isInTransition());
    EXPECT_EQ(newLayer->events, (std::vector<std::string>{"enter"}));
    // Falls into the first step of the fade, while input is off.
    backend.injectTouch(Director::instance().frameCount(), InputEvent::Kind::TouchBegan, 1, {5, 5});
    Director::instance().runFrames(34);
    // 34 of the 36 steps are done, so the end of the fade is pinned to the two that follow.
    EXPECT_TRUE(Director::instance().isInTransition());
    Director::instance().runFrames(2); // 36 frames = 0.6 s
    EXPECT_FALSE(Director::instance().isInTransition());
    EXPECT_EQ(Director::instance().getRunningScene(), second);
    EXPECT_EQ(newLayer->events, (std::vector<std::string>{"enter", "finished"}));
    EXPECT_EQ(oldLayer->events.back(), "exit");
    oldLayer->release();
    EXPECT_EQ(heard, 0) << "input is ignored while the transition runs";
    backend.injectTouch(Director::instance().frameCount(), InputEvent::Kind::TouchBegan, 2, {5, 5});
    Director::instance().runFrames(1);
    // Exactly one: the touch dropped during the fade is not kept and delivered later.
    EXPECT_EQ(heard, 1);
}

TEST_F(CoreTest, EveryTransitionStyleEndsOnTheNewScene) {
    for (auto style : {TransitionScene::Style::Fade, TransitionScene::Style::TileFadeBL,
                       TransitionScene::Style::SlideInB}) {
        showNewScene();
        Scene* next = Scene::create();
        Director::instance().replaceScene(TransitionScene::create(style, 0.5f, next));
        // 0.5 s is 30 steps; one more leaves room for the change at the end.
        Director::instance().runFrames(31);
        EXPECT_EQ(Director::instance().getRunningScene(), next);
        // Each style starts from a fresh director, set up again as in SetUp.
        Director::instance().reset();
        Director::instance().setBackend(&backend);
    }
}

TEST_F(CoreTest, KeyPressesReachKeyboardListeners) {
    Scene* s = showNewScene();
    std::vector<int> keys;
    KeyboardListener k;
    k.onKeyPressed = [&](KeyCode code, Event*) { keys.push_back(static_cast<int>(code)); };
    EventDispatcher::instance().addKeyboardListener(s, k);
    backend.injectKey(0, KeyCode::Back);
    Director::instance().runFrames(1);
    // Pins the numeric value of KeyCode::Back to 6 as well, so renumbering the enum fails here.
    EXPECT_EQ(keys, std::vector<int>{6});
}

} // namespace
