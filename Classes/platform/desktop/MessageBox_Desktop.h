#pragma once
#include <deque>
#include <string>

#include "engine/base/Types.h"

class Overlay;

// The engine's message box on the desktop: a panel in the game's look with the title, the text fitted
// into it and an OK button, covering the game (which waits in the background) until OK or the back
// key closes it. Boxes asked for while one shows follow it in turn.
class MessageBox_Desktop {
  public:
    static constexpr int kPanelTag = 1;
    static constexpr int kTitleTag = 2;
    static constexpr int kTextTag = 3;
    static constexpr int kOkTag = 4;
    static const engine::Rect& OkRect();
    // Where the title and the text are fitted, in design points.
    static const engine::Rect& TitleBox();
    static const engine::Rect& TextBox();

    // The one the engine's message box shows through (installed by the desktop's services).
    static MessageBox_Desktop& Instance();
    // Makes the engine's message boxes show here.
    static void Install();

    void Show(const std::string& text, const std::string& title);
    bool IsShowing() const { return m_overlay != nullptr; }
    Overlay* GetOverlay() const { return m_overlay; }
    // Closes what shows and forgets the waiting ones (tests, the engine's reset).
    void Clear();

  private:
    struct Message {
        std::string text, title;
    };
    MessageBox_Desktop() = default;
    void showNext();
    void close();
    std::deque<Message> m_waiting;
    Overlay* m_overlay = nullptr; // retained while shown
};
