/*
 * Implements a view that scrolls a container node by moving it: the scroll offset is the
 * container's position. Each axis runs from minContainerOffset up to 0, and y = 0 shows the bottom
 * of the content. Touches, the wheel and setContentOffset work out an offset and pass it to
 * applyOffset, which moves the container, updates the bars and tells the delegate. After a drag,
 * startRelease hands over to step, which runs while the view is on stage and carries out flings,
 * spring-back and animated glides according to m_motion. Node's own size is the view;
 * getContentSize and setContentSize concern the container.
 */
#include "engine/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/RenderQueue.h"

namespace engine {

namespace {
constexpr float kGlideSeconds = 0.15f;
// The fling constants apply once per step and ignore dt, so a fling's duration depends on the
// frame rate. A fling starting at 50 points per frame runs about 495 points in 44 frames if it
// meets no end.
constexpr float kFlingDecay = 0.9f;     // per frame while inside the bounds
constexpr float kOverDecay = 0.5f;      // per frame beyond an end
constexpr float kSpringBack = 0.3f;     // share of the distance to the end recovered per frame
constexpr float kRestSpeed = 0.5f;      // points per frame below which a fling stops
constexpr float kMaxFlingSpeed = 50.0f; // points per frame
constexpr float kBarWidth = 4.0f;
constexpr float kMinBarLength = 12.0f;
constexpr int kBarZ = 1 << 20; // above any content
constexpr const char* kStepKey = "ScrollView.step";

// NaN goes to the low end, so a broken offset still leaves the view inside its bounds.
float clampAxis(float v, float lo, float hi) {
    return v >= lo ? std::min(v, hi) : lo;
}
} // namespace

ScrollView* ScrollView::create(const Size& viewSize, Node* container) {
    auto* v = new ScrollView();
    if (!v->initWithViewSize(viewSize, container)) {
        delete v;
        return nullptr;
    }
    // As the caller holds no reference of its own, it must retain the view or give it a parent.
    v->autorelease();
    return v;
}

// The container must exist before setContentSize is called at the end, or that call would set the
// view's size instead. It gives the container the view's size, even one passed in with its own, so
// the real content size has to be set afterwards.
bool ScrollView::initWithViewSize(const Size& viewSize, Node* container) {
    Node::setContentSize(viewSize);
    setAnchorPoint({0, 0});
    m_container = container ? container : Node::create();
    // With its anchor and position at the origin, the container's position is the offset itself.
    m_container->setAnchorPoint({0, 0});
    m_container->setPosition(0, 0);
    addChild(m_container);
    m_vBar = LayerColor::create({0, 0, 0, 100}, kBarWidth, kMinBarLength);
    m_hBar = LayerColor::create({0, 0, 0, 100}, kMinBarLength, kBarWidth);
    addChild(m_vBar, kBarZ);
    addChild(m_hBar, kBarZ);
    setContentSize(viewSize);
    return true;
}

// --- geometry -----------------------------------------------------------------------------------

void ScrollView::setViewSize(const Size& s) {
    Node::setContentSize(s);
    // A new view size moves the lower bound, so the old offset may no longer be allowed. The bars
    // are updated separately because applyOffset returns early when the offset stays the same.
    applyOffset(clampOffset(getContentOffset()));
    updateScrollBars();
}

void ScrollView::setContentSize(const Size& s) {
    if (!m_container) {
        Node::setContentSize(s); // called before the container exists (base init)
        return;
    }
    m_container->setContentSize(s);
    m_motion = Motion::None;
    // Resizing the content stops any motion and goes back to the top left. A view 100 high with
    // content 300 high starts at y = -200.
    m_dragOffset = {0, minContainerOffset().y};
    applyOffset(m_dragOffset);
    updateScrollBars();
}

// Needs the container, so it may be called only after initWithViewSize.
const Size& ScrollView::getContentSize() const {
    return m_container->getContentSize();
}

Vec2 ScrollView::minContainerOffset() const {
    const Size view = getViewSize();
    const Size content = m_container->getContentSize();
    // Content smaller than the view gives 0, not a positive bound, so both ends coincide and the
    // content rests at the bottom left.
    return {std::min(0.0f, view.width - content.width), std::min(0.0f, view.height - content.height)};
}

Vec2 ScrollView::clampOffset(Vec2 o) const {
    const Vec2 lo = minContainerOffset();
    return {clampAxis(o.x, lo.x, 0.0f), clampAxis(o.y, lo.y, 0.0f)};
}

bool ScrollView::isOutOfBounds(Vec2 o) const {
    return !(clampOffset(o) == o);
}

void ScrollView::visit(RenderQueue& queue, const Affine& parentWorld, uint8_t parentAlpha) {
    if (!isVisible()) {
        return;
    }
    if (!queue.enabled) {
        Node::visit(queue, parentWorld, parentAlpha);
        return;
    }
    // The world transform is computed here only for the clip box; Node::visit below is given the
    // parent's transform, not this one.
    const Affine world = parentWorld.concat(nodeToParentTransform());
    const Size view = getViewSize();
    DrawCommand& begin = queue.push();
    begin.kind = DrawCommand::Kind::ClipBegin;
    RenderQueue::boxCorners(world, view.width, view.height, begin.corners);
    Node::visit(queue, parentWorld, parentAlpha);
    // The clip commands must stay paired around what the children push. Both early returns come
    // before ClipBegin, so no clip is left open. The bars are children too and are clipped with
    // the content.
    DrawCommand& end = queue.push();
    end.kind = DrawCommand::Kind::ClipEnd;
}

Rect ScrollView::getViewRect() const {
    const Affine world = nodeToWorldTransform();
    const Size view = getViewSize();
    Vec2 c[4];
    RenderQueue::boxCorners(world, view.width, view.height, c);
    // Takes the upright box around all four corners, so a rotated view gives a larger rectangle:
    // 100 by 100 turned by 45 degrees gives about 141 by 141.
    float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, c[i].x);
        maxX = std::max(maxX, c[i].x);
        minY = std::min(minY, c[i].y);
        maxY = std::max(maxY, c[i].y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

void ScrollView::setDirection(Direction d) {
    m_direction = d;
    updateScrollBars();
}

// --- offsets ------------------------------------------------------------------------------------

void ScrollView::applyOffset(Vec2 o) {
    // Does not clamp, since drags and bounces pass offsets beyond the ends on purpose; other
    // callers clamp first. An unchanged offset causes no notice to the delegate.
    if (m_container->getPosition() == o) {
        return;
    }
    m_container->setPosition(o);
    updateScrollBars();
    if (m_delegate) {
        m_delegate->scrollViewDidScroll(this);
    }
}

void ScrollView::setContentOffset(Vec2 offset, bool animated) {
    const Vec2 target = clampOffset(offset);
    m_dragOffset = target;
    // A glide is advanced by step, which is scheduled only on stage; off stage the offset is set
    // at once. The same path serves a target already reached, and it also ends any earlier motion.
    if (animated && isRunning() && !(target == getContentOffset())) {
        m_motion = Motion::Glide;
        m_glideFrom = getContentOffset();
        m_glideTo = target;
        m_glideTime = 0;
        return;
    }
    m_motion = Motion::None;
    applyOffset(target);
}

void ScrollView::jumpToPercentVertical(float percent) {
    // NaN is tested separately because std::clamp would let it through.
    float p = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f) / 100.0f;
    // 0 is the top and 100 the bottom: with a lower bound of -200, 25 percent gives -200 * 0.75 =
    // -150.
    setContentOffset({getContentOffset().x, minContainerOffset().y * (1.0f - p)});
}

void ScrollView::jumpToPercentHorizontal(float percent) {
    float p = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f) / 100.0f;
    // Horizontally the start is at 0, so there is no inversion: with a lower bound of -200, 25
    // percent gives -50.
    setContentOffset({minContainerOffset().x * p, getContentOffset().y});
}

// --- motion after a drag ------------------------------------------------------------------------

void ScrollView::startRelease() {
    // A finger that rested before lifting throws nothing.
    if (Director::instance().frameCount() > m_lastMoveFrame + 3) {
        // If the last move came in frame 100, lifting in frame 103 still throws, and lifting in
        // frame 104 does not.
        m_velocity = {};
    }
    // Each axis is limited on its own, so a diagonal throw may be faster than kMaxFlingSpeed
    // overall.
    m_velocity.x = std::clamp(m_velocity.x, -kMaxFlingSpeed, kMaxFlingSpeed);
    m_velocity.y = std::clamp(m_velocity.y, -kMaxFlingSpeed, kMaxFlingSpeed);
    // Standing still is not enough to rest: content held beyond an end still needs the Fling state
    // to spring back.
    if (m_velocity == Vec2() && !isOutOfBounds(getContentOffset())) {
        m_motion = Motion::None;
        return;
    }
    m_motion = Motion::Fling;
}

void ScrollView::step(float dt) {
    if (m_motion == Motion::Glide) {
        m_glideTime += dt;
        float k = std::min(1.0f, m_glideTime / kGlideSeconds);
        // The last step uses the target itself, so rounding in the interpolation cannot leave the
        // offset slightly off. A third of the way through kGlideSeconds, a third of the distance
        // is covered.
        applyOffset(k >= 1.0f ? m_glideTo : m_glideFrom + (m_glideTo - m_glideFrom) * k);
        if (k >= 1.0f) {
            m_motion = Motion::None;
        }
        return;
    }
    if (m_motion != Motion::Fling) {
        return;
    }
    const Vec2 lo = minContainerOffset();
    const Size view = getViewSize();
    const bool bounce = m_bounce;
    // Moves one axis by one frame. With low = -200 and limit = 25, p = -4 and v = 20 first give p
    // = 16, beyond the end at 0; v is halved to 10 and p recovers 30 percent to 11.2. The next
    // frame gives 21.2, then 14.84 with v = 5.
    auto axis = [bounce](float& p, float& v, float low, float limit) {
        p += v;
        if (p < low || p > 0) {
            const float end = p < low ? low : 0.0f;
            if (!bounce) {
                p = end;
                v = 0;
                return;
            }
            v *= kOverDecay;
            p += (end - p) * kSpringBack;
            p = std::clamp(p, low - limit, limit);
            // Both distance and speed must be small: distance alone would stop content that is
            // still passing the end quickly. The snap is needed because recovering a share of the
            // distance only approaches the end.
            if (std::fabs(end - p) < kRestSpeed && std::fabs(v) < kRestSpeed) {
                p = end;
                v = 0;
            }
        } else {
            v *= kFlingDecay;
            if (std::fabs(v) < kRestSpeed) {
                v = 0;
            }
        }
    };
    Vec2 o = getContentOffset();
    axis(o.x, m_velocity.x, lo.x, view.width * 0.25f);
    axis(o.y, m_velocity.y, lo.y, view.height * 0.25f);
    // One axis may finish first; its speed is then 0 and it stays put while the other goes on.
    if (m_velocity == Vec2() && !isOutOfBounds(o)) {
        m_motion = Motion::None;
    }
    m_dragOffset = o;
    applyOffset(o);
}

// --- touches ------------------------------------------------------------------------------------

bool ScrollView::isShown() const {
    // An ancestor can hide the view as well, so its own visible flag is not enough.
    for (const Node* n = this; n; n = n->getParent()) {
        if (!n->isVisible()) {
            return false;
        }
    }
    return true;
}

void ScrollView::setTouchEnabled(bool on) {
    m_touchEnabled = on;
    if (!on && isDragging()) {
        // Turning touch off during a drag counts as lifting the finger, so content pulled beyond
        // an end still springs back.
        m_touchId = -1;
        startRelease();
    }
}

void ScrollView::onTouchesBegan(const std::vector<Touch*>& touches) {
    // One finger drags at a time; further touches are ignored until the first one ends.
    if (isDragging() || !m_touchEnabled || !isShown()) {
        return;
    }
    const Size view = getViewSize();
    const Rect local(0, 0, view.width, view.height);
    for (const Touch* t : touches) {
        if (local.containsPoint(convertToNodeSpace(t->getLocation()))) {
            m_touchId = t->getId();
            m_motion = Motion::None; // a touch catches a moving list
            m_dragOffset = getContentOffset();
            m_velocity = {};
            return;
        }
    }
}

void ScrollView::onMouseScroll(Vec2 location, Vec2 delta) {
    if (isDragging() || !m_touchEnabled || !isShown()) {
        return;
    }
    const Size view = getViewSize();
    if (!Rect(0, 0, view.width, view.height).containsPoint(convertToNodeSpace(location))) {
        return;
    }
    // A notch away from the player shows what lies above (or to the left), a notch per line.
    const Vec2 o = getContentOffset();
    Vec2 to = o;
    if (canMoveY()) {
        to.y = o.y - delta.y * kWheelStep;
    }
    if (canMoveX()) {
        // When only the x axis can move, the ordinary vertical wheel scrolls it too; when both
        // can, delta.y is left to the y axis.
        to.x = o.x - (canMoveY() ? delta.x : delta.x + delta.y) * kWheelStep;
    }
    m_motion = Motion::None;
    // Clamped, so the wheel cannot push past an end and needs no spring-back.
    applyOffset(clampOffset(to));
}

void ScrollView::onTouchesMoved(const std::vector<Touch*>& touches) {
    if (!isDragging()) {
        return;
    }
    for (const Touch* t : touches) {
        if (t->getId() != m_touchId) {
            continue;
        }
        // Both points are converted before subtracting, so the distance is in the view's own
        // units: in a view drawn at twice its size, 10 points on screen move the content by 5.
        Vec2 delta = convertToNodeSpace(t->getLocation()) - convertToNodeSpace(t->getPreviousLocation());
        if (!canMoveX()) {
            delta.x = 0;
        }
        if (!canMoveY()) {
            delta.y = 0;
        }
        // Replaced on each move, not averaged, so the last movement before lifting sets the throw.
        m_velocity = delta;
        m_lastMoveFrame = Director::instance().frameCount();
        // Collects the finger's path without resistance, so moving back retraces the same
        // positions. In a view 100 high, a path 30 beyond the end shows 15; 10 back, it shows 10.
        m_dragOffset = m_dragOffset + delta;
        const Vec2 lo = minContainerOffset();
        const Size view = getViewSize();
        if (!m_bounce) {
            // The stored path is clamped as well; otherwise a finger that went past the end would
            // have to come all the way back before the content moved.
            m_dragOffset = clampOffset(m_dragOffset);
            applyOffset(m_dragOffset);
            return;
        }
        // Beyond an end the content follows the finger at half its pace, up to a quarter view.
        auto resist = [](float p, float low, float limit) {
            // With limit = 25, 60 beyond the upper end would be 30 and is held at 25. At the lower
            // end, with low = -200, a path at -220 shows -210.
            if (p > 0) {
                return std::min(p * 0.5f, limit);
            }
            if (p < low) {
                return std::max(low + (p - low) * 0.5f, low - limit);
            }
            return p;
        };
        applyOffset({resist(m_dragOffset.x, lo.x, view.width * 0.25f),
                     resist(m_dragOffset.y, lo.y, view.height * 0.25f)});
        return;
    }
}

void ScrollView::onTouchesEnded(const std::vector<Touch*>& touches) {
    if (!isDragging()) {
        return;
    }
    for (const Touch* t : touches) {
        // Other fingers may lift without ending the drag.
        if (t->getId() == m_touchId) {
            m_touchId = -1;
            startRelease();
            return;
        }
    }
}

// --- scroll bars --------------------------------------------------------------------------------

void ScrollView::setScrollBarEnabled(bool on) {
    m_scrollBar = on;
    updateScrollBars();
}

void ScrollView::setScrollBarPositionFromCorner(Vec2 corner) {
    m_barCorner = corner;
    updateScrollBars();
}

LayerColor* ScrollView::getVerticalScrollBar() const {
    // A bar that is hidden now is reported as null, although the node still exists.
    return m_vBar && m_vBar->isVisible() ? m_vBar : nullptr;
}

LayerColor* ScrollView::getHorizontalScrollBar() const {
    return m_hBar && m_hBar->isVisible() ? m_hBar : nullptr;
}

void ScrollView::updateScrollBars() {
    // Reached during set-up too, before the container and both bars exist.
    if (!m_vBar || !m_hBar || !m_container) {
        return;
    }
    const Size view = getViewSize();
    const Size content = m_container->getContentSize();
    const Vec2 lo = minContainerOffset();
    const Vec2 o = getContentOffset();

    // Requiring content larger than the view also makes lo.y negative, so the division by -lo.y
    // below cannot be by zero.
    const bool showV = m_scrollBar && canMoveY() && content.height > view.height;
    m_vBar->setVisible(showV);
    if (showV) {
        float track = std::max(0.0f, view.height - 2 * m_barCorner.y);
        // The bar takes the visible share of the track: a view of 100, content of 300 and no
        // corner gap give 33.3. The lower limit is reduced to the track's length when that is
        // under kMinBarLength, because std::clamp needs its low bound not above its high one.
        float len = std::clamp(track * view.height / content.height, std::min(kMinBarLength, track), track);
        // 0 with the content's top in view, 1 with its bottom.
        float p = std::clamp((o.y - lo.y) / -lo.y, 0.0f, 1.0f);
        // p is clamped, so while content is pulled beyond an end the bar waits at the end of its
        // track. With a track of 100, a length of 33.3 and p = 0.25, the bar stands 50 above the
        // track's lower end.
        m_vBar->setContentSize({kBarWidth, len});
        m_vBar->setPosition(view.width - m_barCorner.x - kBarWidth * 0.5f,
                            m_barCorner.y + (track - len) * (1 - p));
    }
    const bool showH = m_scrollBar && canMoveX() && content.width > view.width;
    m_hBar->setVisible(showH);
    if (showH) {
        // m_barCorner keeps its roles for this bar: y is again the gap at both ends of the track
        // and x the distance from the edge alongside it.
        float track = std::max(0.0f, view.width - 2 * m_barCorner.y);
        float len = std::clamp(track * view.width / content.width, std::min(kMinBarLength, track), track);
        // Both values are zero or negative inside the bounds, so the quotient is positive: -50 /
        // -200 gives 0.25 from the left.
        float p = std::clamp(o.x / lo.x, 0.0f, 1.0f);
        m_hBar->setContentSize({len, kBarWidth});
        m_hBar->setPosition(m_barCorner.y + (track - len) * p, m_barCorner.x - kBarWidth * 0.5f);
    }
}

// --- life cycle ---------------------------------------------------------------------------------

void ScrollView::onEnter() {
    Node::onEnter();
    if (m_listener == 0) {
        TouchAllAtOnceListener l;
        l.onTouchesBegan = [this](const std::vector<Touch*>& t, Event*) { onTouchesBegan(t); };
        l.onTouchesMoved = [this](const std::vector<Touch*>& t, Event*) { onTouchesMoved(t); };
        l.onTouchesEnded = [this](const std::vector<Touch*>& t, Event*) { onTouchesEnded(t); };
        // A cancelled touch ends the drag like a lifted finger; otherwise m_touchId would stay set
        // and block later touches.
        l.onTouchesCancelled = [this](const std::vector<Touch*>& t, Event*) { onTouchesEnded(t); };
        l.onMouseScroll = [this](Vec2 at, Vec2 delta, Event*) { onMouseScroll(at, delta); };
        m_listener = EventDispatcher::instance().addTouchListener(this, std::move(l));
    }
    // The key guards against a second step per frame, which would double the speed of flings and
    // glides.
    if (!isScheduled(kStepKey)) {
        schedule([this](float dt) { step(dt); }, 0.0f, kStepKey);
    }
}

void ScrollView::onExit() {
    if (m_listener != 0) {
        EventDispatcher::instance().removeListener(m_listener);
        m_listener = 0;
    }
    unschedule(kStepKey);
    // Off stage nothing moves: whatever was under way comes to rest inside the bounds, silently
    // (the delegate may be leaving the stage as well).
    m_touchId = -1;
    if (m_motion != Motion::None) {
        // Sets the position directly, because applyOffset would call the delegate; the bars must
        // then be updated by hand. A glide jumps to its target, and a fling stops at the nearest
        // allowed offset.
        m_container->setPosition(m_motion == Motion::Glide ? m_glideTo : clampOffset(getContentOffset()));
        updateScrollBars();
    }
    m_motion = Motion::None;
    m_velocity = {};
    Node::onExit();
}

void ScrollView::cleanup() {
    m_listener = 0; // Node::cleanup drops this node's listeners
    Node::cleanup();
}

} // namespace engine
