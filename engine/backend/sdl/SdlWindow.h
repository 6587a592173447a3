#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/backend/sdl/SdlBackend.h"

struct SDL_Renderer;
struct SDL_Window;

namespace engine {

// The desktop backend's window and the SDL renderer made for it: the window's size in points and
// the output's in pixels (HiDPI: larger), fullscreen, and the window states the application hears
// as background and foreground (SdlBackend.h tells which states those are).
class SdlWindow {
  public:
    SdlWindow() = default;
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Opens the window as the options ask, with a renderer of the named render driver (empty:
    // SDL's first that works; the software renderer when the one named cannot be made); false
    // with the reason in error.
    bool open(const SdlBackend::Options& options, const std::string& driver, std::string& error);
    // Called when the last frame must be shown again (the window exposed or resized).
    void setRepaint(std::function<void()> repaint) { m_repaint = std::move(repaint); }

    SDL_Window* handle() const { return m_window; }
    SDL_Renderer* renderer() const { return m_renderer; }
    // The renderer draws with the processor (the software renderer).
    bool softwareRenderer() const { return m_software; }
    // The render driver's name ("software", "opengl", ...).
    const std::string& rendererName() const { return m_rendererName; }

    // Output size in pixels.
    Size outputSize() const;
    // Window size in points.
    Size size() const;
    void setSize(int width, int height);
    // A point of the window (in points, as mouse events give it) in output pixels.
    Vec2 pointsToPixels(int x, int y) const;
    void toggleFullscreen();
    bool isFullscreen() const;

    // Hears each change of the window states between background and foreground (true: to the
    // background); the input hands it to the game as an input event.
    void setStateSink(std::function<void(bool background)> sink) { m_stateSink = std::move(sink); }
    // One of SDL's window events (its event id): the window states, repaints.
    void handleEvent(uint8_t event);
    // A click in the window: the player is back, even after a focus loss no gain followed. True
    // when the click brought the game back from the background (then it is no tap).
    bool clicked();

  private:
    void updateBackground();

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    bool m_software = false;
    std::string m_rendererName;
    std::function<void()> m_repaint;
    std::function<void(bool background)> m_stateSink;
    bool minimized = false, hidden = false, unfocused = false, background = false;
};

} // namespace engine
