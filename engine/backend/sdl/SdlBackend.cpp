#include "engine/backend/sdl/SdlBackend.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/backend/sdl/SdlInput.h"
#include "engine/backend/sdl/SdlRenderer.h"
#include "engine/backend/sdl/SdlText.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/WaitSpinner.h"
#include "engine/scene/Label.h"

namespace engine {
namespace {

constexpr const char* kNoDisplay = "no display: neither DISPLAY nor WAYLAND_DISPLAY names one";

// Whether a Wayland compositor could be reached: its socket is named by WAYLAND_DISPLAY (a path,
// or a name in XDG_RUNTIME_DIR), or wayland-0 in XDG_RUNTIME_DIR.
bool reachableWayland() {
    const char* display = getenv("WAYLAND_DISPLAY");
    if (display && display[0] == '/') {
        return true;
    }
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    return runtime && runtime[0] != '\0';
}

} // namespace

// The backend's parts. Declared in the order they are made in: each of the later ones uses the
// window, the drawing uses the text; they go in the reverse order.
struct SdlBackend::Impl {
    SdlWindow window;
    SdlText text{window};
    SdlRenderer draw{window, text};
    SdlInput input{window};
    SdlBackend* owner = nullptr;
    std::string driver;

    // The wait spinner of the blocking call under way: its step on screen, -1 while not shown.
    int spinnerStep = -1;
    RenderQueue spinner;

    // The last frame drawn again without a step, with the spinner while it shows.
    void repaint() {
        FrameStats ignored;
        draw.render(Director::instance().lastFrame(), input.composition(),
                    spinnerStep >= 0 ? &spinner : nullptr, ignored);
        ++owner->m_repainted;
    }
};

SdlBackend::SdlBackend() : m_impl(std::make_unique<Impl>()) {
    m_impl->owner = this;
    m_impl->window.setRepaint([im = m_impl.get()] { im->repaint(); });
}

#ifndef __EMSCRIPTEN__
namespace {

// Whether Mesa can reach a GPU: a render node, and software GL not forced.
bool gpuReachable() {
    if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        forced && *forced && std::strcmp(forced, "0") != 0) {
        return false;
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace
#endif

std::string SdlBackend::defaultRenderDriver() {
    if (const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER); asked && *asked) {
        return asked;
    }
#ifdef __EMSCRIPTEN__
    return "opengles2"; // WebGL: the browser's GPU
#else
    // Without a GPU, GL is drawn by the processor (Mesa's llvmpipe): measured on the idle title
    // (bench/bench_desktop_cpu) it costs several times the processor time and resident memory of
    // SDL's own software renderer for this game's few quads, and starts twice as slowly. With a
    // GPU, SDL's first accelerated renderer leaves the drawing to it.
    return gpuReachable() ? std::string() : std::string("software");
#endif
}

std::unique_ptr<SdlBackend> SdlBackend::create(const Options& options, std::string& error) {
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    // A renderer asked for by name draws one call per command unless batching is asked for too.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    const std::string driver = options.software                ? std::string("software")
                               : !options.renderDriver.empty() ? options.renderDriver
                                                               : defaultRenderDriver();
    if (driver == "software") {
        // Drawn by the processor all the way: no GL context behind the window's pixels either.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    } else {
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    }
    // What the player or a test asked for, before we narrow the choice ourselves.
    const char* askedHint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const std::string askedFor = askedHint ? askedHint : "";
    const char* asked = askedFor.empty() ? nullptr : askedFor.c_str();
    if (!asked && !reachableWayland()) {
        // SDL would try Wayland anyway, and its library prints an error of its own ("XDG_RUNTIME_DIR
        // is invalid") before ours; the drivers that can still show a window are tried instead.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = !asked && !getenv("DISPLAY") && !reachableWayland()
                    ? std::string(kNoDisplay)
                    : std::string("no display: ") + SDL_GetError();
        if (!asked) {
            SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        }
        return nullptr;
    }
    // Without a display SDL falls back to a driver that shows nothing: that is no display,
    // unless that driver was asked for by name (tests, benchmarks).
    const char* current = SDL_GetCurrentVideoDriver();
    if (current && (std::strcmp(current, "offscreen") == 0 || std::strcmp(current, "dummy") == 0) &&
        !(asked && std::strstr(asked, current))) {
        error = kNoDisplay;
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
    if (!im.window.open(options, driver, error)) {
        backend.reset();
        return nullptr;
    }
    im.driver = im.window.rendererName();
    im.draw.attach(im.window.softwareRenderer() && !options.geometryOnly);
    // Typing is taken only while an edit box is being edited.
    SDL_StopTextInput();
    Label::setSystemFontMetrics(&im.text);
    // Making the renderer may have hidden and shown the window again: that is no background.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_WINDOWEVENT);
    // Black until the first frame.
    const RenderQueue none;
    FrameStats ignored;
    im.draw.render(none, "", nullptr, ignored);
    return backend;
}

SdlBackend::~SdlBackend() {
    Label::setSystemFontMetrics(nullptr);
    m_impl->input.stopTextInput();
    m_impl.reset();
    IMG_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
}

const std::string& SdlBackend::renderDriver() const {
    return m_impl->driver;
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
    m_impl->spinnerStep = -1; // a step ran: no call is blocking now
    m_impl->draw.render(queue, m_impl->input.composition(), nullptr, m_stats);
    ++m_presented;
}

// Counted from an arbitrary start, so only differences between two calls mean something.
double SdlBackend::nowSeconds() {
    return static_cast<double>(SDL_GetPerformanceCounter()) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

bool SdlBackend::answersWhileBlocked() const {
#ifdef __EMSCRIPTEN__
    return false;
#else
    return true;
#endif
}

void SdlBackend::waitForEvents(double seconds) {
    m_impl->input.waitForEvents(seconds);
}

void SdlBackend::answerWhileBlocked(double waitedSeconds) {
    Impl& im = *m_impl;
    bool repaint = im.input.dropWhileBlocked();
    if (waitedSeconds < WaitSpinner::kDelay) {
        // A call just begun (perhaps right after another): the last frame as it was.
        im.spinnerStep = -1;
    } else {
        // Drawn again only when the spinner turns a step, or the window asks.
        const int step = WaitSpinner::step(waitedSeconds - WaitSpinner::kDelay);
        if (step != im.spinnerStep) {
            if (im.spinnerStep < 0) {
                m_spinnerShownAfter = waitedSeconds;
                BV_LOG_DEBUG("window", "wait spinner up after %.2f s", waitedSeconds);
            }
            im.spinnerStep = step;
            im.spinner.clear();
            WaitSpinner::draw(im.spinner, step, Director::instance().getWinSize());
            ++m_spinnerFrames;
            repaint = true;
        }
    }
    if (repaint) {
        im.repaint();
    }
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

SdlBackend::Area SdlBackend::designArea() const {
    return m_impl->draw.designArea();
}

} // namespace engine
