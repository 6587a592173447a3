// The springboard: take-off judgement by position, the tiers a jump reaches, the three outcomes
// and their landings, and running off the board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "RunTestSupport.h"
#include "data/DataAnimation.h"
#include "data/StageData.h"
#include "support/CaseNames.h"

using namespace engine;
using runtest::RunTest;

namespace {

// A speed level whose over_box is exactly n (the first in the table).
int speedLevelWithOverBox(int n) {
    for (int lv = 0; lv < DATA_ANIMATION_MAX; ++lv) {
        if (data_animation[lv].over_box == n) {
            return lv;
        }
    }
    ADD_FAILURE() << "no speed level with over_box " << n;
    return 0;
}

class JumpTest : public RunTest {
  protected:
    // A play of `level` with its runner on the springboard; the run-up is skipped.
    PlayLayer* onBoard(int level) {
        PlayLayer* p = startPlay(level);
        if (!p) {
            return nullptr;
        }
        child(PlayLayer::TAG_COURSE)->setPositionX(226.5f);
        if (!runToBoard(p)) {
            ADD_FAILURE() << "never reached the board; phase " << p->m_state;
        }
        return p;
    }
    // Takes off with the runner at screen x (judged where it stands when JUMP is taken).
    void takeOffAt(PlayLayer* p, float x) {
        runner()->setPositionX(x);
        p->m_isHopping = false;
        tapJump();
        runFrames(1);
    }
};

struct JudgeCase {
    float x;
    int judge;
    const char* picture;
};

void PrintTo(const JudgeCase& c, std::ostream* os) {
    *os << "x " << c.x << " " << c.picture;
}

class Judgement : public JumpTest, public ::testing::WithParamInterface<JudgeCase> {};

TEST_P(Judgement, DependsOnWhereTheRunnerTakesOff) {
    const JudgeCase c = GetParam();
    PlayLayer* p = onBoard(91);
    ASSERT_NE(p, nullptr);
    takeOffAt(p, c.x);
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_JUMP);
    EXPECT_EQ(p->m_judge, c.judge);
    EXPECT_EQ(frameOf(courseChild(PlayLayer::TAG_JUDGE)), c.picture);
    EXPECT_EQ(frameOf(courseChild(PlayLayer::TAG_BOARD)), "board_0_0.png");
    EXPECT_EQ(played("Sound/jump.mp3"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, Judgement,
    ::testing::Values(JudgeCase{181.9f, 0, "judge_early.png"}, JudgeCase{182, 1, "judge_good.png"},
                      JudgeCase{192.9f, 1, "judge_good.png"}, JudgeCase{193, 2, "judge_perfect.png"},
                      JudgeCase{197.9f, 2, "judge_perfect.png"}, JudgeCase{198, 1, "judge_good.png"},
                      JudgeCase{199.9f, 1, "judge_good.png"}, JudgeCase{200, 3, "judge_slow.png"}),
    testsupport::ByPrintedValue());

TEST(JumpTiers, FollowSpeedLevelJudgementAndBodyPower) {
    const struct {
        int overBox;
        float bodyLevel;
        int early, good, perfect, slow;
    } cases[] = {
        {10, 0, 3, 10, 15, 2},      {0, 0, 0, 0, 0, 0}, // below speed level 20 every jump reaches nothing
        {7, 0, 2, 7, 10, 2},       // 5.25 -> 5, -3.5 -> -3, 5.6 -> 5: truncated toward zero
        {7, 100, 3, 7, 10, 3},     // bonus 0.7: 4.55 -> 4, -3.7 -> -3, 4.9 -> 4
        {10, 200, 5, 12, 17, 4},   // bonus 2
        {10, 10000, 8, 15, 20, 7}, // the bonus never exceeds half of over_box
        {150, 0, 38, 150, 225, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.overBox << " / " << c.bodyLevel);
        EXPECT_EQ(PlayLayer::reachedTiers(0, c.overBox, c.bodyLevel), c.early);
        EXPECT_EQ(PlayLayer::reachedTiers(1, c.overBox, c.bodyLevel), c.good);
        EXPECT_EQ(PlayLayer::reachedTiers(2, c.overBox, c.bodyLevel), c.perfect);
        EXPECT_EQ(PlayLayer::reachedTiers(3, c.overBox, c.bodyLevel), c.slow);
    }
}

struct OutcomeCase {
    const char* name;
    int level;
    int tiers; // reached with a good take-off
    int result;
    int overTiers;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class Outcome : public JumpTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcome, ComparesTheTiersWithTheBoxAndLandsAccordingly) {
    const OutcomeCase c = GetParam();
    PlayLayer* p = onBoard(c.level);
    ASSERT_NE(p, nullptr);
    p->m_bodyLevel = 0;
    p->m_lv = speedLevelWithOverBox(c.tiers);
    const float boardY = runner()->getPositionY();
    takeOffAt(p, 185);
    EXPECT_EQ(p->m_jumpTiers, c.tiers);
    EXPECT_EQ(p->m_jumpResult, c.result);
    EXPECT_EQ(p->m_overTiers, c.overTiers);

    // The climb: to the box top (plus the bonus tiers), or short of it. The camera moves after
    // the runner in the same step, so while it climbs the runner is never drawn above screen
    // height 380. The jump's call-back opens the landing in the action pass and the update of that
    // step runs it, so the landing is the first phase seen after the climb.
    float highest = 0, highestOnScreen = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            const float y = runner()->getPositionY();
            highest = std::max(highest, y);
            if (p->m_state == PlayLayer::PLAY_JUMP) {
                highestOnScreen = std::max(highestOnScreen, y + p->getPositionY());
            }
            return p->m_state == PlayLayer::PLAY_LANDING;
        },
        600));
    const int boxNum = StageData::getInstance()->GetInfo(c.level).boxNum;
    const float boxTop = (boxNum - 2) * 14.0f + 30 + 152;
    if (c.result == 1) {
        const float rise = c.tiers > 0 ? c.tiers * 14.0f : 3.0f;
        EXPECT_FLOAT_EQ(runner()->getPositionY(), boardY + rise + 10);
        EXPECT_FLOAT_EQ(runner()->getPositionX(), 206);
    } else {
        EXPECT_FLOAT_EQ(highest, boxTop + c.overTiers * 14.0f);
        EXPECT_LE(highestOnScreen, 380 + 1e-3f);
        if (highest > 380) {
            EXPECT_LT(p->getPositionY(), 0);
        }
    }

    if (c.result == 1) {
        ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_GAME_OVER; }, 600));
        EXPECT_EQ(played("Sound/no_jump.wav"), 1u);
        EXPECT_FLOAT_EQ(runner()->getPositionY(), 158);
        EXPECT_FLOAT_EQ(child(PlayLayer::TAG_COURSE)->getRotation(), 0);
        EXPECT_EQ(courseChild(PlayLayer::TAG_BOARD)->getOpacity(), 0);
        return;
    }
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_CLEAR; }, 900));
    EXPECT_EQ(runner()->getPosition(), Vec2(266, 162));
    EXPECT_FLOAT_EQ(p->getPositionY(), 0); // the camera is back down
    EXPECT_EQ(played("Sound/landing.wav"), 1u);
    EXPECT_EQ(played("Sound/jump2_super.wav"), c.result == 2 ? 1u : 0u);
    EXPECT_EQ(played("Sound/jump2.wav"), c.result == 0 ? 1u : 0u);
    EXPECT_FLOAT_EQ(runner()->getRotation(), 0);
    if (c.result == 0) {
        EXPECT_EQ(frameOf(runner()), "jump_6.png");
    } else {
        // The call-back that opens the clear starts the dance; its first picture shows in the
        // next step's action pass.
        runFrames(1);
        EXPECT_NE(frameOf(runner()).find("dance_"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Boxes, Outcome,
                         ::testing::Values(OutcomeCase{"OneShort", 91, 11, 1, 0},
                                           OutcomeCase{"Exactly", 91, 12, 0, 0},
                                           OutcomeCase{"OneOver", 91, 13, 0, 0},
                                           OutcomeCase{"TwoOverIsABonus", 91, 14, 2, 2},
                                           OutcomeCase{"NothingStillRisesThree", 0, 0, 1, 0},
                                           OutcomeCase{"TheLastBoxExactly", 99, 100, 0, 0},
                                           OutcomeCase{"HighOverClear", 98, 105, 2, 6}),
                         testsupport::ByName());

// The highest jump of the game (level index 98, six tiers over the box): the camera moves after
// the runner in each step, so while it climbs the runner is drawn at screen height 380 or lower,
// and while it falls with the view raised, at 190 or higher.
TEST_F(JumpTest, AtLevel98TheCameraKeepsTheRunnerBehindItsLines) {
    PlayLayer* p = onBoard(98);
    ASSERT_NE(p, nullptr);
    p->m_bodyLevel = 0;
    p->m_lv = speedLevelWithOverBox(105);
    takeOffAt(p, 185);
    ASSERT_EQ(p->m_jumpResult, 2);
    float highest = 0, highestClimbing = 0, lowestFalling = 1e9f, layerAt4778 = 1;
    int climbFrames = 0, heldAt190 = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            const float y = runner()->getPositionY(), ly = p->getPositionY(), onScreen = y + ly;
            highest = std::max(highest, y);
            if (p->m_state == PlayLayer::PLAY_JUMP) {
                ++climbFrames;
                highestClimbing = std::max(highestClimbing, onScreen);
                if (std::fabs(y - 477.8f) < 0.1f) {
                    layerAt4778 = ly;
                }
            } else if (p->m_state == PlayLayer::PLAY_LANDING && ly < 0 && y < highest - 100) {
                lowestFalling = std::min(lowestFalling, onScreen);
                heldAt190 += std::fabs(onScreen - 190) < 1e-3f ? 1 : 0;
            }
            return p->m_state == PlayLayer::PLAY_CLEAR;
        },
        900));
    EXPECT_GT(climbFrames, 60);
    EXPECT_GT(highest, 1600);
    EXPECT_LE(highestClimbing, 380 + 1e-3f);
    EXPECT_NEAR(layerAt4778, 380 - 477.8f, 0.1f) << "drawn at 380, not 17 points above";
    EXPECT_GE(lowestFalling, 190 - 1e-3f);
    EXPECT_GT(heldAt190, 30) << "the camera follows the fall down";
    EXPECT_FLOAT_EQ(p->getPositionY(), 0);
}

TEST_F(JumpTest, TheBoardLiftsTheRunnerAndRunningOffItFails) {
    PlayLayer* p = onBoard(20);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(frameOf(courseChild(PlayLayer::TAG_BOARD)), "board_0_1.png");
    p->m_now = p->m_speed = 30; // 1.5 points a frame: 20 frames from the board's left edge to its end
    runFrames(12);
    ASSERT_EQ(p->m_state, PlayLayer::PLAY_BOARD);
    EXPECT_NEAR(runner()->getPositionY(), 160 + 12.1f, 1e-3);
    ASSERT_TRUE(runUntil([p] { return p->m_state != PlayLayer::PLAY_BOARD; }, 100));
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_NO_JUMP);
    EXPECT_GT(runner()->getPositionX(), p->m_boardRect.getMaxX());
    EXPECT_EQ(played("Sound/no_jump.wav"), 1u);
    EXPECT_EQ(frameOf(runner()), "miss_0.png");
    runFrames(1);
    EXPECT_EQ(frameOf(courseChild(PlayLayer::TAG_BOARD)), "board_0_0.png");
    // The fall's call-back sets game over in the action pass; the game-over picture follows.
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_GAME_OVER; }, 120));
    EXPECT_NE(child(PlayLayer::TAG_GAME_OVER), nullptr);
}

TEST_F(JumpTest, RunningOffTheBoardFailsEvenAtFullSpeed) {
    PlayLayer* p = startPlay(91); // the box at its resting place from the start
    ASSERT_NE(p, nullptr);
    p->m_lv = DATA_ANIMATION_MAX - 1;
    p->m_now = p->m_speed = 200; // 10 points a frame: a frame or two on the board
    std::vector<int> phases{p->m_state};
    ASSERT_TRUE(runUntil(
        [&] {
            if (phases.back() != p->m_state) {
                phases.push_back(p->m_state);
            }
            return p->m_state == PlayLayer::PLAY_GAME_OVER;
        },
        300));
    // Game over is set by the fall's call-back and acted on in the same step, so it is never seen
    // between two steps.
    const std::vector<int> expected{PlayLayer::PLAY_RUN_IN,        PlayLayer::PLAY_RUN_OPEN,
                                    PlayLayer::PLAY_APPROACH_OPEN, PlayLayer::PLAY_APPROACH,
                                    PlayLayer::PLAY_BOARD_OPEN,    PlayLayer::PLAY_BOARD,
                                    PlayLayer::PLAY_NO_JUMP,       PlayLayer::PLAY_GAME_OVER};
    EXPECT_EQ(phases, expected);
    EXPECT_EQ(played("Sound/no_jump.wav"), 1u);
    EXPECT_EQ(played("Sound/jump.mp3"), 0u);
}

TEST_F(JumpTest, TheBoxIsMeasuredFromTheSpringboardsBox) {
    PlayLayer* p = onBoard(20);
    ASSERT_NE(p, nullptr);
    Node* board = courseChild(PlayLayer::TAG_BOARD);
    const Rect b = board->getBoundingBox();
    EXPECT_FLOAT_EQ(p->m_boardRect.getMinX(), b.getMinX() + 226);
    EXPECT_FLOAT_EQ(p->m_boardRect.size.width, b.size.width);
    EXPECT_GT(runner()->getPositionX(), p->m_boardRect.getMinX() + 3);
}

} // namespace
