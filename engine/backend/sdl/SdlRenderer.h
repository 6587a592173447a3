#pragma once
#include <memory>
#include <string>

#include "engine/backend/sdl/SdlBackend.h"

namespace engine {

class RenderQueue;
class SdlText;
class SdlWindow;

// Drawing on the window's renderer (SdlWindow makes it): engine textures as SDL textures, made on
// first draw; a render queue drawn straight to the window, clipped to the design area and the
// queue's clips, then shown. Only what shows is drawn: quads outside their clip are left out, and
// so is everything below the last opaque quad that covers the whole design area; opaque fills are
// drawn without blending. On the software renderer upright quads go one copy (or fill) each, its
// fastest way, and opaque pictures are copied without blending; elsewhere quads go in batches of
// geometry, one per run of quads that share a texture. Turned or skewed quads always go as
// geometry.
//
// Nothing of a frame is kept but its queue (the director's): a repaint draws it again, and so
// does a read of the window's pixels (taken before the frame is shown, as SDL requires).
class SdlRenderer {
  public:
    SdlRenderer(SdlWindow& window, SdlText& text);
    ~SdlRenderer();
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Takes the window's renderer once it is open. copies: one copy per upright quad (the
    // software renderer), not batches.
    void attach(bool copies);
    // Draws a frame and shows it: the queue, the input method's composition by the active edit
    // box, then the overlay (drawn last, over everything; may be null).
    void render(const RenderQueue& queue, const std::string& composition, const RenderQueue* overlay,
                SdlBackend::FrameStats& stats);

    // The design area in output pixels, at the output's present size: the letterbox, computed here
    // only (drawing clips to it, screenshots cut it out).
    using Area = SdlBackend::Area;
    Area designArea() const;

    // The last frame (the director's queue drawn again, with the composition), read back.
    bool saveScreenshot(const std::string& path) const;
    Color4B pixelAt(int x, int y) const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace engine
