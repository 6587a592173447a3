/*
 * Wraps another action and changes how time reaches it: one class bends the progress by a power,
 * the other scales the seconds of each step. The inner action is retained, started after the
 * wrapper and stopped before the wrapper's own stop clears the target. That target also tells
 * whether there is anything to stop.
 */
#include "engine/action/Ease.h"

#include <cmath>

namespace engine {

EaseIn* EaseIn::create(ActionInterval* action, float rate) {
    if (!action) {
        return nullptr;
    }
    auto* e = new EaseIn();
    e->initWithDuration(action->getDuration());
    action->retain();
    e->m_inner = action;
    e->m_rate = rate;
    e->autorelease();
    return e;
}

EaseIn::~EaseIn() {
    m_inner->release();
}

void EaseIn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_inner->startWithTarget(target);
}

void EaseIn::stop() {
    if (m_target) {
        m_inner->stop();
    }
    ActionInterval::stop();
}

void EaseIn::update(float t) {
    // With rate 2, progress 0.5 becomes 0.25. The end is passed as exactly 1, whatever the rate.
    m_inner->update(t >= 1.0f ? 1.0f : std::pow(t, m_rate));
}

EaseIn* EaseIn::clone() const {
    return create(static_cast<ActionInterval*>(m_inner->clone()), m_rate);
}

Speed* Speed::create(Action* action, float speed) {
    if (!action) {
        return nullptr;
    }
    auto* s = new Speed();
    action->retain();
    s->m_inner = action;
    s->m_speed = speed;
    s->autorelease();
    return s;
}

Speed::~Speed() {
    m_inner->release();
}

void Speed::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    m_inner->startWithTarget(target);
}

void Speed::stop() {
    if (m_target) {
        m_inner->stop();
    }
    Action::stop();
}

void Speed::step(float dt) {
    m_inner->step(dt * m_speed);
}

Speed* Speed::clone() const {
    return create(m_inner->clone(), m_speed);
}

} // namespace engine
