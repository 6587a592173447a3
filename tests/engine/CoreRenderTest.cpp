// What a frame draws: order, colour and alpha, clipping, and the fast path when nothing draws.
#include <gtest/gtest.h>

#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/core/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/ScrollView.h"

using namespace engine;

namespace {

// Steps the director on a headless backend that keeps its frames, so a test can read back the draw
// commands. As the director points at the fixture's backend, TearDown takes it away before the
// fixture goes.
class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::instance().reset();
        Director::instance().setBackend(&backend);
        backend.setKeepFrames(true);
    }
    void TearDown() override {
        Director::instance().reset();
        Director::instance().setBackend(nullptr);
    }
    // Steps once and returns a reference to the director's last frame, not a copy; read it before
    // stepping again.
    const std::vector<DrawCommand>& frame() {
        Director::instance().runFrames(1);
        return Director::instance().lastFrame().commands();
    }
    HeadlessBackend backend;
};

// Added in the order 5, 1, 9, 7, drawn as 1, 5, 7 with the child of 7 right behind its parent. The
// invisible layer yields no command, which leaves four.
TEST_F(RenderTest, LayersDrawInZOrderWithCascadedAlpha) {
    Scene* s = Scene::create();
    Director::instance().runWithScene(s);
    LayerColor* top = LayerColor::create({255, 0, 0, 255}, 10, 10);
    LayerColor* bottom = LayerColor::create({0, 0, 255, 255}, 20, 20);
    LayerColor* hidden = LayerColor::create({0, 255, 0, 255}, 5, 5);
    s->addChild(top, 5);
    s->addChild(bottom, 1);
    s->addChild(hidden, 9);
    hidden->setVisible(false);
    // A parent at half opacity that cascades halves its child.
    LayerColor* parent = LayerColor::create({0, 0, 0, 128}, 1, 1);
    // Without this the child would keep its own alpha of 255.
    parent->setCascadeOpacityEnabled(true);
    LayerColor* child = LayerColor::create({9, 9, 9, 255}, 4, 4);
    child->setPosition(100, 50);
    parent->addChild(child);
    s->addChild(parent, 7);

    const auto& cmds = frame();
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_EQ(cmds[0].color.b, 255);
    EXPECT_EQ(cmds[1].color.r, 255);
    EXPECT_EQ(cmds[2].color.a, 128);
    EXPECT_EQ(cmds[3].color.r, 9);
    // The child's 255 times the parent's 128 / 255 gives 128.
    EXPECT_EQ(cmds[3].color.a, 128);
    EXPECT_FLOAT_EQ(cmds[3].corners[0].x, 100);
    // Corner 3 is at the upper edge: child position 50 plus height 4 is 54.
    EXPECT_FLOAT_EQ(cmds[3].corners[3].y, 54);
}

// The content must lie between a clip begin and a clip end, and the clip rectangle must be the
// view's, not that of the taller content.
TEST_F(RenderTest, AScrollViewClipsItsContent) {
    Scene* s = Scene::create();
    Director::instance().runWithScene(s);
    ScrollView* view = ScrollView::create({100, 50});
    view->setPosition(10, 20);
    view->getContainer()->addChild(LayerColor::create({1, 2, 3, 255}, 100, 300));
    // The content is 300 high in a view of 50, so without clipping most of it would show outside.
    view->setContentSize({100, 300});
    s->addChild(view);
    const auto& cmds = frame();
    // At least the clip begin, one content layer and the clip end.
    ASSERT_GE(cmds.size(), 3u);
    EXPECT_EQ(cmds.front().kind, DrawCommand::Kind::ClipBegin);
    EXPECT_FLOAT_EQ(cmds.front().corners[0].x, 10);
    // View position 20 plus view height 50 is 70; the content height of 300 plays no part.
    EXPECT_FLOAT_EQ(cmds.front().corners[3].y, 70);
    EXPECT_EQ(cmds.back().kind, DrawCommand::Kind::ClipEnd);
}

TEST_F(RenderTest, NothingIsBuiltWhenTheBackendDoesNotDraw) {
    // Turns off what SetUp turned on, before the first frame runs.
    backend.setKeepFrames(false);
    Scene* s = Scene::create();
    Director::instance().runWithScene(s);
    s->addChild(LayerColor::create({1, 1, 1, 255}));
    EXPECT_TRUE(frame().empty());
    // The step still counts as rendered, even though its command list stayed empty.
    EXPECT_EQ(backend.renderedFrames(), 1u);
}

} // namespace
