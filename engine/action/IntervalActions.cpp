/*
 * Changes a property of a node over time: position, scale, rotation, opacity or color. The
 * factories store what was asked for, startWithTarget() reads the node's present value as the
 * start, and update() writes the value that belongs to progress t. Since the start is read anew
 * for each run, an action can be repeated or placed late in a sequence and still begins from where
 * the node is. Actions with a fixed end write that stored value at progress 1, while the relative
 * ones build on wherever the node has been moved. Clones copy the requested values, not the state
 * of a run.
 */
#include <algorithm>
#include <cmath>

#include "engine/action/Actions.h"
#include "engine/scene/Node.h"

namespace engine {
namespace {

template <class T> T* autoreleased(T* action) {
    action->autorelease();
    return action;
}

float lerp(float a, float b, float t) {
    // In floats this may miss b slightly at t = 1, which is why the callers with a fixed end write
    // it directly.
    return a + (b - a) * t;
}

uint8_t lerpByte(uint8_t a, uint8_t b, float t) {
    // Rounds instead of cutting off: halfway from 0 to 255 is 127.5 and gives 128. The clamp
    // matters when t lies outside 0..1, as a float beyond the byte range has no defined
    // conversion.
    float v = std::round(lerp(a, b, t));
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

} // namespace

// --- MoveBy --------------------------------------------------------------------------------

MoveBy* MoveBy::create(float duration, Vec2 delta) {
    auto* a = new MoveBy();
    a->initWithDuration(duration);
    a->m_delta = delta;
    return autoreleased(a);
}

void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Both begin at the same point, so the first update() sees a shift only if something moved the
    // node after this start.
    m_start = m_previous = target->getPosition();
}

void MoveBy::update(float t) {
    if (!m_target) {
        return;
    }
    // Whatever moved the target since our last frame is kept by moving our start with it.
    Vec2 current = m_target->getPosition();
    // With start 0 and delta 100, the node stands at 50 at t = 0.5. If other code moves it to 60,
    // the start becomes 10 and t = 0.6 gives 70. Two such actions on one node therefore add up.
    m_start = m_start + (current - m_previous);
    Vec2 p = m_start + m_delta * t;
    m_target->setPosition(p);
    // Must hold what was just written; the next update() takes any difference from it as outside
    // movement.
    m_previous = p;
}

MoveBy* MoveBy::clone() const {
    return create(getDuration(), m_delta);
}

// --- MoveTo --------------------------------------------------------------------------------

MoveTo* MoveTo::create(float duration, Vec2 position) {
    auto* a = new MoveTo();
    a->initWithDuration(duration);
    a->m_end = position;
    return autoreleased(a);
}

void MoveTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getPosition();
}

void MoveTo::update(float t) {
    if (!m_target) {
        return;
    }
    // Computed from the fixed start and end alone, so movement by other code is overwritten here,
    // unlike in MoveBy.
    m_target->setPosition(t >= 1.0f ? m_end : Vec2(lerp(m_start.x, m_end.x, t), lerp(m_start.y, m_end.y, t)));
}

MoveTo* MoveTo::clone() const {
    return create(getDuration(), m_end);
}

// --- JumpBy / JumpTo -----------------------------------------------------------------------

JumpBy* JumpBy::create(float duration, Vec2 delta, float height, int jumps) {
    auto* a = new JumpBy();
    a->initWithDuration(duration);
    a->m_delta = delta;
    a->m_height = height;
    a->m_jumps = jumps;
    return autoreleased(a);
}

void JumpBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = m_previous = target->getPosition();
}

Vec2 JumpBy::offsetAt(float t) const {
    // Position within the current jump, 0 to 1. With 2 jumps, t = 0.25 gives 0.5, the middle of
    // the first one. At t = 1 the remainder is 0, so the arc vanishes and the node lands exactly
    // on the delta.
    float frac = std::fmod(t * static_cast<float>(m_jumps), 1.0f);
    // A parabola that is 0 at both ends of a jump and reaches m_height in the middle, where 4 *
    // 0.5 * 0.5 is 1.
    float arc = m_height * 4.0f * frac * (1.0f - frac);
    return {m_delta.x * t, m_delta.y * t + arc};
}

void JumpBy::update(float t) {
    if (!m_target) {
        return;
    }
    Vec2 current = m_target->getPosition();
    // Takes over outside movement in the same way as MoveBy.
    m_start = m_start + (current - m_previous);
    Vec2 p = m_start + offsetAt(t);
    m_target->setPosition(p);
    m_previous = p;
}

JumpBy* JumpBy::clone() const {
    return create(getDuration(), m_delta, m_height, m_jumps);
}

JumpTo* JumpTo::create(float duration, Vec2 position, float height, int jumps) {
    auto* a = new JumpTo();
    a->initWithDuration(duration);
    a->m_end = position;
    a->m_height = height;
    a->m_jumps = jumps;
    return autoreleased(a);
}

void JumpTo::startWithTarget(Node* target) {
    JumpBy::startWithTarget(target);
    // Needs m_start, so the base call has to come first. The delta is worked out for each run,
    // because the way to a fixed end depends on where the node starts.
    m_delta = m_end - m_start;
}

void JumpTo::update(float t) {
    if (!m_target) {
        return;
    }
    // Uses the arc of JumpBy but not its tracking of outside movement, since the end point is
    // fixed.
    m_target->setPosition(t >= 1.0f ? m_end : m_start + offsetAt(t));
}

JumpTo* JumpTo::clone() const {
    return create(getDuration(), m_end, m_height, m_jumps);
}

// --- ScaleTo -------------------------------------------------------------------------------

ScaleTo* ScaleTo::create(float duration, float scale) {
    return create(duration, scale, scale);
}

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
    auto* a = new ScaleTo();
    a->initWithDuration(duration);
    a->m_endX = scaleX;
    a->m_endY = scaleY;
    return autoreleased(a);
}

void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // The axes are read separately, so a node stretched on one axis reaches the end scale smoothly
    // on both.
    m_startX = target->getScaleX();
    m_startY = target->getScaleY();
}

void ScaleTo::update(float t) {
    if (!m_target) {
        return;
    }
    if (t >= 1.0f) {
        m_target->setScale(m_endX, m_endY);
    } else {
        m_target->setScale(lerp(m_startX, m_endX, t), lerp(m_startY, m_endY, t));
    }
}

ScaleTo* ScaleTo::clone() const {
    return create(getDuration(), m_endX, m_endY);
}

// --- RotateTo ------------------------------------------------------------------------------

RotateTo* RotateTo::create(float duration, float degrees) {
    auto* a = new RotateTo();
    a->initWithDuration(duration);
    a->m_end = degrees;
    return autoreleased(a);
}

void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getRotation();
    // remainder() folds the turn into [-180, 180]: the shorter way round.
    m_diff = std::remainder(m_end - m_start, 360.0f);
}

void RotateTo::update(float t) {
    if (!m_target) {
        return;
    }
    // From 350 to 10 degrees the difference is 20, so the angle climbs from 350 towards 370 and
    // the last update writes 10, the same direction. Without that last write the rotation would
    // stay outside the requested value.
    m_target->setRotation(t >= 1.0f ? m_end : m_start + m_diff * t);
}

RotateTo* RotateTo::clone() const {
    return create(getDuration(), m_end);
}

// --- FadeTo / FadeIn / FadeOut -------------------------------------------------------------

bool FadeTo::initFade(float duration, uint8_t opacity) {
    initWithDuration(duration);
    m_end = opacity;
    return true;
}

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
    auto* a = new FadeTo();
    a->initFade(duration, opacity);
    return autoreleased(a);
}

void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // The fade starts from the present opacity, so FadeIn on a node that is already at 255 shows
    // no change.
    m_start = target->getOpacity();
}

void FadeTo::update(float t) {
    if (!m_target) {
        return;
    }
    m_target->setOpacity(t >= 1.0f ? m_end : lerpByte(m_start, m_end, t));
}

FadeTo* FadeTo::clone() const {
    return create(getDuration(), m_end);
}

FadeIn* FadeIn::create(float duration) {
    auto* a = new FadeIn();
    a->initFade(duration, 255);
    return autoreleased(a);
}

FadeIn* FadeIn::clone() const {
    // Overridden so that the copy is a FadeIn again and not a plain FadeTo; the end value is set
    // by create().
    return create(getDuration());
}

FadeOut* FadeOut::create(float duration) {
    auto* a = new FadeOut();
    a->initFade(duration, 0);
    return autoreleased(a);
}

FadeOut* FadeOut::clone() const {
    return create(getDuration());
}

// --- TintTo --------------------------------------------------------------------------------

TintTo* TintTo::create(float duration, uint8_t r, uint8_t g, uint8_t b) {
    auto* a = new TintTo();
    a->initWithDuration(duration);
    a->m_end = {r, g, b};
    return autoreleased(a);
}

void TintTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_start = target->getColor();
}

void TintTo::update(float t) {
    if (!m_target) {
        return;
    }
    if (t >= 1.0f) {
        m_target->setColor(m_end);
        return;
    }
    // Each channel moves on its own: red from 0 to 200 stands at 50 when t = 0.25.
    m_target->setColor(
        {lerpByte(m_start.r, m_end.r, t), lerpByte(m_start.g, m_end.g, t), lerpByte(m_start.b, m_end.b, t)});
}

TintTo* TintTo::clone() const {
    return create(getDuration(), m_end.r, m_end.g, m_end.b);
}

// --- DelayTime -----------------------------------------------------------------------------

DelayTime* DelayTime::create(float duration) {
    // Only the duration counts: in a Sequence it pushes the start of the following part back by
    // that many seconds.
    auto* a = new DelayTime();
    a->initWithDuration(duration);
    return autoreleased(a);
}

DelayTime* DelayTime::clone() const {
    return create(getDuration());
}

} // namespace engine
