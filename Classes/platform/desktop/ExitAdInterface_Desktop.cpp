/*
 * Builds a modal quit dialog on an overlay and turns a touch or the Back key into an answer.
 * Display creates the widgets, attaches the handlers and opens the overlay; the handlers call
 * answer, which dismisses it and, for Yes, runs the quit callback. A set m_overlay marks the
 * dialog as shown and blocks a second one.
 */
#include "platform/desktop/ExitAdInterface_Desktop.h"

#include "engine/core/Director.h"
#include "engine/input/Input.h"
#include "platform/EngineLifetime.h"
#include "platform/desktop/Overlay.h"
#include "platform/desktop/Widgets.h"

const engine::Rect& ExitAdInterface_Desktop::YesRect() {
    static const engine::Rect r(60, 190, 90, 40);
    return r;
}

const engine::Rect& ExitAdInterface_Desktop::NoRect() {
    static const engine::Rect r(170, 190, 90, 40);
    return r;
}

ExitAdInterface_Desktop::ExitAdInterface_Desktop(std::function<void()> quit) : m_quit(std::move(quit)) {
    EnsureEngineOutlivesCaller();
    // Calling an empty std::function throws, so the default is filled in here and answer can call
    // m_quit unchecked.
    if (!m_quit) {
        m_quit = [] { engine::Director::instance().end(); };
    }
}

ExitAdInterface_Desktop::~ExitAdInterface_Desktop() {
    Overlay::Dismiss(m_overlay, false);
}

void ExitAdInterface_Desktop::Display() {
    if (m_overlay) {
        return;
    }
    Overlay* overlay = Overlay::create(true);
    if (!overlay) {
        return;
    }
    const engine::Size win = engine::Director::instance().getWinSize();
    // A widget that cannot be made is left out. The dialog still works, because touches are tested
    // against the rectangles and not the widgets.
    if (auto* dim = Widgets::Box({0, 0, 0, 160}, {0, 0, win.width, win.height})) {
        overlay->addChild(dim);
    }
    if (auto* panel = Widgets::Box({245, 245, 245, 255}, {40, 170, win.width - 80, 140})) {
        overlay->addChild(panel);
    }
    if (auto* t = Widgets::Text("Quit the game?", 20, {win.width / 2, 270})) {
        t->setColor({30, 30, 30});
        overlay->addChild(t);
    }
    if (auto* yes = Widgets::Button("Yes", YesRect(), kYesTag)) {
        overlay->addChild(yes);
    }
    if (auto* no = Widgets::Button("No", NoRect(), kNoTag)) {
        overlay->addChild(no);
    }
    // The handlers capture a bare this, so they must not run after this object is gone; the
    // destructor dismisses the overlay. A touch outside both buttons, such as x = 160 in the gap
    // between them, leaves the dialog open.
    overlay->onTouch = [this](engine::Vec2 p) {
        if (YesRect().containsPoint(p)) {
            answer(true);
        } else if (NoRect().containsPoint(p)) {
            answer(false);
        }
    };
    overlay->onKey = [this](engine::KeyCode key) {
        if (key == engine::KeyCode::Back) {
            answer(false);
        }
    };
    m_overlay = overlay;
    // m_overlay is a raw pointer used again in answer and the destructor, so it holds its own
    // reference.
    m_overlay->retain();
    overlay->Open();
}

void ExitAdInterface_Desktop::answer(bool quit) {
    if (!m_overlay) {
        return;
    }
    // Dismissal comes before the quit callback, so the dialog is already dealt with when the loop
    // is told to end.
    Overlay::Dismiss(m_overlay, true); // called from the overlay's own handlers
    if (quit) {
        m_quit();
    }
}
