#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Backend.h"

namespace engine {

// The desktop backend: one SDL2 window with its renderer. The design area is fitted show-all
// into the window with black bars, and each frame is drawn straight to the window (SdlRenderer.h
// tells what is drawn and how). The director keeps the last frame's render queue: a repaint (an
// exposure, a resize, a blocking call running) draws it again.
//
// Input: the mouse is touch 0; each touch-screen finger is a touch of its own with a stable
// small id (SDL's mouse events made from touches are dropped). The keyboard's arrows, Tab,
// Shift+Tab, Enter, Space and Escape and a controller's A, B, X, Y, D-pad and Back are the engine's
// keys of those names (what they press is the engine's focus, engine/ui/Focus.h; Escape and Back are
// the desktop's back); the device's back key is key code 6. F11 toggles desktop fullscreen. Key
// repeat is ignored. While an edit box is active, the keyboard is its own (with the input method's
// composition shown): typed text, Backspace, Enter and Escape come as text input
// (InputEvent::Kind::TextInput), and of the other keys only Tab and Up and Down (which leave the box)
// go on as keys. Typed text comes as text input also where a box may begin editing at it.
//
// While a blocking call runs (engine/core/Blocking.h) the window keeps answering; after
// WaitSpinner::kDelay a spinner turns over the last frame, and the player's input meanwhile is
// dropped (the releases of what was held before still count).
//
// Window states: minimised, hidden or without the keyboard focus is the background; each change
// comes once, as a Background or Foreground input event the director hands to the application. X11
// reports focus losses that no gain follows, so the window restored or shown again, or a click
// in it, also ends a focus loss: a visible game is never left stopped.
//
// Its parts, private to this folder, one file each: SdlWindow (the window and its renderer,
// output size, fullscreen, window states), SdlInput (the event pump and its input mapping),
// SdlRenderer (textures, drawing a render queue, read-back for screenshots) and SdlText
// (system fonts, text layout, label pictures). Sound is SdlAudioDevice.
class SdlBackend : public Backend {
  public:
    struct Options {
        // Window size in screen points; zero: 640 x 960, or the largest 2:3 size that fits the
        // screen's usable area.
        int width = 0;
        int height = 0;
        bool fullscreen = false;
        bool vsync = true;
        // The SDL render driver by name ("software", "opengl", "opengles2"); empty: the default
        // (defaultRenderDriver). software: the same as "software" (tests, benchmarks).
        std::string renderDriver;
        bool software = false;
        // An offscreen renderer without a window of its own (benchmarks): nothing is shown.
        bool hidden = false;
        // On the software renderer a rectangle copy per quad is fastest, and that is how it draws;
        // this sends every quad through the batched geometry instead, as on a GPU (tests).
        bool geometryOnly = false;
        std::string title = "boxvault";
    };
    // Null with the reason in error when there is no display or the window cannot be made.
    static std::unique_ptr<SdlBackend> create(const Options& options, std::string& error);
    // The render driver a window gets when its options name none: SDL_RENDER_DRIVER when set;
    // otherwise the one that costs the processor least for this game's picture (see the .cpp).
    static std::string defaultRenderDriver();
    // The render driver this window draws with.
    const std::string& renderDriver() const;
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    // Output size in pixels (HiDPI: larger than the window's size in points).
    Size frameSize() const override;
    void pollInput(uint64_t frame, std::vector<InputEvent>& out) override;
    bool drawsFrames() const override { return true; }
    void render(const RenderQueue& queue) override;
    double nowSeconds() override;
    void waitForEvents(double seconds) override;
    // True but in a page: it has no threads, so a blocking call sleeps in place while the page keeps
    // its last frame.
    bool answersWhileBlocked() const override;
    void answerWhileBlocked(double waitedSeconds) override;

    void toggleFullscreen();
    bool isFullscreen() const;
    // Window size in points.
    Size windowSize() const;
    void setWindowSize(int width, int height);

    // PNG of the last frame's design area, at the window's pixel size. False with a log line.
    bool saveScreenshot(const std::string& path) const;
    // A pixel of the last frame, in output pixels from the top left (black outside).
    Color4B pixelAt(int x, int y) const;
    // The design area in output pixels, from the top left.
    struct Area {
        int x = 0, y = 0, w = 0, h = 0;
    };
    Area designArea() const;

    // Figures of the last frame drawn.
    struct FrameStats {
        int drawCalls = 0;   // geometry submissions
        int quads = 0;       // textured and coloured quads
        int texts = 0;       // system-font labels
        int textRenders = 0; // system-font labels whose picture was made anew
        int culled = 0;      // commands left out: nothing of them inside their clip
        int hidden = 0;      // commands left out: below an opaque quad over the whole design area
    };
    const FrameStats& lastFrameStats() const { return m_stats; }
    uint64_t presentedFrames() const { return m_presented; }
    // Frames shown again without a step (repaints while blocked, exposures).
    uint64_t repaintedFrames() const { return m_repainted; }
    // Frames shown with the wait spinner, and the seconds the last blocking call that showed it
    // had run when it first did (negative: none has).
    uint64_t spinnerFrames() const { return m_spinnerFrames; }
    double spinnerShownAfter() const { return m_spinnerShownAfter; }

    struct Impl;

  private:
    SdlBackend();
    std::unique_ptr<Impl> m_impl;
    FrameStats m_stats;
    uint64_t m_presented = 0;
    uint64_t m_repainted = 0;
    uint64_t m_spinnerFrames = 0;
    double m_spinnerShownAfter = -1;
};

} // namespace engine
