// Sprites: creation from frames and files, sizes in points, partial texture rects, and the quad
// each one draws.
#include <filesystem>

#include "GfxTestSupport.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/Texture.h"

using namespace engine;
using gfxtest::frameEntry;
using gfxtest::GfxTest;

namespace {

// The sheet's pictures are fully transparent, so these tests check rects, corners, sizes and names
// rather than pixel colours. Two units meet here: a sprite's content size and texture rect are in
// points, while DrawCommand::texRect is in texture pixels, and the content scale of 2 set by
// GfxTest converts between them.
class SpriteTest : public GfxTest {
  protected:
    // The base setup has to run first, because it points the resource root at the temporary
    // directory in which the sheet is then written and looked up.
    void SetUp() override {
        GfxTest::SetUp();
        writePng("Image/s.png", 128, 64);
        // The regions may overlap, as gauge_0 (x 2 to 42) and board.png (x 10 to 30) do, since
        // only rects are compared. gauge_0 starts at (2, 4) so that a lost frame origin shows up
        // in texRect.
        write("Image/s.plist", gfxtest::sheetXml(frameEntry("gauge_0.png", 2, 4, 40, 20) +
                                                     frameEntry("board.png", 10, 0, 40, 20, true) +
                                                     frameEntry("run_0.png", 60, 0, 16, 16) +
                                                     frameEntry("run_1.png", 80, 0, 20, 18),
                                                 "s.png", 128, 64));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can count on
        // these frames being registered.
        ASSERT_TRUE(SpriteFrameCache::instance().addSpriteFramesWithFile("Image/s.plist"));
    }

    // Draws the node alone at the world origin and returns its commands.
    static std::vector<DrawCommand> drawn(Node* node) {
        // A new queue for each call keeps commands of an earlier draw out of the result, and
        // returning the vector by value lets it outlive the queue.
        RenderQueue q;
        node->visit(q, Affine{}, 255);
        return q.commands();
    }

    // Corners come out of float transforms, so they are compared with a small tolerance instead of
    // exactly.
    static void expectNear(Vec2 a, Vec2 b) {
        EXPECT_NEAR(a.x, b.x, 1e-4);
        EXPECT_NEAR(a.y, b.y, 1e-4);
    }
};

TEST_F(SpriteTest, FromAFrameNameSizedInPointsAndCentred) {
    Sprite* s = Sprite::createWithSpriteFrameName("gauge_0.png");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getFrameName(), "gauge_0.png");
    EXPECT_EQ(s->getFileName(), "");
    EXPECT_EQ(s->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(s->getContentSize(), Size(20, 10)); // 40 x 20 pixels at 2 pixels per point
    // The texture rect is relative to the frame, not to the sheet: its origin is (0, 0) although
    // the frame lies at (2, 4) in the texture.
    EXPECT_EQ(s->getTextureRect(), Rect(0, 0, 20, 10));
    // The cache key is the plist's folder joined with the texture name inside the plist, here
    // "Image/" and "s.png".
    EXPECT_EQ(s->getTexture(), TextureCache::instance().getTextureForKey("Image/s.png"));
    EXPECT_EQ(std::string(s->typeName()), "Sprite");
}

// A failed creation gives a null pointer, not an empty sprite, so callers have to check the result
// before using it.
TEST_F(SpriteTest, MissingFrameOrFileIsNullWithALogLine) {
    EXPECT_EQ(Sprite::createWithSpriteFrameName("nothing.png"), nullptr);
    EXPECT_TRUE(m_log.contains("frame not found: nothing.png"));
    EXPECT_EQ(Sprite::create("Image/none.png"), nullptr);
    EXPECT_TRUE(m_log.contains("cannot load image Image/none.png"));
    EXPECT_EQ(Sprite::createWithSpriteFrame(nullptr), nullptr);
}

TEST_F(SpriteTest, FromAnImageFile) {
    writePng("Default@2x.png", 640, 960);
    Sprite* s = Sprite::create("Default@2x.png");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getFileName(), "Default@2x.png");
    EXPECT_EQ(s->getFrameName(), "");
    EXPECT_EQ(s->getContentSize(), Size(320, 480));
    auto cmds = drawn(s);
    ASSERT_EQ(cmds.size(), 1u);
    // The whole image in pixels, twice the 320 x 480 points of the content size.
    EXPECT_EQ(cmds[0].texRect, Rect(0, 0, 640, 960));
    // The texture knows its full path on disk, while getFileName() keeps the name as it was passed
    // in.
    EXPECT_EQ(cmds[0].texture->path(), file("Default@2x.png"));
}

TEST_F(SpriteTest, EmptySpriteDrawsNothing) {
    Sprite* s = Sprite::create();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getContentSize(), Size(0, 0));
    EXPECT_EQ(s->getTexture(), nullptr);
    EXPECT_TRUE(drawn(s).empty());
    // A texture rect alone is not enough to draw: without a texture the sprite still adds no
    // command.
    s->setTextureRect(Rect(0, 0, 5, 5));
    EXPECT_TRUE(drawn(s).empty());
}

TEST_F(SpriteTest, DrawsOneQuadUnderTheWorldTransform) {
    Node* parent = Node::create();
    parent->setPosition(100, 50);
    Sprite* s = Sprite::createWithSpriteFrameName("gauge_0.png");
    ASSERT_NE(s, nullptr);
    s->setPosition(10, 20);
    s->setScale(2);
    s->setColor({10, 20, 30});
    s->setOpacity(128);
    parent->addChild(s);
    auto cmds = drawn(parent);
    ASSERT_EQ(cmds.size(), 1u);
    const DrawCommand& c = cmds[0];
    EXPECT_EQ(c.kind, DrawCommand::Kind::TexturedQuad);
    // Position and scale affect the corners only; the texture rect stays the frame's own 40 x 20
    // pixels.
    EXPECT_EQ(c.texRect, Rect(2, 4, 40, 20));
    EXPECT_FALSE(c.texRotated);
    // The sprite's opacity arrives as the alpha of the command's colour; the parent is opaque, so
    // 128 stays 128.
    EXPECT_EQ(c.color, Color4B({10, 20, 30, 128}));
    // 20 x 10 points, scaled by 2 about its centre at (110, 70).
    expectNear(c.corners[0], {90, 60});
    expectNear(c.corners[1], {130, 60});
    expectNear(c.corners[2], {90, 80});
    expectNear(c.corners[3], {130, 80});

    s->setOpacity(0);
    EXPECT_TRUE(drawn(parent).empty());
    // Opacity goes back to 255 first, so that the disabled queue is the only reason left for an
    // empty command list.
    s->setOpacity(255);
    RenderQueue off;
    off.enabled = false;
    parent->visit(off, Affine{}, 255);
    EXPECT_TRUE(off.commands().empty());
}

TEST_F(SpriteTest, PartialTextureRectFillsAGaugeFromTheLeft) {
    Sprite* s = Sprite::createWithSpriteFrameName("gauge_0.png");
    ASSERT_NE(s, nullptr);
    // With the anchor on the left edge, a narrower rect moves only the right edge. A centred
    // anchor would shift both.
    s->setAnchorPoint({0, 0.5f});
    s->setPosition(50, 100);
    // Taken before the rect is narrowed, because getTextureRect() returns the current rect and not
    // the whole frame afterwards.
    const Rect full = s->getTextureRect();
    // A quarter of 20 points is 5 points, or 10 texture pixels. The content size follows the rect,
    // so the quad becomes narrower instead of stretching the picture.
    s->setTextureRect(Rect(full.origin.x, full.origin.y, full.size.width * 0.25f, full.size.height));
    EXPECT_EQ(s->getTextureRect(), Rect(0, 0, 5, 10));
    EXPECT_EQ(s->getContentSize(), Size(5, 10));
    auto cmds = drawn(s);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].texRect, Rect(2, 4, 10, 20)); // the frame's left quarter, in pixels
    expectNear(cmds[0].corners[0], {50, 95});       // the left edge stays where it was
    expectNear(cmds[0].corners[3], {55, 105});

    // Back to the whole picture; a rect beyond the frame is kept to the frame.
    s->setTextureRect(full);
    EXPECT_EQ(drawn(s)[0].texRect, Rect(2, 4, 40, 20));
    // The rect sticks out on the left, right and bottom, and is cut back to the frame's 20 x 10
    // points.
    s->setTextureRect(Rect(-3, 0, 100, 100));
    EXPECT_EQ(s->getTextureRect(), Rect(0, 0, 20, 10));
    // An empty gauge: zero width is accepted and kept as the content size, but no quad is queued.
    s->setTextureRect(Rect(0, 0, 0, 10));
    EXPECT_EQ(s->getContentSize(), Size(0, 10));
    EXPECT_TRUE(drawn(s).empty());
}

TEST_F(SpriteTest, RotatedFrameMapsItsPartialRectIntoTheTexture) {
    // 40 x 20 picture stored turned a quarter clockwise: 20 x 40 pixels at (10, 0).
    Sprite* s = Sprite::createWithSpriteFrameName("board.png");
    ASSERT_NE(s, nullptr);
    // The content size is that of the upright picture, although the texture holds it as 20 x 40
    // pixels.
    EXPECT_EQ(s->getContentSize(), Size(20, 10));
    auto cmds = drawn(s);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_TRUE(cmds[0].texRotated);
    EXPECT_EQ(cmds[0].texRect, Rect(10, 0, 20, 40));
    // Left half, top half of the picture: its top rows are the texture's right columns.
    s->setTextureRect(Rect(0, 0, 10, 5));
    cmds = drawn(s);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].texRect, Rect(20, 0, 10, 20));
    // Right half, bottom half.
    s->setTextureRect(Rect(10, 5, 10, 5));
    EXPECT_EQ(drawn(s)[0].texRect, Rect(10, 20, 10, 20));
}

TEST_F(SpriteTest, SetSpriteFrameKeepsTheNameForTheSceneDump) {
    Sprite* s = Sprite::createWithSpriteFrameName("run_0.png");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->setSpriteFrame("run_1.png"));
    EXPECT_EQ(s->getFrameName(), "run_1.png");
    EXPECT_EQ(s->getContentSize(), Size(10, 9));
    // A name that isn't found returns false and leaves the old frame in place, which the unchanged
    // name below confirms.
    EXPECT_FALSE(s->setSpriteFrame("run_9.png"));
    EXPECT_TRUE(m_log.contains("frame not found: run_9.png"));
    EXPECT_EQ(s->getFrameName(), "run_1.png");
    // When a frame object is passed instead of a name, the sprite takes the name from the frame.
    s->setSpriteFrame(SpriteFrameCache::instance().getSpriteFrameByName("run_0.png"));
    EXPECT_EQ(s->getFrameName(), "run_0.png");
    EXPECT_EQ(s->getContentSize(), Size(8, 8));
    // A frame made by hand has no name.
    SpriteFrame* hand = SpriteFrame::create(s->getTexture(), Rect(0, 0, 4, 4));
    s->setSpriteFrame(hand);
    EXPECT_EQ(s->getFrameName(), "");
}

TEST_F(SpriteTest, FlippedSpriteMirrorsItsQuad) {
    Sprite* s = Sprite::createWithSpriteFrameName("gauge_0.png");
    ASSERT_NE(s, nullptr);
    s->setAnchorPoint({0, 0});
    // Flipping swaps the left and right corner positions within the content box, while the order
    // of the corners in the command stays the same: corner 0 moves from x = 0 to x = 20.
    s->setFlippedX(true);
    auto cmds = drawn(s);
    ASSERT_EQ(cmds.size(), 1u);
    expectNear(cmds[0].corners[0], {20, 0});
    expectNear(cmds[0].corners[1], {0, 0});
    expectNear(cmds[0].corners[2], {20, 10});
    expectNear(cmds[0].corners[3], {0, 10});
}

TEST_F(SpriteTest, TrimmedFrameSitsInsideItsUntrimmedBox) {
    // 8 x 4 pixels cut from a 16 x 12 picture, moved 2 pixels right and 2 up from the centre.
    write("Image/t.plist",
          "<plist><dict><key>frames</key><dict><key>trim.png</key><dict>"
          "<key>frame</key><string>{{0,0},{8,4}}</string><key>offset</key><string>{2,2}</string>"
          "<key>rotated</key><false/><key>sourceColorRect</key><string>{{6,2},{8,4}}</string>"
          "<key>sourceSize</key><string>{16,12}</string></dict></dict>"
          "<key>metadata</key><dict><key>format</key><integer>2</integer>"
          "<key>textureFileName</key><string>s.png</string></dict></dict></plist>");
    // The plist names s.png as its texture, which is the image already written to the same folder
    // by SetUp.
    ASSERT_TRUE(SpriteFrameCache::instance().addSpriteFramesWithFile("Image/t.plist"));
    Sprite* s = Sprite::createWithSpriteFrameName("trim.png");
    ASSERT_NE(s, nullptr);
    s->setAnchorPoint({0, 0});
    // The untrimmed 16 x 12 pixels set the content size, so layout and anchor ignore the trimming.
    // Only the quad shrinks, to 4 x 2 points.
    EXPECT_EQ(s->getContentSize(), Size(8, 6));
    auto cmds = drawn(s);
    ASSERT_EQ(cmds.size(), 1u);
    // x: (16 - 8) / 2 + 2 = 6 pixels = 3 points; y: (12 - 4) / 2 + 2 = 6 pixels = 3 points.
    expectNear(cmds[0].corners[0], {3, 3});
    expectNear(cmds[0].corners[3], {7, 5});
}

TEST_F(SpriteTest, SpriteOutlivesTheCachesThatLoadedIt) {
    Sprite* s = Sprite::createWithSpriteFrameName("gauge_0.png");
    ASSERT_NE(s, nullptr);
    // Created sprites belong to the autorelease pool, so this reference keeps the sprite alive
    // through the drain below; release() at the end gives it back.
    s->retain();
    SpriteFrameCache::instance().removeAllSpriteFrames();
    TextureCache::instance().removeAllTextures();
    AutoreleasePool::instance().drain();
    auto cmds = drawn(s); // under ASan a freed frame or texture would show here
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].texture->pixelsWide(), 128);
    s->release();
}

} // namespace

namespace {

// The play's sheets from the generated pack: the gauge segments read their texture rect and are
// cut from the left, the course's "toumei.png" is an empty picture.
TEST_F(GfxTest, PlaySheetsOfTheAssetPack) {
    const std::string root = BOXVAULT_TEST_RESOURCE_DIR;
    ASSERT_TRUE(std::filesystem::exists(root + "/Image/game/game1@2x.plist")) << "no asset pack at " << root;
    // Replaces the temporary root from SetUp with the real pack; TearDown puts back the root that
    // was set before the test.
    FileUtils::instance().setResourceRoot(root);
    auto& cache = SpriteFrameCache::instance();
    for (const char* sheet :
         {"Image/common/common1@2x", "Image/game/game1@2x", "Image/game/game2@2x", "Image/game/game3@2x"}) {
        ASSERT_TRUE(cache.addSpriteFramesWithFile(std::string(sheet) + ".plist", std::string(sheet) + ".png"))
            << sheet;
    }
    // GoogleTest evaluates the streamed message only when the check fails, so front() is called
    // only if there is a line.
    EXPECT_TRUE(m_log.lines().empty()) << m_log.lines().front();
    for (int k = 0; k < 13; ++k) {
        const std::string name = "gauge_" + std::to_string(k) + ".png";
        Sprite* seg = Sprite::createWithSpriteFrameName(name);
        ASSERT_NE(seg, nullptr) << name;
        const Rect px = seg->getSpriteFrame()->getRectInPixels();
        const Rect full = seg->getTextureRect();
        EXPECT_FLOAT_EQ(full.size.width, px.size.width / 2) << name;
        EXPECT_FLOAT_EQ(full.size.height, px.size.height / 2) << name;
        // Halving the width, as a half-full gauge would, must halve the content size for all
        // thirteen segments.
        seg->setTextureRect(Rect(full.origin.x, full.origin.y, full.size.width * 0.5f, full.size.height));
        EXPECT_FLOAT_EQ(seg->getContentSize().width, full.size.width * 0.5f) << name;
    }
    Sprite* course = Sprite::createWithSpriteFrameName("toumei.png");
    ASSERT_NE(course, nullptr);
    // An empty picture still gives a valid sprite, with zero size and no draw command.
    EXPECT_EQ(course->getContentSize(), Size(0, 0));
    RenderQueue q;
    course->visit(q, Affine{}, 255);
    EXPECT_TRUE(q.commands().empty());
}

} // namespace
