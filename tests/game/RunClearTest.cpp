// Level clear: the display, the experience award with its level-ups, the hand-over to the next
// level with its danger warning, and the all clear after the last level. Also the level start.
#include <gtest/gtest.h>

#include <ostream>

#include "RunTestSupport.h"
#include "data/DataAnimation.h"
#include "data/StageData.h"
#include "support/CaseNames.h"

using namespace engine;
using runtest::RunTest;

namespace {

// Steps PlayLayer frame by frame through what follows a good landing: clear display, experience
// payout with level-ups, the run back to the next course, and the all clear. landed() writes the
// state directly and skips run and jump, while clearFor() goes through them, so its tests also
// cover the hand-over. The tests change the layer's fields between frames and the next frame acts
// on them, so the order of assignments and runFrames calls matters. The last test builds its own
// scene because it watches the start signal itself.
class ClearTest : public RunTest {
  protected:
    // A play of `level` whose jump has just landed: the clear display opens next frame.
    PlayLayer* landed(int level, int overTiers = 0) {
        // Fatal GoogleTest assertions need a function returning void, so a failed start is passed
        // on as null for the caller's ASSERT_NE.
        PlayLayer* p = startPlay(level);
        if (!p) {
            return nullptr;
        }
        p->m_overTiers = overTiers;
        // Keeps the jump result in step with the tiers: 5 tiers give 2, none give 0.
        p->m_jumpResult = overTiers >= 2 ? 2 : 0;
        // No frame has run in this state yet, so a test can still set levels and experience that
        // the display will pick up.
        p->m_state = PlayLayer::PLAY_CLEAR_OPEN;
        return p;
    }
    // Clears the level for real: on the board with a good take-off and enough speed level.
    PlayLayer* clearFor(int level) {
        PlayLayer* p = startPlay(level);
        if (!p) {
            return nullptr;
        }
        // The course comes to rest at 226, so half a point of scrolling is left and the long run
        // is cut short.
        child(PlayLayer::TAG_COURSE)->setPositionX(226.5f);
        p->m_isHopping = true; // no obstacle stops the runner on the way
        p->m_now = 30;
        p->m_lv = 1;
        if (!runUntil([p] { return p->m_state == PlayLayer::PLAY_BOARD; }, 3000)) {
            // ADD_FAILURE does not return, so it may be used in a function with a result. The test
            // is already marked failed, and p is still handed back.
            ADD_FAILURE() << "never reached the board";
            return p;
        }
        p->m_isHopping = false;
        p->m_lv = DATA_ANIMATION_MAX - 1; // over_box 150 clears every box
        runner()->setPositionX(185);
        tapJump();
        // One frame takes the tap; the jump and landing go on in the caller's runUntil.
        runFrames(1);
        return p;
    }
    // Gives null both for a missing child and for one that is not a Label.
    Label* label(int tag) const { return dynamic_cast<Label*>(child(tag)); }
    // A gauge fills by widening its texture rectangle, so the width is read there and not from the
    // scale. -1 cannot be a real width, so a missing bar fails the comparison.
    float barWidth(int tag) const {
        auto* s = dynamic_cast<Sprite*>(child(tag));
        return s ? s->getTextureRect().size.width : -1;
    }
};

TEST_F(ClearTest, TheDisplayShowsLevelTiersBonusAndThePowerPanel) {
    PlayLayer* p = landed(3, 5);
    ASSERT_NE(p, nullptr);
    // Power levels count from 0 and the labels show one more: 4 reads as 5, and 9 as 10.
    p->m_runLevel = 4;
    p->m_bodyLevel = 9;
    runFrames(1);
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_CLEAR);
    EXPECT_EQ(p->m_continueCredit, 0);
    // The flag already speaks of the level to come, not of index 3, which was just cleared.
    EXPECT_TRUE(p->m_isDanger); // index 4 is a danger level
    EXPECT_EQ(played("Sound/lv_clear.mp3"), 1u);
    EXPECT_EQ(frameOf(child(PlayLayer::TAG_LV_CLEAR)), "lv_clear.png");
    EXPECT_EQ(frameOf(child(PlayLayer::TAG_BONUS_EXP)), "bonus_exp.png");
    EXPECT_EQ(textOf(child(PlayLayer::TAG_BONUS_LABEL)), "5");
    EXPECT_EQ(textOf(child(PlayLayer::TAG_CLEAR_NUMBER)), "3");
    EXPECT_EQ(textOf(child(PlayLayer::TAG_LEVEL_LABEL)), "4");
    EXPECT_EQ(textOf(child(PlayLayer::TAG_RUN_LEVEL_LABEL)), "5");
    EXPECT_EQ(textOf(child(PlayLayer::TAG_BODY_LEVEL_LABEL)), "10");
    // The panel starts below the screen edge and has 150 points to rise, from -102 to 48.
    EXPECT_FLOAT_EQ(child(PlayLayer::TAG_RUNPOWER_BG)->getPositionY(), -102);
    // The pictures fly in, then the panel rises and the buttons fade.
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_EXP; }, 120));
    EXPECT_EQ(child(PlayLayer::TAG_LV_CLEAR)->getPosition(), Vec2(101, 256));
    EXPECT_EQ(child(PlayLayer::TAG_BONUS_EXP)->getPosition(), Vec2(63, 345));
    EXPECT_EQ(child(PlayLayer::TAG_BONUS_LABEL)->getPosition(), Vec2(43, 360));
    EXPECT_EQ(child(PlayLayer::TAG_LEVEL_LABEL)->getPosition(), Vec2(130, 293));
    EXPECT_EQ(child(PlayLayer::TAG_CLEAR_NUMBER)->getPosition(), Vec2(269, 210));
    EXPECT_EQ(child(PlayLayer::TAG_CLEAR_NUMBER_BG)->getPosition(), Vec2(275, 209));
    // The panel's parts are separate nodes with their own heights, so each is checked; one left
    // out of the move would stay below.
    const struct {
        int tag;
        float y;
    } panel[] = {{PlayLayer::TAG_RUNPOWER_BG, 48},  {PlayLayer::TAG_RUN_GAUGE_BG, 30},
                 {PlayLayer::TAG_RUN_GAUGE, 30},    {PlayLayer::TAG_RUN_LEVEL_LABEL, 59},
                 {PlayLayer::TAG_BODYPOWER_BG, 48}, {PlayLayer::TAG_BODY_GAUGE_BG, 30},
                 {PlayLayer::TAG_BODY_GAUGE, 30},   {PlayLayer::TAG_BODY_LEVEL_LABEL, 59}};
    for (const auto& n : panel) {
        EXPECT_FLOAT_EQ(child(n.tag)->getPositionY(), n.y) << n.tag;
    }
    // The buttons are faded out but stay in the scene, to be faded in again for the next level.
    EXPECT_EQ(child(PlayLayer::TAG_BTN_RUN)->getOpacity(), 0);
    EXPECT_EQ(child(PlayLayer::TAG_BTN_JUMP)->getOpacity(), 0);
    EXPECT_EQ(p->getPosition(), Vec2(0, 0)); // the shake ends where it began
}

// The awards are the totals expected for the level and its tiers. Five tiers add 500 to both: 3000
// becomes 3500 and 2000 becomes 2500.
struct AwardCase {
    const char* name;
    int level;
    int overTiers;
    float runAward, bodyAward;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const AwardCase& c, std::ostream* os) {
    *os << c.name;
}

// ClearTest already brings in the GoogleTest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class Award : public ClearTest, public ::testing::WithParamInterface<AwardCase> {};

TEST_P(Award, IsPaidInSixtiethsWhileTheBarsFill) {
    const AwardCase c = GetParam();
    PlayLayer* p = landed(c.level, c.overTiers);
    ASSERT_NE(p, nullptr);
    // From zero the final value is the award itself, and the largest, 5000, stays below 10000, so
    // no level-up interrupts the count.
    p->m_runExp = 0;
    p->m_bodyExp = 0;
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_EXP; }, 120));
    // An award of 3000 gives steps of 50. The limit of 500 is not reached in these cases; the test
    // with 60000 covers it.
    EXPECT_FLOAT_EQ(p->m_runExpStep, std::min(c.runAward / 60, 500.0f));
    EXPECT_FLOAT_EQ(p->m_bodyExpStep, std::min(c.bodyAward / 60, 500.0f));
    EXPECT_EQ(m_audio.loopingIds().size(), 1u); // the point sound loops
    int frames = 1;
    float lastRun = p->m_runExp;
    // The bound of 400 ends the loop if the payout never finishes; the state check below then
    // fails.
    while (p->m_state == PlayLayer::PLAY_EXP && frames < 400) {
        runFrames(1);
        ++frames;
        EXPECT_GE(p->m_runExp, lastRun);
        lastRun = p->m_runExp;
    }
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_CLEAR_CLOSE_OPEN);
    // Sixty steps pay the award. The spare frames allow for one more step when the rounded
    // sixtieths add up to slightly too little, and for the change of state.
    EXPECT_GE(frames, 60);
    EXPECT_LE(frames, 63);
    // The last step may overpay by up to one step.
    EXPECT_GE(p->m_runExp, c.runAward - 0.01f);
    // With an award of 3000 and steps of 50, the total must end below 3050, apart from the
    // rounding margin.
    EXPECT_LT(p->m_runExp, c.runAward + p->m_runExpStep + 0.01f);
    EXPECT_GE(p->m_bodyExp, c.bodyAward - 0.01f);
    EXPECT_LT(p->m_bodyExp, c.bodyAward + p->m_bodyExpStep + 0.01f);
    // 10000 points fill the bar, so 3000 show as 0.3 of the full width.
    EXPECT_FLOAT_EQ(barWidth(PlayLayer::TAG_RUN_GAUGE), p->m_runGaugeRect.size.width * p->m_runExp / 10000);
    EXPECT_TRUE(m_audio.loopingIds().empty()); // stopped
    EXPECT_EQ(p->m_pointSoundId, -1);
}

INSTANTIATE_TEST_SUITE_P(Levels, Award,
                         ::testing::Values(AwardCase{"NoBonus", 1, 0, 3000, 2000},
                                           AwardCase{"FiveBonusTiers", 1, 5, 3500, 2500},
                                           AwardCase{"DangerLevel", 4, 0, 5000, 5000}),
                         testsupport::ByName());

TEST_F(ClearTest, ALevelUpPulsesTheLabelHoldsTheFullBarAndGoesOnFromTheRemainder) {
    PlayLayer* p = landed(1);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_EXP; }, 120));
    // One step of 100 to go from 9950.
    p->m_runExp = 9950;
    // Set after PLAY_EXP is reached, since the layer has worked out its own award and step by then
    // and could overwrite earlier values.
    p->m_runExpAward = 100;
    p->m_runExpStep = 100;
    // Without a body award the run gauge alone decides when the payout ends.
    p->m_bodyExpAward = 0;
    const float fullWidth = p->m_runGaugeRect.size.width;
    Label* lv = label(PlayLayer::TAG_RUN_LEVEL_LABEL);
    const float scale = lv->getScaleX();
    runFrames(1);
    EXPECT_FLOAT_EQ(p->m_runLevel, 1);
    EXPECT_EQ(lv->getString(), "2");
    // The experience keeps its value above 10000 during the hold; the 10000 are taken off at the
    // end, which leaves 50.
    EXPECT_FLOAT_EQ(p->m_runExp, 10050);
    // The bar is held at its full width: 10050 / 10000 would otherwise draw it wider than the
    // gauge.
    EXPECT_FLOAT_EQ(barWidth(PlayLayer::TAG_RUN_GAUGE), fullWidth);
    EXPECT_GE(m_audio.count(AudioCall::Kind::StopEffect), 1u);
    int held = 0;
    float biggest = scale;
    // Experience above 10000 marks the hold, so this loop measures its length.
    while (p->m_runExp > 10000 && held < 30) {
        EXPECT_FLOAT_EQ(barWidth(PlayLayer::TAG_RUN_GAUGE), fullWidth);
        runFrames(1);
        ++held;
        // The label is back at its old scale when the loop ends, so the peak has to be noted on
        // the way.
        biggest = std::max(biggest, lv->getScaleX());
    }
    EXPECT_GT(biggest, scale * 1.3f); // the pulse towards 1.4 times, then back at once
    // 0.2 s are 12 frames at 60 a second, with one frame allowed either way.
    EXPECT_GE(held, 11);              // 0.2 s
    EXPECT_LE(held, 13);
    EXPECT_FLOAT_EQ(p->m_runExp, 50);
    EXPECT_FLOAT_EQ(barWidth(PlayLayer::TAG_RUN_GAUGE), fullWidth * 50 / 10000);
    EXPECT_FLOAT_EQ(lv->getScaleX(), scale);
    // The award of 100 went out in the single step before the hold, so nothing is left to pay.
    runFrames(1);
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_CLEAR_CLOSE_OPEN);
}

TEST_F(ClearTest, ABigAwardIsPaidInStepsOf500WithSeveralLevelUps) {
    PlayLayer* p = landed(1);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_EXP; }, 120));
    p->m_runExp = 0;
    p->m_runLevel = 0;
    p->m_runExpAward = 60000;
    // 60000 / 60 would be 1000 a step; the limit halves that to 500, so the payout takes 120
    // steps.
    p->m_runExpStep = std::min(60000.0f / 60, PlayLayer::POWER_GAUGE_ADD_MAX);
    p->m_bodyExpAward = 0;
    int frames = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            // The predicate counts its own calls, which gives the length of the payout in frames.
            ++frames;
            return p->m_state != PlayLayer::PLAY_EXP;
        },
        400));
    // Twenty steps of 500 land exactly on 10000, so a level-up must come on reaching the limit,
    // not just on passing it. Otherwise the sixth would be missing and the bar would end full.
    EXPECT_FLOAT_EQ(p->m_runLevel, 6);
    EXPECT_FLOAT_EQ(p->m_runExp, 0);
    // 120 paying frames and six holds of 12 make 192; holds of 13 and two spare frames make 200.
    EXPECT_GE(frames, 120 + 6 * 12);
    EXPECT_LE(frames, 120 + 6 * 13 + 2);
}

// --- next level ----------------------------------------------------------------------------

TEST_F(ClearTest, AfterAClearTheSceneRunsBackAndTheNextCourseIsBuilt) {
    PlayLayer* p = clearFor(3); // the next level, index 4, is a danger level
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_RUN_BACK; }, 900));
    // The index moves on before the run back starts, so the danger warning below is for level 4.
    // Level 3 gives none, hence the single sound.
    EXPECT_EQ(p->m_level, 4);
    EXPECT_EQ(played("Sound/b20.wav"), 1u);
    Node* danger = child(PlayLayer::TAG_DANGER);
    ASSERT_NE(danger, nullptr);
    EXPECT_FLOAT_EQ(danger->getPositionY(), 299);
    EXPECT_NE(child(PlayLayer::TAG_FLASH), nullptr);
    // The power panel has gone back down; the buttons are back.
    runFrames(13);
    // The panel and the clear number are removed from the scene, not just moved out of view.
    EXPECT_EQ(child(PlayLayer::TAG_RUNPOWER_BG), nullptr);
    EXPECT_EQ(child(PlayLayer::TAG_CLEAR_NUMBER), nullptr);
    EXPECT_EQ(child(PlayLayer::TAG_BTN_RUN)->getOpacity(), 255);

    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_NEXT_READY; }, 60));
    EXPECT_EQ(runner()->getPosition(), Vec2(14, 160));
    EXPECT_FLOAT_EQ(p->m_now, 0);
    // clearFor() left m_lv at its highest index, so 0 here shows that the rebuild resets the
    // speed.
    EXPECT_EQ(p->m_lv, 0);
    EXPECT_EQ(textOf(child(PlayLayer::TAG_SPEED_LABEL)), "00.00");
    // The expected box position is read from the stage data, so the check follows a change of the
    // table.
    const StageData::_lvInfo next = StageData::getInstance()->GetInfo(4);
    Node* course = child(PlayLayer::TAG_COURSE);
    EXPECT_FLOAT_EQ(course->getPositionX(), next.boxX);
    // Obstacles and boxes are tagged by their index on top of a base tag; + 2 is the third of
    // each.
    EXPECT_NE(course->getChildByTag(PlayLayer::TAG_POLE + 2), nullptr);
    EXPECT_LT(course->getChildByTag(PlayLayer::TAG_BOX + 2)->getOpacity(), 255); // fading in
    // No start signal for the following levels: running again 0.5 s after the rebuild.
    int waited = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            ++waited;
            return p->m_state == PlayLayer::PLAY_RUN_IN;
        },
        60));
    // 0.5 s are 30 frames at 60 a second, with two to spare.
    EXPECT_GE(waited, 30);
    EXPECT_LE(waited, 32);
    // The starting animation begun at the rebuild shows until the first RUN tap.
    EXPECT_EQ(frameOf(runner()).rfind("starting_", 0), 0u);
    EXPECT_EQ(child(PlayLayer::TAG_SIGNAL), nullptr);
    EXPECT_EQ(child(PlayLayer::TAG_START_BANNER), nullptr);
    EXPECT_EQ(played("Sound/pi.mp3"), 2u); // only the first level's signal
}

TEST_F(ClearTest, ClearingTheLastLevelLeadsToTheAllClearAndItsFinishButton) {
    PlayLayer* p = clearFor(99);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_ALL_CLEAR; }, 1500));
    // The index still goes up, to one past the last level, 99, and the all clear takes the place
    // of another run back.
    EXPECT_EQ(p->m_level, 100);
    EXPECT_EQ(played("Sound/clear.mp3"), 1u);
    EXPECT_EQ(frameOf(child(PlayLayer::TAG_ALL_CLEAR)), "bg_clear_1.png");
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_ALL_CLEAR_WAIT; }, 120));
    EXPECT_EQ(child(PlayLayer::TAG_ALL_CLEAR)->getPosition(), Vec2(98, 318));
    ASSERT_NE(child(PlayLayer::TAG_BTN_FIN), nullptr);
    EXPECT_EQ(child(PlayLayer::TAG_BTN_FIN)->getPosition(), Vec2(96, 195));
    // Searches the whole name, since "dance_" need not stand at its beginning.
    EXPECT_NE(frameOf(runner()).find("dance_"), std::string::npos);
    // RUN and JUMP are not taken any more; only the finish button is.
    tapRun();
    // The frames after each tap give the layer time to react, so an unchanged state means the tap
    // was ignored and not still waiting.
    runFrames(2);
    tapJump();
    runFrames(2);
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_ALL_CLEAR_WAIT);
    EXPECT_EQ(played("Sound/hit.wav"), 0u);
    tap(centreOf(PlayLayer::TAG_BTN_FIN), 5);
    runFrames(1);
    EXPECT_EQ(played("Sound/hit.wav"), 1u);
    // The touch asks for the result; the same frame files it and brings the result layer in.
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_RESULT);
    // The result layer must be shown by this same frame, not merely exist.
    EXPECT_TRUE(child(PlayLayer::TAG_RESULT)->isVisible());
}

// --- level start ---------------------------------------------------------------------------

TEST_F(RunTest, TheStartSignalCountsDownAndWarnsOnDangerLevels) {
    const struct {
        int level;
        bool danger;
    } cases[] = {{3, false}, {4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // The scene is given the address of the start level, so the value is kept in a fixture
        // member and not in the loop's table.
        m_start = c.level;
        Director::instance().runWithScene(GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &m_start));
        PlayLayer* p = play();
        ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_START_WAIT; }, 10));
        int wait = 0;
        ASSERT_TRUE(runUntil(
            [&] {
                ++wait;
                return p->m_state == PlayLayer::PLAY_SIGNAL;
            },
            200));
        EXPECT_GE(wait, 54); // 0.9 s after the wait began: the transition had finished already
        EXPECT_LE(wait, 57);
        // The warning sound, flash and danger picture belong to the frame that enters PLAY_SIGNAL,
        // before the first countdown sound.
        EXPECT_EQ(played("Sound/b20.wav"), c.danger ? 1u : 0u);
        EXPECT_EQ(child(PlayLayer::TAG_FLASH) != nullptr, c.danger);
        EXPECT_EQ(child(PlayLayer::TAG_DANGER) != nullptr, c.danger);
        EXPECT_TRUE(child(PlayLayer::TAG_START_LV)->isVisible());
        EXPECT_EQ(played("Sound/pi.mp3"), 0u);
        runFrames(30);
        EXPECT_EQ(played("Sound/pi.mp3"), 1u);
        EXPECT_EQ(frameOf(child(PlayLayer::TAG_SIGNAL)), "signal_1.png");
        // By the time the runner may start, the countdown has played "pi" twice and "jihou" once,
        // and the third picture is still up.
        ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_RUN_IN; }, 300));
        EXPECT_EQ(played("Sound/pi.mp3"), 2u);
        EXPECT_EQ(played("Sound/jihou.mp3"), 1u);
        EXPECT_EQ(frameOf(child(PlayLayer::TAG_SIGNAL)), "signal_3.png");
        EXPECT_FALSE(child(PlayLayer::TAG_START_LV)->isVisible());
        EXPECT_FALSE(child(PlayLayer::TAG_LEVEL_LABEL)->isVisible());
        // The next row expects its sound counts to begin at 0 again, so the finished play must be
        // cleared away first.
        fresh();
    }
}

} // namespace
