#pragma once
#include <string>
#include <string_view>

#include "engine/input/Input.h"
#include "engine/scene/Node.h"

namespace engine {

class EditBox;
class Label;

// Told what the player does with an edit box. Not owned by the box.
class EditBoxDelegate {
  public:
    virtual ~EditBoxDelegate() = default;
    virtual void editBoxEditingDidBegin(EditBox* box) { (void)box; }
    virtual void editBoxTextChanged(EditBox* box, const std::string& text) { (void)box, (void)text; }
    virtual void editBoxEditingDidEnd(EditBox* box) { (void)box; }
    // The return key; comes right after editBoxEditingDidEnd.
    virtual void editBoxReturn(EditBox* box) { (void)box; }
};

// A one-line text field. A touch inside it (while it is enabled and shown) begins editing; a
// touch elsewhere ends it. The engine has no keyboard of its own: while a box is active() the
// platform, tests or the sim type into it with insertText / deleteBackward and end it with
// finishEditing (the return key). While a box edits it is the input queue's text target: a
// keyboard's text input (InputEvent::Kind::TextInput) inserts text, deletes backward, returns or
// dismisses. Only one box edits at a time.
//
// Text is valid UTF-8 on one line: typed text loses ill-formed bytes and control characters
// (so a pasted line break does not enter). The maximum length counts characters (code points;
// an emoji made of several code points counts each of them), and text is only ever cut between
// characters; deleteBackward removes one whole character.
//
// The delegate hears about the player's doing only: setText changes the text without a notice.
// Leaving the stage ends editing silently, as does destruction.
//
// Anchor (0.5, 0.5). The background frame is drawn nine-sliced to the box's size (a third of
// the frame at each edge keeps its size); the text is a system-font label at the left, 6 points
// in, vertically centred, showing the placeholder in its own colour while the text is empty.
class EditBox : public Node {
  public:
    enum class InputMode { Any, EmailAddress, Numeric, SingleLine };
    enum class ReturnType { Default, Done, Send, Search, Go };

    // backgroundFrame: a sprite-frame name, "" for none. A frame that is not loaded logs a line
    // and leaves the box without background.
    static EditBox* create(const Size& size, const std::string& backgroundFrame = "");
    bool init() override { return initWithSize({100, 30}, ""); }
    bool initWithSize(const Size& size, const std::string& backgroundFrame);

    // Cut to the maximum length.
    void setText(std::string_view text);
    const std::string& getText() const { return m_text; }
    void setPlaceholder(std::string_view text);
    const std::string& getPlaceholder() const { return m_placeholder; }
    // In characters; 0 or less: no limit. A shorter limit cuts the current text.
    void setMaxLength(int chars);
    int getMaxLength() const { return m_maxLength; }

    // Text and placeholder font (the placeholder may then get its own).
    void setFont(const std::string& fontName, float size);
    void setPlaceholderFont(const std::string& fontName, float size);
    void setFontColor(const Color3B& c) { setFontColor(Color4B{c.r, c.g, c.b, 255}); }
    void setFontColor(const Color4B& c);
    void setPlaceholderFontColor(const Color3B& c) { setPlaceholderFontColor(Color4B{c.r, c.g, c.b, 255}); }
    void setPlaceholderFontColor(const Color4B& c);
    const std::string& getFontName() const { return m_fontName; }
    float getFontSize() const { return m_fontSize; }
    const Color4B& getFontColor() const { return m_fontColor; }
    const Color4B& getPlaceholderFontColor() const { return m_placeholderColor; }

    // Numeric accepts only the digits, '+', '-' and '.'; the other modes accept any character
    // (they choose the phone keyboard).
    void setInputMode(InputMode m) { m_inputMode = m; }
    InputMode getInputMode() const { return m_inputMode; }
    void setReturnType(ReturnType r) { m_returnType = r; }
    ReturnType getReturnType() const { return m_returnType; }

    void setDelegate(EditBoxDelegate* d) { m_delegate = d; }
    EditBoxDelegate* getDelegate() const { return m_delegate; }

    // A disabled box ignores touches and typing; disabling an editing box ends its editing.
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }

    // --- editing ----------------------------------------------------------------------
    // As a touch on the box: ends any other box's editing first. False when disabled.
    bool beginEditing();
    bool isEditing() const { return s_active == this; }
    // Typed text at the end, cut to what still fits. True when the text changed.
    bool insertText(std::string_view utf8);
    // Removes the last character. True when the text changed.
    bool deleteBackward();
    // The return key: editing ends (editBoxEditingDidEnd, then editBoxReturn).
    void finishEditing();
    // The keyboard goes away without the return key (a touch elsewhere): editBoxEditingDidEnd.
    void stopEditing();
    // The box being edited, or null.
    static EditBox* active() { return s_active; }

    // The label that shows the text or the placeholder.
    Label* getLabel() const { return m_label; }
    // Whether the label now shows the placeholder.
    bool isShowingPlaceholder() const { return m_text.empty(); }

    void setContentSize(const Size& s) override;
    void onEnter() override;
    void onExit() override;
    void cleanup() override;
    const char* typeName() const override { return "EditBox"; }

    // Public so createRef<T>() can build it; make nodes with create().
    EditBox() = default;
    ~EditBox() override;

  private:
    void endEditing(bool returned);
    void refreshLabel();
    void layoutBackground();
    bool isShown() const;
    void onTouchesBegan(const std::vector<Touch*>& touches);

    static EditBox* s_active;

    std::string m_text;
    std::string m_placeholder;
    int m_maxLength = 0;
    std::string m_fontName = "Helvetica";
    float m_fontSize = 20;
    std::string m_placeholderFontName = "Helvetica";
    float m_placeholderFontSize = 20;
    bool m_placeholderFontSet = false;
    Color4B m_fontColor{255, 255, 255, 255};
    Color4B m_placeholderColor{128, 128, 128, 255};
    InputMode m_inputMode = InputMode::Any;
    ReturnType m_returnType = ReturnType::Default;
    EditBoxDelegate* m_delegate = nullptr;
    bool m_enabled = true;
    int m_listener = 0;
    Label* m_label = nullptr;     // child
    Node* m_background = nullptr; // child holding the nine slices, or null
    std::string m_backgroundFrame;
};

} // namespace engine
