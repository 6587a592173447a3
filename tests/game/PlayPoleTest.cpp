// What an obstacle's kind implies.
#include <gtest/gtest.h>

#include "engine/scene/SpriteFrame.h"
#include "scene/Game/Layer/SpritePole.h"
#include "support/GameTestEnv.h"

using namespace engine;

namespace {

// Checks obstacle kinds 0 to 13 against a table of expected values, then the cases in which no
// obstacle can be made. Before each test the fixture loads four sprite sheets into the shared
// SpriteFrameCache, because SpritePole::create needs its picture there. The second test takes the
// sheets out again, so a test must rely on its own SetUp and not on what an earlier one left.
class PoleTest : public testsupport::GameTestEnv {
  protected:
    void SetUp() override {
        GameTestEnv::SetUp();
        for (const char* sheet : {"Image/common/common1@2x.plist", "Image/game/game1@2x.plist",
                                  "Image/game/game2@2x.plist", "Image/game/game3@2x.plist"}) {
            // A fatal failure in SetUp makes GoogleTest skip the test body, so a sheet that does
            // not load is reported by its path.
            ASSERT_TRUE(SpriteFrameCache::instance().addSpriteFramesWithFile(sheet)) << sheet;
        }
    }
};

TEST_F(PoleTest, EachKindHasItsPictureAndBehaviour) {
    // Kinds 8 to 13 reuse the pictures of 2 to 7 in the same order, but start shown and do not
    // hit. From kind 5 on, picture number and kind differ: 5 uses obstacle_6.
    const struct {
        int kind;
        const char* picture;
        bool hidden, big, hit;
        float yNoTrigger, yTrigger;
    } kinds[] = {
        {0, "obstacle_0.png", false, false, true, 6, 6},
        {1, "obstacle_1.png", false, false, true, 9, 9},
        {2, "obstacle_2.png", true, false, true, -16, -16},
        {3, "obstacle_3.png", true, false, true, -16, -16},
        {4, "obstacle_4.png", true, false, true, -12, -18},
        {5, "obstacle_6.png", true, true, true, -20, -22},
        {6, "obstacle_7.png", true, true, true, -20, -22},
        {7, "obstacle_8.png", true, true, true, -18, -23},
        {8, "obstacle_2.png", false, false, false, 6, 6},
        {9, "obstacle_3.png", false, false, false, 6, 6},
        {10, "obstacle_4.png", false, false, false, 6, 6},
        {11, "obstacle_6.png", false, true, false, 6, 6},
        {12, "obstacle_7.png", false, true, false, 6, 6},
        {13, "obstacle_8.png", false, true, false, 6, 6},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        auto kind = static_cast<StageData::poleKind>(k.kind);
        SpritePole* pole = SpritePole::create(kind);
        ASSERT_NE(pole, nullptr);
        EXPECT_EQ(pole->getFrameName(), k.picture);
        EXPECT_EQ(pole->isHidden(), k.hidden);
        EXPECT_EQ(pole->isBig(), k.big);
        EXPECT_EQ(pole->isHit(), k.hit);
        EXPECT_EQ(pole->m_isShow, !k.hidden);
        EXPECT_EQ(pole->m_isHit, k.hit);
        EXPECT_FALSE(pole->m_isDone);
        EXPECT_FLOAT_EQ(SpritePole::initialY(kind, 0), k.yNoTrigger);
        // The trigger distance changes the start height for kinds 4 to 7 alone: kind 4 starts at
        // -12 without one and at -18 with 150.
        EXPECT_FLOAT_EQ(SpritePole::initialY(kind, 150), k.yTrigger);
    }
}

TEST_F(PoleTest, AnUnknownKindOrAMissingPictureGivesNoObstacle) {
    testsupport::LogCapture log;
    // 14 and -1 lie just outside both ends of the table.
    EXPECT_EQ(SpritePole::create(static_cast<StageData::poleKind>(14)), nullptr);
    EXPECT_EQ(SpritePole::create(static_cast<StageData::poleKind>(-1)), nullptr);
    // With the four sheets gone, a valid kind must fail as well, whichever sheet held its picture.
    SpriteFrameCache::instance().removeSpriteFramesFromFile("Image/game/game1@2x.plist");
    SpriteFrameCache::instance().removeSpriteFramesFromFile("Image/game/game2@2x.plist");
    SpriteFrameCache::instance().removeSpriteFramesFromFile("Image/game/game3@2x.plist");
    SpriteFrameCache::instance().removeSpriteFramesFromFile("Image/common/common1@2x.plist");
    EXPECT_EQ(SpritePole::create(StageData::POLE_0), nullptr);
    EXPECT_TRUE(log.contains("Frame not found"));
}

} // namespace
