/*
 * Builds a yes/no panel on a modal overlay and turns taps and the back key into one call of
 * answer(). That call drops the overlay first and runs the quit callback afterwards, on yes alone.
 * The overlay pointer doubles as the showing flag, so it must be null whenever no dialog is up.
 */
#include "platform/desktop/ExitAdInterface_Desktop.h"

#include "engine/core/Director.h"
#include "engine/input/Input.h"
#include "platform/EngineLifetime.h"
#include "platform/desktop/Overlay.h"
#include "platform/desktop/Widgets.h"

namespace {
// The dialog's pictures, centred at these points; the buttons are pressed inside their pictures.
constexpr engine::Vec2 kPanelAt{160, 240};
// The centres lie 108 points apart and the buttons are 90 wide, so areas centred on them leave 18
// points between yes and no.
constexpr engine::Vec2 kYesAt{106, 202};
constexpr engine::Vec2 kNoAt{214, 202};
constexpr engine::Size kButtonSize{90, 40};
} // namespace

const engine::Rect& ExitAdInterface_Desktop::YesRect() {
    static const engine::Rect r = Widgets::Around(kYesAt, kButtonSize);
    return r;
}

const engine::Rect& ExitAdInterface_Desktop::NoRect() {
    static const engine::Rect r = Widgets::Around(kNoAt, kButtonSize);
    return r;
}

ExitAdInterface_Desktop::ExitAdInterface_Desktop(std::function<void()> quit) : m_quit(std::move(quit)) {
    EnsureEngineOutlivesCaller();
    // Calling an empty std::function would throw in answer(), so one is replaced here.
    if (!m_quit) {
        m_quit = [] { engine::Director::instance().end(); };
    }
}

ExitAdInterface_Desktop::~ExitAdInterface_Desktop() {
    Overlay::Dismiss(m_overlay, false);
}

void ExitAdInterface_Desktop::Display() {
    // A second dialog would overwrite the retained pointer and leak the first.
    if (m_overlay) {
        return;
    }
    Overlay* overlay = Overlay::create(true);
    if (!overlay) {
        return;
    }
    const engine::Size win = engine::Director::instance().getWinSize();
    overlay->addChild(Widgets::Dim(win));
    overlay->addChild(Widgets::Picture("dialog_quit.png", kPanelAt, kPanelTag));
    overlay->addChild(Widgets::Picture("dialog_btn_yes.png", kYesAt, kYesTag));
    overlay->addChild(Widgets::Picture("dialog_btn_no.png", kNoAt, kNoTag));
    // No is where the focus starts, and what the back key presses.
    overlay->focus = {.buttons = {kNoTag, kYesTag}, .backButton = kNoTag};
    overlay->onTouch = [this](engine::Vec2 p) {
        if (YesRect().containsPoint(p)) {
            answer(true);
        } else if (NoRect().containsPoint(p)) {
            answer(false);
        }
    };
    overlay->onKey = [this](engine::KeyCode key) {
        if (key == engine::KeyCode::Back) {
            answer(false); // the device's back key again
        }
    };
    m_overlay = overlay;
    // create() returns an autoreleased overlay; this reference keeps it past the pool's next
    // drain, until Dismiss gives it up.
    m_overlay->retain();
    overlay->Open();
}

void ExitAdInterface_Desktop::answer(bool quit) {
    if (!m_overlay) {
        return;
    }
    // The pointer is null before the callback runs, so a further answer finds nothing to do.
    Overlay::Dismiss(m_overlay, true); // called from the overlay's own handlers
    if (quit) {
        m_quit();
    }
}
