#pragma once
#include <functional>

#include "engine/base/Types.h"
#include "platform/ExitAdInterface.h"

class Overlay;

// The Back key's exit dialog on the desktop: a quit confirmation of our own (no advert), a panel in
// the game's look over the dimmed game, which waits behind it (the dialog covers it: the game is in
// the background). Yes ends the game; No, or the back key again, closes the dialog.
class ExitAdInterface_Desktop : public ExitAdInterface {
  public:
    static constexpr int kPanelTag = 3;
    static constexpr int kYesTag = 4;
    static constexpr int kNoTag = 5;
    static const engine::Rect& YesRect();
    static const engine::Rect& NoRect();

    // quit: what Yes does (ending the director's loop unless told otherwise).
    explicit ExitAdInterface_Desktop(std::function<void()> quit = {});
    ~ExitAdInterface_Desktop() override;

    void Display() override;

    bool IsShowing() const { return m_overlay != nullptr; }
    Overlay* GetOverlay() const { return m_overlay; }

  private:
    void answer(bool quit);
    std::function<void()> m_quit;
    Overlay* m_overlay = nullptr; // retained while shown
};
