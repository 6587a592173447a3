#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/backend/sdl/SdlBackend.h"

namespace engine {

class SdlWindow;

// The event pump and its input mapping: the mouse and each finger as touches, the keyboard's and
// controllers' taps on the tap points, the back key, typed text for the active edit box (with the
// input method's composition), and the window's going to the background and back. Everything the
// game reacts to goes to the input queue as input events. Window events go to the window
// (SdlWindow::handleEvent), which tells its state changes back.
class SdlInput {
  public:
    explicit SdlInput(SdlWindow& window);
    ~SdlInput();
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    // Handles the events deferred while blocked, then every event waiting; then starts or stops
    // taking typed text as an edit box became active or stopped being so.
    void takeEvents();
    // Waits up to seconds (without a limit when negative) for an event, then takes them all.
    void waitForEvents(double seconds);
    // While a blocking call runs: takes every event off the queue. The window's events, a quit and
    // the releases of what was held before (a button, a finger, a key) are kept for the next
    // takeEvents, since no game code may run meanwhile; the rest of the input (presses, moves,
    // typing) is dropped, so nothing done while the game did not answer acts later. True when the
    // window asked to be repainted (exposed, resized): the caller repaints.
    bool dropWhileBlocked();
    // Moves the input taken in, not yet handed to a step, to the end of out.
    void drainTo(std::vector<InputEvent>& out);

    void setTapPoint(SdlBackend::TapTarget target, Vec2 designPoint);
    // What the input method is composing for the active edit box (empty when nothing).
    const std::string& composition() const;
    // Typing is no longer taken (the backend going).
    void stopTextInput();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace engine
