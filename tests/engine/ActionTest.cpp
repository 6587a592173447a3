// Actions through the real director stepping fixed 1/60 s frames on the headless backend:
// timing, composition, relative moves, call-backs that remove or replace, tags and pausing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/action/ActionManager.h"
#include "engine/action/Actions.h"
#include "engine/action/Ease.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/core/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "support/AllocationCounter.h"
#include "support/CaseNames.h"

using namespace engine;

namespace {

// For positions reached by float arithmetic on the way. Where an action must land exactly on its
// target, the tests use EXPECT_EQ instead.
constexpr float kPosTolerance = 1e-3f;

class ActionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::instance().reset();
        Director::instance().setBackend(&backend);
        scene = Scene::create();
        Director::instance().runWithScene(scene);
    }
    void TearDown() override {
        // Same order as in any teardown of a borrowed backend: the scene is dropped while the
        // backend is alive, then the pointer to this fixture's member is cleared.
        Director::instance().reset();
        Director::instance().setBackend(nullptr);
    }
    // The scene keeps the node alive and the caller gets a borrowed pointer. A test that looks at
    // a node after its removal has to retain it beforehand.
    Node* addNode(Vec2 position = {}) {
        Node* n = Node::create();
        n->setPosition(position);
        scene->addChild(n);
        return n;
    }
    // Each frame advances time by 1/60 s, so the counts in the tests are seconds times 60: 0.2 s
    // is 12 frames.
    static void frames(int n) { Director::instance().runFrames(n); }
    // The number of the step now running (0 for the first step).
    static int stepNow() { return static_cast<int>(Director::instance().frameCount()); }

    HeadlessBackend backend;
    Scene* scene = nullptr;
};

// --- timing of one action ------------------------------------------------------------------

struct MoveCase {
    bool relative;
    float duration;
    int frames; // steps until it is done
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << (c.relative ? "MoveBy " : "MoveTo ") << c.duration << " s in " << c.frames << " frames";
}

// ActionTest is already a fixture, so the parameter comes in through the interface class alone, as
// in the other parameterised fixtures below.
class MoveTiming : public ActionTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTiming, ReachesItsTargetOnItsLastFrameAndNotBefore) {
    const MoveCase c = GetParam();
    Node* n = addNode({10, 20});
    // Both kinds end at the same point, so the checks can be shared: from (10, 20) the offset (60,
    // -30) leads to (70, -10), the absolute target.
    Action* a = c.relative ? static_cast<Action*>(MoveBy::create(c.duration, {60, -30}))
                           : static_cast<Action*>(MoveTo::create(c.duration, {70, -10}));
    a->retain(); // to watch the manager let go of it
    n->runAction(a);
    // A move of zero duration is done in its first step and has no half way. Skipping it also
    // keeps the share below from dividing by zero.
    if (c.frames > 1) {
        frames(c.frames / 2);
        // Linear: the share of the way equals the share of the time.
        float share = (c.frames / 2) / 60.0f / c.duration;
        EXPECT_NEAR(n->getPositionX(), 10 + 60 * share, kPosTolerance);
        // Runs up to one frame before the end. With 5 frames that is 2 above and 2 here, leaving
        // the last for the check of the landing.
        frames(c.frames - 1 - c.frames / 2);
        EXPECT_LT(n->getPositionX(), 70.0f);
        EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    }
    frames(1);
    EXPECT_EQ(n->getPosition(), Vec2(70, -10));
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    // The one reference left is the test's own from retain(), so the manager and the autorelease
    // pool hold none.
    EXPECT_EQ(a->referenceCount(), 1) << "a finished action is released by the manager";
    a->release();
}

// A duration that is no whole number of steps is rounded up: 0.07 s is 4.2 steps and ends in the
// fifth. A duration of zero still needs one step to take effect.
INSTANTIATE_TEST_SUITE_P(Durations, MoveTiming,
                         ::testing::Values(MoveCase{false, 0.2f, 12}, MoveCase{true, 0.2f, 12},
                                           MoveCase{false, 0.1f, 6}, MoveCase{true, 0.5f, 30},
                                           MoveCase{false, 1.0f, 60}, MoveCase{true, 0.07f, 5},
                                           MoveCase{false, 0.0f, 1}, MoveCase{true, 0.0f, 1}),
                         testsupport::ByPrintedValue());

// --- sequences -----------------------------------------------------------------------------

struct SequenceCase {
    std::vector<float> delays; // DelayTime durations before the call-back
    int step;                  // the step (0-based) in which the call-back fires
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << "delays";
    for (float d : c.delays) {
        *os << " " << d;
    }
    if (c.delays.empty()) {
        *os << " none";
    }
    *os << " call back in step " << c.step;
}

class SequenceTiming : public ActionTest, public ::testing::WithParamInterface<SequenceCase> {};

// Step s ends at (s + 1) / 60 s, so a delay of 0.2 s is over at the end of step 11 and the
// call-back fires there, not in step 12.
TEST_P(SequenceTiming, CallBackFiresInTheStepThatPassesTheEndOfTheActionsBefore) {
    const SequenceCase c = GetParam();
    Node* n = addNode();
    std::vector<ActionInterval*> parts;
    for (float d : c.delays) {
        parts.push_back(DelayTime::create(d));
    }
    std::vector<int> fired;
    parts.push_back(CallFunc::create([&] { fired.push_back(stepNow()); }));
    n->runAction(Sequence::createWithVector(parts));
    // The five extra frames would reveal a call-back that fires again.
    frames(c.step + 5);
    // Comparing the whole list checks the step and the number of calls together.
    EXPECT_EQ(fired, std::vector<int>{c.step});
}

// Time left over from one part must carry into the next. Three delays of 0.07 s make 0.21 s or
// 12.6 steps, so the call-back comes in step 12. Rounding each delay up to 5 steps would put it in
// step 14.
INSTANTIATE_TEST_SUITE_P(Delays, SequenceTiming,
                         ::testing::Values(SequenceCase{{}, 0}, SequenceCase{{0.2f}, 11},
                                           SequenceCase{{0.1f, 0.1f}, 11}, SequenceCase{{0.25f}, 14},
                                           SequenceCase{{0.07f}, 4}, SequenceCase{{0.07f, 0.07f, 0.07f}, 12},
                                           SequenceCase{{0.2f, 0.0f, 0.3f}, 29}),
                         testsupport::ByPrintedValue());

TEST_F(ActionTest, WaitMoveCallBackRunInOrderOnTheRightFrames) {
    Node* n = addNode({0, 0});
    // -1 stands for not fired, since 0 is a valid step number.
    int firedAt = -1;
    Vec2 whenFired;
    n->runAction(
        Sequence::create(DelayTime::create(0.2f), MoveBy::create(0.2f, {30, 0}), CallFunc::create([&] {
                             firedAt = stepNow();
                             whenFired = n->getPosition();
                         })));
    // These 12 frames use up the delay exactly. The move may start in that step but has no time
    // left to cover any distance, hence the exact zero.
    frames(12);
    EXPECT_EQ(n->getPositionX(), 0.0f) << "the move waits for the delay";
    // 6 of the move's 12 steps, so half of the 30 points.
    frames(6);
    EXPECT_NEAR(n->getPositionX(), 15.0f, kPosTolerance);
    frames(5);
    EXPECT_EQ(firedAt, -1);
    // Frame 24 is step 23, the end of 0.2 s + 0.2 s. Move and call-back finish in the same step,
    // and no further frame is needed for the sequence to end.
    frames(1);
    EXPECT_EQ(firedAt, 23);
    EXPECT_EQ(whenFired, Vec2(30, 0)) << "the call-back sees the finished move";
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, InstantsOfASequenceFireInOrderAndOnce) {
    Node* n = addNode();
    std::vector<int> order;
    // The value is captured by copy because v is gone once push returns, while order outlives the
    // actions and can be captured by reference.
    auto push = [&](int v) { return CallFunc::create([&order, v] { order.push_back(v); }); };
    n->runAction(
        Sequence::create(push(1), push(2), DelayTime::create(0), push(3), DelayTime::create(0.05f), push(4)));
    // A delay of zero takes no step of its own, so the third call-back still runs in the first
    // frame. The fourth waits for the 0.05 s.
    frames(1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    frames(10);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ActionTest, SequenceOfOneAndNextActionStartsWhereThePreviousEnded) {
    Node* n = addNode({5, 5});
    // A sequence of a single action must work like the action itself, with the same duration.
    auto* one = Sequence::create(MoveTo::create(0.1f, {20, 5}));
    EXPECT_FLOAT_EQ(one->getDuration(), 0.1f);
    n->runAction(one);
    frames(6);
    EXPECT_EQ(n->getPosition(), Vec2(20, 5));
    // The relative move starts from the end of the absolute one, within the same step.
    n->runAction(Sequence::create(MoveTo::create(0.05f, {0, 0}), MoveBy::create(0.05f, {10, 10})));
    // Two moves of 3 frames each. The relative one must take its start when its turn comes: from
    // (0, 0) it ends at (10, 10). Had it taken the position at the start of the sequence, (20, 5),
    // it would end at (30, 15).
    frames(6);
    EXPECT_EQ(n->getPosition(), Vec2(10, 10));
}

// --- spawn, ease, speed --------------------------------------------------------------------

TEST_F(ActionTest, SpawnRunsTogetherAndLastsAsLongAsTheLongest) {
    Node* n = addNode();
    auto* spawn = Spawn::create(MoveTo::create(0.2f, {60, 0}), FadeTo::create(0.4f, 0));
    EXPECT_FLOAT_EQ(spawn->getDuration(), 0.4f);
    n->runAction(spawn);
    // 0.1 s is half of the move but a quarter of the fade, so each part keeps its own pace inside
    // the spawn.
    frames(6);
    EXPECT_NEAR(n->getPositionX(), 30.0f, kPosTolerance);
    EXPECT_EQ(n->getOpacity(), 191); // 255 * 0.75, rounded
    frames(6);
    EXPECT_EQ(n->getPositionX(), 60.0f);
    EXPECT_EQ(n->getOpacity(), 128); // half of 255, rounded
    // The move was over after 12 frames, yet the spawn still counts as running at frame 23 because
    // the fade needs all 24.
    frames(11);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    frames(1);
    EXPECT_EQ(n->getOpacity(), 0);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

struct EaseCase {
    float rate;
    float midX; // x of a 0 -> 100 move at half time
};

void PrintTo(const EaseCase& c, std::ostream* os) {
    *os << "rate " << c.rate << " half way at " << c.midX;
}

class EaseInMidpoint : public ActionTest, public ::testing::WithParamInterface<EaseCase> {};

// The eased share of the way is the share of time raised to the rate: at half time rate 2 gives
// 0.5 * 0.5 = 0.25, or x 25, and rate 0.5 gives the square root, 70.71.
TEST_P(EaseInMidpoint, FollowsTToTheRate) {
    const EaseCase c = GetParam();
    Node* n = addNode();
    n->runAction(EaseIn::create(MoveTo::create(0.2f, {100, 0}), c.rate));
    frames(6);
    EXPECT_NEAR(n->getPositionX(), c.midX, kPosTolerance);
    // Easing bends the path but not the duration. After 11 of 12 frames even the quick start of
    // rate 0.5 is only at about 95.7, and the target is reached on frame 12.
    frames(5);
    EXPECT_LT(n->getPositionX(), 100.0f);
    frames(1);
    EXPECT_EQ(n->getPositionX(), 100.0f);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, EaseInMidpoint,
                         ::testing::Values(EaseCase{1, 50}, EaseCase{2, 25}, EaseCase{3, 12.5f},
                                           EaseCase{0.5f, 70.710678f}),
                         testsupport::ByPrintedValue());

struct SpeedCase {
    float first;     // speed at the start
    int framesFirst; // frames run at it
    float second;    // speed set then
    int total;       // frames until a 1 s move of 60 points is done
};

void PrintTo(const SpeedCase& c, std::ostream* os) {
    *os << "speed " << c.first << " for " << c.framesFirst << " frames then " << c.second << " done in "
        << c.total;
}

class SpeedChange : public ActionTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedChange, NewSpeedTakesEffectWhileRunning) {
    const SpeedCase c = GetParam();
    Node* n = addNode();
    Speed* speed = Speed::create(MoveBy::create(1.0f, {60, 0}), c.first);
    n->runAction(speed);
    frames(c.framesFirst);
    // 60 points in 1 s is one point a frame at speed 1, so x is simply speed times frames.
    EXPECT_NEAR(n->getPositionX(), c.first * c.framesFirst, kPosTolerance);
    speed->setSpeed(c.second);
    EXPECT_EQ(speed->getSpeed(), c.second);
    // Stops one frame short of the expected end, so finishing early would fail here and finishing
    // late would fail below.
    frames(c.total - c.framesFirst - 1);
    EXPECT_LT(n->getPositionX(), 60.0f);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    frames(1);
    EXPECT_EQ(n->getPositionX(), 60.0f);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

// In each row the first speed covers half of the second of action time, and the new speed covers
// the rest. At speed 1, 30 frames give 0.5 s; the other 0.5 s at speed 2 takes 15 frames, 45 in
// total. For the last row it is 15 + 60 = 75.
INSTANTIATE_TEST_SUITE_P(Changes, SpeedChange,
                         ::testing::Values(SpeedCase{1, 30, 2, 45}, SpeedCase{0.5f, 60, 1, 90},
                                           SpeedCase{2, 15, 0.5f, 75}),
                         testsupport::ByPrintedValue());

TEST_F(ActionTest, SpeedOfZeroHoldsTheActionStill) {
    Node* n = addNode();
    Speed* speed = Speed::create(MoveBy::create(1.0f, {60, 0}), 1);
    n->runAction(speed);
    frames(30);
    speed->setSpeed(0);
    // Ten seconds at speed 0 pass no time to the inner action, so it neither moves nor finishes,
    // and it stays registered.
    frames(600);
    EXPECT_NEAR(n->getPositionX(), 30.0f, kPosTolerance);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    speed->setSpeed(3);
    // The 30 points still to go, at 3 points a frame, take exactly 10 frames.
    frames(10);
    EXPECT_EQ(n->getPositionX(), 60.0f);
}

// --- jumps and relative moves --------------------------------------------------------------

struct JumpCase {
    float height;
    int jumps;
};

void PrintTo(const JumpCase& c, std::ostream* os) {
    *os << c.jumps << " jumps " << c.height << " high";
}

// The arc is sampled frame by frame, so besides the ends the top and the landing of each single
// jump are seen.
class JumpArc : public ActionTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(JumpArc, PeaksAtTheHeightAndComesBackToTheBaselineAfterEachJump) {
    const JumpCase c = GetParam();
    const int total = 24; // 0.4 s
    // The number of jumps must divide 24 into an even quotient, or landings and tops would not
    // fall on whole frames. 1, 2 and 4 jumps give 24, 12 and 6 frames each, with the top after 12,
    // 6 and 3.
    const int perJump = total / c.jumps;
    Node* n = addNode({10, 100});
    n->runAction(JumpBy::create(0.4f, {48, 0}, c.height, c.jumps));
    float highest = 100;
    for (int f = 1; f <= total; ++f) {
        frames(1);
        // Tracks every frame, so a point above the arc between the expected tops would be noticed
        // too.
        highest = std::max(highest, n->getPositionY());
        // 48 points over 24 frames is 2 a frame, whatever the height and number of jumps.
        EXPECT_NEAR(n->getPositionX(), 10 + 2.0f * f, kPosTolerance) << "x runs straight, frame " << f;
        if (f % perJump == 0) {
            EXPECT_NEAR(n->getPositionY(), 100.0f, kPosTolerance) << "landed, frame " << f;
        }
        if (f % perJump == perJump / 2) {
            EXPECT_NEAR(n->getPositionY(), 100.0f + c.height, kPosTolerance) << "top of the arc, frame " << f;
        }
    }
    EXPECT_NEAR(highest, 100.0f + c.height, kPosTolerance);
    EXPECT_EQ(n->getPosition(), Vec2(58, 100));
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Arcs, JumpArc, ::testing::Values(JumpCase{40, 1}, JumpCase{30, 2}, JumpCase{20, 4}),
                         testsupport::ByPrintedValue());

TEST_F(ActionTest, JumpToLandsExactlyOnItsTarget) {
    Node* n = addNode({0, 0});
    n->runAction(JumpTo::create(0.3f, {90, 45}, 25, 3));
    // 3 of 18 frames are a sixth of the straight line, (15, 7.5). Each jump lasts 6 frames, so the
    // first is at its top and adds the full 25.
    frames(3); // half of the first jump: straight-line part plus the arc
    EXPECT_NEAR(n->getPositionX(), 15.0f, kPosTolerance);
    EXPECT_NEAR(n->getPositionY(), 7.5f + 25.0f, kPosTolerance);
    frames(15);
    EXPECT_EQ(n->getPosition(), Vec2(90, 45));
}

// Relative moves keep what others do meanwhile; absolute moves overrule it.
class Drifter : public Node {
  public:
    static Drifter* create() { return createRef<Drifter>(); }
    // Drifts through setPositionY, like game code that moves a node while an action is running on
    // it.
    void update(float) override { setPositionY(getPositionY() + 1); }
};

TEST_F(ActionTest, RelativeMovesStackWithOtherChangesAndAbsoluteMovesOverrule) {
    Node* a = addNode({0, 0});
    a->runAction(MoveBy::create(0.2f, {30, 0}));
    a->runAction(MoveBy::create(0.1f, {0, 20}));
    a->runAction(JumpBy::create(0.2f, {0, -5}, 10, 1));
    // All three actions share the node. Vertically the move adds 20 and the jump -5 with its arc
    // back at zero, which makes 15. An action that wrote its position as start plus offset would
    // wipe out the others' share.
    frames(12);
    EXPECT_NEAR(a->getPositionX(), 30.0f, kPosTolerance);
    EXPECT_NEAR(a->getPositionY(), 15.0f, kPosTolerance);

    Drifter* b = Drifter::create(); // climbs one point a frame in its update
    scene->addChild(b);
    b->scheduleUpdate();
    b->runAction(MoveBy::create(0.2f, {0, 12}));
    // 12 points from the move and 12 from as many updates give 24, so neither undoes the other.
    frames(12);
    EXPECT_NEAR(b->getPositionY(), 24.0f, kPosTolerance);

    Drifter* c = Drifter::create();
    scene->addChild(c);
    c->scheduleUpdate();
    // Read where the move leaves it before the drift of a later update can add to it.
    float yAtEnd = -1;
    c->runAction(Sequence::create(MoveTo::create(0.2f, {0, 12}),
                                  CallFunc::create([&] { yAtEnd = c->getPositionY(); })));
    frames(12);
    EXPECT_EQ(yAtEnd, 12.0f) << "the absolute move ends on its target";
}

// --- repeats -------------------------------------------------------------------------------

TEST_F(ActionTest, RepeatRunsTheGivenNumberOfRoundsAndAddsUpRelativeMoves) {
    Node* n = addNode();
    int rounds = 0;
    auto* r = Repeat::create(
        Sequence::create(MoveBy::create(0.1f, {10, 0}), CallFunc::create([&] { ++rounds; })), 3);
    EXPECT_FLOAT_EQ(r->getDuration(), 0.3f);
    n->runAction(r);
    // A round is 6 frames. Frame 17 lies just before the end of the third, so two call-backs have
    // run and the action is still alive.
    frames(17);
    EXPECT_EQ(rounds, 2);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    frames(1);
    EXPECT_EQ(rounds, 3);
    // Each round starts its relative move from where the last one ended: 3 * 10 points.
    EXPECT_NEAR(n->getPositionX(), 30.0f, kPosTolerance);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);

    int calls = 0;
    // Rounds without length do not wait for a frame each; all four run in the first step.
    // RepeatForever differs here, as a test below shows.
    n->runAction(Repeat::create(CallFunc::create([&] { ++calls; }), 4));
    frames(1);
    EXPECT_EQ(calls, 4);
}

struct ForeverCase {
    float cycle; // seconds per round
    int frames;
};

void PrintTo(const ForeverCase& c, std::ostream* os) {
    *os << c.cycle << " s rounds over " << c.frames << " frames";
}

class ForeverPhase : public ActionTest, public ::testing::WithParamInterface<ForeverCase> {};

TEST_P(ForeverPhase, RoundsStayInPhaseWithTheClock) {
    const ForeverCase c = GetParam();
    Node* n = addNode({50, 0});
    std::vector<int> ends;
    // Enough for the busiest case: 6000 frames are 100 s, which hold 1428 rounds of 0.07 s.
    ends.reserve(2000);
    const float half = c.cycle / 2;
    n->runAction(
        RepeatForever::create(Sequence::create(MoveBy::create(half, {10, 0}), MoveBy::create(half, {-10, 0}),
                                               CallFunc::create([&] { ends.push_back(stepNow()); }))));
    frames(c.frames);
    // Round k ends in the first step whose time reaches k * cycle (step s ends at (s + 1) / 60 s).
    std::vector<int> expected;
    for (int k = 1;; ++k) {
        // With 0.07 s a round is 4.2 steps: k = 1 gives ceil(4.2) - 1 = 4 and k = 2 gives
        // ceil(8.4) - 1 = 8. The slack of 1e-4 absorbs that 0.2f is slightly above 0.2. At k = 500
        // the excess is about 0.00009 steps, so much longer runs would need more slack.
        int s = static_cast<int>(std::ceil(k * static_cast<double>(c.cycle) * 60.0 - 1e-4)) - 1;
        if (s >= c.frames) {
            break;
        }
        expected.push_back(s);
    }
    // One late or early round anywhere in the run makes the lists differ, so an error that builds
    // up slowly is caught too.
    EXPECT_EQ(ends, expected);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    EXPECT_NEAR(n->getPositionY(), 0.0f, kPosTolerance);
    // The two halves of a round cancel out, so x is known only when the last frame also ends a
    // round. That holds for 0.2 s, 0.25 s and 1/60 s, but not for 0.07 s, whose last round ends in
    // step 5997 of 0 to 5999.
    if (!expected.empty() && expected.back() == c.frames - 1) {
        EXPECT_NEAR(n->getPositionX(), 50.0f, kPosTolerance) << "back at the start after whole rounds";
    }
}

// In the 1/60 s case a whole round, both moves and the call-back, fits into a single step.
INSTANTIATE_TEST_SUITE_P(Cycles, ForeverPhase,
                         ::testing::Values(ForeverCase{0.2f, 6000}, ForeverCase{0.25f, 6000},
                                           ForeverCase{0.07f, 6000}, ForeverCase{1.0f / 60, 600}),
                         testsupport::ByPrintedValue());

TEST_F(ActionTest, RepeatForeverOfAnInstantRunsOncePerFrame) {
    Node* n = addNode();
    int calls = 0;
    // A round of zero length could repeat without end inside one step. The rule is one round per
    // frame instead, so the step returns.
    n->runAction(RepeatForever::create(CallFunc::create([&] { ++calls; })));
    frames(10);
    EXPECT_EQ(calls, 10);
}

// --- property actions ----------------------------------------------------------------------

struct PropertyCase {
    const char* name;
    // Sets the start value, before the action is made and run.
    std::function<void(Node*)> prepare;
    // A factory, so the action is built inside the test, after SetUp has reset the Director, and
    // not while this table is initialised at program start.
    std::function<Action*()> make; // 0.2 s
    std::function<void(Node*)> atHalf;
    std::function<void(Node*)> atEnd;
};

void PrintTo(const PropertyCase& c, std::ostream* os) {
    *os << c.name;
}

class Property : public ActionTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(Property, ValueAtHalfTimeAndAtTheEnd) {
    const PropertyCase& c = GetParam();
    Node* n = addNode();
    c.prepare(n);
    n->runAction(c.make());
    // Every action of the table lasts 0.2 s, so 6 frames are half of it. One of another length
    // would need its own frame counts.
    frames(6);
    c.atHalf(n);
    frames(6);
    c.atEnd(n);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

// Half-way values allow for rounding, end values are mostly exact. Rotation takes the shorter way:
// 0 to 300 turns back by 60, so half way reads -30, and 350 to 10 turns on by 20 and passes 360.
// At the end the angle is set to the number asked for, 300 or 10, not to the equal angle reached
// by turning.
const PropertyCase kProperties[] = {
    {"ScaleUniform", [](Node* n) { n->setScale(0.0f); }, [] { return ScaleTo::create(0.2f, 1.45f); },
     [](Node* n) {
         EXPECT_NEAR(n->getScaleX(), 0.725f, 1e-5f);
         EXPECT_NEAR(n->getScaleY(), 0.725f, 1e-5f);
     },
     [](Node* n) {
         EXPECT_EQ(n->getScaleX(), 1.45f);
         EXPECT_EQ(n->getScaleY(), 1.45f);
     }},
    {"ScalePerAxis", [](Node* n) { n->setScale(10.0f); }, [] { return ScaleTo::create(0.2f, 1.0f, 2.0f); },
     [](Node* n) {
         // Each axis runs to its own target: from 10 to 1 the middle is 5.5, from 10 to 2 it is 6.
         EXPECT_NEAR(n->getScaleX(), 5.5f, 1e-5f);
         EXPECT_NEAR(n->getScaleY(), 6.0f, 1e-5f);
     },
     [](Node* n) {
         EXPECT_EQ(n->getScaleX(), 1.0f);
         EXPECT_EQ(n->getScaleY(), 2.0f);
     }},
    {"RotatePlain", [](Node* n) { n->setRotation(0); }, [] { return RotateTo::create(0.2f, 110); },
     [](Node* n) { EXPECT_NEAR(n->getRotation(), 55.0f, 1e-4f); },
     [](Node* n) { EXPECT_EQ(n->getRotation(), 110.0f); }},
    {"RotateShortWayBack", [](Node* n) { n->setRotation(0); }, [] { return RotateTo::create(0.2f, 300); },
     [](Node* n) { EXPECT_NEAR(n->getRotation(), -30.0f, 1e-4f); },
     [](Node* n) { EXPECT_EQ(n->getRotation(), 300.0f); }},
    {"RotateShortWayOverZero", [](Node* n) { n->setRotation(350); },
     [] { return RotateTo::create(0.2f, 10); }, [](Node* n) { EXPECT_NEAR(n->getRotation(), 360.0f, 1e-4f); },
     [](Node* n) { EXPECT_EQ(n->getRotation(), 10.0f); }},
    {"FadeIn", [](Node* n) { n->setOpacity(0); }, [] { return FadeIn::create(0.2f); },
     [](Node* n) { EXPECT_EQ(n->getOpacity(), 128); }, [](Node* n) { EXPECT_EQ(n->getOpacity(), 255); }},
    {"FadeOut", [](Node* n) { n->setOpacity(255); }, [] { return FadeOut::create(0.2f); },
     [](Node* n) { EXPECT_EQ(n->getOpacity(), 128); }, [](Node* n) { EXPECT_EQ(n->getOpacity(), 0); }},
    {"FadeTo", [](Node* n) { n->setOpacity(0); }, [] { return FadeTo::create(0.2f, 200); },
     [](Node* n) { EXPECT_EQ(n->getOpacity(), 100); }, [](Node* n) { EXPECT_EQ(n->getOpacity(), 200); }},
    {"TintTo",
     [](Node* n) {
         n->setColor({255, 255, 255});
     },
     [] { return TintTo::create(0.2f, 255, 0, 100); },
     [](Node* n) {
         // Halves round up: 255 to 0 is at 127.5, shown as 128, and 255 to 100 is at 177.5, shown
         // as 178. Red starts on its target and must not move.
         EXPECT_EQ(n->getColor(), (Color3B{255, 128, 178}));
     },
     [](Node* n) {
         EXPECT_EQ(n->getColor(), (Color3B{255, 0, 100}));
     }},
    {"HideAfterDelay", [](Node* n) { n->setVisible(true); },
     [] { return Sequence::create(DelayTime::create(0.2f), Hide::create()); },
     [](Node* n) { EXPECT_TRUE(n->isVisible()); }, [](Node* n) { EXPECT_FALSE(n->isVisible()); }},
    {"ShowAndPlace", [](Node* n) { n->setVisible(false); },
     [] {
         // Both instants run in the step that ends the delay, so the end check sees them without
         // an extra frame.
         return Sequence::create(DelayTime::create(0.2f), Show::create(), Place::create({7, 8}));
     },
     [](Node* n) {
         EXPECT_FALSE(n->isVisible());
         EXPECT_EQ(n->getPosition(), Vec2());
     },
     [](Node* n) {
         EXPECT_TRUE(n->isVisible());
         EXPECT_EQ(n->getPosition(), Vec2(7, 8));
     }},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Property, ::testing::ValuesIn(kProperties), testsupport::ByName());

TEST_F(ActionTest, FadeWorksOnAColourLayer) {
    LayerColor* flash = LayerColor::create({255, 0, 0, 0});
    flash->retain(); // to look at it after it removed itself
    scene->addChild(flash);
    flash->setOpacity(0);
    flash->runAction(Sequence::create(FadeTo::create(0.4f, 200), DelayTime::create(0.2f),
                                      FadeTo::create(0.3f, 0), RemoveSelf::create()));
    // The first fade takes 24 frames. The pause and the second fade take 12 + 18 = 30 more, and
    // RemoveSelf runs in the step in which that fade ends.
    frames(24);
    EXPECT_EQ(flash->getOpacity(), 200);
    frames(30);
    EXPECT_EQ(flash->getParent(), nullptr);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    flash->release();
}

// --- call-backs that remove, stop or replace -----------------------------------------------

TEST_F(ActionTest, NodeRemovingItselfStopsItsActionsAndLivesToTheEndOfTheFrame) {
    Node* n = addNode();
    n->retain(); // kept to look at it afterwards
    bool after = false;
    bool sawParentGone = false;
    // A second action on the same node. Removal has to stop this one as well, not just the
    // sequence that asked for it.
    n->runAction(MoveBy::create(1.0f, {100, 0}));
    n->runAction(Sequence::create(DelayTime::create(0.1f), RemoveSelf::create(),
                                  CallFunc::create([&] { after = true; })));
    // A second node's call-back in the same frame still finds the removed node alive.
    Node* watcher = addNode();
    // The watcher's action was added after those of n, so it is stepped later in the same frame,
    // when the removal has already happened.
    watcher->runAction(Sequence::create(
        DelayTime::create(0.1f), CallFunc::create([&] { sawParentGone = n->getParent() == nullptr; })));
    frames(6);
    EXPECT_EQ(n->getParent(), nullptr);
    EXPECT_TRUE(sawParentGone);
    EXPECT_FALSE(after) << "actions after RemoveSelf do not run: cleanup stopped them";
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    // Ten more frames must not change x: the move still had most of its second to run when the
    // node left the scene.
    float x = n->getPositionX();
    frames(10);
    EXPECT_EQ(n->getPositionX(), x);
    n->release();
}

TEST_F(ActionTest, RemovedWithoutARetainTheNodeIsFreedAfterTheFrame) {
    // Under AddressSanitizer a use after free here fails the run.
    for (int i = 0; i < 20; ++i) {
        Node* n = addNode();
        // The delays run from 0 to 0.19 s, so nodes go one after another, the first in the very
        // first step. The longest needs 11.4 steps and ends in the twelfth, within the 15 frames
        // below.
        n->runAction(Sequence::create(DelayTime::create(0.01f * i), RemoveSelf::create()));
        // Added after the remover, so it is next in line on the same node at the moment the node
        // is taken away.
        n->runAction(RepeatForever::create(MoveBy::create(0.05f, {1, 0})));
    }
    frames(15);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    // Further frames give a leftover action the chance to touch a node that is already gone.
    frames(5);
}

TEST_F(ActionTest, CallBackStoppingAllActionsOfItsNodeEndsThemAtOnce) {
    Node* n = addNode();
    bool next = false;
    // Added before the call-back's sequence, so it still gets its sixth step: at one point a frame
    // x ends at 6, while y, moved by the action added last, stops at 5.
    n->runAction(MoveBy::create(0.5f, {30, 0}));
    n->runAction(Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] { n->stopAllActions(); }),
                                  MoveBy::create(0.1f, {0, 50}), CallFunc::create([&] { next = true; })));
    n->runAction(MoveBy::create(0.5f, {0, 30})); // stepped after the call-back in the same frame
    frames(6);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    EXPECT_FALSE(next);
    Vec2 p = n->getPosition();
    EXPECT_NEAR(p.x, 6.0f, kPosTolerance);
    EXPECT_NEAR(p.y, 5.0f, kPosTolerance) << "removed before its step in that frame";
    // The stopped sequence still had a move of 50 points ahead, so a position that stays put also
    // shows that its remaining parts were dropped.
    frames(30);
    EXPECT_EQ(n->getPosition(), p);
}

TEST_F(ActionTest, CallBackReplacingTheSequenceStartsTheNewOneNextFrame) {
    Node* n = addNode();
    bool oldGoesOn = false;
    int newEnds = -1;
    n->runAction(Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] {
                                      // The running sequence is taken out of the manager while its
                                      // own call-back is on the stack. It must stay alive until
                                      // the call-back returns, and then must not go on to its next
                                      // part.
                                      n->stopAllActions();
                                      n->runAction(
                                          Sequence::create(MoveBy::create(0.2f, {20, 0}),
                                                           CallFunc::create([&] { newEnds = stepNow(); })));
                                  }),
                                  CallFunc::create([&] { oldGoesOn = true; })));
    frames(6); // the call-back runs in step 5
    EXPECT_EQ(n->getPositionX(), 0.0f) << "started during the frame: first stepped in the next";
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    frames(20);
    EXPECT_FALSE(oldGoesOn);
    // The new sequence gets its first step in step 6 and needs 12 of them, 6 to 17, so it ends in
    // step 17.
    EXPECT_EQ(newEnds, 5 + 12);
    EXPECT_EQ(n->getPositionX(), 20.0f);
}

TEST_F(ActionTest, CallBackRestartingItsOwnSequenceBeginsItAfreshNextFrame) {
    Node* n = addNode();
    std::vector<int> calls;
    // Declared first because the call-back captures the variable by reference. It is read only
    // when the call-back runs, and by then it holds the finished sequence.
    Sequence* seq = nullptr;
    seq = Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] {
                               calls.push_back(stepNow());
                               // Restarts only on the first call. The second pass then runs
                               // through to the move, which ends the test instead of looping.
                               if (calls.size() == 1) {
                                   n->stopAllActions();
                                   n->runAction(seq); // the very action running this call-back
                               }
                           }),
                           MoveBy::create(0.1f, {10, 0}));
    n->runAction(seq);
    frames(40);
    // The first pass ends in the call-back; the restarted one waits its whole delay again.
    EXPECT_EQ(calls, (std::vector<int>{5, 5 + 6}));
    // The move ran once, in the second pass. If the first pass had gone on after the restart as
    // well, x would be 20.
    EXPECT_EQ(n->getPositionX(), 10.0f);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, CallBackStoppingItsOwnRepeatByTagRunsOnce) {
    Node* n = addNode();
    int calls = 0;
    Action* a = RepeatForever::create(
        Sequence::create(DelayTime::create(0.05f), CallFunc::create([&] {
                             ++calls;
                             // Stops the endless action from inside one of its own rounds. The
                             // move added next has another tag and must survive.
                             n->stopActionByTag(7);
                             n->runAction(MoveBy::create(0.1f, {5, 0})); // same node, same call-back
                         }),
                         DelayTime::create(0.05f)));
    a->setTag(7);
    n->runAction(a);
    // Undisturbed, rounds of 6 frames would give 10 calls in this time, so a count of 1 shows that
    // the stop took effect at once.
    frames(60);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(n->getActionByTag(7), nullptr);
    EXPECT_EQ(n->getPositionX(), 5.0f);
}

TEST_F(ActionTest, CallBackRemovingAnotherNodeKeepsThatNodesActionsFromRunning) {
    Node* killer = addNode();
    Node* victim = addNode();
    bool victimFired = false;
    // Both call-backs fall in the same step; the killer's runs first and removes the victim,
    // whose action is then not stepped in that frame nor later.
    killer->runAction(
        Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] { victim->removeFromParent(); })));
    victim->runAction(
        Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] { victimFired = true; })));
    // Well past step 5, where both call-backs fall due. The victim is not retained, so the test
    // uses no pointer to it from here on.
    frames(20);
    EXPECT_FALSE(victimFired);
    EXPECT_EQ(scene->getChildrenCount(), 1u);
}

TEST_F(ActionTest, StopsEverythingSafelyWhenTheDirectorResetsInsideACallBack) {
    Node* n = addNode();
    bool after = false;
    n->runAction(Sequence::create(DelayTime::create(0.05f),
                                  CallFunc::create([] { Director::instance().reset(); }),
                                  CallFunc::create([&] { after = true; })));
    addNode()->runAction(RepeatForever::create(MoveBy::create(0.1f, {1, 1})));
    // The reset comes in the third step. The request goes beyond it, and neither n nor the
    // fixture's scene is touched after that.
    frames(10);
    EXPECT_FALSE(after);
    EXPECT_EQ(Director::instance().getRunningScene(), nullptr);
}

// --- tags and pausing ----------------------------------------------------------------------

TEST_F(ActionTest, ActionsAreFoundAndStoppedByTagPerNode) {
    Node* n = addNode();
    Node* other = addNode();
    Action* move = MoveBy::create(1.0f, {60, 0});
    // runAction hands back its argument, which lets calls such as runAction(...)->setTag(8) be
    // chained. The tag may be set after the start, since it is read when looked up.
    EXPECT_EQ(n->runAction(move), move);
    move->setTag(5);
    Action* fade = n->runAction(FadeOut::create(1.0f));
    fade->setTag(6);
    Action* otherMove = other->runAction(MoveBy::create(1.0f, {60, 0}));
    otherMove->setTag(5);
    EXPECT_EQ(n->getActionByTag(5), move);
    EXPECT_EQ(n->getActionByTag(6), fade);
    EXPECT_EQ(n->getActionByTag(9), nullptr);
    EXPECT_EQ(n->getNumberOfRunningActions(), 2u);

    frames(30);
    n->stopActionByTag(5);
    EXPECT_EQ(n->getActionByTag(5), nullptr);
    EXPECT_EQ(n->getActionByTag(6), fade);
    EXPECT_EQ(other->getActionByTag(5), otherMove) << "tags belong to one node";
    // 60 frames in all: the fade and the other node's move complete their second, while the
    // stopped move stays at the 30 points it had.
    frames(30);
    EXPECT_NEAR(n->getPositionX(), 30.0f, kPosTolerance);
    EXPECT_EQ(n->getOpacity(), 0);
    EXPECT_EQ(other->getPositionX(), 60.0f);

    // Every action of the node with the tag goes.
    for (int i = 0; i < 3; ++i) {
        n->runAction(MoveBy::create(1.0f, {1, 0}))->setTag(8);
    }
    n->runAction(MoveBy::create(1.0f, {1, 0}))->setTag(9);
    n->stopActionByTag(8);
    // The fade has already ended by itself, so the one left is the move with tag 9.
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    n->stopAllActions();
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, RunningTheSameActionTwiceIsIgnored) {
    Node* n = addNode();
    Action* move = n->runAction(MoveBy::create(0.2f, {12, 0}));
    // The second call must neither add a second entry nor restart the first, so 12 frames still
    // finish the move at 12 points.
    n->runAction(move);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    frames(12);
    EXPECT_EQ(n->getPositionX(), 12.0f);
}

TEST_F(ActionTest, PausedNodeHoldsItsActionsUntilResumed) {
    Node* n = addNode();
    Node* other = addNode();
    n->runAction(MoveBy::create(0.2f, {12, 0}));
    other->runAction(MoveBy::create(0.2f, {12, 0}));
    frames(6);
    n->pause();
    n->runAction(FadeOut::create(0.1f)); // added while paused: held too
    // Long enough for both actions of the paused node to have ended had their time gone on.
    frames(100);
    EXPECT_NEAR(n->getPositionX(), 6.0f, kPosTolerance);
    EXPECT_EQ(n->getOpacity(), 255);
    EXPECT_EQ(other->getPositionX(), 12.0f) << "only the paused node holds";
    n->resume();
    // Resuming continues with the 6 steps still to go. An action that caught up on the time of the
    // pause would be at its target already, which the check on x rules out.
    frames(5);
    EXPECT_LT(n->getPositionX(), 12.0f);
    frames(1);
    EXPECT_EQ(n->getPositionX(), 12.0f);
    EXPECT_EQ(n->getOpacity(), 0);
}

TEST_F(ActionTest, NodeOffStageStartsItsActionsWhenItEnters) {
    Node* n = Node::create();
    n->retain(); // off stage nothing else holds it across frames
    n->runAction(MoveBy::create(0.2f, {12, 0}));
    // Time off stage does not count: the move neither runs nor uses up its duration.
    frames(10);
    EXPECT_EQ(n->getPositionX(), 0.0f);
    scene->addChild(n);
    // Given back only after addChild, when the scene holds the node. The other way round the node
    // could be freed before it is added.
    n->release();
    frames(12);
    EXPECT_EQ(n->getPositionX(), 12.0f);
}

// --- no allocation per frame ---------------------------------------------------------------

TEST_F(ActionTest, SteppingRunningActionsDoesNotAllocate) {
    if (!testsupport::AllocationCounter::available()) {
        // GTEST_SKIP returns from the test, so nothing below runs without a working counter.
        GTEST_SKIP() << "allocations are counted only under AddressSanitizer";
    }
    int calls = 0;
    for (int i = 0; i < 40; ++i) {
        Node* n = addNode({float(i), 0});
        // Nests nearly every kind of action used in these tests. A round lasts 0.1 + 0.2 + 0.15 +
        // 0.1 + 0.03 = 0.58 s, the spawn counting with its longest part.
        n->runAction(RepeatForever::create(Sequence::create(
            MoveBy::create(0.1f, {3, 0}), JumpBy::create(0.2f, {-3, 0}, 10, 2),
            CallFunc::create([&] { ++calls; }),
            Spawn::create(FadeTo::create(0.1f, 10), TintTo::create(0.15f, 1, 2, 3), ScaleTo::create(0.1f, 2)),
            EaseIn::create(Repeat::create(RotateTo::create(0.05f, 90), 2), 2), DelayTime::create(0.03f))));
        n->runAction(Speed::create(RepeatForever::create(MoveBy::create(0.25f, {0, 1})), 1.5f));
    }
    frames(120); // the autorelease pool empties, vectors settle
    testsupport::AllocationCounter::start();
    for (int i = 0; i < 600; ++i) {
        // Drives the actions alone, without the rest of a Director frame, so the count covers
        // nothing else.
        ActionManager::instance().update(Director::kStep);
    }
    // Read before the checks, since those may allocate themselves.
    const long allocations = testsupport::AllocationCounter::stop();
    // Guards against a count of zero because nothing ran. With the warm-up the actions get 720
    // steps or 12 s, about 20 rounds on each of the 40 nodes, so 10 rounds each is an easy lower
    // bound.
    EXPECT_GT(calls, 40 * 10);
    EXPECT_EQ(allocations, 0);
}

} // namespace
