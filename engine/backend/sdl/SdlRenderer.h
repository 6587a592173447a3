#pragma once
#include <memory>
#include <string>

#include "engine/backend/sdl/SdlBackend.h"

namespace engine {

class RenderQueue;
class SdlText;
class SdlWindow;

// Drawing on the window's renderer (SdlWindow makes it): engine textures as SDL textures, made on
// first draw; the render queue drawn into an offscreen picture of the output's size (batched
// geometry, or on the software renderer one copy or fill per upright quad), clipped to the design
// area and the queue's clips; that picture shown, and read back for screenshots and pixel checks.
class SdlRenderer {
  public:
    SdlRenderer(SdlWindow& window, SdlText& text);
    ~SdlRenderer();
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Takes the window's renderer once it is open. copies: one copy per quad (the software
    // renderer), not batches.
    void attach(bool copies);
    // Draws a frame: the queue, then the input method's composition by the active edit box.
    void render(const RenderQueue& queue, const std::string& composition, SdlBackend::FrameStats& stats);
    // The offscreen picture at the output's size (made anew, black, when the size changed).
    void ensureTarget();
    // Shows the last frame (scaled when the window changed size since).
    void present();

    bool saveScreenshot(const std::string& path) const;
    Color4B pixelAt(int x, int y) const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace engine
