/*
 * Shows a timed panel on a modal overlay and closes it from the overlay's own tick. Load arms one
 * showing if house ads are enabled, Display uses it up, and callers follow progress by polling
 * IsLoaded and IsClose.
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
    // Spent before the overlay is made, so another showing needs a new Load even when create
    // fails.
    m_loaded = false;
    Overlay* overlay = Overlay::create(true);
    if (!overlay) {
        return;
    }
    const engine::Size win = engine::Director::instance().getWinSize();
    if (engine::Sprite* dim = Widgets::Dim(win)) {
        dim->setOpacity(230);
        overlay->addChild(dim);
    }
    overlay->addChild(Widgets::Picture("dialog_house.png", {win.width / 2, win.height / 2}, kPanelTag));
    m_overlay = overlay;
    m_overlay->retain();
    m_showing = true;
    m_elapsed = 0;
    overlay->onTick = [this](float dt) {
        m_elapsed += dt;
        // The time is a sum of tick lengths: with ticks of 0.5 the sixth reaches 3.0 and closes
        // the panel.
        if (m_elapsed >= kHouseAdSeconds) {
            finish();
        }
    };
    overlay->Open();
}

void InterstitialInterface_Desktop::finish() {
    // Cleared before Dismiss, since closing can let the game run on and ask IsClose at once.
    m_showing = false;
    Overlay::Dismiss(m_overlay, true); // from the overlay's own tick: freed after this frame
}
