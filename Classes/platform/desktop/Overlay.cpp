/*
 * Keeps a layer attached to the running scene and feeds it ticks, touches and keys while it is
 * open. Open attaches it and starts the ticks, through the director when modal and otherwise
 * through a task that posts itself again; every tick re-attaches it if the scene has changed.
 * Entering a scene rebuilds the listeners and the focus group from the public callbacks, which are
 * looked up at the time of each event.
 */
#include "platform/desktop/Overlay.h"

#include "engine/core/Director.h"
#include "engine/core/MainThread.h"
#include "engine/input/Input.h"
#include "engine/scene/Scene.h"

Overlay* Overlay::create(bool modal) {
    auto* o = new Overlay();
    if (!o->init()) {
        delete o;
        return nullptr;
    }
    o->m_modal = modal;
    o->autorelease();
    return o;
}

Overlay::~Overlay() {
    // A posted task may still hold the shared Ticker after the overlay is gone; the null pointer
    // tells it to stop.
    if (m_ticker) {
        m_ticker->overlay = nullptr;
    }
    if (m_open && m_modal) {
        engine::Director::instance().closeModal(this);
    }
}

void Overlay::Open() {
    if (m_open) {
        return;
    }
    m_open = true;
    attachToRunningScene();
    if (m_modal) {
        engine::Director::instance().openModal(this, [this](float dt) { tick(dt); });
        return;
    }
    if (m_ticker) {
        m_ticker->overlay = nullptr; // a tick from an earlier opening must not run twice
    }
    m_ticker = std::make_shared<Ticker>();
    m_ticker->overlay = this;
    scheduleTick(m_ticker);
}

void Overlay::Close() {
    if (!m_open) {
        return;
    }
    // Cleared first, so handlers and ticks that arrive during the teardown do nothing.
    m_open = false;
    if (m_ticker) {
        m_ticker->overlay = nullptr;
        m_ticker.reset();
    }
    if (getParent()) {
        removeFromParent();
    }
    if (m_modal) {
        engine::Director::instance().closeModal(this); // last: the game may run on at once
    }
}

void Overlay::tick(float dt) {
    if (!m_open) {
        return;
    }
    attachToRunningScene();
    if (onTick) {
        onTick(dt);
    }
}

void Overlay::Dismiss(Overlay*& overlay, bool deferred) {
    Overlay* o = overlay;
    // The owner's pointer is null before Close runs, so code reached from there already sees the
    // overlay as gone.
    overlay = nullptr;
    if (!o) {
        return;
    }
    o->Close();
    if (deferred) {
        // Releasing at once could destroy the std::function whose body is still running; the pool
        // keeps the overlay alive until that handler has returned.
        o->autorelease();
    } else {
        o->release();
    }
}

void Overlay::scheduleTick(const std::shared_ptr<Ticker>& ticker) {
    engine::postToMainThread([ticker] {
        Overlay* self = ticker->overlay;
        if (!self || !self->m_open) {
            return;
        }
        self->tick(engine::Director::kStep);
        // onTick may have closed or freed the overlay, so the ticker is compared before self is
        // touched. After a close and reopen this old ticker stays null and its chain ends, leaving
        // the new one to tick alone.
        if (ticker->overlay == self && self->m_open) {
            scheduleTick(ticker);
        }
    });
}

void Overlay::attachToRunningScene() {
    engine::Scene* scene = engine::Director::instance().getRunningScene();
    if (!scene || getParent() == scene) {
        return;
    }
    retain(); // removal hands the node to the pool; we keep it
    if (getParent()) {
        removeFromParent();
    }
    scene->addChild(this, kOverlayZ, kOverlayZ);
    release();
}

void Overlay::onEnter() {
    engine::Layer::onEnter();
    // Listeners go with every cleanup (removal, the old scene's end), so they are made afresh here.
    engine::EventDispatcher& events = engine::EventDispatcher::instance();
    events.removeListenersForNode(this);
    engine::TouchAllAtOnceListener touch;
    touch.onTouchesBegan = [this](const std::vector<engine::Touch*>& touches, engine::Event* ev) {
        for (engine::Touch* t : touches) {
            // Tested for each touch, because the first of two fingers landing together may close
            // the overlay.
            if (onTouch && m_open) {
                onTouch(t->getLocation());
            }
        }
        if (m_modal) {
            ev->stopPropagation();
        }
    };
    // Moves, ends and cancels reach no callback, but a modal overlay still has to keep them from
    // the listeners behind it.
    auto swallow = [this](const std::vector<engine::Touch*>&, engine::Event* ev) {
        if (m_modal) {
            ev->stopPropagation();
        }
    };
    touch.onTouchesMoved = swallow;
    touch.onTouchesEnded = swallow;
    touch.onTouchesCancelled = swallow;
    events.addTouchListener(this, touch);
    engine::KeyboardListener keys;
    keys.onKeyPressed = [this](engine::KeyCode key, engine::Event* ev) {
        if (onKey && m_open) {
            onKey(key);
        }
        if (m_modal) {
            ev->stopPropagation();
        }
    };
    events.addKeyboardListener(this, keys);
    // Focus groups go with every cleanup as the listeners do.
    engine::Focus& focusing = engine::Focus::instance();
    focusing.removeGroupsForNode(this);
    if (!focus.buttons.empty()) {
        focusing.addGroup(this, focus);
    }
}
