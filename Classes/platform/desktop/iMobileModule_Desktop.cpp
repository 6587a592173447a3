/*
 * Records requests as lines of text and passes events to the observers registered for the same
 * spot and event type. Fire delivers at once; with auto-fill on, RegisterFullScreen and Show queue
 * their events through fireLater, which fires the first and posts the rest again. Queued events
 * hold only a weak pointer to m_self, so they do nothing once the module has been destroyed.
 */
#include "platform/desktop/iMobileModule_Desktop.h"

#include <algorithm>

#include "engine/core/MainThread.h"

namespace {
std::string str(const char* s) {
    return s ? s : "";
}
} // namespace

iMobileModule_Desktop::iMobileModule_Desktop() : m_self(std::make_shared<iMobileModule_Desktop*>(this)) {}

iMobileModule_Desktop::~iMobileModule_Desktop() {
    *m_self = nullptr;
}

void iMobileModule_Desktop::RegisterFullScreen(const char* publisherId, const char* mediaId,
                                               const char* spotId) {
    m_calls.push_back("register " + str(publisherId) + " " + str(mediaId) + " " + str(spotId));
    if (m_autoFill) {
        fireLater(str(spotId), {EVENT_READY});
    }
}

void iMobileModule_Desktop::Show(const char* spotId) {
    m_calls.push_back("show " + str(spotId));
    if (m_autoFill) {
        fireLater(str(spotId), {EVENT_SHOWN, EVENT_CLOSED, EVENT_READY});
    }
}

void iMobileModule_Desktop::Stop(const char* spotId) {
    m_calls.push_back("stop " + str(spotId));
}

void iMobileModule_Desktop::AddObserver(engine::Ref* target, int eventType, const char* spotId,
                                        Handler handler) {
    m_observers.push_back({target, eventType, str(spotId), std::move(handler)});
}

void iMobileModule_Desktop::RemoveObservers(engine::Ref* target) {
    // Takes out the target's entries for every event and spot. This also works from inside a
    // handler, because Fire checks this list before a call.
    std::erase_if(m_observers, [target](const Observer& o) { return o.target == target; });
}

void iMobileModule_Desktop::Fire(const std::string& spotId, int eventType) {
    // A copy: a handler may add or remove observers.
    const std::vector<Observer> observers = m_observers;
    for (const Observer& o : observers) {
        if (o.eventType != eventType || o.spotId != spotId) {
            continue;
        }
        // An earlier handler may have removed this observer, whose target may then be gone, so the
        // copy is checked against the live list. An observer added by a handler is not in the copy
        // and first hears a later event.
        const bool stillThere = std::any_of(m_observers.begin(), m_observers.end(), [&](const Observer& cur) {
            return cur.target == o.target && cur.eventType == o.eventType && cur.spotId == o.spotId;
        });
        if (stillThere && o.handler) {
            o.handler(o.target);
        }
    }
}

// One event per frame, like a network reporting over time.
void iMobileModule_Desktop::fireLater(const std::string& spotId, std::vector<int> events) {
    // Ends the chain: the three events from Show shrink to two, one and then none.
    if (events.empty()) {
        return;
    }
    std::weak_ptr<iMobileModule_Desktop*> self = m_self;
    engine::postToMainThread([self, spotId, events] {
        auto s = self.lock();
        if (!s || !*s) {
            return;
        }
        (*s)->Fire(spotId, events.front());
        (*s)->fireLater(spotId, std::vector<int>(events.begin() + 1, events.end()));
    });
}
