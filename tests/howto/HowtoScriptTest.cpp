// The tutorial's script: both stages to their end, its pictures and arrows, skip, the back key and
// the hand-over to the first game.
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "HowtoTestSupport.h"
#include "common/GameRandom.h"
#include "data/DataAnimation.h"
#include "engine/scene/Label.h"
#include "engine/scene/SpriteFrame.h"
#include "platform/recording/RecordingPlatform.h"
#include "save/DataSystemManager.h"
#include "save/RecordFiles.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Game/Layer/SpritePole.h"
#include "support/CaseNames.h"

using namespace engine;
using howtotest::HowtoTest;

namespace {

// Names for the judge and result numbers of the scene, used as indexes: judge 2 is perfect and
// result 2 is over-clear. The order has to match those numbers.
const char* const kJudge[] = {"early", "good", "perfect", "slow"};
const char* const kResult[] = {"clear", "fail", "over-clear"};

// What one take-off of the script did.
struct TakeOff {
    // The stage and offset are those in force at the press; the level, judge, tiers and result are
    // read one frame later, once the take-off has been worked out.
    int stage;
    float offset;
    float boardRight; // the board's right edge in layer x
    int speedLevel;
    int judge;
    int tiers;
    std::string result;
    // Compares every field, the floats exactly, so two runs count as alike only if their take-offs
    // agree to the last bit.
    bool operator==(const TakeOff&) const = default;
};
// Lets GoogleTest show a take-off in words when a comparison fails or a trace is printed.
std::ostream& operator<<(std::ostream& os, const TakeOff& t) {
    return os << "{stage " << t.stage << ", offset " << t.offset << ", level " << t.speedLevel << ", "
              << kJudge[t.judge] << ", " << t.tiers << " tiers, " << t.result << "}";
}

// Reads in binary so that not a single byte is translated. A file that cannot be opened gives an
// empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class HowtoScript : public HowtoTest {
  protected:
    // Plays the whole tutorial; the states it entered with their frames, and its take-offs.
    struct Run {
        // Each entry is "frame:state", so a comparison of two runs catches a state that comes one
        // frame late as well as a different order.
        std::vector<std::string> states;
        std::vector<TakeOff> takeOffs;
        bool ended = false;
    };
    // Steps the scene until it is about to be replaced, noting each change of state and each
    // take-off. The limit of 8000 steps ends a script that is stuck, and ended then stays false.
    Run playThrough(int kind) {
        Run run;
        show(kind);
        int last = -1;
        for (int i = 0; i < 8000 && m_howto->m_state != HowtoScene::HOWTO_REPLACE; ++i) {
            if (m_howto->m_state != last) {
                last = m_howto->m_state;
                run.states.push_back(std::to_string(frame()) + ":" + std::to_string(last));
            }
            // Taken before the next frame runs, while the position and speed are still those of
            // the press.
            if (m_howto->m_state == HowtoScene::HOWTO_JUMP) {
                // JUMP was pressed in the last board frame: the runner had just passed the point
                // offset before the board's end, and had not in the frame before.
                const float x = m_howto->runner()->getPositionX();
                const float right = m_howto->m_boardRect.getMaxX();
                EXPECT_GT(x + m_howto->m_jumpOffset, right);
                // A frame moves the runner by a twentieth of his speed, so this is his place one
                // frame earlier. With offset 30 and the board ending at 205, the press falls in
                // the first frame where x is above 175.
                EXPECT_LE(x - m_howto->m_speed / 20 + m_howto->m_jumpOffset, right);
                // Copied before the step below, which may already change them.
                const float offset = m_howto->m_jumpOffset;
                const int stage = m_howto->m_stage;
                runFrames(1);
                run.takeOffs.push_back({stage, offset, right, m_howto->m_lv, m_howto->m_judge,
                                        m_howto->m_jumpTiers, kResult[m_howto->m_jumpResult]});
                // The frame has been run above. Going straight back to the loop's start records
                // the state it led to without skipping a frame.
                continue;
            }
            runFrames(1);
        }
        run.ended = m_howto->m_state == HowtoScene::HOWTO_REPLACE;
        return run;
    }
    // Puts a known system record into memory and on disk, so that a test can tell later whether
    // the scene changed it.
    void saveSystem(int needTutorial, float effectVolume) {
        DataSystem* d = DataSystemManager::getInstance()->getData();
        d->m_needTutorial = needTutorial;
        d->m_effectVolume = effectVolume;
        DataSystemManager::getInstance()->Save();
    }
    // Reads the file itself and not the manager's copy, so it shows what was really saved. The
    // flag starts at -1, so a load that does not fill it cannot look like a saved 0 or 1.
    DataSystem systemOnDisk() {
        DataSystem d;
        d.m_needTutorial = -1;
        EXPECT_TRUE(saverecord::loadRecord(DataSystemManager::kFileName, d));
        return d;
    }
    std::vector<std::string> savedFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.path())) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }
};

// The tutorial plays itself, so its course may not depend on the random seed or on what an earlier
// run left behind.
TEST_F(HowtoScript, BothStagesPlayToTheirEndAlikeOnEverySeedAndRun) {
    Run first;
    // Seed 1 comes again at the end: a difference then would come from state left over by the runs
    // in between.
    for (long seed : {1L, 2L, 99L, 1L}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        fresh();
        // Seeded after the new set-up and before the scene is shown, so each run starts from a
        // known point of the random sequence.
        GameRandom::Seed(seed);
        Run run = playThrough(HowtoScene::KIND_TITLE);
        ASSERT_TRUE(run.ended) << "still in state " << m_howto->m_state;
        // Stages count from 0, so 2 means that both are finished.
        EXPECT_EQ(m_howto->m_stage, 2);
        if (first.states.empty()) {
            first = run;
        } else {
            EXPECT_EQ(run.states, first.states) << "the script took another course";
            EXPECT_EQ(run.takeOffs, first.takeOffs);
        }
        // Gives the change of scene time to finish before the shown scene is looked at.
        runFrames(40);
        EXPECT_EQ(shownSceneType(), "TitleScene");
    }

    // What the script makes of the mechanics.
    const std::vector<TakeOff>& t = first.takeOffs;
    // Stops here if there are fewer, since the entries are read by index below.
    ASSERT_GE(t.size(), 4u);
    for (size_t k = 0; k < t.size(); ++k) {
        SCOPED_TRACE(::testing::PrintToString(t[k]));
        // The offset table, then (once it has run out) the press where the perfect zone starts.
        EXPECT_FLOAT_EQ(t[k].offset, HowtoScene::jumpOffsetFor(static_cast<int>(k), t[k].boardRight));
        EXPECT_EQ(t[k].tiers,
                  HowtoScene::reachedTiers(t[k].judge, data_animation_howto[t[k].speedLevel].over_box));
        // Each stage goes on only after its first clear.
        const bool lastOfStage = k + 1 == t.size() || t[k + 1].stage != t[k].stage;
        EXPECT_EQ(t[k].result != "fail", lastOfStage);
    }
    // Stage 0: 30 points before the board's end is early, 4 points before is slow, and both fail.
    EXPECT_EQ(t[0].stage, 0);
    EXPECT_EQ(t[0].judge, 0);
    EXPECT_EQ(t[1].stage, 0);
    EXPECT_EQ(t[1].judge, 3);
    EXPECT_EQ(t[1].result, "fail");
    // At the bonus speed only a perfect take-off reaches the 30 tiers, and it over-clears them.
    EXPECT_EQ(t.back().stage, 1);
    EXPECT_EQ(t.back().judge, 2);
    EXPECT_EQ(t.back().result, "over-clear");
}

// Checks the two pure functions behind the script with fixed numbers. The first four approaches
// take their offset from a table whatever the board's place; after that it is the distance from
// 193 to the board's end, so 205 gives 12 and 210 gives 17.
TEST_F(HowtoScript, TheOffsetTableThenThePerfectZone) {
    EXPECT_EQ(HowtoScene::jumpOffsetFor(0, 205), 30);
    EXPECT_EQ(HowtoScene::jumpOffsetFor(1, 205), 4);
    EXPECT_EQ(HowtoScene::jumpOffsetFor(2, 205), 20);
    EXPECT_EQ(HowtoScene::jumpOffsetFor(3, 205), 10);
    // From the fifth approach on JUMP is pressed as the runner passes x 193, wherever the board ends.
    EXPECT_EQ(HowtoScene::jumpOffsetFor(4, 205), 12);
    EXPECT_EQ(HowtoScene::jumpOffsetFor(9, 205), 12);
    EXPECT_EQ(HowtoScene::jumpOffsetFor(4, 210), 17);
    // With over_box 10: early 3, good 5 (half), perfect 15, slow 2; nothing from over_box 0.
    const int tiers10[] = {3, 5, 15, 2};
    // Indexed like kJudge. Only a perfect take-off gets more than over_box itself, 15 from 10.
    for (int judge = 0; judge < 4; ++judge) {
        EXPECT_EQ(HowtoScene::reachedTiers(judge, 10), tiers10[judge]) << kJudge[judge];
        EXPECT_EQ(HowtoScene::reachedTiers(judge, 0), 0) << kJudge[judge];
    }
}

// From the fifth approach on a retry cannot fail: whatever speed the runner brings (below 100,
// 5 points a frame), JUMP is pressed inside the perfect zone, and the bonus box is over-cleared.
TEST_F(HowtoScript, FromTheFifthApproachOnEveryTakeOffIsPerfect) {
    // From slow to just under the limit of 100, some of them uneven, so that the frame of the
    // press falls at different places within the zone.
    for (float speed : {20.0f, 43.94f, 60.0f, 81.9713f, 90.0f, 99.9f}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        fresh();
        show(HowtoScene::KIND_TITLE);
        // The bonus stage is reached by the script itself, so that the box and the board are in
        // place before the state is forced.
        ASSERT_TRUE(runToState(HowtoScene::HOWTO_BONUS_RUN));
        // The bonus box in place; the runner at x 80 with this speed and the bonus run-up's speed
        // level (over_box 52), about to start approach 5.
        m_howto->m_now = m_howto->m_speed = speed;
        m_howto->m_lv = 84;
        m_howto->runner()->setPositionX(PlayField::BEGIN_SCROLL_X);
        // The count starts at 0, so 4 is the fifth approach, the first one beyond the offset
        // table.
        m_howto->m_tryCount = 4;
        m_howto->m_state = HowtoScene::HOWTO_APPROACH_START;
        ASSERT_TRUE(runToState(HowtoScene::HOWTO_JUMP_UP, 600));
        // The offset has to follow from the board's real end, which makes the press fall where the
        // perfect zone begins.
        EXPECT_FLOAT_EQ(m_howto->m_jumpOffset, m_howto->m_boardRect.getMaxX() - PlayField::PERFECT_FROM);
        EXPECT_EQ(m_howto->m_judge, 2) << "took off at x " << m_howto->runner()->getPositionX();
        // Over-cleared. With over_box 52 a good take-off would reach half, 26, and fall short of
        // the 30 tiers.
        EXPECT_EQ(m_howto->m_jumpResult, 2);
        ASSERT_TRUE(runToState(HowtoScene::HOWTO_REPLACE));
    }
}

// A node the script should show at a point: its frame, place and opacity (-1: any).
struct Expect {
    // The tag is also the expected drawing order, which the check below compares with the node's
    // z-order.
    int tag;
    const char* frame; // null: the node must be absent
    float x, y;
    int opacity;
};

// Walks through the script once, stopping at its guide points, and compares the nodes on screen
// with a table at each.
TEST_F(HowtoScript, PicturesAndArrowsAppearAtTheirScriptPoints) {
    show(HowtoScene::KIND_TITLE);
    // Checks one point of the script. A null frame asks for the node to be gone, not merely
    // hidden.
    auto check = [this](const char* point, std::initializer_list<Expect> nodes) {
        SCOPED_TRACE(point);
        for (const Expect& e : nodes) {
            Node* n = child(e.tag);
            if (!e.frame) {
                EXPECT_EQ(n, nullptr) << "tag " << e.tag << " should be gone";
                continue;
            }
            // Leaves only this lambda, so the remaining nodes of the point are skipped but the
            // test goes on to the next point.
            ASSERT_NE(n, nullptr) << "tag " << e.tag;
            EXPECT_EQ(frameOf(n), e.frame) << "tag " << e.tag;
            EXPECT_EQ(n->getLocalZOrder(), e.tag);
            EXPECT_FLOAT_EQ(n->getPositionX(), e.x) << "tag " << e.tag;
            EXPECT_FLOAT_EQ(n->getPositionY(), e.y) << "tag " << e.tag;
            if (e.opacity >= 0) {
                EXPECT_EQ(n->getOpacity(), e.opacity) << "tag " << e.tag;
            }
        }
    };
    ASSERT_TRUE(runToState(HowtoScene::HOWTO_INTRO, 5));
    EXPECT_TRUE(child(HowtoScene::TAG_SKIP)->isVisible());
    // The first message and the arrow already exist but are fully transparent; the second message
    // and the second arrow have not been created yet.
    check("set-up", {{2223, "btn_skip.png", 291, 409, 255},
                     {2218, "howto_play.png", 160, 270, 255},
                     {2219, "how1_message0.png", 160, 336, 0},
                     {2221, "how_arrow0.png", 188, 105, 0},
                     {87, "starting_0.png", 14, 160, 255},
                     {2199, "bg_speed.png", 160, 117, 255},
                     {2200, "bg_gauge.png", 107, 117, 255},
                     {2216, "btn_run_0.png", 108, 48, 255},
                     {2217, "btn_jump_0.png", 263, 50, 255},
                     {2220, nullptr, 0, 0, 0},
                     {2222, nullptr, 0, 0, 0}});
    EXPECT_FALSE(child(HowtoScene::TAG_GAUGE)->isVisible());
    EXPECT_EQ(dynamic_cast<Label*>(child(HowtoScene::TAG_SPEED_LABEL))->getString(), "00.00");
    // By now the heading has risen from 270 to 401 and the message has faded in, while the arrow
    // is still transparent. It shows up only 0.6 s later.
    runFrames(framesFor(2.3f));
    check("heading up, first message in", {{2218, "howto_play.png", 160, 401, 255},
                                           {2219, "how1_message0.png", 160, 336, 255},
                                           {2221, "how_arrow0.png", 188, 105, 0}});
    runFrames(framesFor(0.6f));
    check("first arrow blinks on", {{2221, "how_arrow0.png", 188, 105, 255}});

    ASSERT_TRUE(runToState(HowtoScene::HOWTO_RUN_FAST));
    runFrames(framesFor(0.6f));
    check("fast run", {{2220, "how1_message1.png", 160, 278, 255}});

    ASSERT_TRUE(runToState(HowtoScene::HOWTO_HOP_GUIDE));
    runFrames(framesFor(0.7f));
    // The arrow has moved from RUN to JUMP. It blinks, so its opacity at this moment is left open.
    check("hop guide", {{2219, "how2_message0.png", 160, 336, 255},
                        {2220, nullptr, 0, 0, 0},
                        {2221, "how_arrow0.png", 284, 105, -1}});

    ASSERT_TRUE(runToState(HowtoScene::HOWTO_VAULT_GUIDE));
    runFrames(framesFor(0.7f));
    check("vault guide", {{2219, "how3_message0.png", 160, 336, 255},
                          {2221, "how_arrow0.png", 284, 105, -1},
                          {2222, "how_arrow1.png", 166, 179, 255}});

    ASSERT_TRUE(runToState(HowtoScene::HOWTO_APPROACH));
    // The arrows must be removed before the runner sets off, not just faded out.
    check("approach", {{2222, nullptr, 0, 0, 0}, {2221, nullptr, 0, 0, 0}});

    ASSERT_TRUE(runToState(HowtoScene::HOWTO_RETRY_WAIT));
    runFrames(framesFor(0.7f));
    check("retry", {{2220, "how3_message1.png", 160, 278, 255}});

    ASSERT_TRUE(runToState(HowtoScene::HOWTO_BONUS_RUN));
    check("bonus",
          {{2218, "howto_bonus.png", 90, 270, 255}, {2219, nullptr, 0, 0, 0}, {2220, nullptr, 0, 0, 0}});
    // The bonus box stands at its resting place from the start: nothing scrolls there.
    EXPECT_FLOAT_EQ(m_howto->course()->getPositionX(), StageData::NR_BOX_SCROLL_X);
    // The bonus box has 30 tiers counted from 0, so the one at index 29 shows that it was built to
    // its full height.
    EXPECT_EQ(m_howto->course()->getChildByTag(PlayField::TAG_BOX + 29) != nullptr, true);
    runFrames(framesFor(1.7f));
    check("bonus heading up", {{2218, "howto_bonus.png", 90, 401, 255}});
    // Checked again after 1.7 s, to show that the course really stays where it began.
    EXPECT_FLOAT_EQ(m_howto->course()->getPositionX(), StageData::NR_BOX_SCROLL_X);
}

// Both guides stop the runner and the course for their whole length, and the script then goes on
// by itself.
TEST_F(HowtoScript, TheRunnerWaitsOutEachGuide) {
    show(HowtoScene::KIND_TITLE);
    for (int guide : {HowtoScene::HOWTO_HOP_GUIDE, HowtoScene::HOWTO_VAULT_GUIDE}) {
        SCOPED_TRACE(guide);
        ASSERT_TRUE(runToState(guide));
        const float x = m_howto->runner()->getPositionX();
        const float courseX = m_howto->course()->getPositionX();
        // Just short of the guide's 3.6 s, so it must still be up. The 0.4 s added below bring the
        // total to 3.8 s, when it must be over.
        runFrames(framesFor(3.4f));
        EXPECT_EQ(m_howto->m_state, guide);
        EXPECT_TRUE(m_howto->runner()->isPaused());
        // Compared exactly: a paused runner may not drift at all.
        EXPECT_EQ(m_howto->runner()->getPositionX(), x);
        EXPECT_EQ(m_howto->course()->getPositionX(), courseX);
        runFrames(framesFor(0.4f));
        EXPECT_NE(m_howto->m_state, guide) << "the guide lasts 3.6 s";
        EXPECT_FALSE(m_howto->runner()->isPaused());
    }
}

// The vault guide comes after the obstacles, so by then all six must be behind the runner.
TEST_F(HowtoScript, EveryObstacleIsHoppedAndNoneStopsTheRunner) {
    show(HowtoScene::KIND_TITLE);
    ASSERT_TRUE(runToState(HowtoScene::HOWTO_VAULT_GUIDE));
    Node* course = m_howto->course();
    for (int i = 0; i < 6; ++i) {
        auto* pole = dynamic_cast<SpritePole*>(course->getChildByTag(PlayField::TAG_POLE + i));
        ASSERT_NE(pole, nullptr);
        EXPECT_TRUE(pole->m_isDone) << "obstacle " << i;
    }
    // One hop for each obstacle, with none repeated and none wasted.
    EXPECT_EQ(m_audio.playCount("Sound/run_jump.mp3"), 6u);
    EXPECT_GE(m_audio.playCount("Sound/daruma_big.wav"), 1u) << "the hidden big one rose";
    // The course has scrolled all the way to the box's resting place, which a collision on the way
    // would have prevented.
    EXPECT_FLOAT_EQ(course->getPositionX(), StageData::NR_BOX_SCROLL_X);
}

// --- leaving -----------------------------------------------------------------------------------

struct TapCase {
    // Where and when to tap, and whether that may end the tutorial. RunSpeedTest.cpp has a type of
    // the same name; both sit in unnamed namespaces, so they do not clash.
    const char* name;
    int kind;
    int state;   // tap once the script is here
    bool onSkip; // where the skip button is (or would be), else the middle of the screen
    bool leaves;
};

void PrintTo(const TapCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes its helpers from HowtoScript and adds only the parameter.
class HowtoTap : public HowtoScript, public ::testing::WithParamInterface<TapCase> {};

// Taps once in a given state. Whether the tap leaves or not, the saved files and the tutorial flag
// in memory must stay as they were, so skipping does not count as having finished.
TEST_P(HowtoTap, OnlyTheVisibleSkipButtonLeavesForTheTitleAndTheRecordsStayAsTheyWere) {
    const TapCase& c = GetParam();
    // Saved before the scene is shown, so there is a file to compare with afterwards.
    saveSystem(1, 0.4f);
    const std::vector<std::string> filesBefore = savedFiles();
    const std::string systemBefore = fileBytes(m_dir.file(DataSystemManager::kFileName));
    show(c.kind);
    ASSERT_TRUE(runToState(c.state));
    // A hidden skip button still has its node and its place, so the tap can be aimed at exactly
    // the spot where it would be.
    tap(c.onSkip ? centreOf(HowtoScene::TAG_SKIP) : Vec2{160, 240});
    runFrames(2);
    if (c.leaves) {
        EXPECT_EQ(m_howto->m_state, HowtoScene::HOWTO_REPLACE);
        EXPECT_TRUE(m_howto->m_isReplace);
        runFrames(40);
        EXPECT_EQ(shownSceneType(), "TitleScene");
    } else {
        EXPECT_NE(m_howto->m_state, HowtoScene::HOWTO_REPLACE);
        // Waits as long as the leaving cases do, so a late change of scene would be noticed.
        runFrames(40);
        EXPECT_EQ(shownSceneType(), "HowtoScene");
    }
    EXPECT_EQ(savedFiles(), filesBefore);
    EXPECT_EQ(fileBytes(m_dir.file(DataSystemManager::kFileName)), systemBefore);
    EXPECT_EQ(DataSystemManager::getInstance()->getData()->m_needTutorial, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Taps, HowtoTap,
    ::testing::Values(TapCase{"SkipInTheIntro", 1, HowtoScene::HOWTO_INTRO, true, true},
                      TapCase{"SkipOnTheBoard", 1, HowtoScene::HOWTO_BOARD, true, true},
                      TapCase{"SkipInTheBonusRun", 1, HowtoScene::HOWTO_BONUS_RUN, true, true},
                      TapCase{"ElsewhereDoesNothing", 1, HowtoScene::HOWTO_RUN_FAST, false, false},
                      TapCase{"HiddenSkipOfKind2DoesNothing", 2, HowtoScene::HOWTO_INTRO, true, false}),
    testsupport::ByName());

// The full course instead of a skip: even playing to the end leaves the tutorial flag at 1 for
// this kind.
TEST_F(HowtoScript, Kind1EndsAtTheTitleWithTheRecordsUntouched) {
    saveSystem(1, 0.4f);
    const std::string systemBefore = fileBytes(m_dir.file(DataSystemManager::kFileName));
    ASSERT_TRUE(playThrough(HowtoScene::KIND_TITLE).ended);
    // Taps while it is being replaced change nothing.
    tap(centreOf(HowtoScene::TAG_SKIP));
    runFrames(40);
    EXPECT_EQ(shownSceneType(), "TitleScene");
    // The system record is the only file, so the tutorial's own vaults saved no player or ranking
    // record.
    EXPECT_EQ(savedFiles(), std::vector<std::string>{DataSystemManager::kFileName});
    EXPECT_EQ(fileBytes(m_dir.file(DataSystemManager::kFileName)), systemBefore);
}

// This kind leads to the first real game. It clears the flag on disk, starts a play at level 0 and
// must leave the loaded pictures usable.
TEST_F(HowtoScript, Kind2HasNoSkipAndHandsOverToAPlayAtLevelIndex0AfterSavingTheClearedFlag) {
    saveSystem(1, 0.4f);
    show(HowtoScene::KIND_FIRST_GAME);
    ASSERT_TRUE(runToState(HowtoScene::HOWTO_INTRO, 5));
    EXPECT_FALSE(child(HowtoScene::TAG_SKIP)->isVisible());
    ASSERT_TRUE(runToState(HowtoScene::HOWTO_REPLACE));
    // Saved in the step that started the play, before the play's first frame.
    EXPECT_EQ(systemOnDisk().m_needTutorial, 0);
    // The volume set at the start is still there, so the flag was changed in the existing record
    // and not written with a fresh one.
    EXPECT_FLOAT_EQ(systemOnDisk().m_effectVolume, 0.4f);
    EXPECT_EQ(DataSystemManager::getInstance()->getData()->m_needTutorial, 0);
    runFrames(40);
    EXPECT_EQ(shownSceneType(), "GameScene");
    ASSERT_NE(GameScene::m_g_GameSceneInstance, nullptr);
    auto* play = dynamic_cast<PlayLayer*>(GameScene::m_g_GameSceneInstance->getPlayLayer());
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->m_startLevel, 0);
    EXPECT_EQ(play->m_level, 0);
    EXPECT_EQ(m_audio.count(AudioCall::Kind::StopMusic), 1u);

    // The tutorial goes and leaves the sheets loaded: the play it started builds from them.
    m_howto->release();
    m_howto = nullptr;
    runFrames(2);
    // The sheets must still be loaded now that the tutorial is gone, since the play takes its
    // frames from them.
    for (const char* sheet : {"Image/common/common1@2x.plist", "Image/game/game1@2x.plist",
                              "Image/game/game2@2x.plist", "Image/game/game3@2x.plist"}) {
        EXPECT_TRUE(SpriteFrameCache::instance().isSheetLoaded(sheet)) << sheet;
    }
    // Runs the new play on to its run-in, which shows that it works and was not merely created.
    ASSERT_TRUE(runUntil([play] { return play->m_state == PlayLayer::PLAY_RUN_IN; }, 600));
    EXPECT_EQ(frameOf(play->runner()).rfind("starting_", 0), 0u) << frameOf(play->runner());
}

TEST_F(HowtoScript, TheBackKeyShowsTheExitAdAndTheScriptGoesOn) {
    ASSERT_TRUE(InstallRecordingPlatformServices("loaded,reward"));
    // Drops whatever was recorded before, so the list below holds only the calls made from here
    // on.
    ClearRecordedPlatformCalls();
    show(HowtoScene::KIND_FIRST_GAME);
    ASSERT_TRUE(runToState(HowtoScene::HOWTO_RUN_IN));
    m_backend.injectKey(frame(), KeyCode::Back);
    // The Menu key follows one frame later and must add nothing: the list below has a single
    // entry, the one for Back.
    m_backend.injectKey(frame() + 1, KeyCode::Menu);
    runFrames(3);
    EXPECT_EQ(RecordedPlatformCalls(), std::vector<std::string>{"ExitAdDisplay"});
    // The back key neither leaves the tutorial nor moves the script to another state.
    EXPECT_EQ(m_howto->m_state, HowtoScene::HOWTO_RUN_IN);
}

// With kind 0 the scene stays in its first state and builds no nodes, even after half a second of
// frames.
TEST_F(HowtoScript, OtherKindsNeverStartTheScript) {
    show(0);
    runFrames(30);
    EXPECT_EQ(m_howto->m_state, HowtoScene::HOWTO_INIT);
    EXPECT_EQ(m_howto->getChildrenCount(), 0u);
}

} // namespace
