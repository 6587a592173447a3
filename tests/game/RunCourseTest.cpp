// Scrolling, the camera and the obstacles: the course and ground moving, obstacles rising and
// sinking, the collision that ends in a crash, the hop that avoids it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RunTestSupport.h"
#include "data/StageData.h"
#include "scene/Game/Layer/SpritePole.h"

using namespace engine;
using runtest::RunTest;

namespace {

SpritePole* poleOf(Node* course, int i) {
    return dynamic_cast<SpritePole*>(course->getChildByTag(PlayLayer::TAG_POLE + i));
}

TEST_F(RunTest, ScrollMovesCourseAndGroundAndStopsTheBoxAt226) {
    PlayLayer* p = startPlay(20);
    ASSERT_NE(p, nullptr);
    p->m_state = PlayLayer::PLAY_PAUSE;
    Node* course = child(PlayLayer::TAG_COURSE);
    Node* a = child(PlayLayer::TAG_GROUND_0);
    Node* b = child(PlayLayer::TAG_GROUND_1);
    const struct {
        float courseX, groundX, dx;
        bool arrived;
        float courseAfter, groundAfter;
    } cases[] = {
        {800, 160, -10, false, 790, 150},
        {230, 160, -10, true, 226, 156}, // the last step is shortened to land on 226
        {226.5f, 160, -0.5f, false, 226, 159.5f},
        {400, -150, -12, false, 388, 158}, // strip A wraps from -160 back to 160
        {400, 470, 12, false, 412, 162},   // and from 480 to 160
        {226, 160, 5, false, 231, 165},    // the push back after a hit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.courseX);
        course->setPositionX(c.courseX);
        a->setPositionX(c.groundX);
        EXPECT_EQ(p->scroll(c.dx), c.arrived);
        EXPECT_FLOAT_EQ(course->getPositionX(), c.courseAfter);
        EXPECT_FLOAT_EQ(a->getPositionX(), c.groundAfter);
        EXPECT_FLOAT_EQ(b->getPositionX(), c.groundAfter + 319);
        EXPECT_FLOAT_EQ(b->getPositionY(), a->getPositionY());
    }
}

TEST_F(RunTest, ScrollClearCarriesRunnerGroundAndCourseBackToX14) {
    PlayLayer* p = startPlay(20);
    ASSERT_NE(p, nullptr);
    p->m_state = PlayLayer::PLAY_PAUSE;
    Node* course = child(PlayLayer::TAG_COURSE);
    runner()->setPositionX(266);
    course->setPositionX(226);
    int frames = 0;
    while (!p->scroll_clear(-18) && frames < 100) {
        ++frames;
    }
    EXPECT_EQ(frames, 14); // 252 points in 14 steps; the 15th finds the runner at 14
    EXPECT_FLOAT_EQ(runner()->getPositionX(), 14);
    EXPECT_FLOAT_EQ(course->getPositionX(), 226 - 252);
}

TEST_F(RunTest, TheCameraKeepsTheRunnerBetween190And380) {
    PlayLayer* p = startPlay(20);
    ASSERT_NE(p, nullptr);
    p->m_state = PlayLayer::PLAY_PAUSE;
    const struct {
        bool up;
        float layerY, runnerY, layerAfter;
    } cases[] = {
        {true, 0, 300, 0},        // low enough
        {true, 0, 400, -20},      // climbs past 380
        {true, -100, 500, -120},  // 500 - 380 above the current view
        {false, -300, 600, -300}, // high enough on the way down
        {false, -300, 450, -260}, // held at 190
        {false, -20, 162, 0},     // back at the ground, never above 0
        {false, 0, 100, 0},       // the layer at rest does not move
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runnerY);
        p->setPositionY(c.layerY);
        runner()->setPositionY(c.runnerY);
        p->m_state = c.up ? PlayLayer::PLAY_JUMP : PlayLayer::PLAY_LANDING;
        p->updateGame(1.0f / 60);
        EXPECT_FLOAT_EQ(p->getPositionY(), c.layerAfter);
    }
}

TEST_F(RunTest, ACourseAtItsRestingPlaceReachesTheBoxInTheFirstRunningFrame) {
    PlayLayer* p = startPlay(0); // box at 226 from the start
    ASSERT_NE(p, nullptr);
    p->m_now = 40;
    ASSERT_TRUE(runUntil([p] { return p->m_state != PlayLayer::PLAY_RUN_IN; }, 600));
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_RUN_OPEN);
    EXPECT_FLOAT_EQ(runner()->getPositionX(), 80);
    runFrames(1);
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_APPROACH_OPEN);
    EXPECT_FLOAT_EQ(child(PlayLayer::TAG_COURSE)->getPositionX(), 226);
}

TEST_F(RunTest, AFastCourseStopsExactlyAt226) {
    PlayLayer* p = startPlay(24); // box 1500 away
    ASSERT_NE(p, nullptr);
    p->m_now = 120;
    ASSERT_TRUE(runUntil([p] { return p->m_state >= PlayLayer::PLAY_APPROACH; }, 3000));
    EXPECT_FLOAT_EQ(child(PlayLayer::TAG_COURSE)->getPositionX(), 226);
}

// --- obstacles -----------------------------------------------------------------------------

TEST_F(RunTest, AHitObstacleStopsTheRunnerAndEndsThePlay) {
    PlayLayer* p = startPlay(2); // one plain obstacle at 200, box at 400
    ASSERT_NE(p, nullptr);
    testsupport::LogCapture log;
    p->m_now = 60;
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_CRASH; }, 2000));
    Node* course = child(PlayLayer::TAG_COURSE);
    SpritePole* pole = poleOf(course, 0);
    EXPECT_EQ(p->m_hitPoleTag, PlayLayer::TAG_POLE);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("hit [0] x = ", 0), 0u) << log.lines()[0];
    EXPECT_EQ(played("Sound/no_jump.wav"), 1u);
    EXPECT_EQ(frameOf(runner()), "miss_0.png");
    // The obstacle wobbles, the runner falls back, then the play goes on to game over.
    runFrames(7);
    EXPECT_NE(pole->getRotation(), 0);
    // The wobble's call-back sets game over; the game-over picture follows.
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_GAME_OVER; }, 120));
    EXPECT_FLOAT_EQ(pole->getRotation(), 0);
    EXPECT_FLOAT_EQ(runner()->getPositionY(), 158);
    EXPECT_EQ(frameOf(runner()), "miss_5.png");
    EXPECT_NE(child(PlayLayer::TAG_GAME_OVER), nullptr);
}

TEST_F(RunTest, AHitPushesTheCourseBackSoThatTheObstacleStandsAtMost86) {
    const struct {
        int level; // 2: a cone, 7: a hurdle (its box is 0.7 of its width)
        float screenX, lastStep;
        bool hit;
        float after;
    } cases[] = {
        {2, 84, 5, true, 86},  // pushed back by 2
        {2, 80, 3, true, 83},  // by no more than the last step
        {2, 86, 3, true, 86},  // already at 86: left where it is
        {2, 60, 30, true, 86}, // swept past the runner in the last step: still a hit
        {2, 60, 5, false, 60}, // behind the runner
        {2, 87, 5, false, 87}, // still ahead
        {7, 85, 5, true, 86},  //
        {7, 88, 5, false, 88}, // the full width would touch, 0.7 of it does not
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " at " << c.screenX);
        PlayLayer* p = startPlay(c.level);
        ASSERT_NE(p, nullptr);
        Node* course = child(PlayLayer::TAG_COURSE);
        SpritePole* pole = poleOf(course, 0);
        runner()->setPositionX(80);
        course->setPositionX(c.screenX - pole->getPositionX());
        p->m_state = PlayLayer::PLAY_RUN;
        p->m_scrollStep = c.lastStep;
        p->m_now = p->m_speed = 0.001f; // the course stands (almost) still
        testsupport::LogCapture log;
        runFrames(1);
        const float after = pole->getPositionX() + course->getPositionX();
        EXPECT_EQ(p->m_state == PlayLayer::PLAY_CRASH_OPEN, c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(after, c.after);
            char line[64];
            snprintf(line, sizeof line, "hit [0] x = %f", c.screenX);
            EXPECT_EQ(log.count(line), 1u) << line;
        } else {
            EXPECT_NEAR(after, c.after, 0.001);
        }
        fresh();
    }
}

TEST_F(RunTest, OfTwoObstaclesTouchedInOneFrameTheFirstInTheListWobbles) {
    PlayLayer* p = startPlay(23); // hurdles at 500, 530 and 560
    ASSERT_NE(p, nullptr);
    Node* course = child(PlayLayer::TAG_COURSE);
    SpritePole* first = poleOf(course, 0);
    SpritePole* second = poleOf(course, 1);
    // The first was swept past the runner by the last step of 30; the second stands on it.
    runner()->setPositionX(80);
    course->setPositionX(54 - first->getPositionX());
    p->m_state = PlayLayer::PLAY_RUN;
    p->m_scrollStep = 30;
    p->m_now = p->m_speed = 0.001f;
    testsupport::LogCapture log;
    runFrames(1);
    ASSERT_EQ(p->m_state, PlayLayer::PLAY_CRASH_OPEN);
    EXPECT_EQ(p->m_hitPoleTag, PlayLayer::TAG_POLE);
    EXPECT_EQ(log.count("hit [0] x = 54.000000"), 1u);
    // Pushed back by no more than the last step: 54 + 30.
    EXPECT_FLOAT_EQ(first->getPositionX() + course->getPositionX(), 84);
    runFrames(6);
    EXPECT_GT(first->getRotation(), 0);
    EXPECT_FLOAT_EQ(second->getRotation(), 0);
}

TEST_F(RunTest, TheRiseAndSinkLogCarriesTheDistanceInTheRunInAndTheScreenXWhileScrolling) {
    // Index 82: a decoy at 100 (trigger 50) sinks during the run-in; a pop-up at 130 (trigger
    // 50) rises once the course scrolls.
    PlayLayer* p = startPlay(82);
    ASSERT_NE(p, nullptr);
    p->m_isHopping = true;      // collisions aside
    p->m_now = p->m_speed = 30; // the runner 1.5, the course 3 points a frame
    testsupport::LogCapture log;
    std::vector<int> phases;
    ASSERT_TRUE(runUntil(
        [&] {
            while (phases.size() < log.lines().size()) {
                phases.push_back(p->m_state);
            }
            return poleOf(child(PlayLayer::TAG_COURSE), 1)->m_isShow;
        },
        600));
    std::vector<float> values;
    for (const std::string& line : log.lines()) {
        float v = 0;
        if (sscanf(line.c_str(), "x = %f", &v) == 1) {
            values.push_back(v);
        }
    }
    ASSERT_EQ(values.size(), 2u);
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_EQ(phases[0], PlayLayer::PLAY_RUN_IN); // the distance: 100 - (runner x - 14)
    EXPECT_LT(values[0], 50);
    EXPECT_GT(values[0], 48.5f);
    EXPECT_EQ(phases[1], PlayLayer::PLAY_RUN); // the screen x: the distance plus 80
    EXPECT_LT(values[1], 130);
    EXPECT_GE(values[1], 127);
}

TEST_F(RunTest, AHopCarriesTheRunnerOverAnObstacleOnlyWhileItLasts) {
    const struct {
        const char* name;
        float hopAhead; // hop when the obstacle's left edge is this far ahead of the runner
        bool crash;
    } cases[] = {
        {"in time", 4, false},
        {"too early: down again before it", 150, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayLayer* p = startPlay(2);
        ASSERT_NE(p, nullptr);
        p->m_now = 30; // 3 points a frame: the hop spans 90 points
        Node* course = child(PlayLayer::TAG_COURSE);
        SpritePole* pole = poleOf(course, 0);
        const float w = pole->getBoundingBox().size.width;
        ASSERT_TRUE(runUntil(
            [&] {
                return p->m_state == PlayLayer::PLAY_RUN &&
                       pole->getPositionX() + course->getPositionX() - w / 2 - 80 <= c.hopAhead;
            },
            2000));
        tapJump();
        ASSERT_TRUE(runUntil([p] { return p->m_state != PlayLayer::PLAY_RUN; }, 2000));
        EXPECT_EQ(p->m_state == PlayLayer::PLAY_CRASH_OPEN || p->m_state == PlayLayer::PLAY_CRASH, c.crash)
            << p->m_state;
        EXPECT_EQ(played("Sound/run_jump.mp3"), 1u);
        fresh();
    }
}

TEST_F(RunTest, DecoysSinkAndNeverStopTheRunner) {
    PlayLayer* p = startPlay(70); // six decoys 370..520, trigger 50, box at 680
    ASSERT_NE(p, nullptr);
    testsupport::LogCapture log;
    p->m_now = 40;
    ASSERT_TRUE(runUntil([p] { return p->m_state >= PlayLayer::PLAY_APPROACH; }, 3000));
    EXPECT_EQ(p->m_state, PlayLayer::PLAY_APPROACH);
    Node* course = child(PlayLayer::TAG_COURSE);
    runFrames(15); // the last sinks finish
    for (int i = 0; i < 6; ++i) {
        SpritePole* pole = poleOf(course, i);
        EXPECT_FALSE(pole->m_isShow) << i;
        EXPECT_FLOAT_EQ(pole->getPositionY(), -20) << i;
    }
    EXPECT_EQ(played("Sound/daruma.wav"), 6u);
    EXPECT_EQ(log.count("hit [0] x = "), 0u);
    size_t sinks = 0;
    for (const auto& line : log.lines()) {
        sinks += line.rfind("x = ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(sinks, 6u);
}

TEST_F(RunTest, PopUpsRiseAtTheirTriggerAndBigOnesSoundBig) {
    const struct {
        int level;
        int pole;
        float trigger;
        const char* sound;
    } cases[] = {
        {3, 0, 150, "Sound/daruma.wav"},      // kind 2 at 300
        {40, 1, 150, "Sound/daruma_big.wav"}, // kind 5 at 500
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        PlayLayer* p = startPlay(c.level);
        ASSERT_NE(p, nullptr);
        p->m_now = 20;
        p->m_isHopping = true; // collisions aside
        Node* course = child(PlayLayer::TAG_COURSE);
        SpritePole* pole = poleOf(course, c.pole);
        ASSERT_FALSE(pole->m_isShow);
        float lastDistance = 0;
        ASSERT_TRUE(runUntil(
            [&] {
                lastDistance = pole->getPositionX() + course->getPositionX() - 80;
                return pole->m_isShow;
            },
            3000));
        // It rose in the frame its distance fell below the trigger.
        EXPECT_LT(lastDistance, c.trigger);
        EXPECT_GT(lastDistance, c.trigger - 3);
        EXPECT_EQ(played(c.sound), 1u);
        runFrames(12);
        EXPECT_FLOAT_EQ(pole->getPositionY(), 6);
        fresh();
    }
}

TEST_F(RunTest, AHiddenObstacleWithoutTriggerCollidesBeforeItRises) {
    PlayLayer* p = startPlay(55); // kind 2 at 100 with trigger 0
    ASSERT_NE(p, nullptr);
    p->m_now = 30;
    ASSERT_TRUE(runUntil([p] { return p->m_state == PlayLayer::PLAY_CRASH; }, 2000));
    EXPECT_EQ(p->m_hitPoleTag, PlayLayer::TAG_POLE);
    EXPECT_FALSE(poleOf(child(PlayLayer::TAG_COURSE), 0)->m_isShow);
}

} // namespace
