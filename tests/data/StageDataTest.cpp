// The level tables and the speed-level table, checked against figures worked out apart from them.
#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "data/DataAnimation.h"
#include "data/StageData.h"
#include "data/StageDataHowto.h"
#include "support/CaseNames.h"

namespace {

// The expected figures are those of the index 0 row in LevelTable: 2 boxes, box at 226, no poles,
// no danger. Both sides of the range are tried, and 100 is the first index past the last level,
// 99.
TEST(StageData, OutOfRangeIndexesGiveLevelZero) {
    for (int index : {-1, 100, 1000, -100000}) {
        StageData::_lvInfo info = StageData::getInstance()->GetInfo(index);
        EXPECT_EQ(info.boxNum, 2) << index;
        EXPECT_FLOAT_EQ(info.boxX, 226.0f) << index;
        EXPECT_TRUE(info.poles.empty()) << index;
        EXPECT_FALSE(info.isDanger) << index;
    }
    // Here 2 is already out of range. It gives 5 boxes, as -1 does, while the valid index 1 gives
    // 30, so the 5 tells a fall back to the first row from a clamp to the last.
    StageData::_lvInfo howto = StageDataHowto::getInstance()->GetInfo(2);
    EXPECT_EQ(howto.boxNum, 5);
    EXPECT_EQ(howto.poles.size(), 6u);
    EXPECT_EQ(StageDataHowto::getInstance()->GetInfo(-1).boxNum, 5);
    EXPECT_EQ(StageDataHowto::getInstance()->GetInfo(1).boxNum, 30);
}

// The rows below fill this by position, so the order of the fields matters. The poles field is a
// count; kinds and positions are checked by the tests further down.
struct LevelCase {
    int index;
    bool danger;
    int runExp, bodyExp, boxNum;
    float boxX;
    size_t poles;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LevelCase.
void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << "index " << c.index;
}

class LevelTable : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTable, RowMatches) {
    const LevelCase c = GetParam();
    StageData::_lvInfo info = StageData::getInstance()->GetInfo(c.index);
    EXPECT_EQ(info.isDanger, c.danger);
    EXPECT_EQ(info.runExp, c.runExp);
    EXPECT_EQ(info.bodyExp, c.bodyExp);
    EXPECT_EQ(info.boxNum, c.boxNum);
    EXPECT_FLOAT_EQ(info.boxX, c.boxX);
    EXPECT_EQ(info.poles.size(), c.poles);
}

// Indexes 0 and 99 are the two ends of the table. Rows 54 and 64 also anchor the reuse test below,
// which compares levels only with each other: 76 must equal 54 and 78 must equal 64.
INSTANTIATE_TEST_SUITE_P(Rows, LevelTable,
                         ::testing::Values(LevelCase{0, false, 1000, 2000, 2, 226, 0},
                                           LevelCase{4, true, 5000, 5000, 3, 630, 3},
                                           LevelCase{54, true, 5000, 5000, 5, 800, 7},
                                           LevelCase{64, true, 5000, 5000, 25, 3500, 9},
                                           LevelCase{87, false, 5000, 5000, 55, 7000, 24},
                                           LevelCase{92, false, 2000, 6000, 5, 1170, 30},
                                           LevelCase{95, false, 3000, 9000, 5, 1440, 40},
                                           LevelCase{97, true, 3000, 9000, 8, 1650, 20},
                                           LevelCase{98, true, 10000, 1000, 99, 14500, 0},
                                           LevelCase{99, false, 10000, 10000, 100, 18000, 83}),
                         testsupport::ByPrintedValue());

TEST(StageData, LastLevelStartsWithTheObstaclesOfIndex97ThenItsOwnRuns) {
    auto* data = StageData::getInstance();
    StageData::_lvInfo last = data->GetInfo(99);
    StageData::_lvInfo l97 = data->GetInfo(97);
    // Fatal on purpose: the checks below read up to index 82, which a shorter list would not have.
    ASSERT_EQ(last.poles.size(), 83u);
    for (size_t i = 0; i < l97.poles.size(); ++i) {
        EXPECT_EQ(last.poles[i].kind, l97.poles[i].kind) << i;
        EXPECT_FLOAT_EQ(last.poles[i].x, l97.poles[i].x) << i;
        EXPECT_FLOAT_EQ(last.poles[i].trigger, l97.poles[i].trigger) << i;
    }
    // 0x6 3530..3680 step 30 /300 follows, and 7 16000/300 closes the list.
    EXPECT_EQ(last.poles[20].kind, StageData::POLE_0);
    // The run from 3530 to 3680 in steps of 30 has (3680 - 3530) / 30 + 1 = 6 poles. It follows
    // the 20 poles of index 97, so it fills positions 20 to 25.
    EXPECT_FLOAT_EQ(last.poles[20].x, 3530);
    EXPECT_FLOAT_EQ(last.poles[25].x, 3680);
    EXPECT_FLOAT_EQ(last.poles[82].x, 16000);
    EXPECT_EQ(last.poles[82].kind, StageData::POLE_HIDDEN_BIG_7);
    // 8x9 8530..8770 step 30 /200.
    int decoys8 = 0;
    // Counted by kind and range, so the place of the run in the list does not matter: (8770 -
    // 8530) / 30 + 1 = 9.
    for (const auto& p : last.poles) {
        decoys8 += p.kind == StageData::POLE_DECOY_8 && p.x >= 8530 && p.x <= 8770 ? 1 : 0;
    }
    EXPECT_EQ(decoys8, 9);
}

TEST(StageData, DangerLevels75To79ReuseEarlierCourses) {
    auto* data = StageData::getInstance();
    // Each pair is the later level, then the earlier one whose course it repeats.
    const int pairs[][2] = {{75, 34}, {76, 54}, {77, 59}, {78, 64}, {79, 69}};
    for (const auto& p : pairs) {
        StageData::_lvInfo a = data->GetInfo(p[0]), b = data->GetInfo(p[1]);
        EXPECT_TRUE(a.isDanger) << p[0];
        EXPECT_EQ(a.boxNum, b.boxNum) << p[0];
        EXPECT_FLOAT_EQ(a.boxX, b.boxX) << p[0];
        // A different length ends the whole test here, before the loop could index past the
        // shorter list.
        ASSERT_EQ(a.poles.size(), b.poles.size()) << p[0];
        for (size_t i = 0; i < a.poles.size(); ++i) {
            EXPECT_EQ(a.poles[i].kind, b.poles[i].kind);
            EXPECT_FLOAT_EQ(a.poles[i].x, b.poles[i].x);
            EXPECT_FLOAT_EQ(a.poles[i].trigger, b.poles[i].trigger);
        }
    }
}

TEST(StageData, EveryObstacleLiesBeforeItsBoxWithAKnownKind) {
    for (int i = 0; i < StageData::NR_LEVEL; ++i) {
        StageData::_lvInfo info = StageData::getInstance()->GetInfo(i);
        // The bounds 2 and 100 are the box numbers of the first and the last level.
        EXPECT_GE(info.boxNum, 2) << i;
        EXPECT_LE(info.boxNum, 100) << i;
        EXPECT_GE(info.boxX, StageData::NR_BOX_SCROLL_X) << i;
        for (const auto& p : info.poles) {
            EXPECT_GE(p.kind, 0) << i;
            EXPECT_LT(p.kind, StageData::POLE_MAX) << i;
            EXPECT_LT(p.x, info.boxX) << i;
            EXPECT_GT(p.x, 0) << i;
        }
    }
}

TEST(StageData, GetInfoHandsOutACopy) {
    StageData::_lvInfo copy = StageData::getInstance()->GetInfo(99);
    // A number and the pole list are both changed, so a list shared between copies would show up
    // too.
    copy.poles.clear();
    copy.boxNum = 3;
    EXPECT_EQ(StageData::getInstance()->GetInfo(99).poles.size(), 83u);
    EXPECT_EQ(StageData::getInstance()->GetInfo(99).boxNum, 100);
    // One address for both calls means the checks above read the same table again, not a freshly
    // built one.
    EXPECT_EQ(StageData::getInstance(), StageData::getInstance());
}

TEST(DataAnimation, CumulativeNeedSpeedMatchesTheKnownMilestones) {
    // m_lv_need_speed after entering level L is the float sum of need_speed of levels 1..L.
    const struct {
        int level;
        float cumulative;
    } milestones[] = {{1, 0.02f}, {20, 2.036f}, {29, 6.998f}, {50, 27.878f}, {70, 56.435f}, {104, 126.705f}};
    float sum = 0;
    int next = 0;
    // The sum begins at level 1, so need_speed of row 0 is left out.
    for (int lv = 1; lv < DATA_ANIMATION_MAX; ++lv) {
        sum += data_animation[lv].need_speed;
        // Only the next milestone is looked at, so the list must stay sorted by level. The bound
        // of 6 keeps the index inside it after the last match.
        if (next < 6 && lv == milestones[next].level) {
            EXPECT_NEAR(sum, milestones[next].cumulative, 0.001f) << "level " << lv;
            ++next;
        }
    }
    // Without this a table ending before level 104 would pass with its last milestones unchecked.
    EXPECT_EQ(next, 6);
}

TEST(DataAnimation, RowsHoldTheirValues) {
    EXPECT_FLOAT_EQ(data_animation[0].now_add, 0.01f);
    EXPECT_EQ(data_animation[0].over_box, 0);
    EXPECT_FLOAT_EQ(data_animation[19].now_add, 0.558f);
    EXPECT_EQ(data_animation[20].over_box, 1);
    EXPECT_FLOAT_EQ(data_animation[58].need_speed, 1.528f);
    EXPECT_FLOAT_EQ(data_animation[84].now_add, 0.1302f);
    EXPECT_FLOAT_EQ(data_animation[104].anim_speed, 2.86f);
    EXPECT_EQ(data_animation[104].over_box, 150);
    // over_box never decreases with the speed level.
    for (int lv = 1; lv < DATA_ANIMATION_MAX; ++lv) {
        EXPECT_GE(data_animation[lv].over_box, data_animation[lv - 1].over_box) << lv;
    }
}

} // namespace
