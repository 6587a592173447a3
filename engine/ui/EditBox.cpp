/*
 * Runs a one-line text field as a scene node holding a label and an optional background of
 * stretched frame pieces. A touch or a direct call makes a box the shared active one and the
 * dispatcher's text target, and typed input then passes through insertText or deleteBackward into
 * the stored text. Changes to text, font or colour go through refreshLabel, which rebuilds or
 * updates the label from the stored fields. Editing ends through endEditing, which tells the
 * delegate, or silently when the box leaves the stage or is destroyed.
 */
#include "engine/ui/EditBox.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/ui/Utf8.h"

namespace engine {

namespace {
constexpr float kTextInset = 6.0f; // the text starts this far inside the left edge
constexpr int kBackgroundZ = -1;
constexpr int kLabelZ = 1;

// Judges single characters, not the number as a whole, so "1-2.." passes.
bool numericChar(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
} // namespace

// A plain pointer that holds no reference, so endEditing, onExit and the destructor each reset it
// before it can dangle.
EditBox* EditBox::s_active = nullptr;

EditBox* EditBox::create(const Size& size, const std::string& backgroundFrame) {
    auto* box = new EditBox();
    if (!box->initWithSize(size, backgroundFrame)) {
        delete box;
        return nullptr;
    }
    box->autorelease();
    return box;
}

EditBox::~EditBox() {
    if (s_active == this) {
        s_active = nullptr;
    }
    // The text target's callback captures this box, so it must not outlive it.
    EventDispatcher::instance().clearTextTarget(this);
}

bool EditBox::initWithSize(const Size& size, const std::string& backgroundFrame) {
    setAnchorPoint({0.5f, 0.5f});
    m_backgroundFrame = backgroundFrame;
    if (!backgroundFrame.empty()) {
        if (SpriteFrameCache::instance().getSpriteFrameByName(backgroundFrame)) {
            // The holder is made only here. If the frame is loaded later, layoutBackground still
            // finds no holder and draws nothing.
            m_background = Node::create();
            addChild(m_background, kBackgroundZ);
        } else {
            BV_LOG_WARN("scene", "EditBox: frame not found: %s", backgroundFrame.c_str());
        }
    }
    // The size has to be stored before the next two calls, since both read it back to place their
    // nodes.
    Node::setContentSize(size);
    refreshLabel();
    layoutBackground();
    return true;
}

// The label only needs centring again, while the slices are rebuilt because their scales depend on
// the box's size.
void EditBox::setContentSize(const Size& s) {
    Node::setContentSize(s);
    if (m_label) {
        m_label->setPosition(kTextInset, s.height * 0.5f);
    }
    layoutBackground();
}

// --- background -------------------------------------------------------------------------------

void EditBox::layoutBackground() {
    if (!m_background) {
        return;
    }
    SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName(m_backgroundFrame);
    // The old slices go before the frame is checked, so a frame since dropped from the cache
    // leaves the background empty rather than stale.
    m_background->removeAllChildren();
    if (!frame) {
        return;
    }
    const Rect fr = frame->getRect(); // points
    const Size box = getContentSize();
    if (fr.size.width <= 0 || fr.size.height <= 0 || box.width <= 0 || box.height <= 0) {
        return;
    }
    // Source columns and rows (rows counted from the frame's top, as texture rectangles are).
    const float capW = std::floor(fr.size.width / 3.0f), capH = std::floor(fr.size.height / 3.0f);
    // The middle takes what rounding leaves: a frame 32 points wide has caps of 10, so its columns
    // start at 0, 10 and 22 and are 10, 12 and 10 wide.
    const float srcX[3] = {0, capW, fr.size.width - capW};
    const float srcW[3] = {capW, fr.size.width - 2 * capW, capW};
    const float srcY[3] = {0, capH, fr.size.height - capH};
    const float srcH[3] = {capH, fr.size.height - 2 * capH, capH};
    // Corners keep their size unless the box is too small for two of them.
    const float kx = std::min(1.0f, box.width / std::max(1.0f, 2 * capW));
    // The inner maximum prevents division by zero when a frame under 3 points has caps of 0. With
    // caps of 10, a box 10 points high gives 0.5, so the rows become 5, 0 and 5.
    const float ky = std::min(1.0f, box.height / std::max(1.0f, 2 * capH));
    const float dstW[3] = {capW * kx, box.width - 2 * capW * kx, capW * kx};
    const float dstH[3] = {capH * ky, box.height - 2 * capH * ky, capH * ky};
    const float dstX[3] = {0, dstW[0], dstW[0] + dstW[1]};
    // Row 0 (the frame's top) goes to the box's top.
    const float dstY[3] = {box.height - dstH[0], dstH[2], 0};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Empty strips are skipped, which also keeps the scale below from dividing by zero.
            if (srcW[c] <= 0 || srcH[r] <= 0 || dstW[c] <= 0 || dstH[r] <= 0) {
                continue;
            }
            Sprite* piece = Sprite::createWithSpriteFrame(frame);
            if (!piece) {
                continue;
            }
            piece->setTextureRect(Rect(srcX[c], srcY[r], srcW[c], srcH[r]));
            piece->setAnchorPoint({0, 0});
            piece->setPosition(dstX[c], dstY[r]);
            // The texture rectangle has set the piece's size to the source strip, so this ratio
            // stretches it to the target: a 10 point middle in a 100 point box with 10 point caps
            // is scaled by 8.
            piece->setScale(dstW[c] / srcW[c], dstH[r] / srcH[r]);
            m_background->addChild(piece);
        }
    }
}

// --- text ---------------------------------------------------------------------------------------

void EditBox::refreshLabel() {
    const bool placeholder = m_text.empty();
    const std::string& font = placeholder ? m_placeholderFontName : m_fontName;
    const float size = placeholder ? m_placeholderFontSize : m_fontSize;
    const std::string& shown = placeholder ? m_placeholder : m_text;
    // A label's system font is fixed when it is made: a font change makes a new one.
    if (!m_label || m_label->getFontName() != font || m_label->getSystemFontSize() != size) {
        if (m_label) {
            removeChild(m_label);
        }
        m_label = Label::createWithSystemFont(shown, font, size);
        // The pointer is null now, so the next refresh tries to make the label again.
        if (!m_label) {
            return;
        }
        m_label->setAnchorPoint({0, 0.5f});
        m_label->setAlignment(0);
        addChild(m_label, kLabelZ);
    } else {
        m_label->setString(shown);
    }
    m_label->setPosition(kTextInset, getContentSize().height * 0.5f);
    m_label->setTextColor(placeholder ? m_placeholderColor : m_fontColor);
}

void EditBox::setText(std::string_view text) {
    // Cleaning comes before cutting, so characters that are dropped don't count towards the limit.
    std::string clean = utf8::sanitizeLine(text);
    if (m_maxLength > 0) {
        // The limit is in characters but resize takes bytes: a limit of 2 on "é€a" keeps 2 + 3 = 5
        // bytes.
        clean.resize(utf8::prefixBytes(clean, static_cast<size_t>(m_maxLength)));
    }
    m_text = std::move(clean);
    refreshLabel();
}

void EditBox::setPlaceholder(std::string_view text) {
    m_placeholder = utf8::sanitizeLine(text);
    refreshLabel();
}

void EditBox::setMaxLength(int chars) {
    m_maxLength = chars;
    if (chars > 0 && utf8::length(m_text) > static_cast<size_t>(chars)) {
        m_text.resize(utf8::prefixBytes(m_text, static_cast<size_t>(chars)));
        refreshLabel();
    }
}

void EditBox::setFont(const std::string& fontName, float size) {
    m_fontName = fontName;
    m_fontSize = size;
    // The placeholder follows the text font until setPlaceholderFont is first called; from then on
    // the two are separate.
    if (!m_placeholderFontSet) {
        m_placeholderFontName = fontName;
        m_placeholderFontSize = size;
    }
    refreshLabel();
}

void EditBox::setPlaceholderFont(const std::string& fontName, float size) {
    m_placeholderFontName = fontName;
    m_placeholderFontSize = size;
    m_placeholderFontSet = true;
    refreshLabel();
}

void EditBox::setFontColor(const Color4B& c) {
    m_fontColor = c;
    refreshLabel();
}

void EditBox::setPlaceholderFontColor(const Color4B& c) {
    m_placeholderColor = c;
    refreshLabel();
}

// --- editing ------------------------------------------------------------------------------------

void EditBox::setEnabled(bool on) {
    // Cleared before editing stops, so a delegate that calls beginEditing from the end notice is
    // refused.
    m_enabled = on;
    if (!on && isEditing()) {
        stopEditing();
    }
}

bool EditBox::beginEditing() {
    if (!m_enabled) {
        return false;
    }
    if (s_active == this) {
        return true;
    }
    if (s_active) {
        // The other box must end while it is still the active one, because endEditing does nothing
        // for any other box and its delegate would miss the notice.
        s_active->stopEditing();
    }
    s_active = this;
    // A keyboard's text input comes here through the input queue while this box edits.
    EventDispatcher::instance().setTextTarget(this, [this](TextEdit edit, const std::string& text) {
        switch (edit) {
        case TextEdit::Insert:
            insertText(text);
            break;
        case TextEdit::DeleteBackward:
            deleteBackward();
            break;
        case TextEdit::Return:
            finishEditing();
            break;
        case TextEdit::Dismiss:
            stopEditing();
            break;
        }
    });
    if (m_delegate) {
        m_delegate->editBoxEditingDidBegin(this);
    }
    return true;
}

bool EditBox::insertText(std::string_view utf8Text) {
    if (!isEditing() || !m_enabled) {
        return false;
    }
    std::string add = utf8::sanitizeLine(utf8Text);
    if (m_inputMode == InputMode::Numeric) {
        // Removing single bytes can't leave half a character: the accepted ones are all ASCII, and
        // every byte of a longer UTF-8 sequence lies outside that range.
        std::erase_if(add, [](char c) { return !numericChar(c); });
    }
    if (m_maxLength > 0) {
        size_t have = utf8::length(m_text);
        // The comparison keeps the unsigned subtraction from wrapping. In numeric mode with a
        // limit of 5 and "12" present, typing "3a456" filters to "3456", room is 3, and the text
        // becomes "12345".
        size_t room = have >= static_cast<size_t>(m_maxLength) ? 0 : static_cast<size_t>(m_maxLength) - have;
        add.resize(utf8::prefixBytes(add, room));
    }
    if (add.empty()) {
        return false;
    }
    m_text += add;
    refreshLabel();
    if (m_delegate) {
        m_delegate->editBoxTextChanged(this, m_text);
    }
    return true;
}

bool EditBox::deleteBackward() {
    if (!isEditing() || !m_enabled || m_text.empty()) {
        return false;
    }
    // Cuts at the byte where the last character starts: "aé" is 3 bytes, the cut falls at 1 and
    // "a" remains.
    m_text.resize(utf8::lastCharStart(m_text));
    refreshLabel();
    if (m_delegate) {
        m_delegate->editBoxTextChanged(this, m_text);
    }
    return true;
}

void EditBox::endEditing(bool returned) {
    // Makes a repeated end harmless, so the delegate gets one notice for each editing session.
    if (s_active != this) {
        return;
    }
    // Reset before the delegate is called, so isEditing() is already false there and the delegate
    // may begin editing again.
    s_active = nullptr;
    EventDispatcher::instance().clearTextTarget(this);
    // Held: a delegate may remove the box from the tree in its call-back.
    retain();
    if (m_delegate) {
        m_delegate->editBoxEditingDidEnd(this);
        // Checked again because the first call may have cleared the delegate.
        if (returned && m_delegate) {
            m_delegate->editBoxReturn(this);
        }
    }
    // Gives the hold back later rather than here, as callers further up may still be running
    // inside this box.
    autorelease();
}

void EditBox::finishEditing() {
    endEditing(true);
}

void EditBox::stopEditing() {
    endEditing(false);
}

// --- touches ------------------------------------------------------------------------------------

bool EditBox::isShown() const {
    // Hiding a parent hides the box without changing its own flag, so the whole chain is checked.
    for (const Node* n = this; n; n = n->getParent()) {
        if (!n->isVisible()) {
            return false;
        }
    }
    return true;
}

void EditBox::onTouchesBegan(const std::vector<Touch*>& touches) {
    const Size size = getContentSize();
    const Rect local(0, 0, size.width, size.height);
    bool inside = false;
    for (const Touch* t : touches) {
        // Compared in the box's own space, where its area starts at (0, 0) whatever its anchor or
        // position.
        if (local.containsPoint(convertToNodeSpace(t->getLocation()))) {
            inside = true;
            break;
        }
    }
    // One touch inside is enough, even if others land outside. When a touch moves from one box to
    // another, the order of their listeners doesn't matter: either the old box stops itself first,
    // or beginEditing on the new one stops it.
    if (inside && m_enabled && isShown()) {
        beginEditing();
    } else if (isEditing()) {
        // Also reached by a touch inside a box that is editing but hidden, which ends its editing.
        stopEditing();
    }
}

void EditBox::onEnter() {
    Node::onEnter();
    // Zero means no listener is registered; the check keeps a second entry from adding another.
    if (m_listener == 0) {
        TouchAllAtOnceListener l;
        l.onTouchesBegan = [this](const std::vector<Touch*>& touches, Event*) { onTouchesBegan(touches); };
        m_listener = EventDispatcher::instance().addTouchListener(this, std::move(l));
    }
}

void EditBox::onExit() {
    if (m_listener != 0) {
        EventDispatcher::instance().removeListener(m_listener);
        m_listener = 0;
    }
    if (s_active == this) {
        s_active = nullptr; // silently: the delegate may be leaving the stage too
        EventDispatcher::instance().clearTextTarget(this);
    }
    Node::onExit();
}

void EditBox::cleanup() {
    // Node::cleanup drops this node's listeners; forget the id so onEnter registers anew.
    m_listener = 0;
    Node::cleanup();
}

} // namespace engine
