#include "engine/backend/sdl/SdlInput.h"

#include <SDL.h>

#include <map>
#include <unordered_set>

#include "engine/backend/sdl/SdlWindow.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/ui/EditBox.h"

namespace engine {
namespace {

// Touch ids of the keyboard's and the controllers' taps: above any finger's.
constexpr int kKeyTouchBase = 100;
constexpr int kPadTouchBase = 200;

} // namespace

struct SdlInput::State {
    explicit State(SdlWindow& w) : window(w) {}
    ~State() {
        for (auto& [id, pad] : pads) {
            SDL_GameControllerClose(pad);
        }
    }

    SdlWindow& window;
    // Input taken in, not yet handed to a step.
    std::vector<InputEvent> pending;
    // Events kept while a blocking call ran (dropWhileBlocked): handled at the next poll.
    std::vector<SDL_Event> deferred;
    bool mouseDown = false;
    std::map<SDL_FingerID, int> fingers;
    std::unordered_set<int> heldKeyTouches;
    std::map<SDL_JoystickID, SDL_GameController*> pads;
    Vec2 tapPoints[2] = {{-1, -1}, {-1, -1}};
    bool tapPointSet[2] = {false, false};
    bool textInput = false;
    std::string composition;

    void push(InputEvent::Kind kind, int id, Vec2 location) {
        InputEvent ev;
        ev.kind = kind;
        ev.id = id;
        ev.location = location;
        pending.push_back(ev);
    }

    void pushText(TextEdit edit, const char* text = "") {
        InputEvent ev;
        ev.kind = InputEvent::Kind::TextInput;
        ev.edit = edit;
        ev.text = text;
        pending.push_back(ev);
    }

    void pushKey(InputEvent::Kind kind, KeyCode key) {
        InputEvent ev;
        ev.kind = kind;
        ev.key = key;
        pending.push_back(ev);
    }

    // A key or a controller button held on one of the tap points: began on press, ended on release.
    void tap(int point, int touchId, bool down) {
        if (point < 0 || point > 1 || !tapPointSet[point]) {
            return;
        }
        const Vec2 at = Director::instance().designToWindow(tapPoints[point]);
        if (down) {
            if (heldKeyTouches.insert(touchId).second) {
                push(InputEvent::Kind::TouchBegan, touchId, at);
            }
        } else if (heldKeyTouches.erase(touchId) > 0) {
            push(InputEvent::Kind::TouchEnded, touchId, at);
        }
    }

    int fingerId(SDL_FingerID finger, bool allocate) {
        auto it = fingers.find(finger);
        if (it != fingers.end()) {
            return it->second;
        }
        if (!allocate) {
            return -1;
        }
        // The smallest id no finger holds, from 1 (0 is the mouse).
        int id = 1;
        for (bool taken = true; taken; ++id) {
            taken = false;
            for (auto& [f, i] : fingers) {
                if (i == id) {
                    taken = true;
                    break;
                }
            }
            if (!taken) {
                break;
            }
        }
        fingers[finger] = id;
        return id;
    }

    void keyEvent(const SDL_KeyboardEvent& k, bool down) {
        const SDL_Keycode sym = k.keysym.sym;
        if (k.repeat) {
            return;
        }
        if (down && sym == SDLK_F11) {
            window.toggleFullscreen();
            return;
        }
        if (EditBox::active() && down) {
            // The keyboard is the edit box's: its keys are text input (while the input method
            // composes, Backspace and Enter are the composition's).
            if (sym == SDLK_BACKSPACE) {
                if (composition.empty()) {
                    pushText(TextEdit::DeleteBackward);
                }
            } else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
                if (composition.empty()) {
                    pushText(TextEdit::Return);
                }
            } else if (sym == SDLK_ESCAPE) {
                pushText(TextEdit::Dismiss);
            }
            return;
        }
        switch (sym) {
        case SDLK_SPACE:
            tap(0, kKeyTouchBase + 0, down);
            break;
        case SDLK_UP:
            tap(0, kKeyTouchBase + 1, down);
            break;
        case SDLK_RETURN:
            tap(1, kKeyTouchBase + 2, down);
            break;
        case SDLK_KP_ENTER:
            tap(1, kKeyTouchBase + 3, down);
            break;
        case SDLK_RIGHT:
            tap(1, kKeyTouchBase + 4, down);
            break;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            pushKey(down ? InputEvent::Kind::KeyPressed : InputEvent::Kind::KeyReleased, KeyCode::Back);
            break;
        default:
            break;
        }
    }

    void padButton(const SDL_ControllerButtonEvent& b, bool down) {
        const int touchId = kPadTouchBase + static_cast<int>(b.which) * 32 + b.button;
        switch (b.button) {
        case SDL_CONTROLLER_BUTTON_A:
        case SDL_CONTROLLER_BUTTON_X:
            tap(0, touchId, down);
            break;
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_Y:
            tap(1, touchId, down);
            break;
        case SDL_CONTROLLER_BUTTON_BACK:
            pushKey(down ? InputEvent::Kind::KeyPressed : InputEvent::Kind::KeyReleased, KeyCode::Back);
            break;
        default:
            break;
        }
    }

    void handle(const SDL_Event& ev) {
        switch (ev.type) {
        case SDL_QUIT:
            pushKey(InputEvent::Kind::Quit, KeyCode::None);
            break;
        case SDL_WINDOWEVENT:
            window.handleEvent(ev.window.event);
            break;
        case SDL_MOUSEBUTTONDOWN:
            // Clicked while it had no focus: the player is back, and the click itself is no tap.
            if (window.clicked()) {
                break;
            }
            if (ev.button.which != SDL_TOUCH_MOUSEID && ev.button.button == SDL_BUTTON_LEFT && !mouseDown) {
                mouseDown = true;
                push(InputEvent::Kind::TouchBegan, 0, window.pointsToPixels(ev.button.x, ev.button.y));
            }
            break;
        case SDL_MOUSEMOTION:
            if (ev.motion.which != SDL_TOUCH_MOUSEID && mouseDown) {
                push(InputEvent::Kind::TouchMoved, 0, window.pointsToPixels(ev.motion.x, ev.motion.y));
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (ev.button.which != SDL_TOUCH_MOUSEID && ev.button.button == SDL_BUTTON_LEFT && mouseDown) {
                mouseDown = false;
                push(InputEvent::Kind::TouchEnded, 0, window.pointsToPixels(ev.button.x, ev.button.y));
            }
            break;
        case SDL_MOUSEWHEEL:
            if (ev.wheel.which != SDL_TOUCH_MOUSEID) {
                InputEvent w;
                w.kind = InputEvent::Kind::MouseScroll;
                w.location = window.pointsToPixels(ev.wheel.mouseX, ev.wheel.mouseY);
                const float flip = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                w.scroll = {ev.wheel.preciseX * flip, ev.wheel.preciseY * flip};
                pending.push_back(w);
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            const Size out = window.outputSize();
            const Vec2 at{ev.tfinger.x * out.width, ev.tfinger.y * out.height};
            if (ev.type == SDL_FINGERDOWN) {
                push(InputEvent::Kind::TouchBegan, fingerId(ev.tfinger.fingerId, true), at);
            } else if (const int id = fingerId(ev.tfinger.fingerId, false); id >= 0) {
                push(ev.type == SDL_FINGERUP ? InputEvent::Kind::TouchEnded : InputEvent::Kind::TouchMoved,
                     id, at);
                if (ev.type == SDL_FINGERUP) {
                    fingers.erase(ev.tfinger.fingerId);
                }
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            keyEvent(ev.key, ev.type == SDL_KEYDOWN);
            break;
        case SDL_TEXTINPUT:
            composition.clear();
            if (EditBox::active()) {
                pushText(TextEdit::Insert, ev.text.text);
            }
            break;
        case SDL_TEXTEDITING:
            composition = ev.edit.text;
            break;
        case SDL_CONTROLLERDEVICEADDED:
            if (SDL_GameController* pad = SDL_GameControllerOpen(ev.cdevice.which)) {
                const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
                if (pads.count(id) == 0) {
                    pads[id] = pad;
                    BV_LOG_INFO("input", "controller connected: %s", SDL_GameControllerName(pad));
                } else {
                    SDL_GameControllerClose(pad);
                }
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (auto it = pads.find(ev.cdevice.which); it != pads.end()) {
                SDL_GameControllerClose(it->second);
                pads.erase(it);
                // Its held buttons let go.
                const int base = kPadTouchBase + static_cast<int>(ev.cdevice.which) * 32;
                for (int b = 0; b < 32; ++b) {
                    tap(0, base + b, false);
                    tap(1, base + b, false);
                }
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            padButton(ev.cbutton, ev.type == SDL_CONTROLLERBUTTONDOWN);
            break;
        default:
            break;
        }
    }

    // Typed text goes to the edit box being edited; the input method's window sits by it.
    void syncTextInput() {
        EditBox* box = EditBox::active();
        const bool want = box != nullptr;
        if (want == textInput) {
            return;
        }
        textInput = want;
        composition.clear();
        if (want) {
            const Director& d = Director::instance();
            const Rect r = box->getBoundingBox();
            const Vec2 tl = d.designToWindow({r.getMinX(), r.getMaxY()});
            const Vec2 br = d.designToWindow({r.getMaxX(), r.getMinY()});
            const Size out = window.outputSize();
            int ww = 0, wh = 0;
            SDL_GetWindowSize(window.handle(), &ww, &wh);
            const float k = out.width > 0 ? static_cast<float>(ww) / out.width : 1.0f;
            SDL_Rect rect{static_cast<int>(tl.x * k), static_cast<int>(tl.y * k),
                          static_cast<int>((br.x - tl.x) * k), static_cast<int>((br.y - tl.y) * k)};
            SDL_SetTextInputRect(&rect);
            SDL_StartTextInput();
        } else {
            SDL_StopTextInput();
        }
    }

    void takeEvents() {
        std::vector<SDL_Event> later;
        later.swap(deferred);
        for (const SDL_Event& ev : later) {
            handle(ev);
        }
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            handle(ev);
        }
        syncTextInput();
    }
};

SdlInput::SdlInput(SdlWindow& window) : m_state(std::make_unique<State>(window)) {
    State* state = m_state.get();
    window.setStateSink([state](bool background) {
        InputEvent ev;
        ev.kind = background ? InputEvent::Kind::Background : InputEvent::Kind::Foreground;
        state->pending.push_back(ev);
    });
}

SdlInput::~SdlInput() {
    m_state->window.setStateSink(nullptr);
}

void SdlInput::takeEvents() {
    m_state->takeEvents();
}

void SdlInput::waitForEvents(double seconds) {
    State& im = *m_state;
    if (!im.deferred.empty()) {
        im.takeEvents();
        return;
    }
    SDL_Event ev;
    int got = 0;
    if (seconds < 0) {
        got = SDL_WaitEvent(&ev);
    } else {
        got = SDL_WaitEventTimeout(&ev, static_cast<int>(seconds * 1000.0));
    }
    if (got) {
        im.handle(ev);
    }
    im.takeEvents();
}

bool SdlInput::dropWhileBlocked() {
    State& im = *m_state;
    SDL_PumpEvents();
    bool repaint = false;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                repaint = true;
            } else {
                im.deferred.push_back(ev);
            }
            break;
        // A press dropped here never counts as held, so its own release is ignored later too.
        case SDL_QUIT:
        case SDL_MOUSEBUTTONUP:
        case SDL_FINGERUP:
        case SDL_KEYUP:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            im.deferred.push_back(ev);
            break;
        default:
            break;
        }
    }
    return repaint;
}

void SdlInput::drainTo(std::vector<InputEvent>& out) {
    out.insert(out.end(), m_state->pending.begin(), m_state->pending.end());
    m_state->pending.clear();
}

void SdlInput::setTapPoint(SdlBackend::TapTarget target, Vec2 designPoint) {
    const int i = target == SdlBackend::TapTarget::Primary ? 0 : 1;
    m_state->tapPoints[i] = designPoint;
    m_state->tapPointSet[i] = true;
}

const std::string& SdlInput::composition() const {
    return m_state->composition;
}

void SdlInput::stopTextInput() {
    if (m_state->textInput) {
        SDL_StopTextInput();
        m_state->textInput = false;
    }
}

} // namespace engine
