/*
 * Runs a timed intermission on an overlay and records whether it was watched to the end. Load arms
 * one showing; Display builds the screen and starts the countdown, which tick advances until time
 * runs out or the skip button is touched. Both ways out go through end, which sets the state that
 * IsClose and IsReward report.
 */
#include "platform/desktop/MovieRewardInterface_Desktop.h"

#include <cmath>
#include <string>

#include "engine/core/Director.h"
#include "platform/EngineLifetime.h"
#include "platform/desktop/Overlay.h"
#include "platform/desktop/Widgets.h"

const engine::Rect& MovieRewardInterface_Desktop::SkipButtonRect() {
    static const engine::Rect r(220, 20, 84, 36);
    return r;
}

MovieRewardInterface_Desktop::MovieRewardInterface_Desktop() {
    EnsureEngineOutlivesCaller();
}

MovieRewardInterface_Desktop::~MovieRewardInterface_Desktop() {
    m_showing = false;
    Overlay::Dismiss(m_overlay, false);
}

void MovieRewardInterface_Desktop::Load() {
    m_loaded = true;
}

void MovieRewardInterface_Desktop::Display() {
    if (!m_loaded || m_showing) {
        return;
    }
    Overlay* overlay = Overlay::create(true);
    if (!overlay) {
        return;
    }
    // Cleared only once the overlay exists, so a failed creation keeps the load for another try
    // and leaves the last reward result as it was.
    m_loaded = false;
    m_rewarded = false;
    const engine::Size win = engine::Director::instance().getWinSize();
    if (auto* back = Widgets::Box({20, 24, 40, 255}, {0, 0, win.width, win.height})) {
        overlay->addChild(back);
    }
    if (auto* t = Widgets::Text("Intermission", 26, {win.width / 2, win.height / 2 + 40})) {
        overlay->addChild(t);
    }
    if (auto* t = Widgets::Text("Watch to the end for a continue", 13, {win.width / 2, win.height / 2})) {
        overlay->addChild(t);
    }
    if (auto* t = Widgets::Text("", 20, {win.width / 2, win.height / 2 - 50})) {
        // tick finds the label again by this tag, so no pointer to it is kept.
        t->setTag(kCountdownTag);
        overlay->addChild(t);
    }
    if (auto* skip = Widgets::Button("SKIP", SkipButtonRect(), kSkipButtonTag)) {
        overlay->addChild(skip);
    }
    overlay->onTick = [this](float dt) { tick(dt); };
    overlay->onTouch = [this](engine::Vec2 p) {
        // The m_showing test keeps a late touch from calling end(false) after the countdown has
        // finished, which would take back the reward.
        if (m_showing && SkipButtonRect().containsPoint(p)) {
            end(false);
        }
    };
    m_overlay = overlay;
    m_overlay->retain();
    m_showing = true;
    m_elapsed = 0;
    // No countdown value equals -1, so the first tick is sure to write the label.
    m_shownSeconds = -1;
    // Puts the 5 on the label before the screen opens. It must follow the assignments above, since
    // tick returns early unless m_showing is set and reaches the label through m_overlay.
    tick(0);
    overlay->Open();
}

void MovieRewardInterface_Desktop::tick(float dt) {
    // Ticks that arrive after end are ignored, so a skipped showing cannot run on and earn the
    // reward.
    if (!m_showing) {
        return;
    }
    m_elapsed += dt;
    if (m_elapsed >= kSeconds) {
        end(true);
        return;
    }
    // Rounds up, so the last second reads 1 and not 0: at 4.2 seconds elapsed 0.8 remains and
    // shows as 1.
    const int left = static_cast<int>(std::ceil(kSeconds - m_elapsed));
    if (left != m_shownSeconds && m_overlay) {
        m_shownSeconds = left;
        // The cast gives null when the label could not be made; the countdown then runs on without
        // a display.
        if (auto* label = dynamic_cast<engine::Label*>(m_overlay->getChildByTag(kCountdownTag))) {
            label->setString(std::to_string(left));
        }
    }
}

void MovieRewardInterface_Desktop::end(bool watched) {
    m_showing = false;
    // The result stays readable after closing, until the next Display that opens a screen resets
    // it.
    m_rewarded = watched;
    Overlay::Dismiss(m_overlay, true); // called from the overlay's own handlers
}
