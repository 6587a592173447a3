// RUN taps and the speed model: the target speed through the speed-level table, the level-up
// log line, the speed label and gauge, and which touches count as RUN, JUMP or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <utility>
#include <vector>

#include "RunTestSupport.h"
#include "data/DataAnimation.h"
#include "engine/action/Ease.h"
#include "support/CaseNames.h"

using namespace engine;
using runtest::RunTest;

namespace {

// The target speed after taps, worked out from the table alone.
struct SpeedModel {
    // The target so far, the gain the next tap will use, and the total that the target must pass
    // for the next level. The gain is always that of the level before the tap.
    float now = 0, add = 0, need = 0;
    int lv = 0;
    // Mirrors one RUN tap: raise the target with the stored gain first, then go up one level at
    // most, then store the gain for the tap after it. With no run power the first two taps give
    // 0.01, then 0.01 + 0.02 = 0.03.
    void tap(float runLevel) {
        // Zero means no gain has been picked yet, so the first tap takes it from row 0. Later taps
        // find the one stored at the end of the tap before.
        if (add == 0) {
            add = data_animation[lv].now_add;
        }
        // Run power adds a thousandth of itself to each tap, up to 0.2: 30 adds 0.03, 200 adds
        // exactly 0.2, and 250 would add 0.25 but is held at 0.2.
        now += add + std::min(runLevel * 0.001f, 0.2f);
        // Level 0 has no threshold: any target above zero enters level 1. The return keeps a
        // strong first tap from gaining two levels; at run power 250 the target is already past
        // 0.02, yet the tap ends at level 1.
        if (lv < 1) {
            if (now > 0) {
                lv = 1;
                need = data_animation[1].need_speed;
                add = data_animation[1].now_add;
            }
            return;
        }
        // An if and not a loop, so a tap gains one level even when the target is past several
        // thresholds. The first condition keeps the next row inside the table.
        if (lv + 1 < DATA_ANIMATION_MAX && now > need) {
            ++lv;
            // The table holds the step to each threshold, not the threshold itself, so the steps
            // add up: 0.02 for leaving level 1, then 0.02 + 0.03 = 0.05 for leaving level 2.
            need += data_animation[lv].need_speed;
        }
        add = data_animation[lv].now_add;
    }
};

// One row of the tap table: how many taps fall in a single frame, and with what run power.
struct TapCase {
    int taps;
    float runLevel;
    int expectedLevel; // written out by hand from the table for the cases without run power
};

// GoogleTest finds this overload through the argument's namespace and prints it instead of the raw
// bytes of the struct.
void PrintTo(const TapCase& c, std::ostream* os) {
    *os << c.taps << " taps at run power " << c.runLevel;
}

// RunTest is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class Taps : public RunTest, public ::testing::WithParamInterface<TapCase> {};

// Feeds the same taps to the real layer and to SpeedModel and compares all four values of the
// speed state, so a wrong gain, threshold or level shows up separately.
TEST_P(Taps, RaiseTheTargetSpeedThroughTheTable) {
    const TapCase c = GetParam();
    PlayLayer* p = startPlay(20);
    ASSERT_NE(p, nullptr);
    // Set after the play has started and before the first tap, so every tap of the case is counted
    // with this run power.
    p->m_runLevel = c.runLevel;
    // All taps begin in one frame: each counts, and each gains at most one speed level.
    tapRunTimes(c.taps);
    runFrames(1);
    SpeedModel m;
    for (int i = 0; i < c.taps; ++i) {
        m.tap(c.runLevel);
    }
    // The model adds up in float, one tap at a time, because EXPECT_FLOAT_EQ allows only 4 units
    // in the last place. A total worked out in one multiplication could round differently after
    // 100 taps.
    EXPECT_FLOAT_EQ(p->m_now, m.now);
    EXPECT_EQ(p->m_lv, m.lv);
    EXPECT_FLOAT_EQ(p->m_lv_need_speed, m.need);
    EXPECT_FLOAT_EQ(p->m_now_add, m.add);
    // The cases with run power carry -1 here and rely on the model alone.
    if (c.expectedLevel >= 0) {
        EXPECT_EQ(p->m_lv, c.expectedLevel);
    }
    // The step sound belongs to the tap and not to the level: 100 taps reach only level 66 but
    // still play it 100 times.
    EXPECT_EQ(played("Sound/step.wav"), static_cast<size_t>(c.taps));
}

INSTANTIATE_TEST_SUITE_P(Counts, Taps,
                         ::testing::Values(TapCase{1, 0, 1},     // the first tap enters level 1
                                           TapCase{2, 0, 2},     // 0.03 passes 0.02
                                           TapCase{29, 0, 29},   // one level per tap while the table is cheap
                                           TapCase{49, 0, 49},   //
                                           TapCase{100, 0, 66},  // then several taps per level
                                           TapCase{49, 30, -1},  // run power adds 0.03 a tap
                                           TapCase{29, 250, -1}, // and never more than 0.2
                                           TapCase{29, 200, -1}),
                         testsupport::ByPrintedValue());

// Waits half a second in the run-in without a tap to show that the phase alone moves nothing, then
// follows the first tap into target, level, run cycle and position.
TEST_F(RunTest, TheFirstTapStartsTheRunAndTheRunnerStandsStillBeforeIt) {
    PlayLayer* p = startPlay(20);
    ASSERT_NE(p, nullptr);
    runFrames(30);
    EXPECT_FLOAT_EQ(runner()->getPositionX(), 14);
    EXPECT_EQ(p->m_lv, 0);
    EXPECT_FLOAT_EQ(p->m_speed, 0);

    tapRun();
    runFrames(1);
    EXPECT_EQ(p->m_lv, 1);
    EXPECT_FLOAT_EQ(p->m_now, 0.01f);
    // The run cycle is found by its tag and must be wrapped in a Speed action, whose rate is how
    // the level reaches the animation. The cast gives null if the action is missing or of another
    // type.
    auto* cycle = dynamic_cast<Speed*>(runner()->getActionByTag(PlayLayer::RUN_CYCLE_TAG));
    ASSERT_NE(cycle, nullptr);
    EXPECT_FLOAT_EQ(cycle->getSpeed(), data_animation[1].anim_speed);
    // The shown speed only creeps towards the target, so the runner gets a few frames to leave x
    // 14. The tap's touch also ends in this time, which the button picture below depends on.
    runFrames(5);
    EXPECT_GT(runner()->getPositionX(), 14);
    EXPECT_EQ(frameOf(child(PlayLayer::TAG_BTN_RUN)), "btn_run_0.png"); // released again
}

// The start banner's call-back opens the run-in in the action pass; the play's update of the
// same step moves on to the run-in, so a RUN tap in the very next frame already counts.
TEST_F(RunTest, ARunTapInTheFirstFrameAfterTheStartBannerCounts) {
    // The scene takes the start level by address, so it is kept in the fixture's member. startPlay
    // is not used here because it would silently run on through any phase between the signal and
    // the run-in.
    m_start = 20;
    Director::instance().runWithScene(GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &m_start));
    PlayLayer* p = play();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_SIGNAL; }, 600));
    // Stops at the first frame that shows another phase. The check that follows therefore proves
    // that the run-in comes directly after the signal, with no frame in between where a tap would
    // be lost.
    ASSERT_TRUE(runUntil([p] { return p->m_state != PlayLayer::PLAY_SIGNAL; }, 600));
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_RUN_IN);
    EXPECT_EQ(child(PlayLayer::TAG_START_BANNER), nullptr) << "the banner is gone";
    tapRun();
    runFrames(1);
    EXPECT_EQ(played("Sound/step.wav"), 1u);
    EXPECT_EQ(p->m_lv, 1);
    EXPECT_FLOAT_EQ(p->m_now, 0.01f);
}

// Two taps in one frame: the first enters level 1, the second lifts the target to 0.03, past 0.02,
// and enters level 2.
TEST_F(RunTest, ALevelUpWritesItsLogLineAndSpeedsUpTheRunCycle) {
    PlayLayer* p = startPlay(20);
    ASSERT_NE(p, nullptr);
    // Opened after the play has started, so only lines written from here on are counted.
    testsupport::LogCapture log;
    tapRunTimes(2);
    runFrames(1);
    char expected[200];
    // The sums are formed in float, just as the values build up tap by tap, so that %f prints the
    // same digits. The spaces in the format are part of the expected line.
    snprintf(expected, sizeof expected,
             "lv = %d, m_lv_need_speed = %f now = %f now_add = %f,    over_box = %d", 2, 0.02f + 0.03f,
             0.01f + 0.02f, 0.02f, 0);
    EXPECT_EQ(log.count(expected), 1u) << expected;
    // The same line written out as plain text. It pins the printed digits even if the float sums
    // above were changed together with the game's.
    EXPECT_EQ(
        log.count(std::string("lv = 2, m_lv_need_speed = 0.050000 now = 0.030000 now_add = 0.020000,    "
                              "over_box = 0")),
        1u);
    auto* cycle = dynamic_cast<Speed*>(runner()->getActionByTag(PlayLayer::RUN_CYCLE_TAG));
    ASSERT_NE(cycle, nullptr);
    EXPECT_FLOAT_EQ(cycle->getSpeed(), data_animation[2].anim_speed);
}

// Puts the layer at level 104 with a target of 200, far above the threshold of 126.705. Only the
// end of the table can then keep the tap from gaining a level.
TEST_F(RunTest, AtTheTopLevelTapsStillRaiseTheTargetButGainNoLevel) {
    PlayLayer* p = startPlay(20);
    ASSERT_NE(p, nullptr);
    p->m_lv = 104;
    p->m_lv_need_speed = 126.705f;
    p->m_now = 200;
    p->m_now_add = data_animation[104].now_add;
    testsupport::LogCapture log;
    tapRun();
    runFrames(1);
    EXPECT_EQ(p->m_lv, 104);
    // 0.0868 is the gain of row 104, and it is still added in full at the top.
    EXPECT_FLOAT_EQ(p->m_now, 200 + 0.0868f);
    // A level-up would write a line that begins with "lv = ". Calling rfind with position 0 looks
    // at the start of the line only, so the same text further along does not count.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.rfind("lv = ", 0), std::string::npos) << line;
    }
}

// --- the speed label and gauge -------------------------------------------------------------

TEST_F(RunTest, TheShownSpeedFollowsTheTargetAndPulsesAtEachTen) {
    PlayLayer* p = startPlay(20);
    ASSERT_NE(p, nullptr);
    p->m_state = PlayLayer::PLAY_PAUSE; // keep the phase machine out of the way
    Node* label = child(PlayLayer::TAG_SPEED_LABEL);
    // Each row is one call of speedAdd. From 9.9 to 20 the gap is 10.1, a tenth of it is 1.01, and
    // 10.91 has passed 10, so the label pulses. From 19.95 a tenth of the gap would be 0.005, so
    // the smallest step of 0.01 applies.
    const struct {
        float speed, target;
        float shown;
        const char* text;
        bool pulse;
    } cases[] = {
        {0, 35, 3.5f, "03.50", false},        // a tenth of the way
        {9.9f, 20, 10.91f, "10.91", true},    // passes 10
        {10, 10.5f, 10.05f, "10.05", false},  // stays in the tens
        {19.95f, 20, 19.96f, "19.96", false}, // at least 0.01 a frame
        {19.995f, 20, 20, "20.00", true},     // passes 20 before the clamp back to the target
        {12, 12, 12, "", false},              // at the target nothing changes
        {31, 30, 30, "30.00", false},         // never above the target
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        // A pulse left over from the row before would be counted as this row's pulse.
        label->stopAllActions();
        // Emptied so that the row already at its target can show that the label was not written at
        // all: its text stays empty.
        static_cast<Label*>(label)->setString("");
        p->m_speed = c.speed;
        p->m_now = c.target;
        // Called directly, without running a frame, so exactly one step is measured from the
        // values just set.
        p->speedAdd();
        EXPECT_NEAR(p->m_speed, c.shown, 1e-4);
        EXPECT_EQ(textOf(label), c.text);
        EXPECT_EQ(label->getNumberOfRunningActions() > 0, c.pulse);
    }
}

// The gauge value jumps from nothing to 65, but each call fills only one segment. 65 is 30 + 10 +
// 10 + 10 with 5 left over, so segment 4 ends half full.
TEST_F(RunTest, ASpeedJumpFillsTheGaugeOneSegmentPerFrame) {
    PlayLayer* p = startPlay(20);
    ASSERT_NE(p, nullptr);
    p->m_state = PlayLayer::PLAY_PAUSE;
    p->m_gaugeValue = 65; // segment 0 holds 30, the others 10 each
    // The index moves on only when a segment is full. The fifth call draws half of segment 4 and
    // stays there, and the sixth repeats it to show that a settled gauge no longer changes.
    const struct {
        int index;  // segment being filled after the call
        int filled; // segment drawn by the call
        float ratio;
    } calls[] = {{1, 0, 1}, {2, 1, 1}, {3, 2, 1}, {4, 3, 1}, {4, 4, 0.5f}, {4, 4, 0.5f}};
    for (const auto& c : calls) {
        p->updateGauge();
        EXPECT_EQ(p->m_gaugeIndex, c.index);
        auto* seg = dynamic_cast<Sprite*>(child(PlayLayer::TAG_GAUGE + c.filled));
        ASSERT_NE(seg, nullptr);
        EXPECT_TRUE(seg->isVisible());
        // A partly filled segment is cut, not scaled: the width of its texture rectangle is the
        // full width times the share that is filled.
        EXPECT_FLOAT_EQ(seg->getTextureRect().size.width, p->m_gaugeRect[c.filled].size.width * c.ratio);
    }
    EXPECT_FALSE(child(PlayLayer::TAG_GAUGE + 5)->isVisible());
    // Resetting the speed has to hide the segments drawn above as well as those never reached, and
    // put the label back to zero.
    p->initSpeed();
    for (int k = 0; k < PlayLayer::TAG_GAUGE_COUNT; ++k) {
        EXPECT_FALSE(child(PlayLayer::TAG_GAUGE + k)->isVisible()) << k;
    }
    EXPECT_EQ(textOf(child(PlayLayer::TAG_SPEED_LABEL)), "00.00");
}

// Taps one at a time and checks that the dust stays hidden for three taps and shows on the fourth.
TEST_F(RunTest, EveryFourthTapPuffsDust) {
    PlayLayer* p = startPlay(20);
    ASSERT_NE(p, nullptr);
    Node* dust = child(PlayLayer::TAG_DUST);
    Vec2 atPuff;
    for (int i = 1; i <= 4; ++i) {
        atPuff = runner()->getPosition(); // the tap is taken before the frame moves the runner
        tapRun(1);
        runFrames(1);
        EXPECT_EQ(dust->isVisible(), i == 4) << i;
        // The second frame brings the end of the tap, so the next one can begin with the same
        // touch id.
        runFrames(1);
    }
    // The counter starts again at the puff, which is what makes it every fourth tap.
    EXPECT_EQ(p->m_stepCount, 0);
    // The loop leaves the position from before the fourth tap in atPuff; the dust stands 6 left of
    // it and 16 above it.
    EXPECT_EQ(dust->getPosition(), atPuff + Vec2(-6, 16));
    runFrames(6); // shown for 0.07 s
    EXPECT_FALSE(dust->isVisible());
}

// --- what a touch counts as ----------------------------------------------------------------

enum class Where { RunCentre, JumpCentre, JumpWidenedLeft, RunAndJump, Nowhere };
// A hop and a take-off both come from JUMP. The hop plays run_jump.mp3 and sets the hopping flag,
// while the take-off plays jump.mp3 and changes the phase to PLAY_JUMP.
enum class Effect { Run, Hop, TakeOff, Nothing };

// A touch at one place in one phase, with or without a hop under way, and the single effect it may
// have.
struct TouchCase {
    const char* name;
    int state;
    Where where;
    bool hopping;
    Effect effect;
};

void PrintTo(const TouchCase& c, std::ostream* os) {
    *os << c.name;
}

class Touches : public RunTest, public ::testing::WithParamInterface<TouchCase> {
  protected:
    // Works out the touch point from the buttons' real boxes, so the play must have started. The
    // widened JUMP point lies a quarter of the width left of the picture and a fifth of the height
    // above its top.
    Vec2 pointFor(Where w) {
        const Rect run = child(PlayLayer::TAG_BTN_RUN)->getBoundingBox();
        const Rect jump = child(PlayLayer::TAG_BTN_JUMP)->getBoundingBox();
        switch (w) {
        case Where::RunCentre:
            return {run.getMidX(), run.getMidY()};
        case Where::JumpCentre:
            return {jump.getMidX(), jump.getMidY()};
        case Where::JumpWidenedLeft:
            // Left of the picture but inside the widened box, above RUN.
            return {jump.getMinX() - jump.size.width * 0.25f, jump.getMinY() + jump.size.height * 1.2f};
        case Where::RunAndJump:
            // Halfway between the left edge of the widened JUMP box, half a width out from the
            // picture, and the right edge of RUN. Where the two boxes overlap, this point is
            // inside both.
            return {(jump.getMinX() - jump.size.width / 2 + run.getMaxX()) / 2, run.getMidY()};
        case Where::Nowhere:
            return {160, 400};
        }
        // Every Where value returns above; this gives the function a result on every path for the
        // compiler.
        return {};
    }
};

// Brings the play to a believable situation, forces the phase and the hopping flag, sends one
// touch and checks for each effect that it happened or did not.
TEST_P(Touches, CountAsTheirPhaseAllows) {
    const TouchCase c = GetParam();
    PlayLayer* p = startPlay(20);
    ASSERT_NE(p, nullptr);
    // The two board phases need the runner really standing on the springboard. For the others one
    // RUN tap is enough, with a second frame to let its touch end.
    if (c.state == PlayLayer::PLAY_BOARD || c.state == PlayLayer::PLAY_BOARD_OPEN) {
        ASSERT_TRUE(runToBoard(p));
    } else {
        tapRun();
        runFrames(2);
    }
    // Both are written straight into the layer after the set-up, so phases that normally pass
    // quickly can be tested too.
    p->m_isHopping = c.hopping;
    p->m_state = c.state;
    const float now = p->m_now;
    // Drops the step and hop sounds of the set-up, so that the counts below belong to the tested
    // touch alone.
    m_audio.clear();
    tap(pointFor(c.where), 7);
    // One frame only: the touch is handled before the play moves on, so it meets the phase set
    // above.
    runFrames(1);
    EXPECT_EQ(played("Sound/step.wav"), c.effect == Effect::Run ? 1u : 0u);
    EXPECT_EQ(p->m_now > now, c.effect == Effect::Run);
    EXPECT_EQ(played("Sound/run_jump.mp3"), c.effect == Effect::Hop ? 1u : 0u);
    if (c.effect == Effect::Hop) {
        EXPECT_TRUE(p->m_isHopping);
        // During a hop the RUN button is darkened to show that it does not respond.
        EXPECT_EQ(child(PlayLayer::TAG_BTN_RUN)->getColor(), (Color3B{120, 120, 120}));
    }
    EXPECT_EQ(played("Sound/jump.mp3"), c.effect == Effect::TakeOff ? 1u : 0u);
    if (c.effect == Effect::TakeOff) {
        EXPECT_EQ(p->m_state, PlayLayer::PLAY_JUMP);
    }
}

// RUN counts in the opening phase of the run but JUMP does not, a hop blocks both buttons, and
// JUMP wins where the boxes overlap. On the board the same JUMP touch is a take-off instead of a
// hop.
INSTANTIATE_TEST_SUITE_P(
    Phases, Touches,
    ::testing::Values(
        TouchCase{"RunInRun", PlayLayer::PLAY_RUN, Where::RunCentre, false, Effect::Run},
        TouchCase{"RunInRunIn", PlayLayer::PLAY_RUN_IN, Where::RunCentre, false, Effect::Run},
        TouchCase{"RunOpeningPhase", PlayLayer::PLAY_RUN_OPEN, Where::RunCentre, false, Effect::Run},
        TouchCase{"HopInRun", PlayLayer::PLAY_RUN, Where::JumpCentre, false, Effect::Hop},
        TouchCase{"HopInRunIn", PlayLayer::PLAY_RUN_IN, Where::JumpCentre, false, Effect::Hop},
        TouchCase{"HopWidenedBox", PlayLayer::PLAY_RUN, Where::JumpWidenedLeft, false, Effect::Hop},
        TouchCase{"BothBoxesCountAsJump", PlayLayer::PLAY_RUN, Where::RunAndJump, false, Effect::Hop},
        TouchCase{"JumpInRunOpen", PlayLayer::PLAY_RUN_OPEN, Where::JumpCentre, false, Effect::Nothing},
        TouchCase{"JumpInApproachOpen", PlayLayer::PLAY_APPROACH_OPEN, Where::JumpCentre, false,
                  Effect::Nothing},
        TouchCase{"JumpDuringHop", PlayLayer::PLAY_RUN, Where::JumpCentre, true, Effect::Nothing},
        TouchCase{"RunDuringHop", PlayLayer::PLAY_RUN, Where::RunCentre, true, Effect::Nothing},
        TouchCase{"TakeOffOnBoard", PlayLayer::PLAY_BOARD, Where::JumpCentre, false, Effect::TakeOff},
        TouchCase{"RunOnBoard", PlayLayer::PLAY_BOARD, Where::RunCentre, false, Effect::Run},
        TouchCase{"JumpInBoardOpen", PlayLayer::PLAY_BOARD_OPEN, Where::JumpCentre, false, Effect::Nothing},
        TouchCase{"TakeOffWidenedBox", PlayLayer::PLAY_BOARD, Where::JumpWidenedLeft, false, Effect::TakeOff},
        TouchCase{"NoTakeOffDuringHop", PlayLayer::PLAY_BOARD, Where::JumpCentre, true, Effect::Nothing},
        TouchCase{"JumpInApproachHops", PlayLayer::PLAY_APPROACH, Where::JumpCentre, false, Effect::Hop},
        TouchCase{"OutsideBoth", PlayLayer::PLAY_RUN, Where::Nowhere, false, Effect::Nothing},
        TouchCase{"RunWhilePaused", PlayLayer::PLAY_PAUSE, Where::RunCentre, false, Effect::Nothing},
        TouchCase{"RunAfterLanding", PlayLayer::PLAY_CLEAR, Where::RunCentre, false, Effect::Nothing}),
    testsupport::ByName());

TEST_F(RunTest, OnTheContinueDialogYesWinsOverNoInOneEvent) {
    PlayLayer* p = startPlay(20);
    ASSERT_NE(p, nullptr);
    // Stand-ins for the dialog's two buttons.
    for (const auto& [tag, x] :
         {std::pair{PlayLayer::TAG_CONTINUE_YES, 100.0f}, {PlayLayer::TAG_CONTINUE_NO, 220.0f}}) {
        // Only the box and the tag matter for the hit test, so any picture that is already loaded
        // will do.
        Sprite* button = Sprite::createWithSpriteFrameName("btn_run_0.png");
        ASSERT_NE(button, nullptr);
        button->setPosition(x, 300);
        p->addChild(button, tag, tag);
    }
    const Vec2 yes = centreOf(PlayLayer::TAG_CONTINUE_YES);
    const Vec2 no = centreOf(PlayLayer::TAG_CONTINUE_NO);
    // The first row puts "no" before "yes", so a handler that simply took the first button hit
    // would fail it. A touch beside both buttons neither answers nor blocks a later touch in the
    // same event.
    const struct {
        const char* name;
        std::vector<Vec2> touches;
        int state;
    } cases[] = {
        {"no, then yes", {no, yes}, PlayLayer::PLAY_MOVIE_OPEN},
        {"yes", {yes}, PlayLayer::PLAY_MOVIE_OPEN},
        {"no", {no}, PlayLayer::PLAY_CONTINUE_CLOSE_OPEN},
        {"elsewhere, then no", {Vec2(160, 420), no}, PlayLayer::PLAY_CONTINUE_CLOSE_OPEN},
        {"elsewhere", {Vec2(160, 420)}, PlayLayer::PLAY_CONTINUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An answer leaves the dialog's phase, so it is set again for each row.
        p->m_state = PlayLayer::PLAY_CONTINUE;
        m_audio.clear();
        // Sized in full before any address is taken; growing the vector later would leave the
        // pointers in the event dangling.
        std::vector<Touch> touches(c.touches.size());
        std::vector<Touch*> event;
        for (size_t i = 0; i < touches.size(); ++i) {
            touches[i].m_id = static_cast<int>(i);
            touches[i].m_location = c.touches[i];
            event.push_back(&touches[i]);
        }
        // Calls the handler directly, which puts all touches of the row into one event in a fixed
        // order.
        p->onTouchesBegan(event, nullptr);
        EXPECT_EQ(p->m_state, c.state);
        // One sound per answer, even when both buttons are touched in the same event.
        EXPECT_EQ(played("Sound/hit.wav"), c.state == PlayLayer::PLAY_CONTINUE ? 0u : 1u);
    }
}

// Starts a hop while a finger is still holding RUN, then follows both buttons and the runner until
// the landing.
TEST_F(RunTest, AHopReleasesRunAndEndsAfterHalfASecond) {
    PlayLayer* p = startPlay(20);
    ASSERT_NE(p, nullptr);
    // Only the beginning of a touch is sent and never its end, so RUN stays held until something
    // else releases it.
    m_backend.injectTouch(frame(), InputEvent::Kind::TouchBegan, 1, centreOf(PlayLayer::TAG_BTN_RUN));
    runFrames(1);
    EXPECT_EQ(p->m_runTouchId, 1);
    EXPECT_EQ(frameOf(child(PlayLayer::TAG_BTN_RUN)), "btn_run_1.png");
    tapJump(2);
    runFrames(1);
    EXPECT_TRUE(p->m_isHopping);
    // The hop drops the RUN touch although the finger is still down, and the button goes back to
    // its released picture.
    EXPECT_EQ(p->m_runTouchId, -1);
    EXPECT_EQ(p->m_jumpTouchId, 2);
    EXPECT_EQ(frameOf(child(PlayLayer::TAG_BTN_RUN)), "btn_run_0.png");
    EXPECT_EQ(frameOf(child(PlayLayer::TAG_BTN_JUMP)), "btn_jump_1.png");
    runFrames(1);
    EXPECT_EQ(frameOf(child(PlayLayer::TAG_BTN_JUMP)), "btn_jump_0.png"); // released with its touch
    EXPECT_GT(runner()->getPositionY(), 160);
    // With the two frames since the tap this makes 30 frames. The runner has to be back at height
    // 160, with RUN in its normal colour.
    runFrames(28); // 0.5 s in all
    EXPECT_FALSE(p->m_isHopping);
    EXPECT_FLOAT_EQ(runner()->getPositionY(), 160);
    EXPECT_EQ(child(PlayLayer::TAG_BTN_RUN)->getColor(), Color3B::white());
    EXPECT_NE(runner()->getActionByTag(PlayLayer::RUN_CYCLE_TAG), nullptr); // running again
}

} // namespace
