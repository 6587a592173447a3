/*
 * Shows a house advert on an overlay that closes itself after a fixed time. Load arms one showing,
 * Display spends it and opens the panel, and the overlay's tick adds up time until finish ends it.
 * Without house adverts Load does nothing, so Display returns at once and IsClose stays true.
 */
#include "platform/desktop/InterstitialInterface_Desktop.h"

#include "engine/core/Director.h"
#include "platform/EngineLifetime.h"
#include "platform/desktop/Overlay.h"
#include "platform/desktop/Widgets.h"

InterstitialInterface_Desktop::InterstitialInterface_Desktop(bool houseAds) : m_houseAds(houseAds) {
    EnsureEngineOutlivesCaller();
}

InterstitialInterface_Desktop::~InterstitialInterface_Desktop() {
    m_showing = false;
    Overlay::Dismiss(m_overlay, false);
}

void InterstitialInterface_Desktop::Load() {
    // Our own panel needs nothing from a network.
    if (m_houseAds) {
        m_loaded = true;
    }
}

void InterstitialInterface_Desktop::Display() {
    if (!m_loaded || m_showing) {
        return;
    }
    // Each Load pays for one Display, and it is spent even if no overlay can be created below.
    m_loaded = false;
    Overlay* overlay = Overlay::create(true);
    if (!overlay) {
        return;
    }
    const engine::Size win = engine::Director::instance().getWinSize();
    if (auto* dim = Widgets::Box({0, 0, 0, 200}, {0, 0, win.width, win.height})) {
        overlay->addChild(dim);
    }
    if (auto* panel = Widgets::Box({250, 245, 230, 255}, {30, 140, win.width - 60, 200})) {
        panel->setTag(kPanelTag);
        // The texts are children of the panel, so they are centred on its width and not the
        // window's: a 320-wide window gives 130.
        const float cx = (win.width - 60) / 2;
        if (auto* t = Widgets::Text("boxvault", 28, {cx, 130})) {
            t->setColor({40, 40, 60});
            panel->addChild(t);
        }
        if (auto* t = Widgets::Text("Vault higher: try the next group of five levels!", 12, {cx, 80})) {
            t->setColor({40, 40, 60});
            panel->addChild(t);
        }
        overlay->addChild(panel);
    }
    m_overlay = overlay;
    m_overlay->retain();
    m_showing = true;
    m_elapsed = 0;
    // Time comes from the overlay's ticks and not a clock: with steps of 0.5 the sixth reaches 3.0
    // and closes the panel.
    overlay->onTick = [this](float dt) {
        m_elapsed += dt;
        if (m_elapsed >= kHouseAdSeconds) {
            finish();
        }
    };
    overlay->Open();
}

void InterstitialInterface_Desktop::finish() {
    // Cleared here so that IsClose turns true at once, without waiting for the overlay to be
    // freed.
    m_showing = false;
    Overlay::Dismiss(m_overlay, true); // from the overlay's own tick: freed after this frame
}
