/*
 * Keeps a list of timed call-backs, found by target and key, and ages them by dt in update. While
 * update runs, removals only mark entries and additions go to the end flagged as fresh, so the
 * loop's index and the call-back being run stay valid; compact erases the marked entries
 * afterwards. Pauses are stored per target, apart from the entries, and a paused entry gathers no
 * elapsed time.
 */
#include "engine/core/Scheduler.h"

#include <algorithm>

namespace engine {

Scheduler& Scheduler::instance() {
    static Scheduler s;
    return s;
}

void Scheduler::schedule(Node* target, std::function<void(float)> fn, float interval, const std::string& key,
                         bool paused) {
    for (Entry& e : m_entries) {
        if (!e.removed && e.target == target && e.key == key) {
            if (m_updating) {
                // The old call-back may be the one running: retire it, add the new one.
                e.removed = true;
                m_needsCompact = true;
                break;
            }
            // Rescheduling keeps the entry and changes its interval.
            e.fn = std::move(fn);
            // The elapsed time is kept: an entry 0.4 s into its interval that is rescheduled to
            // 0.5 s fires after 0.1 s more.
            e.interval = interval;
            return;
        }
    }
    m_entries.push_back({target, key, std::move(fn), interval, 0.0f, false, m_updating});
    // A pause covers all entries of the target, and passing false does not lift one already set.
    if (paused) {
        m_paused[target] = true;
    }
}

void Scheduler::unschedule(Node* target, const std::string& key) {
    for (Entry& e : m_entries) {
        if (!e.removed && e.target == target && e.key == key) {
            e.removed = true;
            m_needsCompact = true;
        }
    }
    if (!m_updating) {
        compact();
    }
}

void Scheduler::unscheduleAll(Node* target) {
    for (Entry& e : m_entries) {
        if (!e.removed && e.target == target) {
            e.removed = true;
            m_needsCompact = true;
        }
    }
    // Pauses are keyed by address, so one left behind would silence a later node allocated at the
    // same place.
    m_paused.erase(target);
    if (!m_updating) {
        compact();
    }
}

void Scheduler::unscheduleEverything() {
    for (Entry& e : m_entries) {
        e.removed = true;
    }
    m_needsCompact = true;
    m_paused.clear();
    if (!m_updating) {
        compact();
    }
}

bool Scheduler::isScheduled(const Node* target, const std::string& key) const {
    for (const Entry& e : m_entries) {
        if (!e.removed && e.target == target && e.key == key) {
            return true;
        }
    }
    return false;
}

void Scheduler::pauseTarget(Node* target) {
    m_paused[target] = true;
}

void Scheduler::resumeTarget(Node* target) {
    m_paused.erase(target);
}

bool Scheduler::isTargetPaused(const Node* target) const {
    return m_paused.count(target) != 0;
}

void Scheduler::compact() {
    if (!m_needsCompact) {
        return;
    }
    m_entries.erase(
        std::remove_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.removed; }),
        m_entries.end());
    m_needsCompact = false;
}

void Scheduler::update(float dt) {
    m_updating = true;
    // Index loop: call-backs may add entries (appended, marked fresh) or remove them (marked).
    const size_t n = m_entries.size();
    for (size_t i = 0; i < n; ++i) {
        Entry& e = m_entries[i];
        if (e.removed || e.fresh || (!m_paused.empty() && m_paused.count(e.target))) {
            continue;
        }
        e.elapsed += dt;
        // A small tolerance so that an interval equal to the frame step fires every frame.
        if (e.interval <= 0.0f || e.elapsed + 1e-6f >= e.interval) {
            float elapsed = e.elapsed;
            // Reset before the call, and the overshoot is not carried over: with steps of 1/60 s,
            // an interval of 0.04 s fires on the third step with 0.05 s, then counts from zero
            // again.
            e.elapsed = 0.0f;
            e.fn(elapsed);
        }
    }
    for (Entry& e : m_entries) {
        e.fresh = false;
    }
    m_updating = false;
    compact();
}

// Entries marked during an update still sit in the list, so they are left out of the count.
size_t Scheduler::entryCount() const {
    size_t n = 0;
    for (const Entry& e : m_entries) {
        n += e.removed ? 0 : 1;
    }
    return n;
}

} // namespace engine
