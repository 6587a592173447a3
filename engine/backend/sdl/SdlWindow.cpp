#include "engine/backend/sdl/SdlWindow.h"

#include <SDL.h>

#include "engine/base/Log.h"
#include "engine/core/Director.h"

namespace engine {

SdlWindow::~SdlWindow() {
    if (m_renderer) {
        SDL_DestroyRenderer(m_renderer);
    }
    if (m_window) {
        SDL_DestroyWindow(m_window);
    }
}

namespace {

// The index of the render driver of that name, or -1.
int driverIndex(const std::string& name) {
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && name == info.name) {
            return i;
        }
    }
    return -1;
}

} // namespace

bool SdlWindow::open(const SdlBackend::Options& options, const std::string& driver, std::string& error) {
    int w = options.width, h = options.height;
    if (w <= 0 || h <= 0) {
        w = 640;
        h = 960;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            if (h > usable.h) {
                h = usable.h;
                w = h * 2 / 3;
            }
            if (w > usable.w) {
                w = usable.w;
                h = w * 3 / 2;
            }
        }
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (options.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
#ifdef __EMSCRIPTEN__
    // The page's canvas is opaque and the renderer uses neither depth nor stencil: the browser then
    // composites it as a plain picture, the costly part of a frame without a GPU.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
#endif
    m_window =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!m_window) {
        error = std::string("the window cannot open: ") + SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(m_window, 160, 240);
    // Frames are drawn straight to the window: no render targets are asked for.
    const Uint32 rflags = options.vsync ? Uint32{SDL_RENDERER_PRESENTVSYNC} : 0u;
    if (!driver.empty()) {
        const int index = driverIndex(driver);
        if (index >= 0) {
            m_renderer = SDL_CreateRenderer(m_window, index, rflags);
        }
        if (!m_renderer) {
            BV_LOG_WARN("window", "no %s renderer (%s): the software renderer draws instead", driver.c_str(),
                        index < 0 ? "SDL has no such driver" : SDL_GetError());
        }
    } else {
        m_renderer = SDL_CreateRenderer(m_window, -1, rflags | SDL_RENDERER_ACCELERATED);
    }
    if (!m_renderer) {
        m_renderer = SDL_CreateRenderer(m_window, -1, rflags | SDL_RENDERER_SOFTWARE);
    }
    if (!m_renderer) {
        error = std::string("no renderer for the window: ") + SDL_GetError();
        return false;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(m_renderer, &info) == 0) {
        BV_LOG_INFO("window", "window %d x %d, renderer %s", w, h, info.name);
        m_software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        m_rendererName = info.name;
    }
    return true;
}

Size SdlWindow::outputSize() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(m_renderer, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

Size SdlWindow::size() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

void SdlWindow::setSize(int width, int height) {
    SDL_SetWindowSize(m_window, width, height);
}

Vec2 SdlWindow::pointsToPixels(int x, int y) const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(m_window, &ww, &wh);
    const Size out = outputSize();
    const float sx = ww > 0 ? out.width / static_cast<float>(ww) : 1.0f;
    const float sy = wh > 0 ? out.height / static_cast<float>(wh) : 1.0f;
    return {static_cast<float>(x) * sx, static_cast<float>(y) * sy};
}

void SdlWindow::toggleFullscreen() {
    const bool on = isFullscreen();
    SDL_SetWindowFullscreen(m_window, on ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

bool SdlWindow::isFullscreen() const {
    return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void SdlWindow::handleEvent(uint8_t event) {
    BV_LOG_DEBUG("window", "window event %d", static_cast<int>(event));
    switch (event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
#ifndef __EMSCRIPTEN__
        // In a page the focus moves to its own parts (the text field, the promotion frame): only
        // the page hidden is the background.
        unfocused = true;
#endif
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        unfocused = false;
        break;
    // X11 reports focus losses that no gain follows (without a window manager a window
    // mapped again is not given the focus back): the window coming back, or a click in it
    // (handle), counts as the player's return as well.
    case SDL_WINDOWEVENT_MINIMIZED:
        minimized = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        minimized = false;
        unfocused = false;
        break;
    case SDL_WINDOWEVENT_HIDDEN:
        hidden = true;
        break;
    case SDL_WINDOWEVENT_SHOWN:
        hidden = false;
        unfocused = false;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (m_repaint) {
            m_repaint();
        }
        break;
    default:
        break;
    }
    updateBackground();
}

bool SdlWindow::clicked() {
    if (!unfocused) {
        return false;
    }
    // Clicked while it had no focus: the player is back.
    unfocused = false;
    const bool wasBackground = background;
    updateBackground();
    return wasBackground && !background;
}

void SdlWindow::updateBackground() {
    const bool bg = minimized || hidden || unfocused;
    if (bg == background) {
        return;
    }
    background = bg;
    const auto frame = static_cast<unsigned long long>(Director::instance().frameCount());
    BV_LOG_INFO("window", "%s at frame %llu", bg ? "background" : "foreground", frame);
    // Through the input queue: the director hands it to the application at its place among the
    // input, so a journal holds it there.
    if (m_stateSink) {
        m_stateSink(bg);
    }
}

} // namespace engine
