/*
 * Keeps the listeners for touches, wheel and keys, plus one text target, and hands each input
 * event to them. An event passes the enabled check, then updates the list of fingers that are
 * down, then goes to listeners ordered by a fresh walk of the node tree, topmost first, until a
 * handler stops it. Text input skips all of that and goes straight to the text target. Handlers
 * may add or remove listeners while an event is out: removal then only marks an entry, and the
 * entry is erased once the event is done.
 */
#include "engine/input/Input.h"

#include <algorithm>

#include "engine/scene/Node.h"

namespace engine {

EventDispatcher& EventDispatcher::instance() {
    static EventDispatcher d;
    return d;
}

// Ids come from one counter shared with keyboard listeners and are not reused after removal, so
// removeListener needs no kind: a touch listener may get 1 and the next keyboard listener 2. A
// listener added by a handler is not in the order already collected, so it first hears the next
// event.
int EventDispatcher::addTouchListener(Node* node, TouchAllAtOnceListener listener) {
    int id = m_nextId++;
    m_listeners.push_back({id, node, true, std::move(listener), {}, false});
    return id;
}

int EventDispatcher::addKeyboardListener(Node* node, KeyboardListener listener) {
    int id = m_nextId++;
    m_listeners.push_back({id, node, false, {}, std::move(listener), false});
    return id;
}

void EventDispatcher::removeListener(int id) {
    for (Listener& l : m_listeners) {
        if (l.id == id) {
            l.removed = true;
        }
    }
    // Erasing shifts later entries, while a running dispatch holds indices into m_listeners; until
    // it ends the mark alone silences the listener.
    if (!m_dispatching) {
        std::erase_if(m_listeners, [](const Listener& l) { return l.removed; });
    }
}

void EventDispatcher::removeListenersForNode(const Node* node) {
    bool any = false;
    for (Listener& l : m_listeners) {
        if (l.node == node && !l.removed) {
            l.removed = true;
            any = true;
        }
    }
    if (any && !m_dispatching) {
        std::erase_if(m_listeners, [](const Listener& l) { return l.removed; });
    }
    clearTextTarget(node);
}

// A null node clears the target, and the handler passed with it is ignored.
void EventDispatcher::setTextTarget(const Node* node, TextTarget target) {
    m_textNode = node;
    m_text = node ? std::move(target) : TextTarget();
}

void EventDispatcher::clearTextTarget(const Node* node) {
    if (node && node == m_textNode) {
        m_textNode = nullptr;
        m_text = nullptr;
    }
}

void EventDispatcher::removeAllListeners() {
    for (Listener& l : m_listeners) {
        l.removed = true;
    }
    if (!m_dispatching) {
        m_listeners.clear();
    }
    // Fingers still down are forgotten too, so their later moves and ends are dropped until they
    // begin again.
    m_touches.clear();
    m_textNode = nullptr;
    m_text = nullptr;
}

namespace {
// Every touch walks the whole tree: plain pointer walks, which unoptimised (sanitizer) builds do
// not turn into calls at each step.
bool listens(const Node* node, const std::vector<Node*>& withListeners) {
    for (Node *const *l = withListeners.data(), *const *end = l + withListeners.size(); l != end; ++l) {
        if (*l == node) {
            return true;
        }
    }
    return false;
}

// Appends in drawing order: children with negative z, the node itself, then the other children.
// For a node P with children A (z -1) and B (z 0) this gives A, P, B, so after the reversal B
// hears first and A last. The split relies on the children being sorted by z.
void collect(Node* node, const std::vector<Node*>& withListeners, std::vector<Node*>& out) {
    const auto& kids = node->getChildren();
    Node* const* kid = kids.data();
    Node* const* end = kid + kids.size();
    for (; kid != end && (*kid)->getLocalZOrder() < 0; ++kid) {
        collect(*kid, withListeners, out);
    }
    if (listens(node, withListeners)) {
        out.push_back(node);
    }
    for (; kid != end; ++kid) {
        collect(*kid, withListeners, out);
    }
}
} // namespace

void EventDispatcher::collectOrder(Node* root) {
    // Listener nodes in drawing order, then reversed: the node drawn last (on top) hears first.
    static thread_local std::vector<Node*> nodes, ordered;
    nodes.clear();
    ordered.clear();
    for (const Listener& l : m_listeners) {
        if (!l.removed && l.node->isRunning() && !l.node->isPaused()) {
            nodes.push_back(l.node);
        }
    }
    m_order.clear();
    if (nodes.empty() || !root) {
        return;
    }
    // getChildren() is sorted by the last visit; make sure the order is current.
    collect(root, nodes, ordered);
    // Listeners on the same node keep the order they were added in; only the nodes are reversed.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            if (m_listeners[i].node == *it && !m_listeners[i].removed &&
                std::find(m_order.begin(), m_order.end(), i) == m_order.end()) {
                m_order.push_back(i);
            }
        }
    }
}

void EventDispatcher::dispatch(const InputEvent& ev, Node* root) {
    // Text input goes to the text target whatever else holds input back (a fade): typing is not a
    // touch on the scene.
    if (ev.kind == InputEvent::Kind::TextInput) {
        if (m_textNode && m_text) {
            const TextTarget fn = m_text; // the handler may end the editing
            fn(ev.edit, ev.text);
        }
        return;
    }
    // Ends and cancels pass even while input is disabled, so a finger that began earlier still
    // leaves m_touches. If it stayed there, a new touch with the same id would be refused.
    if (!m_enabled && ev.kind != InputEvent::Kind::TouchEnded &&
        ev.kind != InputEvent::Kind::TouchCancelled) {
        return;
    }
    Touch* touch = nullptr;
    switch (ev.kind) {
    case InputEvent::Kind::TouchBegan: {
        for (Touch& t : m_touches) {
            if (t.m_id == ev.id) {
                return; // the same finger cannot begin twice
            }
        }
        Touch t;
        t.m_id = ev.id;
        t.m_location = t.m_previous = t.m_start = ev.location;
        m_touches.push_back(t);
        touch = &m_touches.back();
        break;
    }
    case InputEvent::Kind::TouchMoved:
    case InputEvent::Kind::TouchEnded:
    case InputEvent::Kind::TouchCancelled:
        for (Touch& t : m_touches) {
            if (t.m_id == ev.id) {
                touch = &t;
            }
        }
        if (!touch) {
            return; // a finger we never saw begin
        }
        // The old location must be saved before it is overwritten. A touch begun at (10, 20) and
        // moved to (15, 20) reports previous (10, 20), while its start stays (10, 20).
        touch->m_previous = touch->m_location;
        touch->m_location = ev.location;
        break;
    default:
        break;
    }

    collectOrder(root);
    m_dispatching = true;
    Event event;
    std::vector<Touch*> touches;
    if (touch) {
        touches.push_back(touch);
    }
    for (size_t idx : m_order) {
        if (event.isStopped()) {
            break;
        }
        // Copy the handler: it may remove its own listener.
        Listener& l = m_listeners[idx];
        // An earlier handler may have taken this node off the stage (without cleanup) or paused it.
        if (l.removed || !l.node->isRunning() || l.node->isPaused()) {
            continue;
        }
        // Checked again for each listener, since a handler may have disabled input; the remaining
        // listeners then miss this event unless it ends a touch.
        if (!m_enabled && ev.kind != InputEvent::Kind::TouchEnded &&
            ev.kind != InputEvent::Kind::TouchCancelled) {
            break;
        }
        if (l.isTouch && touch) {
            std::function<void(const std::vector<Touch*>&, Event*)> fn;
            switch (ev.kind) {
            case InputEvent::Kind::TouchBegan:
                fn = l.touch.onTouchesBegan;
                break;
            case InputEvent::Kind::TouchMoved:
                fn = l.touch.onTouchesMoved;
                break;
            case InputEvent::Kind::TouchEnded:
                fn = l.touch.onTouchesEnded;
                break;
            case InputEvent::Kind::TouchCancelled:
                fn = l.touch.onTouchesCancelled;
                break;
            default:
                break;
            }
            if (fn) {
                fn(touches, &event);
            }
        } else if (l.isTouch && ev.kind == InputEvent::Kind::MouseScroll) {
            if (auto fn = l.touch.onMouseScroll) {
                fn(ev.location, ev.scroll, &event);
            }
        } else if (!l.isTouch &&
                   (ev.kind == InputEvent::Kind::KeyPressed || ev.kind == InputEvent::Kind::KeyReleased)) {
            auto fn = ev.kind == InputEvent::Kind::KeyPressed ? l.key.onKeyPressed : l.key.onKeyReleased;
            if (fn) {
                fn(ev.key, &event);
            }
        }
    }
    m_dispatching = false;
    std::erase_if(m_listeners, [](const Listener& l) { return l.removed; });
    // The finger is dropped only after the handlers ran, because the pointer they receive points
    // into m_touches.
    if (touch && (ev.kind == InputEvent::Kind::TouchEnded || ev.kind == InputEvent::Kind::TouchCancelled)) {
        int id = ev.id;
        std::erase_if(m_touches, [id](const Touch& t) { return t.m_id == id; });
    }
}

} // namespace engine
