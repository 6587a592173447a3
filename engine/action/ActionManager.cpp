#include "engine/action/ActionManager.h"

#include "engine/action/Action.h"
#include "engine/base/Log.h"

namespace engine {

ActionManager& ActionManager::instance() {
    static ActionManager m;
    return m;
}

ActionManager::ActionManager() {
    // Room for a busy scene, so that running actions never grows the vectors frame by frame.
    m_entries.reserve(512);
    m_releasing.reserve(512);
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) {
        return;
    }
    for (const Entry& e : m_entries) {
        if (e.action == action && !e.removed) {
            BV_LOG_WARN("action", "ActionManager: action already running");
            return;
        }
    }
    auto it = m_paused.find(target);
    if (paused) {
        m_paused[target] = true;
    } else if (it != m_paused.end() && it->second) {
        paused = true;
    }
    action->retain();
    // Pushed during update() it lies past the frame's step range: first stepped next frame.
    m_entries.push_back({action, target, false, paused});
    action->startWithTarget(target);
}

void ActionManager::markRemoved(Entry& e) {
    if (e.removed) {
        return;
    }
    e.removed = true;
    m_needsCompact = true;
    // Stopped at once so that a composite running a call-back does not go on; released later.
    e.action->stop();
}

void ActionManager::removeAction(Action* action) {
    if (!action) {
        return;
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].action == action && !m_entries[i].removed) {
            markRemoved(m_entries[i]);
            break;
        }
    }
    if (!m_updating) {
        compact();
    }
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    if (tag == Action::INVALID_TAG) {
        return;
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        if (!e.removed && e.target == target && e.action->getTag() == tag) {
            markRemoved(e);
        }
    }
    if (!m_updating) {
        compact();
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].target == target) {
            markRemoved(m_entries[i]);
        }
    }
    // A dead node's address may come back for a new node: forget its pause state.
    m_paused.erase(target);
    if (!m_updating) {
        compact();
    }
}

void ActionManager::removeAllActions() {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        markRemoved(m_entries[i]);
    }
    m_paused.clear();
    if (!m_updating) {
        compact();
    }
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    if (tag == Action::INVALID_TAG) {
        return nullptr;
    }
    for (const Entry& e : m_entries) {
        if (!e.removed && e.target == target && e.action->getTag() == tag) {
            return e.action;
        }
    }
    return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    size_t n = 0;
    for (const Entry& e : m_entries) {
        if (!e.removed && e.target == target) {
            ++n;
        }
    }
    return n;
}

void ActionManager::pauseTarget(Node* target) {
    m_paused[target] = true;
    for (Entry& e : m_entries) {
        if (e.target == target) {
            e.paused = true;
        }
    }
}

void ActionManager::resumeTarget(Node* target) {
    m_paused.erase(target);
    for (Entry& e : m_entries) {
        if (e.target == target) {
            e.paused = false;
        }
    }
}

void ActionManager::update(float dt) {
    m_updating = true;
    // Call-backs may push entries (reallocating the vector): index, never hold references.
    const size_t limit = m_entries.size();
    for (size_t i = 0; i < limit; ++i) {
        if (m_entries[i].removed || m_entries[i].paused) {
            continue;
        }
        Action* action = m_entries[i].action;
        action->step(dt);
        if (!m_entries[i].removed && action->isDone()) {
            markRemoved(m_entries[i]);
        }
    }
    m_updating = false;
    compact();
}

void ActionManager::compact() {
    // Releasing an action may run destructors that remove further actions: those only mark
    // their entries here, and the loop goes round again.
    if (m_compacting) {
        return;
    }
    m_compacting = true;
    while (m_needsCompact) {
        m_needsCompact = false;
        size_t kept = 0;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].removed) {
                m_releasing.push_back(m_entries[i].action);
            } else {
                m_entries[kept++] = m_entries[i];
            }
        }
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(kept), m_entries.end());
        for (size_t i = 0; i < m_releasing.size(); ++i) {
            m_releasing[i]->release();
        }
        m_releasing.clear();
    }
    m_compacting = false;
}

} // namespace engine
