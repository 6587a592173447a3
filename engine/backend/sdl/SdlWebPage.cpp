#include "engine/backend/sdl/SdlWebPage.h"

#include <SDL.h>
#include <emscripten/emscripten.h>

#include <cstring>
#include <memory>

#include "engine/core/Director.h"
#include "engine/ui/Utf8.h"

namespace engine::webpage {
namespace {

struct FrameLoop {
    Director* director = nullptr;
    std::function<void(double)> afterFrame;
};

void frame(void* arg) {
    auto* loop = static_cast<FrameLoop*>(arg);
    const double started = emscripten_get_now();
    loop->director->mainLoopOnce();
    const double work = emscripten_get_now() - started;
    if (loop->afterFrame) {
        loop->afterFrame(work);
    }
    if (loop->director->isEnded()) {
        emscripten_cancel_main_loop();
    }
}

// Pushes one SDL text event per piece of at most SDL's text size, cut between characters.
void pushText(Uint32 type, const char* utf8) {
    const std::string text = utf8 ? utf8 : "";
    constexpr size_t kMax = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
    size_t at = 0;
    do {
        size_t n = std::min(kMax, text.size() - at);
        while (n > 0 && at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) {
            --n; // not inside a character
        }
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = type;
        if (type == SDL_TEXTINPUT) {
            std::memcpy(ev.text.text, text.data() + at, n);
            ev.text.text[n] = '\0';
        } else {
            std::memcpy(ev.edit.text, text.data() + at, n);
            ev.edit.text[n] = '\0';
            ev.edit.start = 0;
            ev.edit.length = 0;
        }
        SDL_PushEvent(&ev);
        at += n;
        if (n == 0) {
            break;
        }
    } while (at < text.size());
}

void pushKey(SDL_Keycode key) {
    for (Uint32 type : {Uint32{SDL_KEYDOWN}, Uint32{SDL_KEYUP}}) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = type;
        ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        ev.key.keysym.sym = key;
        ev.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        SDL_PushEvent(&ev);
    }
}

} // namespace

void runFrameLoop(Director& director, std::function<void(double workMs)> afterFrame) {
    // Lives as long as the page: the loop goes on after main has returned.
    static FrameLoop s_loop;
    s_loop.director = &director;
    s_loop.afterFrame = std::move(afterFrame);
    // 0 frames a second: the browser's animation frames pace the loop.
    emscripten_set_main_loop_arg(frame, &s_loop, 0, 0);
}

void showTextField(float x, float y, float width, float height, int inputMode) {
    EM_ASM(
        {
            if (Module.boxvaultPage)
                Module.boxvaultPage.showTextField($0, $1, $2, $3, $4);
        },
        x, y, width, height, inputMode);
}

void hideTextField() {
    EM_ASM({
        if (Module.boxvaultPage)
            Module.boxvaultPage.hideTextField();
    });
}

} // namespace engine::webpage

// What the page's text field hands back (called from the page's script).
extern "C" {
EMSCRIPTEN_KEEPALIVE void boxvault_text_input(const char* utf8) {
    engine::webpage::pushText(SDL_TEXTINPUT, utf8);
}
EMSCRIPTEN_KEEPALIVE void boxvault_text_composition(const char* utf8) {
    engine::webpage::pushText(SDL_TEXTEDITING, utf8);
}
// 1: delete the character before, 2: the return key, 3: the keyboard closed (editing ends).
EMSCRIPTEN_KEEPALIVE void boxvault_text_key(int key) {
    switch (key) {
    case 1:
        engine::webpage::pushKey(SDLK_BACKSPACE);
        break;
    case 2:
        engine::webpage::pushKey(SDLK_RETURN);
        break;
    case 3:
        engine::webpage::pushKey(SDLK_ESCAPE);
        break;
    default:
        break;
    }
}
}
