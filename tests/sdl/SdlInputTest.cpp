// The desktop backend's input and window states: SDL events as the window system sends them
// (pushed into SDL's own queue), read back as the engine's touches, keys and background changes.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "SdlTestSupport.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/core/Application.h"
#include "engine/core/Blocking.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/ScrollView.h"

using namespace engine;
using sdltest::SdlBackendTest;

namespace {

class SdlInputTest : public SdlBackendTest {
  protected:
    void SetUp() override { open(640, 960); }
    std::vector<InputEvent> poll() {
        std::vector<InputEvent> out;
        backend().pollInput(director().frameCount(), out);
        for (InputEvent& ev : out) {
            if (ev.kind != InputEvent::Kind::KeyPressed && ev.kind != InputEvent::Kind::KeyReleased) {
                ev.location = director().windowToDesign(ev.location);
            }
        }
        return out;
    }
    static void key(SDL_Keycode sym, bool down, bool repeat = false, Uint16 mod = KMOD_NONE) {
        SDL_Event ev{};
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        ev.key.repeat = repeat ? 1 : 0;
        ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&ev);
    }
    static void mouse(Uint32 type, int x, int y, Uint32 which = 0) {
        SDL_Event ev{};
        ev.type = type;
        if (type == SDL_MOUSEMOTION) {
            ev.motion.x = x;
            ev.motion.y = y;
            ev.motion.which = which;
        } else {
            ev.button.button = SDL_BUTTON_LEFT;
            ev.button.x = x;
            ev.button.y = y;
            ev.button.which = which;
        }
        SDL_PushEvent(&ev);
    }
    static void finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event ev{};
        ev.type = type;
        ev.tfinger.fingerId = id;
        ev.tfinger.x = x;
        ev.tfinger.y = y;
        SDL_PushEvent(&ev);
    }
    static void window(SDL_WindowEventID what) {
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.event = static_cast<Uint8>(what);
        SDL_PushEvent(&ev);
    }
    static void button(Uint8 b, bool down, SDL_JoystickID which = 3) {
        SDL_Event ev{};
        ev.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        ev.cbutton.which = which;
        ev.cbutton.button = b;
        SDL_PushEvent(&ev);
    }
    // The keys polled, as (pressed, key code) pairs; any other event fails the test.
    std::vector<std::pair<bool, int>> keys() {
        std::vector<std::pair<bool, int>> out;
        for (const InputEvent& ev : poll()) {
            EXPECT_TRUE(ev.kind == InputEvent::Kind::KeyPressed || ev.kind == InputEvent::Kind::KeyReleased)
                << static_cast<int>(ev.kind);
            out.emplace_back(ev.kind == InputEvent::Kind::KeyPressed, static_cast<int>(ev.key));
        }
        return out;
    }
};

// The keys the game hears are the engine's keys, each press and release once: a held key's repeats
// add nothing; Shift+Tab is BackTab down to its release (whatever Shift does meanwhile); Escape is
// the desktop's back and the back key is key code 6; keys the game has no use for are not passed
// on. No key is a touch: what a key presses is the engine's focus.
TEST_F(SdlInputTest, KeysAreTheEnginesKeys) {
    struct Case {
        SDL_Keycode sym;
        Uint16 mod;
        KeyCode key;
    };
    const Case cases[] = {
        {SDLK_SPACE, KMOD_NONE, KeyCode::Space},    {SDLK_RETURN, KMOD_NONE, KeyCode::Enter},
        {SDLK_KP_ENTER, KMOD_NONE, KeyCode::Enter}, {SDLK_UP, KMOD_NONE, KeyCode::Up},
        {SDLK_DOWN, KMOD_NONE, KeyCode::Down},      {SDLK_LEFT, KMOD_NONE, KeyCode::Left},
        {SDLK_RIGHT, KMOD_NONE, KeyCode::Right},    {SDLK_TAB, KMOD_NONE, KeyCode::Tab},
        {SDLK_TAB, KMOD_LSHIFT, KeyCode::BackTab},  {SDLK_ESCAPE, KMOD_NONE, KeyCode::Escape},
        {SDLK_AC_BACK, KMOD_NONE, KeyCode::Back},
    };
    for (const Case& c : cases) {
        key(c.sym, true, false, c.mod);
        key(c.sym, true, true, c.mod);
        key(c.sym, false, false, c.mod);
        const auto in = keys();
        ASSERT_EQ(in.size(), 2u) << SDL_GetKeyName(c.sym);
        EXPECT_EQ(in[0], std::make_pair(true, static_cast<int>(c.key))) << SDL_GetKeyName(c.sym);
        EXPECT_EQ(in[1], std::make_pair(false, static_cast<int>(c.key))) << SDL_GetKeyName(c.sym);
    }
    EXPECT_EQ(static_cast<int>(KeyCode::Back), 6);
    key(SDLK_TAB, true, false, KMOD_LSHIFT);
    key(SDLK_TAB, false); // Shift let go first
    const auto tab = keys();
    ASSERT_EQ(tab.size(), 2u);
    EXPECT_EQ(tab[1], std::make_pair(false, static_cast<int>(KeyCode::BackTab)));
    key(SDLK_a, true);
    key(SDLK_F1, true);
    key(SDLK_a, false);
    EXPECT_TRUE(keys().empty());
}

// A controller's buttons are keys too: A, B, X, Y and the D-pad's their own, Back the desktop's back
// as Escape is. A button released that was never pressed is dropped; a controller unplugged
// lets go of the buttons it held.
TEST_F(SdlInputTest, ControllerButtonsAreKeys) {
    struct Case {
        Uint8 button;
        KeyCode key;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_A, KeyCode::ButtonA},
        {SDL_CONTROLLER_BUTTON_B, KeyCode::ButtonB},
        {SDL_CONTROLLER_BUTTON_X, KeyCode::ButtonX},
        {SDL_CONTROLLER_BUTTON_Y, KeyCode::ButtonY},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, KeyCode::DpadUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, KeyCode::DpadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, KeyCode::DpadLeft},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, KeyCode::DpadRight},
        {SDL_CONTROLLER_BUTTON_BACK, KeyCode::Escape},
    };
    for (const Case& c : cases) {
        button(c.button, true);
        button(c.button, false);
        const auto in = keys();
        ASSERT_EQ(in.size(), 2u) << static_cast<int>(c.button);
        EXPECT_EQ(in[0], std::make_pair(true, static_cast<int>(c.key)));
        EXPECT_EQ(in[1], std::make_pair(false, static_cast<int>(c.key)));
    }
    button(SDL_CONTROLLER_BUTTON_A, false); // never pressed
    button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_TRUE(keys().empty());

    button(SDL_CONTROLLER_BUTTON_A, true, 5);
    button(SDL_CONTROLLER_BUTTON_DPAD_UP, true, 5);
    button(SDL_CONTROLLER_BUTTON_B, true, 6); // another controller keeps its own
    SDL_Event gone{};
    gone.type = SDL_CONTROLLERDEVICEREMOVED;
    gone.cdevice.which = 5;
    SDL_PushEvent(&gone);
    const auto in = keys();
    const std::vector<std::pair<bool, int>> want{{true, static_cast<int>(KeyCode::ButtonA)},
                                                 {true, static_cast<int>(KeyCode::DpadUp)},
                                                 {true, static_cast<int>(KeyCode::ButtonB)},
                                                 {false, static_cast<int>(KeyCode::ButtonA)},
                                                 {false, static_cast<int>(KeyCode::DpadUp)}};
    EXPECT_EQ(in, want);
}

// While an edit box is being edited the keyboard is its own: typed text (UTF-8 as the input method
// commits it), Backspace, Enter and Escape come as text input through the input queue, which hands
// them to the box; Space is text then, not a key. Editing over, Space is a key again.
TEST_F(SdlInputTest, TypingGoesToTheEditBoxBeingEdited) {
    Scene* s = Scene::create();
    EditBox* box = EditBox::create({200, 30});
    box->setPosition(160, 240);
    s->addChild(box);
    director().runWithScene(s);
    ASSERT_TRUE(box->beginEditing());
    auto text = [](const char* utf8) {
        SDL_Event ev{};
        ev.type = SDL_TEXTINPUT;
        SDL_strlcpy(ev.text.text, utf8, sizeof ev.text.text);
        SDL_PushEvent(&ev);
    };
    text("ab");
    key(SDLK_SPACE, true);
    text(" ");
    key(SDLK_SPACE, false);
    text("\xe3\x81\x82"); // あ
    key(SDLK_BACKSPACE, true);
    text("\xe3\x81\x84"); // い
    const std::vector<InputEvent> in = poll();
    std::vector<std::pair<TextEdit, std::string>> edits;
    for (const InputEvent& ev : in) {
        EXPECT_EQ(ev.kind, InputEvent::Kind::TextInput) << "no keys while typing";
        edits.emplace_back(ev.edit, ev.text);
    }
    EXPECT_EQ(edits, (std::vector<std::pair<TextEdit, std::string>>{{TextEdit::Insert, "ab"},
                                                                    {TextEdit::Insert, " "},
                                                                    {TextEdit::Insert, "\xe3\x81\x82"},
                                                                    {TextEdit::DeleteBackward, ""},
                                                                    {TextEdit::Insert, "\xe3\x81\x84"}}));
    for (const InputEvent& ev : in) {
        director().queueInput(ev);
    }
    director().step();
    EXPECT_EQ(box->getText(), "ab \xe3\x81\x84");
    key(SDLK_RETURN, true);
    director().step();
    EXPECT_FALSE(box->isEditing());
    ASSERT_TRUE(box->beginEditing());
    key(SDLK_ESCAPE, true);
    const std::vector<InputEvent> escape = poll();
    ASSERT_EQ(escape.size(), 1u);
    EXPECT_EQ(escape[0].kind, InputEvent::Kind::TextInput)
        << "Escape puts the keyboard away, it is no back key";
    EXPECT_EQ(escape[0].edit, TextEdit::Dismiss);
    director().queueInput(escape[0]);
    director().step();
    EXPECT_FALSE(box->isEditing());
    key(SDLK_ESCAPE, false); // its press was the box's: nothing to let go
    key(SDLK_SPACE, true);
    const auto after = keys();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], std::make_pair(true, static_cast<int>(KeyCode::Space)));
}

// The mouse is touch 0 from press to release; SDL's mouse events made from a finger are dropped
// (the finger comes as itself); fingers keep small stable ids, freed when lifted.
TEST_F(SdlInputTest, MouseAndFingersAreTouchesWithStableIds) {
    mouse(SDL_MOUSEMOTION, 10, 10); // not pressed: nothing
    mouse(SDL_MOUSEBUTTONDOWN, 320, 480);
    mouse(SDL_MOUSEMOTION, 330, 470);
    mouse(SDL_MOUSEBUTTONDOWN, 50, 50, SDL_TOUCH_MOUSEID);
    mouse(SDL_MOUSEBUTTONUP, 330, 470);
    finger(SDL_FINGERDOWN, 9001, 0.5f, 0.5f);
    finger(SDL_FINGERDOWN, 9002, 0.25f, 0.25f);
    finger(SDL_FINGERMOTION, 9001, 0.5f, 0.25f);
    finger(SDL_FINGERUP, 9001, 0.5f, 0.25f);
    finger(SDL_FINGERDOWN, 9003, 0.75f, 0.75f);
    const auto in = poll();
    ASSERT_EQ(in.size(), 8u);
    EXPECT_EQ(in[0].kind, InputEvent::Kind::TouchBegan);
    EXPECT_EQ(in[0].id, 0);
    EXPECT_NEAR(in[0].location.x, 160, 0.01);
    EXPECT_NEAR(in[0].location.y, 240, 0.01);
    EXPECT_EQ(in[1].kind, InputEvent::Kind::TouchMoved);
    EXPECT_EQ(in[2].kind, InputEvent::Kind::TouchEnded);
    EXPECT_EQ(in[2].id, 0);
    EXPECT_EQ(in[3].id, 1);
    EXPECT_NEAR(in[3].location.x, 160, 0.01);
    EXPECT_EQ(in[4].id, 2);
    EXPECT_EQ(in[5].kind, InputEvent::Kind::TouchMoved);
    EXPECT_EQ(in[5].id, 1);
    EXPECT_EQ(in[6].kind, InputEvent::Kind::TouchEnded);
    EXPECT_EQ(in[6].id, 1);
    EXPECT_EQ(in[7].kind, InputEvent::Kind::TouchBegan);
    EXPECT_EQ(in[7].id, 1) << "the lifted finger's id is free again";
}

// The mouse wheel over a scroll view moves its content a notch at a time, within its bounds;
// over anything else it moves nothing.
TEST_F(SdlInputTest, MouseWheelScrollsTheViewUnderThePointer) {
    Scene* s = Scene::create();
    ScrollView* view = ScrollView::create({100, 100}, LayerColor::create({255, 0, 0, 255}, 100, 400));
    view->setContentSize({100, 400});
    view->setPosition(110, 190); // design 110..210 x 190..290: window 220..420 x 380..580
    s->addChild(view);
    director().runWithScene(s);
    const float top = view->getContentOffset().y; // the content's top shows first
    auto wheel = [](int x, int y, float notches) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEWHEEL;
        ev.wheel.y = static_cast<Sint32>(notches);
        ev.wheel.preciseY = notches;
        ev.wheel.mouseX = x;
        ev.wheel.mouseY = y;
        SDL_PushEvent(&ev);
    };
    wheel(320, 480, -2); // two notches towards the player: further down the list
    director().step();
    EXPECT_FLOAT_EQ(view->getContentOffset().y, top + 80);
    wheel(100, 100, -1); // not over the view
    director().step();
    EXPECT_FLOAT_EQ(view->getContentOffset().y, top + 80);
    wheel(320, 480, 10); // far past the top: stops there
    director().step();
    EXPECT_FLOAT_EQ(view->getContentOffset().y, top);
}

// Records what the application delegate hears.
struct RecordingDelegate : ApplicationDelegate {
    std::vector<std::string> heard;
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {
        heard.push_back("background");
        Director::instance().stopAnimation();
    }
    void applicationWillEnterForeground() override {
        heard.push_back("foreground");
        Director::instance().startAnimation();
    }
};

// Minimised or hidden is the background, heard once however many of them come together; the
// foreground comes back when none holds. While the loop is stopped the main loop sleeps in the
// backend until a window event and runs no step.
TEST_F(SdlInputTest, MinimiseAndRestoreReachTheDelegateOnce) {
    RecordingDelegate delegate;
    Application::instance().setDelegate(&delegate);
    director().runWithScene(Scene::create());
    window(SDL_WINDOWEVENT_MINIMIZED);
    window(SDL_WINDOWEVENT_HIDDEN);
    director().step();
    ASSERT_EQ(delegate.heard, std::vector<std::string>{"background"});
    const uint64_t frame = director().frameCount();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(director().mainLoopOnce(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300)) << "it slept";
    window(SDL_WINDOWEVENT_RESTORED);
    EXPECT_EQ(director().mainLoopOnce(), 0);
    EXPECT_EQ(delegate.heard.size(), 1u) << "restored but still hidden";
    window(SDL_WINDOWEVENT_SHOWN);
    EXPECT_EQ(director().mainLoopOnce(), 0);
    EXPECT_EQ(delegate.heard, (std::vector<std::string>{"background", "foreground"}));
    EXPECT_EQ(director().frameCount(), frame) << "no step while stopped";
    Application::instance().setDelegate(nullptr);
}

// Losing the keyboard focus (the player went to another window) is the background too. It ends
// with the focus gained, or, since X11 without a window manager gives no gain after the window
// is mapped again, with the window shown or restored, or a click in it, which is no tap.
TEST_F(SdlInputTest, FocusLossIsTheBackgroundUntilThePlayerIsBack) {
    RecordingDelegate delegate;
    Application::instance().setDelegate(&delegate);
    director().runWithScene(Scene::create());
    std::vector<InputEvent::Kind> dispatched;
    director().setInputObserver([&](uint64_t, const InputEvent& ev) { dispatched.push_back(ev.kind); });
    struct Return {
        const char* name;
        std::function<void()> send;
    };
    const Return returns[] = {
        {"focus gained", [] { window(SDL_WINDOWEVENT_FOCUS_GAINED); }},
        {"shown", [] { window(SDL_WINDOWEVENT_SHOWN); }},
        {"restored", [] { window(SDL_WINDOWEVENT_RESTORED); }},
        {"click", [] { mouse(SDL_MOUSEBUTTONDOWN, 320, 480); }},
    };
    for (const Return& r : returns) {
        SCOPED_TRACE(r.name);
        delegate.heard.clear();
        window(SDL_WINDOWEVENT_FOCUS_LOST);
        director().step();
        ASSERT_EQ(delegate.heard, std::vector<std::string>{"background"});
        const uint64_t frame = director().frameCount();
        r.send();
        director().mainLoopOnce();
        EXPECT_EQ(delegate.heard, (std::vector<std::string>{"background", "foreground"}));
        EXPECT_EQ(director().frameCount(), frame);
        mouse(SDL_MOUSEBUTTONUP, 320, 480);
        director().step();
    }
    EXPECT_EQ(std::count(dispatched.begin(), dispatched.end(), InputEvent::Kind::TouchBegan), 0)
        << "the returning click began no touch";
    EXPECT_EQ(EventDispatcher::instance().activeTouchCount(), 0u);
    director().setInputObserver(nullptr);
    EventDispatcher::instance().resetTouches();
    Application::instance().setDelegate(nullptr);
}

// A touch or a key let go while the game is in the background still ends at the next step: a
// touch left held would make every later click of the mouse a second begin of the same touch,
// which is ignored, and a key left held would never hold RUN again.
TEST_F(SdlInputTest, ATouchLetGoInTheBackgroundEndsAfterIt) {
    RecordingDelegate delegate;
    Application::instance().setDelegate(&delegate);
    director().runWithScene(Scene::create());
    EventDispatcher& touches = EventDispatcher::instance();
    touches.resetTouches();
    mouse(SDL_MOUSEBUTTONDOWN, 320, 480);
    key(SDLK_SPACE, true);
    director().step();
    ASSERT_EQ(touches.activeTouchCount(), 1u);
    window(SDL_WINDOWEVENT_MINIMIZED);
    director().step();
    ASSERT_EQ(delegate.heard, std::vector<std::string>{"background"});
    mouse(SDL_MOUSEBUTTONUP, 320, 480);
    key(SDLK_SPACE, false);
    director().mainLoopOnce();
    window(SDL_WINDOWEVENT_RESTORED);
    director().mainLoopOnce();
    ASSERT_EQ(delegate.heard, (std::vector<std::string>{"background", "foreground"}));
    // Pressed again before the first step back: the old touch and the held key end, then the new
    // touch begins.
    std::vector<InputEvent::Kind> seen;
    director().setInputObserver([&](uint64_t, const InputEvent& ev) { seen.push_back(ev.kind); });
    mouse(SDL_MOUSEBUTTONDOWN, 320, 480);
    director().step();
    EXPECT_EQ(seen,
              (std::vector<InputEvent::Kind>{InputEvent::Kind::TouchEnded, InputEvent::Kind::KeyReleased,
                                             InputEvent::Kind::TouchBegan}));
    EXPECT_EQ(touches.activeTouchCount(), 1u) << "the mouse touches again";
    director().setInputObserver(nullptr);
    mouse(SDL_MOUSEBUTTONUP, 320, 480);
    director().step();
    touches.resetTouches();
    Application::instance().setDelegate(nullptr);
}

// A quit while the loop is stopped still ends it.
TEST_F(SdlInputTest, QuitWhileStoppedEndsTheLoop) {
    director().runWithScene(Scene::create());
    director().stopAnimation();
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
    director().mainLoop();
    EXPECT_TRUE(director().isEnded());
}

// Without a backend that answers while blocked (tests, the sim), a blocking call runs in place.
TEST(BlockingTest, HeadlessRunsInPlace) {
    HeadlessBackend headless;
    Director::instance().setBackend(&headless);
    std::thread::id ran;
    runBlocking([&] { ran = std::this_thread::get_id(); });
    Director::instance().setBackend(nullptr);
    EXPECT_EQ(ran, std::this_thread::get_id());
}

} // namespace
