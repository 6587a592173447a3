/*
 * Runs interval actions as parts of a larger one: one after another, side by side, a set number of
 * times or without end. Time is kept in seconds, and a part that reaches its end gets update(1)
 * and then stop() before a following part or round starts. A part's update may call back into code
 * that stops or restarts the whole composite, so the run id is read first and checked after such
 * an update, before any more state is touched. Parts are retained on creation and released in the
 * destructor.
 */
#include <algorithm>

#include "engine/action/Actions.h"

namespace engine {
namespace {

constexpr double kEps = ActionInterval::kTimeEpsilon;

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// Progress of a part that began at `begin`: a step landing on the boundary (a few
// nanoseconds past it in float seconds) starts the part at exactly 0.
float partProgress(double time, double begin, double length) {
    // A part without length counts as complete, which also avoids a division by zero.
    if (length <= 0) {
        return 1.0f;
    }
    double into = time - begin;
    if (into < kEps) {
        return 0.0f;
    }
    // A part that begins at 1.0 and lasts 2.0 has progress 0.25 at time 1.5.
    return static_cast<float>(clamp01(into / length));
}

} // namespace

// --- Sequence ------------------------------------------------------------------------------

Sequence* Sequence::createWithVector(const std::vector<ActionInterval*>& actions) {
    auto* s = new Sequence();
    double total = 0;
    s->m_actions.reserve(actions.size());
    s->m_ends.reserve(actions.size());
    for (ActionInterval* a : actions) {
        if (!a) {
            continue;
        }
        a->retain();
        total += a->getDuration();
        s->m_actions.push_back(a);
        // Holds the running total, not the part's own length: parts of 1, 0.5 and 2 seconds give
        // 1, 1.5 and 3.5. Null entries are skipped before both pushes, so the two vectors keep
        // matching indices.
        s->m_ends.push_back(total);
    }
    s->m_duration = total;
    s->autorelease();
    return s;
}

Sequence::~Sequence() {
    for (ActionInterval* a : m_actions) {
        a->release();
    }
}

void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // No part is started yet. advanceTo() starts each one when its turn comes, because actions
    // such as MoveTo read their start value then and must see what the part before left behind.
    m_index = 0;
    m_currentStarted = false;
}

void Sequence::stop() {
    // Only the part now running needs a stop: earlier parts were stopped as they finished and
    // later ones have not started.
    if (m_currentStarted && m_index < m_actions.size()) {
        m_actions[m_index]->stop();
    }
    m_currentStarted = false;
    ActionInterval::stop();
}

void Sequence::step(float dt) {
    m_elapsed += dt;
    m_firstTick = false;
    // Straight from the elapsed seconds: no rounding through a 0..1 progress.
    advanceTo(m_elapsed);
}

void Sequence::update(float t) {
    advanceTo(t >= 1.0f ? m_duration : t * m_duration);
}

// Finishes every part that ends by this time, then gives the next one its share. With ends at 1,
// 1.5 and 3.5, a first call with 1.6 completes two parts and updates the third with progress 0.05.
// The index only moves forward, so an earlier time does not bring finished parts back.
void Sequence::advanceTo(double time) {
    const uint32_t run = runId();
    while (m_index < m_actions.size() && isSameRun(run)) {
        ActionInterval* a = m_actions[m_index];
        if (!m_currentStarted) {
            // Set before the call, so that a stop() coming from inside it also reaches this part.
            m_currentStarted = true;
            a->startWithTarget(m_target);
        }
        const double begin = m_index == 0 ? 0.0 : m_ends[m_index - 1];
        const double end = m_ends[m_index];
        // A part of zero length fails this test as soon as its turn comes, so it is completed
        // within the same step and the loop goes on.
        if (time < end - kEps) {
            a->update(partProgress(time, begin, end - begin));
            return;
        }
        // This one ends within the step: finish it and go on with the rest of the time.
        a->update(1.0f);
        if (!isSameRun(run)) {
            return; // a call-back stopped or restarted the sequence
        }
        a->stop();
        m_currentStarted = false;
        ++m_index;
    }
}

Sequence* Sequence::clone() const {
    std::vector<ActionInterval*> copies;
    copies.reserve(m_actions.size());
    for (ActionInterval* a : m_actions) {
        // Each part is cloned, not shared, since parts keep their own running state such as start
        // values.
        copies.push_back(static_cast<ActionInterval*>(a->clone()));
    }
    return createWithVector(copies);
}

// --- Spawn ---------------------------------------------------------------------------------

Spawn* Spawn::createWithVector(const std::vector<ActionInterval*>& actions) {
    auto* s = new Spawn();
    double longest = 0;
    s->m_actions.reserve(actions.size());
    for (ActionInterval* a : actions) {
        if (!a) {
            continue;
        }
        a->retain();
        longest = std::max(longest, static_cast<double>(a->getDuration()));
        s->m_actions.push_back(a);
    }
    // One flag per part, sized here once; startWithTarget() only resets the values, so the size
    // has to match m_actions from the start.
    s->m_finished.assign(s->m_actions.size(), 0);
    s->m_duration = longest;
    s->autorelease();
    return s;
}

Spawn::~Spawn() {
    for (ActionInterval* a : m_actions) {
        a->release();
    }
}

void Spawn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Clears the flags left by an earlier run; otherwise advanceTo() would skip those parts.
    std::fill(m_finished.begin(), m_finished.end(), 0);
    for (ActionInterval* a : m_actions) {
        a->startWithTarget(target);
    }
}

void Spawn::stop() {
    for (size_t i = 0; i < m_actions.size(); ++i) {
        if (!m_finished[i]) {
            // Marked before the call, so a nested stop() does not stop the same part twice.
            m_finished[i] = 1;
            m_actions[i]->stop();
        }
    }
    ActionInterval::stop();
}

void Spawn::step(float dt) {
    m_elapsed += dt;
    m_firstTick = false;
    advanceTo(m_elapsed);
}

void Spawn::update(float t) {
    advanceTo(t >= 1.0f ? m_duration : t * m_duration);
}

void Spawn::advanceTo(double time) {
    const uint32_t run = runId();
    for (size_t i = 0; i < m_actions.size(); ++i) {
        if (m_finished[i]) {
            continue;
        }
        ActionInterval* a = m_actions[i];
        const double length = a->getDuration();
        // Parts end on their own clocks. With lengths 1 and 3 at time 1.2, the first gets
        // update(1) and stop() and is skipped from then on, while the second gets 0.4. At time 0
        // or later a zero-length part counts as ended, so the division below does not meet a
        // length of 0.
        const bool ends = time >= length - kEps;
        a->update(ends ? 1.0f : static_cast<float>(clamp01(time / length)));
        // After a stop or restart the flags belong to that new state; marking this part finished
        // here would corrupt it.
        if (!isSameRun(run)) {
            return;
        }
        if (ends) {
            m_finished[i] = 1;
            a->stop();
        }
    }
}

Spawn* Spawn::clone() const {
    std::vector<ActionInterval*> copies;
    copies.reserve(m_actions.size());
    for (ActionInterval* a : m_actions) {
        copies.push_back(static_cast<ActionInterval*>(a->clone()));
    }
    return createWithVector(copies);
}

// --- Repeat --------------------------------------------------------------------------------

Repeat* Repeat::create(ActionInterval* action, int times) {
    if (!action) {
        return nullptr;
    }
    auto* r = new Repeat();
    action->retain();
    r->m_inner = action;
    // A negative count becomes 0, which gives a duration of 0 and an inner action that is not
    // started.
    r->m_times = std::max(0, times);
    r->m_duration = static_cast<double>(action->getDuration()) * r->m_times;
    r->autorelease();
    return r;
}

Repeat::~Repeat() {
    m_inner->release();
}

void Repeat::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_done = 0;
    // The inner action is running exactly while m_done is below m_times; stop() and advanceTo()
    // rely on this.
    if (m_times > 0) {
        m_inner->startWithTarget(target);
    }
}

void Repeat::stop() {
    if (m_done < m_times) {
        // Marks all rounds as done before the call, so a second stop() leaves the inner action
        // alone.
        m_done = m_times;
        m_inner->stop();
    }
    ActionInterval::stop();
}

void Repeat::step(float dt) {
    m_elapsed += dt;
    m_firstTick = false;
    advanceTo(m_elapsed);
}

void Repeat::update(float t) {
    advanceTo(t >= 1.0f ? m_duration : t * m_duration);
}

void Repeat::advanceTo(double time) {
    const uint32_t run = runId();
    const double length = m_inner->getDuration();
    while (m_done < m_times) {
        // The start of a round comes from the count, so overshoot carries into the next one. With
        // length 0.5, three rounds and time 1.2, two rounds finish and the third gets progress
        // 0.4. With length 0 all the rounds pass in one call, and the count still ends the loop.
        const double begin = length * m_done;
        if (time < begin + length - kEps) {
            m_inner->update(partProgress(time, begin, length));
            return;
        }
        m_inner->update(1.0f);
        if (!isSameRun(run)) {
            return;
        }
        m_inner->stop();
        ++m_done;
        // No start after the last round, or the inner action would be left running with nothing to
        // stop it.
        if (m_done < m_times) {
            m_inner->startWithTarget(m_target);
        }
    }
}

Repeat* Repeat::clone() const {
    return create(static_cast<ActionInterval*>(m_inner->clone()), m_times);
}

// --- RepeatForever -------------------------------------------------------------------------

RepeatForever* RepeatForever::create(ActionInterval* action) {
    if (!action) {
        return nullptr;
    }
    auto* r = new RepeatForever();
    action->retain();
    r->m_inner = action;
    r->autorelease();
    return r;
}

RepeatForever::~RepeatForever() {
    m_inner->release();
}

void RepeatForever::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    m_time = 0;
    m_inner->startWithTarget(target);
}

void RepeatForever::stop() {
    // The target serves as the mark of a running action. It must be tested before Action::stop(),
    // which clears it.
    if (m_target) {
        m_inner->stop();
    }
    Action::stop();
}

void RepeatForever::step(float dt) {
    const uint32_t run = runId();
    const double length = m_inner->getDuration();
    m_time += dt;
    if (length <= kEps) {
        // Nothing to carry over: one round per frame, not an endless loop.
        m_inner->update(1.0f);
        if (!isSameRun(run)) {
            return;
        }
        m_inner->stop();
        m_time = 0;
        m_inner->startWithTarget(m_target);
        return;
    }
    // A long frame may hold several rounds: with length 0.5 and m_time 1.2, two rounds finish and
    // 0.2 remains, so the last update gets progress 0.4. The tolerance can leave m_time a hair
    // below 0, which partProgress() turns into 0.
    while (m_time >= length - kEps) {
        m_inner->update(1.0f);
        if (!isSameRun(run)) {
            return;
        }
        m_inner->stop();
        // The overshoot stays in m_time: the next round starts where the clock is.
        m_time -= length;
        m_inner->startWithTarget(m_target);
    }
    m_inner->update(partProgress(m_time, 0.0, length));
}

RepeatForever* RepeatForever::clone() const {
    return create(static_cast<ActionInterval*>(m_inner->clone()));
}

} // namespace engine
