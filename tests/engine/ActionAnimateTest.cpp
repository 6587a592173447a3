// Frame-sequence animations on real sprites: frames made from a tiny PNG written to a
// temporary directory and registered in the sprite frame cache by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/action/Actions.h"
#include "engine/action/Animation.h"
#include "engine/action/Ease.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/Texture.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

#include "engine/action/ActionManager.h"
#include "support/CaseNames.h"

using namespace engine;

namespace {

// A valid 1 x 1 RGBA PNG.
const unsigned char kTinyPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
    0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0x0f, 0x04, 0x00, 0x09, 0xfb, 0x03,
    0xfd, 0xfb, 0x5e, 0x6b, 0x2b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The pointers to the scene and the texture are borrowed: the fixture never retains or releases
// them. The backend is a member, so it outlives the test body and TearDown but not the fixture.
class AnimateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears what an earlier test in the same process left in the Director before this test
        // hands over its own backend.
        Director::instance().reset();
        Director::instance().setBackend(&backend);
        const std::string png = m_dir.file("frames.png");
        FILE* f = fopen(png.c_str(), "wb");
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without
        // its texture.
        ASSERT_NE(f, nullptr);
        fwrite(kTinyPng, 1, sizeof kTinyPng, f);
        // The file is closed before the cache reads it, because the bytes may still sit in the
        // stream's buffer until then.
        fclose(f);
        m_texture = TextureCache::instance().addImage(png);
        ASSERT_NE(m_texture, nullptr);
        scene = Scene::create();
        Director::instance().runWithScene(scene);
    }
    void TearDown() override {
        // The running scene goes first, while the backend still exists. Then the Director drops
        // its pointer to the backend, which is destroyed together with the fixture.
        Director::instance().reset();
        Director::instance().setBackend(nullptr);
    }
    // Registers pattern(i) for each listed i.
    void addFrames(const std::string& pattern, const std::vector<int>& indices) {
        // Each index gets a new SpriteFrame over the same texture and rectangle. The frames look
        // alike, so the tests tell them apart by pointer and never by content.
        for (int i : indices) {
            SpriteFrameCache::instance().addSpriteFrame(SpriteFrame::create(m_texture, Rect(0, 0, 1, 1)),
                                                        Animation::frameName(pattern, i));
        }
    }
    SpriteFrame* frame(const std::string& pattern, int i) const {
        return SpriteFrameCache::instance().getSpriteFrameByName(Animation::frameName(pattern, i));
    }
    Sprite* addSprite(const std::string& firstFrame) {
        Sprite* s = Sprite::createWithSpriteFrameName(firstFrame);
        scene->addChild(s);
        return s;
    }
    // The frame index of the pattern the sprite shows, -1 for none of count.
    int shownIndex(const Sprite* s, const std::string& pattern, int count) const {
        // Works by looking up every name of the pattern in the cache and comparing pointers, so
        // the frames below count should have been registered with addFrames first.
        for (int i = 0; i < count; ++i) {
            if (s->getSpriteFrame() == frame(pattern, i)) {
                return i;
            }
        }
        return -1;
    }
    // One frame is a step of 1/60 s, so a delay of 0.1 s spans 6 of them and 0.2 s spans 12.
    static void frames(int n) { Director::instance().runFrames(n); }

    HeadlessBackend backend;
    Scene* scene = nullptr;
    testsupport::TempDir m_dir{"action"};
    Texture* m_texture = nullptr;
};

struct OrderCase {
    const char* name;
    int count;
    bool pingPong;
    bool reverse;
    // One full round of frame indexes as they should be shown, including the way back for
    // ping-pong.
    std::vector<int> order;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

// AnimateTest is already a googletest fixture, so only the parameter interface is mixed in.
// TestWithParam would bring in a second Test base.
class FrameOrder : public AnimateTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(FrameOrder, PlaysTheFramesInOrderEachForItsDelayAndRepeatsWithoutAGap) {
    const OrderCase& c = GetParam();
    const std::string pattern = "starting_%d.png";
    std::vector<int> all;
    for (int i = 0; i < c.count; ++i) {
        all.push_back(i);
    }
    addFrames(pattern, all);
    Animation* animation = Animation::createWithPattern(pattern, c.count, 0.1f, c.pingPong, c.reverse);
    // Fatal, since the loop below indexes getFrames() by the expected length.
    ASSERT_EQ(animation->getFrames().size(), c.order.size());
    for (size_t k = 0; k < c.order.size(); ++k) {
        EXPECT_EQ(animation->getFrames()[k], frame(pattern, c.order[k])) << "position " << k;
    }
    // The duration counts the frames played, not those registered: ping-pong over 3 frames plays 4
    // and lasts 0.4 s.
    EXPECT_FLOAT_EQ(Animate::create(animation)->getDuration(), 0.1f * c.order.size());

    // Played for ever: frame k of the run shows from k * 0.1 s (6 steps each), round after round.
    Sprite* s = addSprite("starting_0.png");
    s->runAction(RepeatForever::create(Animate::create(animation)));
    // Three whole rounds, so the wrap from the last frame to the first is crossed as well. Forward
    // takes 3 * 6 * 3 = 54 steps, DanceOfEight 14 * 6 * 3 = 252.
    const int steps = static_cast<int>(c.order.size()) * 6 * 3;
    for (int step = 1; step <= steps; ++step) {
        frames(1);
        // A step that lands exactly on a boundary shows the next frame already. With Forward, step
        // 5 gives 5 / 6 = 0, step 6 gives 1, and step 18 gives 3 % 3 = 0, the start of round two.
        int expected = c.order[static_cast<size_t>(step / 6) % c.order.size()];
        ASSERT_EQ(shownIndex(s, pattern, c.count), expected) << "after step " << step;
    }
}

// Ping-pong leaves both end frames out of the way back, so a repeat shows neither of them twice in
// a row: 0 1 2 1, then 0 again. For n frames from 2 up that makes 2n - 2, so 8 give 14 and 2 give
// just 0 1. A single frame stays single.
const OrderCase kOrders[] = {
    {"Forward", 3, false, false, {0, 1, 2}},
    {"Reversed", 3, false, true, {2, 1, 0}},
    {"PingPong", 3, true, false, {0, 1, 2, 1}},
    {"PingPongReversed", 3, true, true, {2, 1, 0, 1}},
    {"DanceOfEight", 8, true, false, {0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1}},
    {"PingPongOfTwo", 2, true, false, {0, 1}},
    {"PingPongOfOne", 1, true, false, {0}},
};

INSTANTIATE_TEST_SUITE_P(Patterns, FrameOrder, ::testing::ValuesIn(kOrders), testsupport::ByName());

TEST_F(AnimateTest, PlayedOnceItLastsFramesTimesDelayAndKeepsTheLastFrame) {
    addFrames("miss_%d.png", {0, 1, 2, 3, 4, 5});
    Sprite* s = addSprite("miss_0.png");
    bool done = false;
    s->runAction(Sequence::create(Animate::createWithPattern("miss_%d.png", 6, 0.1f),
                                  CallFunc::create([&] { done = true; })));
    // The last of the six frames comes up at 5 * 0.1 s, which is step 30.
    frames(30);
    EXPECT_EQ(shownIndex(s, "miss_%d.png", 6), 5);
    // Step 35 is still inside the delay of the last frame. The call-back must wait for step 36,
    // the full 6 * 0.1 s.
    frames(5);
    EXPECT_FALSE(done);
    frames(1);
    EXPECT_TRUE(done);
    frames(30);
    EXPECT_EQ(shownIndex(s, "miss_%d.png", 6), 5);
}

TEST_F(AnimateTest, MissingFrameIsLoggedAndLeftOut) {
    addFrames("walk_%d.png", {0, 1, 3});
    std::vector<std::string> lines;
    LogSink old = setLogSink([&](const std::string& line) { lines.push_back(line); });
    Animation* animation = Animation::createWithPattern("walk_%d.png", 4, 0.1f);
    // The sink captures a local vector by reference, so the old sink is put back before the vector
    // can go away, and right after the one call whose messages are counted.
    setLogSink(old);
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(lines[0].rfind("Frame not found", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("walk_2.png"), std::string::npos) << lines[0];
    ASSERT_EQ(animation->getFrames().size(), 3u);
    // Index 3 moves up to position 2, and the duration below is 3 * 0.1 s: the missing frame
    // leaves no pause behind.
    EXPECT_EQ(animation->getFrames()[2], frame("walk_%d.png", 3));
    EXPECT_FLOAT_EQ(animation->getDuration(), 0.3f);
}

TEST_F(AnimateTest, PatternIsReplacedAsTextNeverAsAFormat) {
    EXPECT_EQ(Animation::frameName("run_%d.png", 12), "run_12.png");
    // Only %d is replaced. Passed to printf, the %s and %n here would look for arguments nobody
    // supplied.
    EXPECT_EQ(Animation::frameName("%s_%d_%n.png", 3), "%s_3_%n.png");
    EXPECT_EQ(Animation::frameName("still.png", 3), "still.png");
    std::vector<std::string> lines;
    LogSink old = setLogSink([&](const std::string& line) { lines.push_back(line); });
    Animation* none = Animation::createWithPattern("%s%s%s_%d.png", 2, 0.1f);
    setLogSink(old);
    EXPECT_TRUE(none->getFrames().empty());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Frame not found: %s%s%s_1.png");
}

TEST_F(AnimateTest, EmptyAnimationOrANonSpriteTargetIsHarmless) {
    addFrames("run_%d.png", {0, 1});
    Node* plain = Node::create();
    scene->addChild(plain);
    plain->runAction(RepeatForever::create(Animate::createWithPattern("run_%d.png", 2, 0.1f)));
    Sprite* s = addSprite("run_0.png");
    std::vector<std::string> lines;
    LogSink old = setLogSink([&](const std::string& line) { lines.push_back(line); });
    // With no frames a round has zero length. Repeating it for ever must still let each step end,
    // which the 30 frames below would otherwise never do.
    s->runAction(RepeatForever::create(Animate::createWithPattern("gone_%d.png", 3, 0.1f)));
    setLogSink(old);
    EXPECT_EQ(lines.size(), 3u);
    frames(30);
    EXPECT_EQ(shownIndex(s, "run_%d.png", 2), 0);
    // The action on the plain node has nothing to show its frames on, yet it keeps running like
    // any endless action.
    EXPECT_EQ(plain->getNumberOfRunningActions(), 1u);
}

TEST_F(AnimateTest, SpeedWrapperScalesTheFrameRate) {
    addFrames("run_%d.png", {0, 1, 2, 3});
    Sprite* s = addSprite("run_0.png");
    Speed* speed = Speed::create(RepeatForever::create(Animate::createWithPattern("run_%d.png", 4, 0.1f)), 2);
    s->runAction(speed);
    // 3 steps are 0.05 s, doubled to 0.1 s of animation time, so the second frame is due.
    frames(3);
    EXPECT_EQ(shownIndex(s, "run_%d.png", 4), 1);
    frames(9); // 0.4 s of animation time: round two begins
    EXPECT_EQ(shownIndex(s, "run_%d.png", 4), 0);
    // At half speed a frame lasts 12 steps instead of 6. The change comes right at the start of a
    // round, so 11 steps still show frame 0 and the twelfth brings frame 1.
    speed->setSpeed(0.5f);
    frames(11);
    EXPECT_EQ(shownIndex(s, "run_%d.png", 4), 0);
    frames(1);
    EXPECT_EQ(shownIndex(s, "run_%d.png", 4), 1);
}

TEST_F(AnimateTest, ForeverDanceStaysInPhaseOverThousandsOfFrames) {
    const std::vector<int> dance = {0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1};
    addFrames("dance_%d.png", {0, 1, 2, 3, 4, 5, 6, 7});
    Sprite* s = addSprite("dance_0.png");
    s->runAction(RepeatForever::create(Animate::createWithPattern("dance_%d.png", 8, 0.2f, true)));
    // A round is 14 frames of 12 steps, 168 steps, so 6000 steps cover more than 35 rounds. Time
    // lost at the end of each round would add up and shift the frames.
    for (int step = 1; step <= 6000; ++step) {
        frames(1);
        int expected = dance[static_cast<size_t>(step / 12) % dance.size()];
        ASSERT_EQ(shownIndex(s, "dance_%d.png", 8), expected) << "after step " << step;
    }
}

TEST_F(AnimateTest, StoppingTheRunnerAndStartingAnotherAnimationSwitchesAtOnce) {
    addFrames("run_%d.png", {0, 1, 2});
    addFrames("jump_%d.png", {0, 1});
    Sprite* s = addSprite("run_0.png");
    s->runAction(RepeatForever::create(Animate::createWithPattern("run_%d.png", 3, 0.1f)))->setTag(1);
    frames(7);
    EXPECT_EQ(shownIndex(s, "run_%d.png", 3), 1);
    s->stopAllActions();
    s->runAction(Animate::createWithPattern("jump_%d.png", 2, 0.1f));
    // The new animation counts from its own start, not from the 7 steps the old one had run: frame
    // 0 now, frame 1 after 6 steps, finished after 12.
    frames(1);
    EXPECT_EQ(shownIndex(s, "jump_%d.png", 2), 0);
    frames(5);
    EXPECT_EQ(shownIndex(s, "jump_%d.png", 2), 1);
    EXPECT_EQ(s->getNumberOfRunningActions(), 1u);
    frames(6);
    EXPECT_EQ(s->getNumberOfRunningActions(), 0u);
}

TEST_F(AnimateTest, SteppingAnimationsDoesNotAllocate) {
    if (!testsupport::AllocationCounter::available()) {
        GTEST_SKIP() << "allocations are counted only under AddressSanitizer";
    }
    addFrames("dance_%d.png", {0, 1, 2, 3, 4, 5, 6, 7});
    for (int i = 0; i < 20; ++i) {
        Sprite* s = addSprite("dance_0.png");
        s->runAction(Speed::create(
            RepeatForever::create(Animate::createWithPattern("dance_%d.png", 8, 0.05f, true, i % 2 == 0)),
            1.5f));
    }
    // A second of ordinary frames first, so that set-up work is over before counting starts.
    frames(60);
    testsupport::AllocationCounter::start();
    for (int i = 0; i < 600; ++i) {
        // The manager is stepped directly, which leaves the rest of the Director's frame out of
        // the count. 600 steps at speed 1.5 are 15 s of animation, over 21 rounds of 0.7 s, so
        // restarts are covered too.
        ActionManager::instance().update(Director::kStep);
    }
    // Counting stops before the check, whose own machinery might allocate.
    const long allocations = testsupport::AllocationCounter::stop();
    EXPECT_EQ(allocations, 0);
}

} // namespace
