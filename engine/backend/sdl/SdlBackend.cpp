#include "engine/backend/sdl/SdlBackend.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstring>

#include "engine/backend/sdl/SdlInput.h"
#include "engine/backend/sdl/SdlRenderer.h"
#include "engine/backend/sdl/SdlText.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/scene/Label.h"

namespace engine {

// The backend's parts. Declared in the order they are made in: each of the later ones uses the
// window, the drawing uses the text; they go in the reverse order.
struct SdlBackend::Impl {
    SdlWindow window;
    SdlText text{window};
    SdlRenderer draw{window, text};
    SdlInput input{window};
    SdlBackend* owner = nullptr;

    // The last frame shown again without a step.
    void repaint() {
        draw.present();
        ++owner->m_repainted;
    }
};

SdlBackend::SdlBackend() : m_impl(std::make_unique<Impl>()) {
    m_impl->owner = this;
    m_impl->window.setRepaint([im = m_impl.get()] { im->repaint(); });
}

std::unique_ptr<SdlBackend> SdlBackend::create(const Options& options, std::string& error) {
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (options.software || (driver && std::strcmp(driver, "software") == 0)) {
        // Drawn by the processor all the way: no GL context behind the window's pixels either.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("no display: ") + SDL_GetError();
        return nullptr;
    }
    // Without a display SDL falls back to a driver that shows nothing: that is no display,
    // unless that driver was asked for by name (tests, benchmarks).
    const char* current = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (current && (std::strcmp(current, "offscreen") == 0 || std::strcmp(current, "dummy") == 0) &&
        !(asked && std::strstr(asked, current))) {
        error = "no display: neither DISPLAY nor WAYLAND_DISPLAY names one";
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER); // no controllers is fine
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
        error = std::string("no font engine: ") + TTF_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
        return nullptr;
    }
    IMG_Init(IMG_INIT_PNG);

    std::unique_ptr<SdlBackend> backend(new SdlBackend());
    Impl& im = *backend->m_impl;
    if (!im.window.open(options, error)) {
        backend.reset();
        return nullptr;
    }
    im.draw.attach(im.window.softwareRenderer() && !options.geometryOnly);
    // Typing is taken only while an edit box is being edited.
    SDL_StopTextInput();
    Label::setSystemFontMetrics(&im.text);
    // Making the renderer may have hidden and shown the window again: that is no background.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_WINDOWEVENT);
    im.draw.ensureTarget();
    im.draw.present();
    return backend;
}

SdlBackend::~SdlBackend() {
    Label::setSystemFontMetrics(nullptr);
    m_impl->input.stopTextInput();
    m_impl.reset();
    IMG_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
}

Size SdlBackend::frameSize() const {
    return m_impl->window.outputSize();
}

void SdlBackend::pollInput(uint64_t frame, std::vector<InputEvent>& out) {
    (void)frame;
    m_impl->input.takeEvents();
    m_impl->input.drainTo(out);
}

void SdlBackend::render(const RenderQueue& queue) {
    m_stats = FrameStats();
    m_impl->draw.render(queue, m_impl->input.composition(), m_stats);
    ++m_presented;
}

double SdlBackend::nowSeconds() {
    return static_cast<double>(SDL_GetPerformanceCounter()) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

void SdlBackend::waitForEvents(double seconds) {
    m_impl->input.waitForEvents(seconds);
}

void SdlBackend::answerWhileBlocked() {
    m_impl->input.deferWindowEvents();
    m_impl->repaint();
}

void SdlBackend::setTapPoint(TapTarget target, Vec2 designPoint) {
    m_impl->input.setTapPoint(target, designPoint);
}

void SdlBackend::toggleFullscreen() {
    m_impl->window.toggleFullscreen();
}

bool SdlBackend::isFullscreen() const {
    return m_impl->window.isFullscreen();
}

Size SdlBackend::windowSize() const {
    return m_impl->window.size();
}

void SdlBackend::setWindowSize(int width, int height) {
    m_impl->window.setSize(width, height);
}

bool SdlBackend::saveScreenshot(const std::string& path) const {
    return m_impl->draw.saveScreenshot(path);
}

Color4B SdlBackend::pixelAt(int x, int y) const {
    return m_impl->draw.pixelAt(x, y);
}

} // namespace engine
