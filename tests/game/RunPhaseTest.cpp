// The phase machine one call at a time: which opening phases run on into their partner's work in
// the same call and which store the next phase and return; the values that do nothing; the
// pause before the start signal when the transition into the play ends late.
#include <gtest/gtest.h>

#include <ostream>

#include "RunTestSupport.h"
#include "engine/core/Transition.h"
#include "support/CaseNames.h"

using namespace engine;
using runtest::RunTest;

namespace {

// Each phase test puts a play into one phase by hand, calls updateGame once with this step of a
// sixtieth of a second, then checks the phase stored and a trace of the work done. The table
// drives a single test body, so a new phase needs only a new row. The tests after it cover values
// that must change nothing and, through whole frames, the timing of the start signal. Many checks
// compare floats with ==, which holds only while the expected value is worked out with the same
// arithmetic as the play's own.
constexpr float kDt = 1.0f / 60;

// What one call of the phase machine may have changed.
struct Before {
    // Taken after the case's set-up and just before the call, so a difference from these values is
    // the work of that call and not of the set-up.
    Vec2 runner;
    float courseX = 0;
    float time = 0;
    float runExp = 0;
};

// The two callbacks are plain function pointers, so the lambdas in the table cannot capture
// anything. What they need must come from the play, the snapshot or a constant such as kDt.
struct PhaseCase {
    const char* name;
    int from;
    int to;                                 // after exactly one call
    void (*setUp)(PlayLayer*);              // may be null
    // Unlike setUp this is called without a null check, so each row must supply one, even if it
    // only returns true.
    bool (*ran)(PlayLayer*, const Before&); // the work that call must (or must not) have done
};

// GoogleTest finds this overload through the type's namespace and prints the case by its name
// instead of dumping the struct's bytes.
void PrintTo(const PhaseCase& c, std::ostream* os) {
    *os << c.name;
}

// A free function that takes the play, because the captureless lambdas in the table have no
// fixture to ask for the runner.
Node* runnerOf(PlayLayer* p) {
    return p->getChildByTag(PlayLayer::TAG_PLAYER);
}
Node* courseOf(PlayLayer* p) {
    return p->getChildByTag(PlayLayer::TAG_COURSE);
}
// The course at its resting place, the runner at x moving 1 point a frame.
void atTheBox(PlayLayer* p, float x) {
    courseOf(p)->setPositionX(226);
    runnerOf(p)->setPosition(x, 160);
    // Speed 20 makes one call move the runner by exactly 1 point, which is why cases expect x + 1.
    p->m_now = p->m_speed = 20;
}

// Joins the play fixture with the table's parameter, so the body can use startPlay and GetParam
// together.
class Phases : public RunTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(Phases, OpenIntoTheirPartnerOrWaitForTheNextFrame) {
    const PhaseCase c = GetParam();
    PlayLayer* p = startPlay(21); // a hurdle at 500, the box of 10 tiers at 800
    ASSERT_NE(p, nullptr);
    p->m_state = PlayLayer::PLAY_PAUSE; // nothing moves while the case is set up
    if (c.setUp) {
        c.setUp(p);
    }
    // The order matters: set-up first, then the snapshot, and the phase under test last. A
    // snapshot taken before the set-up would count the values a case plants as work done by the
    // call.
    const Before before{runnerOf(p)->getPosition(), courseOf(p)->getPositionX(), p->m_time, p->m_runExp};
    p->m_state = c.from;
    p->updateGame(kDt);
    EXPECT_EQ(p->m_state, c.to);
    EXPECT_TRUE(c.ran(p, before));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Phases,
    ::testing::Values(
        PhaseCase{"ReadyRunsIntoItsWaitWhichStores3", PlayLayer::PLAY_READY, PlayLayer::PLAY_START_WAIT_OPEN,
                  nullptr, [](PlayLayer* p, const Before&) { return p->m_time == kDt; }},
        PhaseCase{"StartWaitOpenAfterTheTransition", PlayLayer::PLAY_START_WAIT_OPEN,
                  PlayLayer::PLAY_START_WAIT, [](PlayLayer* p) { p->m_isWaitTransition = false; },
                  [](PlayLayer* p, const Before&) { return p->m_time == 0.8f + kDt; }},
        PhaseCase{"StartWaitOpenDuringTheTransition", PlayLayer::PLAY_START_WAIT_OPEN,
                  PlayLayer::PLAY_START_WAIT, [](PlayLayer* p) { p->m_isWaitTransition = true; },
                  [](PlayLayer* p, const Before&) { return p->m_time == 0.4f; }},
        PhaseCase{"StartWaitStores5Past1_7", PlayLayer::PLAY_START_WAIT, PlayLayer::PLAY_SIGNAL_OPEN,
                  [](PlayLayer* p) { p->m_time = 1.7f - kDt / 2; },
                  [](PlayLayer* p, const Before&) {
                      // Half a step below 1.7 plus one whole step ends half a step above it, so
                      // the limit is passed in this call. The missing banner shows that the
                      // signal's opening was only stored and has not run yet.
                      return p->getChildByTag(PlayLayer::TAG_START_BANNER) == nullptr;
                  }},
        PhaseCase{"StartWaitCountsOnBelow1_7", PlayLayer::PLAY_START_WAIT, PlayLayer::PLAY_START_WAIT,
                  [](PlayLayer* p) {
                      p->m_isWaitTransition = false;
                      // 1.6 plus a sixtieth is about 1.617, still below 1.7, so the phase stays
                      // and only the timer moves.
                      p->m_time = 1.6f;
                  },
                  [](PlayLayer* p, const Before&) { return p->m_time == 1.6f + kDt; }},
        PhaseCase{"SignalOpenRunsIntoTheSignal", PlayLayer::PLAY_SIGNAL_OPEN, PlayLayer::PLAY_SIGNAL, nullptr,
                  [](PlayLayer* p, const Before&) {
                      // Both halves are needed: the banner proves the opening ran, and a timer of
                      // exactly one step proves it was set to zero and then counted in the same
                      // call.
                      return p->m_time == kDt && p->getChildByTag(PlayLayer::TAG_START_BANNER) != nullptr;
                  }},
        PhaseCase{
            "RunInOpenRunsIn", PlayLayer::PLAY_RUN_IN_OPEN, PlayLayer::PLAY_RUN_IN,
            [](PlayLayer* p) { p->m_now = p->m_speed = 20; },
            [](PlayLayer* p, const Before& b) { return runnerOf(p)->getPositionX() == b.runner.x + 1; }},
        PhaseCase{"RunInStores9AtX80", PlayLayer::PLAY_RUN_IN, PlayLayer::PLAY_RUN_OPEN,
                  [](PlayLayer* p) {
                      // A full step would end at 80.5. The runner must stop at exactly 80, and the
                      // course must not take up the remaining half point.
                      runnerOf(p)->setPositionX(79.5f);
                      p->m_now = p->m_speed = 20;
                  },
                  [](PlayLayer* p, const Before& b) {
                      return runnerOf(p)->getPositionX() == 80 && courseOf(p)->getPositionX() == b.courseX;
                  }},
        PhaseCase{"RunOpenScrollsInTheSameCall", PlayLayer::PLAY_RUN_OPEN, PlayLayer::PLAY_RUN,
                  [](PlayLayer* p) {
                      runnerOf(p)->setPositionX(80);
                      p->m_now = p->m_speed = 20;
                      // Seven is a leftover the opening has to replace: the call must end with a
                      // step of 2 and the course moved by 2, not by 7.
                      p->m_scrollStep = 7;
                  },
                  [](PlayLayer* p, const Before& b) {
                      return courseOf(p)->getPositionX() == b.courseX - 2 && p->m_scrollStep == 2;
                  }},
        PhaseCase{"CrashOpenStores12", PlayLayer::PLAY_CRASH_OPEN, PlayLayer::PLAY_CRASH,
                  [](PlayLayer* p) { p->m_hitPoleTag = PlayLayer::TAG_POLE; },
                  [](PlayLayer* p, const Before&) {
                      // The fall has been started as an action, but updateGame was called without
                      // an action pass, so the pole still stands at rotation 0.
                      Node* pole = courseOf(p)->getChildByTag(PlayLayer::TAG_POLE);
                      return pole->getNumberOfRunningActions() == 1 && pole->getRotation() == 0;
                  }},
        PhaseCase{"ApproachOpenRunsOn", PlayLayer::PLAY_APPROACH_OPEN, PlayLayer::PLAY_APPROACH,
                  [](PlayLayer* p) { atTheBox(p, 80); },
                  [](PlayLayer* p, const Before& b) {
                      return runnerOf(p)->getPositionX() == b.runner.x + 1 && p->m_boardRect.size.width > 0;
                  }},
        PhaseCase{"BoardOpenLiftsInTheSameCall", PlayLayer::PLAY_BOARD_OPEN, PlayLayer::PLAY_BOARD,
                  [](PlayLayer* p) {
                      atTheBox(p, 170);
                      // The board spans x 160 to 220. The runner starts inside it at 170 and ends
                      // at 171, so one call must show both the lift and the step forward.
                      p->m_boardRect = Rect(160, 0, 60, 10);
                      p->m_boardRise = 12;
                  },
                  [](PlayLayer* p, const Before& b) {
                      return runnerOf(p)->getPositionY() == b.runner.y + 1.1f &&
                             runnerOf(p)->getPositionX() == b.runner.x + 1;
                  }},
        PhaseCase{"JumpOpenFollowsWithTheCamera", PlayLayer::PLAY_JUMP_OPEN, PlayLayer::PLAY_JUMP,
                  [](PlayLayer* p) {
                      atTheBox(p, 190);
                      // With the runner at 400 the layer has to sink to 380 - 400 = -20 to draw
                      // him at 380.
                      runnerOf(p)->setPositionY(400); // above 380: the camera follows in this call
                      p->m_lv = 60;
                  },
                  [](PlayLayer* p, const Before&) { return p->getPositionY() == -20; }},
        PhaseCase{"LandingOpenFollowsWithTheCamera", PlayLayer::PLAY_LANDING_OPEN, PlayLayer::PLAY_LANDING,
                  [](PlayLayer* p) {
                      atTheBox(p, 195);
                      p->m_jumpResult = 0;
                      p->setPositionY(-100);
                      // The layer has to rise from -100 to -60, since 250 - 60 = 190 puts the
                      // runner back on the lower line.
                      runnerOf(p)->setPositionY(250); // 150 on screen: below 190
                  },
                  [](PlayLayer* p, const Before&) { return p->getPositionY() == -60; }},
        PhaseCase{"ClearOpenRunsIntoItsTimer", PlayLayer::PLAY_CLEAR_OPEN, PlayLayer::PLAY_CLEAR, nullptr,
                  [](PlayLayer* p, const Before&) { return p->m_time == kDt; }},
        PhaseCase{"ExpOpenPaysTheFirstStep", PlayLayer::PLAY_EXP_OPEN, PlayLayer::PLAY_EXP,
                  [](PlayLayer* p) { p->m_overTiers = 0; },
                  [](PlayLayer* p, const Before& b) { return p->m_runExp == b.runExp + 2000.0f / 60; }},
        PhaseCase{"ClearCloseOpenRunsIntoItsTimer", PlayLayer::PLAY_CLEAR_CLOSE_OPEN,
                  PlayLayer::PLAY_CLEAR_CLOSE, [](PlayLayer* p) { p->m_time = 1; },
                  [](PlayLayer* p, const Before&) { return p->m_time == 1 + kDt; }},
        PhaseCase{"NextOpenRunsBackInTheSameCall", PlayLayer::PLAY_NEXT_OPEN, PlayLayer::PLAY_RUN_BACK,
                  [](PlayLayer* p) {
                      // From 266 to 248 is 18 points of running back, done in the call that opens
                      // the phase.
                      runnerOf(p)->setPositionX(266);
                      p->m_isDanger = false;
                  },
                  [](PlayLayer* p, const Before&) { return runnerOf(p)->getPositionX() == 248; }},
        PhaseCase{"RunBackStores31AtX14", PlayLayer::PLAY_RUN_BACK, PlayLayer::PLAY_NEXT_READY_OPEN,
                  [](PlayLayer* p) { runnerOf(p)->setPositionX(20); },
                  [](PlayLayer* p, const Before& b) {
                      // Only 6 points are left from 20 to 14. The runner stops there, and the
                      // course moves by those 6 points too, so the two stay in step at the end of
                      // the run.
                      return runnerOf(p)->getPositionX() == 14 &&
                             courseOf(p)->getPositionX() == b.courseX - 6;
                  }},
        PhaseCase{"NextReadyOpenRunsIntoItsTimer", PlayLayer::PLAY_NEXT_READY_OPEN,
                  PlayLayer::PLAY_NEXT_READY, [](PlayLayer* p) { runnerOf(p)->setPositionX(14); },
                  [](PlayLayer* p, const Before&) {
                      return p->m_time == kDt && runnerOf(p)->getPosition() == Vec2(14, 160);
                  }},
        PhaseCase{"NextReadyStores7AfterHalfASecond", PlayLayer::PLAY_NEXT_READY, PlayLayer::PLAY_RUN_IN_OPEN,
                  [](PlayLayer* p) {
                      p->m_time = 0.5f;
                      // The speed is set so that a mistaken run-on would show: if the run-in also
                      // ran in this call, the runner would leave his place.
                      p->m_now = p->m_speed = 20;
                  },
                  [](PlayLayer* p, const Before& b) { return runnerOf(p)->getPosition() == b.runner; }},
        PhaseCase{"AllClearOpenStores47", PlayLayer::PLAY_ALL_CLEAR_OPEN, PlayLayer::PLAY_ALL_CLEAR, nullptr,
                  [](PlayLayer* p, const Before&) {
                      // The picture appears at once, but the button must not be there yet after
                      // the opening call.
                      return p->getChildByTag(PlayLayer::TAG_ALL_CLEAR) != nullptr &&
                             p->getChildByTag(PlayLayer::TAG_BTN_FIN) == nullptr;
                  }},
        PhaseCase{"LeaveStores55", PlayLayer::PLAY_LEAVE, PlayLayer::PLAY_FINISH, nullptr,
                  [](PlayLayer*, const Before&) { return true; }},
        PhaseCase{"RetryRunsIntoTheReadyPhases", PlayLayer::PLAY_RETRY, PlayLayer::PLAY_START_WAIT_OPEN,
                  [](PlayLayer* p) { p->m_level = 27; }, // restarts at 25, the last multiple of 5 reached
                  [](PlayLayer* p, const Before&) {
                      // Level 27 falls back to 25. The timer at one step and the runner at 14 show
                      // that the ready phases ran within the same call as the retry.
                      return p->m_time == kDt && p->m_level == 25 && runnerOf(p)->getPositionX() == 14;
                  }}),
    testsupport::ByName());

TEST_F(RunTest, ValuesWithoutWorkLeaveThePlayAsItIs) {
    PlayLayer* p = startPlay(21);
    ASSERT_NE(p, nullptr);
    p->m_now = p->m_speed = 20;
    // A timer that is not zero and a speed that is not zero make stray work visible: a reset, a
    // count or a step would each change something compared below.
    p->m_time = 0.25f;
    // Never stored (18, 36, 49, 51..53), out of the table, and the phases that only wait.
    const int values[] = {18,
                          36,
                          49,
                          51,
                          52,
                          53,
                          57,
                          100,
                          -1,
                          PlayLayer::PLAY_CRASH,
                          PlayLayer::PLAY_PAUSE,
                          PlayLayer::PLAY_ALL_CLEAR,
                          PlayLayer::PLAY_ALL_CLEAR_WAIT,
                          PlayLayer::PLAY_FINISH};
    // Read once before the loop, so every value is held against the same start and small drifts
    // cannot hide by adding up from one value to the next.
    const Vec2 runnerAt = runner()->getPosition();
    const float courseX = child(PlayLayer::TAG_COURSE)->getPositionX();
    for (int v : values) {
        SCOPED_TRACE(v);
        p->m_state = v;
        p->updateGame(kDt);
        EXPECT_EQ(p->m_state, v);
        EXPECT_FLOAT_EQ(p->m_time, 0.25f);
        EXPECT_EQ(runner()->getPosition(), runnerAt);
        EXPECT_FLOAT_EQ(child(PlayLayer::TAG_COURSE)->getPositionX(), courseX);
    }
}

TEST_F(RunTest, WhenTheTransitionEndsLateTheSignalComes1_3SecondsAfterIt) {
    // The fade needs a running scene to leave, so an empty one is started and given a frame first.
    Director::instance().runWithScene(Scene::create());
    runFrames(1);
    m_start = 3;
    Director::instance().replaceScene(
        TransitionFade(2.0f, GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &m_start)));
    runFrames(1);
    PlayLayer* p = play();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_START_WAIT; }, 10));
    ASSERT_TRUE(p->m_isWaitTransition);
    EXPECT_FLOAT_EQ(p->m_time, 0.4f);
    // The fade lasts 2 seconds, or 120 frames. At most about a dozen have passed by now, so it is
    // still running after these 60.
    runFrames(60); // the timer stands still while the transition runs
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_START_WAIT);
    EXPECT_FLOAT_EQ(p->m_time, 0.4f);
    ASSERT_TRUE(runUntil([p] { return !p->m_isWaitTransition; }, 120));
    // Counting starts once the wait flag has dropped. The timer stood at 0.4 and has to pass 1.7,
    // which leaves 1.3 seconds, or 78 frames.
    int frames = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            ++frames;
            return p->m_state == PlayLayer::PLAY_SIGNAL;
        },
        200));
    // 78 frames of 1/60 s, then the frame that opens the signal.
    EXPECT_GE(frames, 78);
    // A small range instead of one number leaves room for the opening frame and for rounding as
    // sixtieths are summed in floats.
    EXPECT_LE(frames, 81);
    EXPECT_EQ(played("Sound/pi.mp3"), 0u);
}

TEST_F(RunTest, WithoutDangerTheLevelStartIsSilentUntilTheFirstSignal) {
    m_start = 3;
    Director::instance().runWithScene(GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &m_start));
    PlayLayer* p = play();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_SIGNAL; }, 200));
    // Kept before the next wait, because that wait ends with the first signal sound already played
    // and the count would then no longer be zero.
    const size_t atSignal = m_audio.count(AudioCall::Kind::PlayEffect);
    ASSERT_TRUE(runUntil([this] { return played("Sound/pi.mp3") == 1; }, 60));
    EXPECT_EQ(atSignal, 0u);
    // One effect in total, together with the one signal sound just awaited, means that nothing
    // else was played since the start.
    EXPECT_EQ(m_audio.count(AudioCall::Kind::PlayEffect), 1u);
    EXPECT_EQ(child(PlayLayer::TAG_FLASH), nullptr);
}

} // namespace
