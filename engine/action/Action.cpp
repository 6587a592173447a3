/*
 * Turns frame time into progress from 0 to 1 for timed actions, and fires an instant action's
 * effect once per start.
 */
#include "engine/action/Action.h"

#include <algorithm>

namespace engine {

void ActionInterval::initWithDuration(float d) {
    m_duration = std::max(0.0f, d);
    m_elapsed = 0;
    m_firstTick = true;
}

void ActionInterval::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    m_elapsed = 0;
    m_firstTick = true;
}

float ActionInterval::progress() const {
    // This also catches a zero duration before the division: 0 >= 0 - 1e-6 holds, so progress is
    // 1.
    if (m_elapsed >= m_duration - kTimeEpsilon) {
        return 1.0f;
    }
    return static_cast<float>(std::max(0.0, m_elapsed / m_duration));
}

void ActionInterval::step(float dt) {
    m_elapsed += dt;
    m_firstTick = false;
    update(progress());
}

void ActionInstant::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_fired = false;
}

void ActionInstant::update(float t) {
    (void)t;
    if (m_fired || !m_target) {
        return;
    }
    // Set before execute(), so a nested update without a restart cannot fire it twice.
    m_fired = true;
    execute();
}

} // namespace engine
