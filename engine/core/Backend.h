#pragma once
#include <vector>

#include "engine/base/Types.h"
#include "engine/input/Input.h"

namespace engine {

class RenderQueue;

// What a platform gives the engine: input, a place to draw, a clock. The one implementation so
// far is the headless backend (engine/backend/headless) that the tests and the sim run on: no
// window, and a step is exactly 1/60 s whatever the real time.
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
};

} // namespace engine
