#include "platform/desktop/MessageBox_Desktop.h"

#include "engine/core/Director.h"
#include "engine/platform/Device.h"
#include "platform/EngineLifetime.h"
#include "platform/desktop/Overlay.h"
#include "platform/desktop/Widgets.h"

namespace {
constexpr engine::Vec2 kPanelAt{160, 240};
constexpr engine::Vec2 kOkAt{160, 165};
constexpr engine::Color3B kTitleColor{34, 48, 106};
constexpr engine::Color3B kTextColor{30, 30, 40};
} // namespace

const engine::Rect& MessageBox_Desktop::OkRect() {
    static const engine::Rect r = Widgets::Around(kOkAt, {100, 40});
    return r;
}

// The panel is 280 x 210 at (160, 240): its band (the top 44 points) holds the title; the text sits
// between the band and the button, 14 points in from the sides.
const engine::Rect& MessageBox_Desktop::TitleBox() {
    static const engine::Rect r(34, 305, 252, 36);
    return r;
}

const engine::Rect& MessageBox_Desktop::TextBox() {
    static const engine::Rect r(34, 192, 252, 104);
    return r;
}

MessageBox_Desktop& MessageBox_Desktop::Instance() {
    // Never destroyed: a box may still be open when statics go at exit.
    static auto* box = new MessageBox_Desktop;
    return *box;
}

void MessageBox_Desktop::Install() {
    EnsureEngineOutlivesCaller();
    engine::setMessageBoxHandler(
        [](const std::string& text, const std::string& title) { Instance().Show(text, title); });
}

void MessageBox_Desktop::Show(const std::string& text, const std::string& title) {
    m_waiting.push_back({text, title});
    if (!m_overlay) {
        showNext();
    }
}

void MessageBox_Desktop::Clear() {
    m_waiting.clear();
    Overlay::Dismiss(m_overlay, false);
}

void MessageBox_Desktop::showNext() {
    if (m_waiting.empty()) {
        return;
    }
    Overlay* overlay = Overlay::create(true);
    if (!overlay) {
        m_waiting.clear();
        return;
    }
    const Message message = m_waiting.front();
    m_waiting.pop_front();
    overlay->addChild(Widgets::Dim(engine::Director::instance().getWinSize()));
    overlay->addChild(Widgets::Picture("dialog_message.png", kPanelAt, kPanelTag));
    if (engine::Label* t = Widgets::FittedText(message.title, 18, TitleBox(), kTitleColor)) {
        t->setTag(kTitleTag);
        overlay->addChild(t);
    }
    if (engine::Label* t = Widgets::FittedText(message.text, 15, TextBox(), kTextColor)) {
        t->setTag(kTextTag);
        overlay->addChild(t);
    }
    overlay->addChild(Widgets::Picture("dialog_btn_ok.png", kOkAt, kOkTag));
    overlay->focus = {.buttons = {kOkTag}, .backButton = kOkTag};
    overlay->onTouch = [this](engine::Vec2 p) {
        if (OkRect().containsPoint(p)) {
            close();
        }
    };
    overlay->onKey = [this](engine::KeyCode key) {
        if (key == engine::KeyCode::Back) {
            close();
        }
    };
    m_overlay = overlay;
    m_overlay->retain();
    overlay->Open();
}

void MessageBox_Desktop::close() {
    if (!m_overlay) {
        return;
    }
    // The next message opens before this one closes: the game stays covered from the first to the
    // last, with one background and one foreground for them all.
    Overlay* closing = m_overlay;
    m_overlay = nullptr;
    showNext();
    Overlay::Dismiss(closing, true); // from the overlay's own handlers
}
