// The scroll view: its offset bounds and API, and drags through real touches injected into the
// headless backend, stepped frame by frame by the director. The view is the ranking list's:
// 314 x 265 at (0, 62).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/core/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/ScrollView.h"

using namespace engine;

namespace {

constexpr float kViewW = 314, kViewH = 265;

class Counter : public ScrollViewDelegate {
  public:
    void scrollViewDidScroll(ScrollView* v) override {
        ++calls;
        last = v->getContentOffset();
    }
    int calls = 0;
    Vec2 last;
};

class MediaScrollViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::instance().reset();
        Director::instance().setBackend(&backend);
        Director::instance().setDesignResolutionSize(320, 480);
        scene = Scene::create();
        Director::instance().runWithScene(scene);
    }
    void TearDown() override {
        Director::instance().reset();
        Director::instance().setBackend(nullptr);
    }
    // rows of 33 points, as the ranking lists have.
    ScrollView* addView(int rows, bool bounce, Node* parent = nullptr) {
        ScrollView* v = ScrollView::create({kViewW, kViewH});
        v->setDirection(ScrollView::Direction::Vertical);
        v->setBounceEnabled(bounce);
        v->setPosition(0, 62);
        v->setContentSize({kViewW, 33.0f * static_cast<float>(rows)});
        (parent ? parent : scene)->addChild(v, 14, 14);
        return v;
    }
    // A finger that lands on from, moves by delta in equal steps (one a frame), rests for some
    // frames and lifts. Returns the offsets seen after each frame of the move.
    std::vector<Vec2> drag(ScrollView* v, Vec2 from, Vec2 delta, int steps, int restFrames = 5, int id = 1) {
        Director& d = Director::instance();
        backend.injectTouch(d.frameCount(), InputEvent::Kind::TouchBegan, id, from);
        d.runFrames(1);
        std::vector<Vec2> seen;
        for (int i = 1; i <= steps; ++i) {
            float k = static_cast<float>(i) / static_cast<float>(steps);
            backend.injectTouch(d.frameCount(), InputEvent::Kind::TouchMoved, id, from + delta * k);
            d.runFrames(1);
            seen.push_back(v->getContentOffset());
        }
        d.runFrames(restFrames);
        backend.injectTouch(d.frameCount(), InputEvent::Kind::TouchEnded, id, from + delta);
        d.runFrames(1);
        return seen;
    }
    // Runs until the view rests; bounded.
    int settle(ScrollView* v) {
        int frames = 0;
        while (v->isMoving() && frames < 600) {
            Director::instance().runFrames(1);
            ++frames;
        }
        return frames;
    }

    HeadlessBackend backend;
    Scene* scene = nullptr;
};

TEST_F(MediaScrollViewTest, OffsetsStayWithinTheContentsBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int rows;
        Vec2 set;
        Vec2 want;
    };
    // 20 rows: 660 high, offsets from -395 (top in view) to 0 (bottom in view).
    // 3 rows: smaller than the view, the only offset is 0.
    const Case cases[] = {
        {20, {0, -100}, {0, -100}},    {20, {0, 50}, {0, 0}},      {20, {0, -1000}, {0, -395}},
        {20, {30, -10}, {0, -10}},     {20, {-30, -10}, {0, -10}}, {20, {nan, nan}, {0, -395}},
        {3, {0, -50}, {0, 0}},         {3, {0, 40}, {0, 0}},       {100, {0, -3000}, {0, -3000}},
        {100, {0, -4000}, {0, -3035}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, y " + std::to_string(c.set.y));
        ScrollView* v = addView(c.rows, true);
        float content = 33.0f * static_cast<float>(c.rows);
        EXPECT_EQ(v->maxContainerOffset(), Vec2(0, 0));
        EXPECT_EQ(v->minContainerOffset(), Vec2(0, std::min(0.0f, kViewH - content)));
        // A new content size shows the content's top.
        EXPECT_EQ(v->getContentOffset(), v->minContainerOffset());
        EXPECT_EQ(v->getContentSize(), Size(kViewW, content));
        EXPECT_EQ(v->getViewSize(), Size(kViewW, kViewH));
        v->setContentOffset(c.set);
        EXPECT_EQ(v->getContentOffset(), c.want);
        EXPECT_EQ(v->getContainer()->getPosition(), c.want);
        v->removeFromParent();
    }
}

TEST_F(MediaScrollViewTest, PercentJumpsGoFromTheTopToTheBottom) {
    struct Case {
        float percent;
        float wantY; // 20 rows: from -395 at the top to 0 at the bottom
    };
    const Case cases[] = {{0, -395}, {25, -296.25f}, {50, -197.5f}, {100, 0}, {150, 0}, {-5, -395}};
    ScrollView* v = addView(20, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        v->jumpToPercentVertical(c.percent);
        EXPECT_FLOAT_EQ(v->getContentOffset().y, c.wantY);
    }
    // The ranking list jumps to (p x 100) / n % for the player's row p of n: row 5 of 20 is 25 %;
    // the row (centred at 33 (n - j) - 17 for index j) is then inside the view.
    v->jumpToPercentVertical(static_cast<float>(5 * 100 / 20));
    float rowY = 33.0f * (20 - 4) - 17 + v->getContentOffset().y;
    EXPECT_GT(rowY, 0);
    EXPECT_LT(rowY, kViewH);
}

TEST_F(MediaScrollViewTest, DraggingMovesTheContentAndStopsAtBothEnds) {
    struct Case {
        const char* what;
        bool bounce;
        Vec2 start;      // the offset before the drag
        float dy;        // the finger's travel
        float farthestY; // the offset at the end of the move
        float restY;     // where it rests after the finger lifts
    };
    const Case cases[] = {
        {"up inside the bounds", false, {0, -395}, 100, -295, -295},
        {"down inside the bounds", false, {0, -100}, -60, -160, -160},
        {"down past the top stops there", false, {0, -395}, -100, -395, -395},
        {"up past the bottom stops there", false, {0, -395}, 1000, 0, 0},
        {"up from the middle", false, {0, -200}, 150, -50, -50},
        {"bounce: past the top at half pace", true, {0, -395}, -100, -445, -395},
        {"bounce: at most a quarter view past the bottom", true, {0, -395}, 1000, 66.25f, 0},
        {"bounce: inside the bounds as without", true, {0, -395}, 100, -295, -295},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScrollView* v = addView(20, c.bounce);
        v->setContentOffset(c.start);
        Counter counter;
        v->setDelegate(&counter);
        std::vector<Vec2> seen = drag(v, {157, 200}, {0, c.dy}, 10);
        for (const Vec2& o : seen) {
            EXPECT_EQ(o.x, 0); // a vertical view never moves sideways
            if (!c.bounce) {
                EXPECT_GE(o.y, -395);
                EXPECT_LE(o.y, 0);
            }
        }
        EXPECT_NEAR(seen.back().y, c.farthestY, 0.01);
        settle(v);
        EXPECT_FALSE(v->isMoving());
        EXPECT_FALSE(v->isDragging());
        EXPECT_NEAR(v->getContentOffset().y, c.restY, 0.01);
        // The delegate heard every move, and nothing when nothing moved.
        if (c.farthestY == c.start.y) {
            EXPECT_EQ(counter.calls, 0);
        } else {
            EXPECT_EQ(counter.last, v->getContentOffset());
        }
        v->removeFromParent();
    }
}

TEST_F(MediaScrollViewTest, OnlyATouchBeginningOnTheShownViewDrags) {
    struct Case {
        const char* what;
        Vec2 from;
        Vec2 delta;
        bool hide;
        bool touchEnabled;
        float wantY;
    };
    const Case cases[] = {
        {"inside", {157, 200}, {0, 80}, false, true, -315},
        {"on the top edge", {157, 327}, {0, 80}, false, true, -315},
        {"below the view (the back button)", {160, 30}, {0, 80}, false, true, -395},
        {"above the view (the tabs)", {160, 350}, {0, -80}, false, true, -395},
        {"a hidden view", {157, 200}, {0, 80}, true, true, -395},
        {"touches switched off", {157, 200}, {0, 80}, false, false, -395},
        {"sideways on a vertical view", {157, 200}, {80, 0}, false, true, -395},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScrollView* v = addView(20, false);
        v->setVisible(!c.hide);
        v->setTouchEnabled(c.touchEnabled);
        drag(v, c.from, c.delta, 8);
        settle(v);
        EXPECT_EQ(v->getContentOffset(), Vec2(0, c.wantY));
        v->removeFromParent();
    }
}

TEST_F(MediaScrollViewTest, ASecondFingerDoesNotDrag) {
    ScrollView* v = addView(20, false);
    Director& d = Director::instance();
    backend.injectTouch(d.frameCount(), InputEvent::Kind::TouchBegan, 1, {100, 200});
    backend.injectTouch(d.frameCount(), InputEvent::Kind::TouchBegan, 2, {200, 200});
    d.runFrames(1);
    backend.injectTouch(d.frameCount(), InputEvent::Kind::TouchMoved, 2, {200, 290});
    d.runFrames(1);
    EXPECT_EQ(v->getContentOffset().y, -395);
    backend.injectTouch(d.frameCount(), InputEvent::Kind::TouchMoved, 1, {100, 230});
    d.runFrames(1);
    EXPECT_EQ(v->getContentOffset().y, -365);
    backend.injectTouch(d.frameCount(), InputEvent::Kind::TouchEnded, 2, {200, 290});
    d.runFrames(1);
    EXPECT_TRUE(v->isDragging());
    backend.injectTouch(d.frameCount(), InputEvent::Kind::TouchCancelled, 1, {100, 230});
    d.runFrames(1);
    EXPECT_FALSE(v->isDragging());
}

TEST_F(MediaScrollViewTest, AFlungListGlidesOnAndComesToRestInsideTheBounds) {
    struct Case {
        bool bounce;
        float dy;
    };
    const Case cases[] = {{false, 60}, {true, 60}, {false, -60}, {true, -60}, {false, 200}, {true, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bounce) + " " + std::to_string(c.dy));
        ScrollView* v = addView(20, c.bounce);
        v->setContentOffset({0, -200});
        // Lifted while still moving: 6 points a frame.
        std::vector<Vec2> seen = drag(v, {157, 200}, {0, c.dy}, static_cast<int>(std::fabs(c.dy) / 6), 0);
        float atLift = seen.back().y;
        int frames = settle(v);
        EXPECT_LT(frames, 120);
        float rest = v->getContentOffset().y;
        EXPECT_GE(rest, -395);
        EXPECT_LE(rest, 0);
        // It went on in the direction of the throw.
        if (c.dy > 0) {
            EXPECT_GT(rest, std::min(atLift, 0.0f) - 0.01f);
        } else {
            EXPECT_LT(rest, atLift);
        }
        // A touch catches a moving list.
        v->setContentOffset({0, -200});
        drag(v, {157, 200}, {0, 60}, 10, 0);
        ASSERT_TRUE(v->isMoving());
        backend.injectTouch(Director::instance().frameCount(), InputEvent::Kind::TouchBegan, 9, {157, 200});
        Director::instance().runFrames(1);
        EXPECT_FALSE(v->isMoving());
        float caught = v->getContentOffset().y;
        Director::instance().runFrames(5);
        EXPECT_EQ(v->getContentOffset().y, caught);
        backend.injectTouch(Director::instance().frameCount(), InputEvent::Kind::TouchEnded, 9, {157, 200});
        Director::instance().runFrames(1);
        v->removeFromParent();
    }
}

TEST_F(MediaScrollViewTest, AnimatedOffsetsGlideAndTellTheDelegate) {
    ScrollView* v = addView(20, false);
    Counter counter;
    v->setDelegate(&counter);
    v->setContentOffset({0, -395}); // already there: no notice
    EXPECT_EQ(counter.calls, 0);
    v->setContentOffset({0, -95}, true);
    EXPECT_EQ(v->getContentOffset().y, -395);
    EXPECT_TRUE(v->isMoving());
    Director::instance().runFrames(4);
    float mid = v->getContentOffset().y;
    EXPECT_GT(mid, -395);
    EXPECT_LT(mid, -95);
    EXPECT_LT(settle(v), 10);
    EXPECT_EQ(v->getContentOffset().y, -95);
    EXPECT_EQ(counter.last, Vec2(0, -95));
    int calls = counter.calls;
    EXPECT_GT(calls, 2);
    // Clamped before gliding.
    v->setContentOffset({0, 500}, true);
    settle(v);
    EXPECT_EQ(v->getContentOffset().y, 0);
    // A view leaving the stage mid-glide rests at the target.
    v->setContentOffset({0, -300}, true);
    Director::instance().runFrames(2);
    v->retain();
    v->removeFromParent();
    EXPECT_EQ(v->getContentOffset().y, -300);
    EXPECT_FALSE(v->isMoving());
    v->release();
}

TEST_F(MediaScrollViewTest, ViewRectAndDragsFollowTheParentsTransform) {
    Layer* parent = Layer::create();
    parent->setPosition(10, 20);
    parent->setScale(0.5f);
    scene->addChild(parent);
    ScrollView* v = addView(20, false, parent);
    EXPECT_EQ(v->getViewRect(), Rect(10, 20 + 31, 157, 132.5f));
    // 40 screen points are 80 points inside the half-size view.
    drag(v, {80, 100}, {0, 40}, 4);
    EXPECT_NEAR(v->getContentOffset().y, -315, 0.01);
    // Outside the scaled-down view (which ends at y 183.5) nothing moves.
    drag(v, {80, 190}, {0, 40}, 4);
    EXPECT_NEAR(v->getContentOffset().y, -315, 0.01);

    ScrollView* plain = addView(3, false);
    EXPECT_EQ(plain->getViewRect(), Rect(0, 62, kViewW, kViewH));
}

TEST_F(MediaScrollViewTest, TheScrollBarShowsWhereTheViewIs) {
    ScrollView* v = addView(20, false);
    v->setScrollBarPositionFromCorner({11, 6});
    LayerColor* bar = v->getVerticalScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(v->getHorizontalScrollBar(), nullptr);
    // Track 253 long, bar 253 x 265 / 660 long; at the top of the content it touches the track's top.
    float len = 253.0f * 265.0f / 660.0f;
    EXPECT_NEAR(bar->getContentSize().height, len, 0.01);
    EXPECT_NEAR(bar->getPositionY() + len, kViewH - 6, 0.01);
    EXPECT_NEAR(bar->getPositionX() + bar->getContentSize().width / 2, kViewW - 11, 0.01);
    v->jumpToBottom();
    EXPECT_NEAR(bar->getPositionY(), 6, 0.01);
    // No bar when everything fits, or when switched off.
    ScrollView* shortList = addView(3, false);
    EXPECT_EQ(shortList->getVerticalScrollBar(), nullptr);
    v->setScrollBarEnabled(false);
    EXPECT_EQ(v->getVerticalScrollBar(), nullptr);
}

TEST_F(MediaScrollViewTest, AHorizontalViewMovesSideways) {
    ScrollView* v = ScrollView::create({100, 50});
    v->setDirection(ScrollView::Direction::Horizontal);
    v->setContentSize({400, 50});
    v->setPosition(50, 100);
    scene->addChild(v);
    EXPECT_EQ(v->getContentOffset(), Vec2(0, 0)); // the left end in view
    drag(v, {100, 125}, {-120, 30}, 6);
    EXPECT_EQ(v->getContentOffset(), Vec2(-120, 0));
    drag(v, {100, 125}, {-500, 0}, 10);
    EXPECT_EQ(v->getContentOffset(), Vec2(-300, 0));
    v->jumpToPercentHorizontal(50);
    EXPECT_EQ(v->getContentOffset(), Vec2(-150, 0));
    ASSERT_NE(v->getHorizontalScrollBar(), nullptr);
    EXPECT_EQ(v->getVerticalScrollBar(), nullptr);
}

} // namespace
