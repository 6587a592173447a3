/*
 * Turns SDL's events into the engine's input events. Each event goes through handle, which updates
 * what is held (mouse, fingers, keys, controllers) and appends to one pending list; drainTo then
 * hands that list to the step. Window state changes reach the same list through a sink set on the
 * window, so they keep their order among touches and keys. While a call blocks, dropWhileBlocked
 * empties SDL's queue instead and sets aside the few events that must still count, which the next
 * takeEvents handles before newer ones. Text input is switched on or off at the end of each
 * takeEvents.
 */
#include "engine/backend/sdl/SdlInput.h"

#include <SDL.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "engine/backend/sdl/SdlWindow.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/Focus.h"
#ifdef __EMSCRIPTEN__
#include "engine/backend/sdl/SdlWebPage.h"
#endif

namespace engine {

// Lives on the heap behind SdlInput, so the window's sink can keep a plain pointer to it. The
// window is held by reference and must outlive it.
struct SdlInput::State {
    explicit State(SdlWindow& w) : window(w) {}
    // Closes the controllers still open. The backend destroys its parts before it quits SDL's
    // controller subsystem, so the handles are still valid here.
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
    // True only between a TouchBegan pushed for the mouse and its TouchEnded, so a press that was
    // swallowed or dropped gives no moves and no end.
    bool mouseDown = false;
    // An entry lasts from finger down to finger up; after that its small id is free for another
    // finger.
    std::map<SDL_FingerID, int> fingers;
    // Keys and controller buttons down: source (0 the keyboard, 1 + id a controller) * 256 + key.
    std::unordered_set<int> heldKeys;
    // Keyed by instance id, which the removal and button events carry; the added event carries a
    // device index instead.
    std::map<SDL_JoystickID, SDL_GameController*> pads;
    // What syncTextInput last asked of SDL, kept so that it acts only on a change.
    bool textInput = false;
    // The input method's unfinished text. While it is not empty, Backspace, Enter and the keys
    // that leave a box are held back from the box.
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

    // Only a finger down allocates. A motion or release of an unknown finger, such as one whose
    // press was dropped during a blocking call, gives -1 and the caller ignores it.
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
        // With ids 1 and 3 held, 1 is found taken, the loop steps to 2, finds it free and breaks
        // before the increment, so 2 is given.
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

    // The engine's key for a keyboard key (None: not one the game hears).
    static KeyCode keyFor(const SDL_Keysym& k) {
        switch (k.sym) {
        case SDLK_SPACE:
            return KeyCode::Space;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return KeyCode::Enter;
        case SDLK_TAB:
            // Shift is read at the moment of the event, so the press and release of one Tab stroke
            // can map to different keys; keyEvent puts that right.
            return (k.mod & KMOD_SHIFT) != 0 ? KeyCode::BackTab : KeyCode::Tab;
        case SDLK_UP:
            return KeyCode::Up;
        case SDLK_DOWN:
            return KeyCode::Down;
        case SDLK_LEFT:
            return KeyCode::Left;
        case SDLK_RIGHT:
            return KeyCode::Right;
        case SDLK_ESCAPE:
            return KeyCode::Escape;
        case SDLK_AC_BACK:
            return KeyCode::Back;
        default:
            return KeyCode::None;
        }
    }

    // The engine's key for a controller button.
    static KeyCode keyFor(Uint8 button) {
        switch (button) {
        case SDL_CONTROLLER_BUTTON_A:
            return KeyCode::ButtonA;
        case SDL_CONTROLLER_BUTTON_B:
            return KeyCode::ButtonB;
        case SDL_CONTROLLER_BUTTON_X:
            return KeyCode::ButtonX;
        case SDL_CONTROLLER_BUTTON_Y:
            return KeyCode::ButtonY;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return KeyCode::DpadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return KeyCode::DpadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return KeyCode::DpadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return KeyCode::DpadRight;
        case SDL_CONTROLLER_BUTTON_BACK:
            return KeyCode::Escape;
        default:
            return KeyCode::None;
        }
    }

    // A key down or up, each once: a down already held (a key and the same controller button
    // both held, or a repeat SDL did not mark) adds nothing, an up never held is dropped.
    void pushKeyChange(KeyCode key, int source, bool down) {
        // Controller id 0 is source 1, so key value 5 there becomes 261; padGone splits it again
        // as 261 / 256 = 1 and 261 % 256 = 5. This needs key values from 0 to 255.
        const int id = source * 256 + static_cast<int>(key);
        // The insert or erase both updates the held set and tells whether anything changed.
        if (down ? heldKeys.insert(id).second : heldKeys.erase(id) > 0) {
            pushKey(down ? InputEvent::Kind::KeyPressed : InputEvent::Kind::KeyReleased, key);
        }
    }

    // Only presses are diverted to an active edit box. Releases go on to pushKeyChange, so a key
    // held since before the box became active is still let go, and the release of a press the box
    // took is dropped as never held.
    void keyEvent(const SDL_KeyboardEvent& k, bool down) {
        const SDL_Keycode sym = k.keysym.sym;
        // Comes before the edit box's branch too, so holding Backspace deletes once per press.
        if (k.repeat) {
            return;
        }
        if (down && sym == SDLK_F11) {
            window.toggleFullscreen();
            return;
        }
        KeyCode key = keyFor(k.keysym);
        // Tab and Shift+Tab are one key: its release is the release of whichever went down.
        if (!down && key == KeyCode::BackTab && heldKeys.count(static_cast<int>(KeyCode::Tab)) > 0) {
            key = KeyCode::Tab;
        } else if (!down && key == KeyCode::Tab && heldKeys.count(static_cast<int>(KeyCode::BackTab)) > 0) {
            // Shift+Tab goes down as BackTab; if Shift is let go first, the release maps to Tab.
            // Without the swap BackTab would stay in heldKeys and the next Shift+Tab would be
            // ignored.
            key = KeyCode::BackTab;
        }
        if (EditBox::active() && down) {
            // The keyboard is the edit box's: its text comes as text and its editing keys as text
            // input (while the input method composes, Backspace and Enter are the composition's);
            // of the other keys only those that leave the box go on as keys.
            if (sym == SDLK_BACKSPACE) {
                if (composition.empty()) {
                    pushText(TextEdit::DeleteBackward);
                }
                return;
            }
            if (key == KeyCode::Enter) {
                if (composition.empty()) {
                    pushText(TextEdit::Return);
                }
                return;
            }
            if (key == KeyCode::Escape) {
                pushText(TextEdit::Dismiss);
                return;
            }
            const bool leaves =
                key == KeyCode::Tab || key == KeyCode::BackTab || key == KeyCode::Up || key == KeyCode::Down;
            // While text is being composed even these keys stay behind, so that using them in the
            // input method does not move the focus off the box.
            if (!leaves || !composition.empty()) {
                return;
            }
        }
        if (key != KeyCode::None) {
            pushKeyChange(key, 0, down);
        }
    }

    // The 1 added to the controller's id keeps controller 0 apart from the keyboard, which is
    // source 0.
    void padButton(const SDL_ControllerButtonEvent& b, bool down) {
        const KeyCode key = keyFor(b.button);
        if (key != KeyCode::None) {
            pushKeyChange(key, 1 + static_cast<int>(b.which), down);
        }
    }

    // A controller going lets go of its held buttons.
    void padGone(SDL_JoystickID which) {
        const int source = 1 + static_cast<int>(which);
        // Works on a copy because pushKeyChange erases from heldKeys, which would invalidate an
        // iterator over it. Sorting makes the order of the releases independent of the hash set.
        std::vector<int> held(heldKeys.begin(), heldKeys.end());
        std::sort(held.begin(), held.end());
        for (int id : held) {
            if (id / 256 == source) {
                pushKeyChange(static_cast<KeyCode>(id % 256), source, false);
            }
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
            // Mouse events SDL makes from touches are skipped, since the finger events already
            // report them. A second press without a release between starts no second touch.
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
            // The release of a click that only brought the focus back finds mouseDown false and is
            // ignored.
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
                // SDL negates the amounts when the direction is flipped, so a reported 1.5 becomes
                // -1.5 here and both settings mean the same to the engine.
                const float flip = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                w.scroll = {ev.wheel.preciseX * flip, ev.wheel.preciseY * flip};
                pending.push_back(w);
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            const Size out = window.outputSize();
            // SDL gives finger positions as fractions of the window: 0.5 across an output 1280
            // pixels wide is 640.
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
        case SDL_TEXTINPUT: {
            // Committed text ends the composition, so the next Backspace or Enter belongs to the
            // box again.
            composition.clear();
            // Wherever a box may take it: the engine's focus gives it to the one that does.
            pushText(TextEdit::Insert, ev.text.text);
            break;
        }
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
                    // Opening a controller that is already open gives the same one with one more
                    // reference, which this close gives back.
                    SDL_GameControllerClose(pad);
                }
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (auto it = pads.find(ev.cdevice.which); it != pads.end()) {
                SDL_GameControllerClose(it->second);
                pads.erase(it);
            }
            // A removed controller sends no more releases. Those that came before have already
            // left heldKeys, so none is sent twice.
            padGone(ev.cdevice.which);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            padButton(ev.cbutton, ev.type == SDL_CONTROLLERBUTTONDOWN);
            break;
        default:
            break;
        }
    }

    // Text is taken while there is a box to type into (the one being edited, or the scene's name
    // box that begins editing at the first character); the input method's window sits by it.
    void syncTextInput() {
        Director& director = Director::instance();
        EditBox* box =
            director.hasModal() ? nullptr : Focus::instance().textField(director.getRunningScene());
        const bool want = box != nullptr;
        // This runs at each takeEvents; going on without a change would clear the composition
        // under way and restart text input.
        if (want == textInput) {
            return;
        }
        textInput = want;
        composition.clear();
        if (want) {
            const Director& d = director;
            const Rect r = box->getBoundingBox();
            // The design area's y grows upwards and the window's downwards, so the top left corner
            // is the smallest x with the largest y.
            const Vec2 tl = d.designToWindow({r.getMinX(), r.getMaxY()});
            const Vec2 br = d.designToWindow({r.getMaxX(), r.getMinY()});
            const Size out = window.outputSize();
            int ww = 0, wh = 0;
            SDL_GetWindowSize(window.handle(), &ww, &wh);
            // Scales output pixels to the window points SDL expects: 640 points over 1280 pixels
            // gives 0.5, so x 200 becomes 100. An output of zero width gives 1 and avoids the
            // division.
            const float k = out.width > 0 ? static_cast<float>(ww) / out.width : 1.0f;
            SDL_Rect rect{static_cast<int>(tl.x * k), static_cast<int>(tl.y * k),
                          static_cast<int>((br.x - tl.x) * k), static_cast<int>((br.y - tl.y) * k)};
            SDL_SetTextInputRect(&rect);
            SDL_StartTextInput();
#ifdef __EMSCRIPTEN__
            // The page's own text field brings up the phone's keyboard (window points are CSS pixels).
            webpage::showTextField(static_cast<float>(rect.x), static_cast<float>(rect.y),
                                   static_cast<float>(rect.w), static_cast<float>(rect.h),
                                   box->getInputMode() == EditBox::InputMode::EmailAddress ? 1
                                   : box->getInputMode() == EditBox::InputMode::Numeric    ? 2
                                                                                           : 0);
#endif
        } else {
            SDL_StopTextInput();
#ifdef __EMSCRIPTEN__
            webpage::hideTextField();
#endif
        }
    }

    void takeEvents() {
        std::vector<SDL_Event> later;
        // Set-aside events go first because they are older. If a new mouse press were handled
        // before the kept release of the last one, mouseDown would still be true and the press
        // would be lost.
        later.swap(deferred);
        for (const SDL_Event& ev : later) {
            handle(ev);
        }
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            handle(ev);
        }
        // The events just taken are still pending here, so a box that they open gets its text
        // input at a later call.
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

// The window outlives this object, so a sink left in place would write into a destroyed State at
// the next state change.
SdlInput::~SdlInput() {
    m_state->window.setStateSink(nullptr);
}

void SdlInput::takeEvents() {
    m_state->takeEvents();
}

void SdlInput::waitForEvents(double seconds) {
    State& im = *m_state;
#ifdef __EMSCRIPTEN__
    // The page's animation frames pace the loop: nothing waits here.
    (void)seconds;
    im.takeEvents();
    return;
#endif
    // These events have already left SDL's queue and would not wake a wait, so they are handled at
    // once.
    if (!im.deferred.empty()) {
        im.takeEvents();
        return;
    }
    SDL_Event ev;
    int got = 0;
    if (seconds < 0) {
        got = SDL_WaitEvent(&ev);
    } else {
        // Whole milliseconds, rounded down: 0.0167 s waits 16 ms, and anything under 1 ms does not
        // wait. Negative seconds wait without a limit, above.
        got = SDL_WaitEventTimeout(&ev, static_cast<int>(seconds * 1000.0));
    }
    // The wait has taken this event off the queue, so it must be handled before the rest. On a
    // timeout ev holds nothing to handle.
    if (got) {
        im.handle(ev);
    }
    im.takeEvents();
}

// Returns whether the last frame must be drawn again. Nothing goes to pending here: presses, moves
// and typed text are discarded, and the kept events wait in deferred.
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
                // The repaint answers these at once, so they are not kept; other window events,
                // such as focus changes, still have to reach the window later.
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
        // Kept because SDL announces each change once: a dropped arrival would leave the
        // controller unopened, and a dropped removal would leave its buttons held.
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

// Appends in order of arrival after what out already holds, and empties the list so that each
// event is handed over once.
void SdlInput::drainTo(std::vector<InputEvent>& out) {
    out.insert(out.end(), m_state->pending.begin(), m_state->pending.end());
    m_state->pending.clear();
}

const std::string& SdlInput::composition() const {
    return m_state->composition;
}

// Clearing the flag along with SDL's state lets a later syncTextInput start text input again.
void SdlInput::stopTextInput() {
    if (m_state->textInput) {
        SDL_StopTextInput();
        m_state->textInput = false;
    }
}

} // namespace engine
