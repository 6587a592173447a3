/*
 * Runs a countdown on a modal overlay and records whether it reached the end. Load arms a showing,
 * Display builds the screen and starts the clock, and both the running-out and the skip button
 * finish in end(). Callers poll IsClose and then read IsReward, which keeps its answer until the
 * next showing begins.
 */
#include "platform/desktop/MovieRewardInterface_Desktop.h"

#include <cmath>
#include <string>

#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "platform/EngineLifetime.h"
#include "platform/desktop/Overlay.h"
#include "platform/desktop/Widgets.h"

namespace {
constexpr engine::Vec2 kPanelAt{160, 250};
constexpr engine::Vec2 kCountdownAt{160, 222};
constexpr engine::Vec2 kSkipAt{160, 155};
constexpr const char* kCountdownFont = "Image/font/game_font.fnt";
} // namespace

const engine::Rect& MovieRewardInterface_Desktop::SkipButtonRect() {
    static const engine::Rect r = Widgets::Around(kSkipAt, {100, 40});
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
    // Cleared once the overlay exists, so a failed create leaves the movie loaded and Display can
    // be tried again.
    m_loaded = false;
    m_rewarded = false;
    const engine::Size win = engine::Director::instance().getWinSize();
    // An advert's screen covers the game all over.
    if (engine::Sprite* dim = Widgets::Dim(win)) {
        dim->setOpacity(230);
        overlay->addChild(dim);
    }
    overlay->addChild(Widgets::Picture("dialog_movie.png", kPanelAt, kPanelTag));
    if (auto* t = engine::Label::createWithBMFont(kCountdownFont, "")) {
        t->setPosition(kCountdownAt);
        t->setTag(kCountdownTag);
        overlay->addChild(t);
    }
    overlay->addChild(Widgets::Picture("dialog_btn_skip.png", kSkipAt, kSkipButtonTag));
    // No onKey handler is set; the back key is tied to the skip button through the focus group.
    overlay->focus = {.buttons = {kSkipButtonTag}, .backButton = kSkipButtonTag};
    overlay->onTick = [this](float dt) { tick(dt); };
    overlay->onTouch = [this](engine::Vec2 p) {
        if (m_showing && SkipButtonRect().containsPoint(p)) {
            end(false);
        }
    };
    m_overlay = overlay;
    m_overlay->retain();
    m_showing = true;
    m_elapsed = 0;
    // No countdown value equals -1, so the tick(0) below writes the first number, 5, before the
    // overlay opens. That tick needs m_showing and m_overlay to be set already.
    m_shownSeconds = -1;
    tick(0);
    overlay->Open();
}

void MovieRewardInterface_Desktop::tick(float dt) {
    if (!m_showing) {
        return;
    }
    m_elapsed += dt;
    if (m_elapsed >= kSeconds) {
        end(true);
        return;
    }
    // Rounded up, so 0.1 seconds in still shows 5 and 4.2 seconds in shows 1. Zero never appears,
    // because the test above ends the movie first. The label is rewritten only when the whole
    // number changes.
    const int left = static_cast<int>(std::ceil(kSeconds - m_elapsed));
    if (left != m_shownSeconds && m_overlay) {
        m_shownSeconds = left;
        if (auto* label = dynamic_cast<engine::Label*>(m_overlay->getChildByTag(kCountdownTag))) {
            label->setString(std::to_string(left));
        }
    }
}

void MovieRewardInterface_Desktop::end(bool watched) {
    // Both flags are settled before the overlay closes, because closing may resume the game, which
    // must not see a closed movie with the old reward.
    m_showing = false;
    m_rewarded = watched;
    Overlay::Dismiss(m_overlay, true); // called from the overlay's own handlers
}
