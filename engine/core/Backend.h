#pragma once
#include <vector>

#include "engine/base/Types.h"
#include "engine/input/Input.h"

namespace engine {

class RenderQueue;

// What a platform gives the engine: input, a place to draw, a clock. Two implementations: the
// headless backend (engine/backend/headless: no window, every step exactly 1/60 s), which the
// tests and the sim run on, and the SDL backend (engine/backend/sdl), the desktop game's window,
// built where SDL2 and its image, mixer and ttf libraries are installed.
class Backend {
  public:
    virtual ~Backend() = default;
    // Window size in pixels.
    virtual Size frameSize() const = 0;
    // Appends this frame's input, in window pixels with origin top left (the director maps it
    // to design points). frame: the number of the step about to run.
    virtual void pollInput(uint64_t frame, std::vector<InputEvent>& out) = 0;
    // False when draw commands would be thrown away (nodes then skip building them).
    virtual bool drawsFrames() const = 0;
    virtual void render(const RenderQueue& queue) = 0;
    // Seconds of real time, for the desktop loop.
    virtual double nowSeconds() = 0;

    // Waits up to `seconds` (without a limit when negative) for window or input events and takes
    // in what arrived: window events are handled at once (background and foreground changes,
    // repaints), input is kept for the next pollInput. Returns at once when something was already
    // waiting. A backend without events (headless) returns at once.
    virtual void waitForEvents(double seconds) { (void)seconds; }
    // True when a blocking call should run off the main thread while answerWhileBlocked keeps
    // the window answering (see engine/core/Blocking.h). False: the call simply runs in place.
    virtual bool answersWhileBlocked() const { return false; }
    // Called on the main thread, again and again, while a blocking call runs on another, with the
    // seconds it has run: answers the window system, shows the last frame (with the wait spinner,
    // engine/core/WaitSpinner.h, once the call has run long enough) and drops the input that
    // arrives meanwhile, so nothing the player did while nothing answered acts later. Runs no
    // game code.
    virtual void answerWhileBlocked(double waitedSeconds) { (void)waitedSeconds; }
};

} // namespace engine
