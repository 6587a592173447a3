#pragma once
#include "engine/input/Input.h"
#include "engine/scene/Node.h"

namespace engine {

class LayerColor;
class ScrollView;

// Told when the content moves. Not owned by the view.
class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView* view) { (void)view; }
};

// A window of a given size onto a larger container node. The container's position inside the
// view is the content offset; its bottom-left corner is the content's. Anchor (0, 0).
//
// Offsets: the container moves between minContainerOffset() = (min(0, view w - content w),
// min(0, view h - content h)) and maxContainerOffset() = (0, 0). Content smaller than the view
// therefore rests at the view's bottom-left. A new content size puts the view at the start:
// the content's top-left corner in the view's top-left corner (offset (0, min y)).
//
// Every resting offset is within those bounds: setContentOffset clamps, and a drag ends inside
// them. With bounce on, a drag may pull up to a quarter of the view beyond an end (at half the
// finger's pace) and springs back on release; with bounce off the drag stops at the end. A
// fling keeps moving after release and slows to a stop (within about half a second).
//
// The mouse wheel over the view moves the content 40 points a notch, within the bounds.
//
// Dragging: a touch that begins inside the view's rectangle while the view is shown moves the
// content along the enabled directions; only that touch drags until it ends. Touches are not
// swallowed: listeners below the view still hear them.
//
// Clipping: the view records its rectangle (getViewRect, world space); the content outside it is
// still drawn until a drawing backend applies that rectangle as a clip.
class ScrollView : public Node {
  public:
    enum class Direction { Vertical, Horizontal, Both };

    // container: the node that scrolls (a plain node is made when null); it becomes a child.
    static ScrollView* create(const Size& viewSize, Node* container = nullptr);
    bool init() override { return initWithViewSize({200, 200}, nullptr); }
    bool initWithViewSize(const Size& viewSize, Node* container);

    Node* getContainer() const { return m_container; }
    // Brackets the children's drawing with a clip to the view's box.
    void visit(RenderQueue& queue, const Affine& parentWorld, uint8_t parentAlpha) override;
    void setViewSize(const Size& s);
    const Size& getViewSize() const { return Node::getContentSize(); }
    // The content's size (the container's), not the view's: the view's own box (what
    // Node::getContentSize and getBoundingBox give through a Node pointer) is the view size.
    void setContentSize(const Size& s) override;
    const Size& getContentSize() const;

    void setDirection(Direction d);
    Direction getDirection() const { return m_direction; }
    void setBounceEnabled(bool on) { m_bounce = on; }
    bool isBounceEnabled() const { return m_bounce; }
    void setTouchEnabled(bool on);
    bool isTouchEnabled() const { return m_touchEnabled; }
    void setDelegate(ScrollViewDelegate* d) { m_delegate = d; }
    ScrollViewDelegate* getDelegate() const { return m_delegate; }

    // Clamped to the bounds. animated: glides there in 0.15 s (at once while off stage).
    void setContentOffset(Vec2 offset, bool animated = false);
    Vec2 getContentOffset() const { return m_container->getPosition(); }
    Vec2 minContainerOffset() const;
    Vec2 maxContainerOffset() const { return {0, 0}; }
    // 0 shows the content's top (left), 100 its bottom (right); clamped to 0..100.
    void jumpToPercentVertical(float percent);
    void jumpToPercentHorizontal(float percent);
    void jumpToTop() { jumpToPercentVertical(0); }
    void jumpToBottom() { jumpToPercentVertical(100); }

    bool isDragging() const { return m_touchId >= 0; }
    // Gliding, flinging or springing back after a drag.
    bool isMoving() const { return m_motion != Motion::None; }

    // The view's rectangle in world space (design points), for clipping.
    Rect getViewRect() const;

    // A thin bar along the right edge (vertical) or the bottom (horizontal), shown when the
    // content is larger than the view. corner.x: from the right (bottom) edge to the bar's
    // middle; corner.y: the gap kept at both ends of its track.
    void setScrollBarEnabled(bool on);
    bool isScrollBarEnabled() const { return m_scrollBar; }
    void setScrollBarPositionFromCorner(Vec2 corner);
    Vec2 getScrollBarPositionFromCorner() const { return m_barCorner; }
    // The bars (children of the view), for tests and looks; null while hidden.
    LayerColor* getVerticalScrollBar() const;
    LayerColor* getHorizontalScrollBar() const;

    void onEnter() override;
    void onExit() override;
    void cleanup() override;
    const char* typeName() const override { return "ScrollView"; }

    // Public so createRef<T>() can build it; make nodes with create().
    ScrollView() = default;

  private:
    enum class Motion { None, Glide, Fling };
    Vec2 clampOffset(Vec2 o) const;
    bool isOutOfBounds(Vec2 o) const;
    // Moves the container and tells the delegate when the offset changed.
    void applyOffset(Vec2 o);
    void step(float dt);
    void startRelease();
    void updateScrollBars();
    bool isShown() const;
    bool canMoveX() const { return m_direction != Direction::Vertical; }
    bool canMoveY() const { return m_direction != Direction::Horizontal; }
    void onTouchesBegan(const std::vector<Touch*>& touches);
    void onTouchesMoved(const std::vector<Touch*>& touches);
    void onTouchesEnded(const std::vector<Touch*>& touches);
    void onMouseScroll(Vec2 location, Vec2 delta);
    static constexpr float kWheelStep = 40.0f; // points per notch

    Node* m_container = nullptr;  // child
    LayerColor* m_vBar = nullptr; // children
    LayerColor* m_hBar = nullptr;
    Direction m_direction = Direction::Vertical;
    bool m_bounce = false;
    bool m_touchEnabled = true;
    bool m_scrollBar = true;
    Vec2 m_barCorner{4, 4};
    ScrollViewDelegate* m_delegate = nullptr;
    int m_listener = 0;

    int m_touchId = -1; // the dragging touch, -1 when none
    Vec2 m_dragOffset;  // where the finger would put the container without resistance
    Vec2 m_velocity;    // points per frame, from the last moves
    uint64_t m_lastMoveFrame = 0;

    Motion m_motion = Motion::None;
    Vec2 m_glideFrom, m_glideTo;
    float m_glideTime = 0;
};

} // namespace engine
