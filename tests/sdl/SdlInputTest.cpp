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
    void SetUp() override {
        open(640, 960);
        backend().setTapPoint(SdlBackend::TapTarget::Primary, {108, 48});
        backend().setTapPoint(SdlBackend::TapTarget::Secondary, {263, 50});
    }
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
    static void key(SDL_Keycode sym, bool down, bool repeat = false) {
        SDL_Event ev{};
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.keysym.sym = sym;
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
};

// Space and Up tap RUN, Enter and Right tap JUMP, at the buttons' design points: began on the
// press, ended on the release; a held key's repeats add nothing. Escape is key code 6.
TEST_F(SdlInputTest, KeysTapTheButtonsOnce) {
    key(SDLK_SPACE, true);
    key(SDLK_SPACE, true, true);
    key(SDLK_SPACE, true, true);
    key(SDLK_RETURN, true);
    key(SDLK_RETURN, false);
    key(SDLK_SPACE, false);
    key(SDLK_ESCAPE, true);
    const auto in = poll();
    ASSERT_EQ(in.size(), 5u);
    EXPECT_EQ(in[0].kind, InputEvent::Kind::TouchBegan);
    EXPECT_NEAR(in[0].location.x, 108, 0.01);
    EXPECT_NEAR(in[0].location.y, 48, 0.01);
    EXPECT_EQ(in[1].kind, InputEvent::Kind::TouchBegan);
    EXPECT_NEAR(in[1].location.x, 263, 0.01);
    EXPECT_NE(in[1].id, in[0].id) << "each key its own touch";
    EXPECT_EQ(in[2].kind, InputEvent::Kind::TouchEnded);
    EXPECT_EQ(in[2].id, in[1].id);
    EXPECT_EQ(in[3].kind, InputEvent::Kind::TouchEnded);
    EXPECT_EQ(in[3].id, in[0].id);
    EXPECT_EQ(in[4].kind, InputEvent::Kind::KeyPressed);
    EXPECT_EQ(static_cast<int>(in[4].key), 6);
}

// A controller's A taps RUN and its B taps JUMP, as the keys do; Back is key code 6.
TEST_F(SdlInputTest, ControllerButtonsTapTheButtons) {
    auto button = [](Uint8 b, bool down) {
        SDL_Event ev{};
        ev.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        ev.cbutton.which = 3;
        ev.cbutton.button = b;
        SDL_PushEvent(&ev);
    };
    button(SDL_CONTROLLER_BUTTON_A, true);
    button(SDL_CONTROLLER_BUTTON_B, true);
    button(SDL_CONTROLLER_BUTTON_A, false);
    button(SDL_CONTROLLER_BUTTON_BACK, true);
    const auto in = poll();
    ASSERT_EQ(in.size(), 4u);
    EXPECT_EQ(in[0].kind, InputEvent::Kind::TouchBegan);
    EXPECT_NEAR(in[0].location.x, 108, 0.01);
    EXPECT_EQ(in[1].kind, InputEvent::Kind::TouchBegan);
    EXPECT_NEAR(in[1].location.x, 263, 0.01);
    EXPECT_EQ(in[2].kind, InputEvent::Kind::TouchEnded);
    EXPECT_EQ(in[2].id, in[0].id);
    EXPECT_EQ(static_cast<int>(in[3].key), 6);
}

// While an edit box is being edited the keyboard is its own: typed text (UTF-8 as the input method
// commits it), Backspace, Enter and Escape come as text input through the input queue, which hands
// them to the box; Space is text then, not a tap on RUN.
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
        EXPECT_EQ(ev.kind, InputEvent::Kind::TextInput) << "no taps while typing";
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
    key(SDLK_ESCAPE, false);
    key(SDLK_SPACE, true); // editing over: a tap again
    const std::vector<InputEvent> after = poll();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].kind, InputEvent::Kind::KeyReleased);
    EXPECT_EQ(after[1].kind, InputEvent::Kind::TouchBegan);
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

// A key let go while the game is in the background still ends its touch at the next step: a
// touch left held would make every later press of that key (or click of the mouse) a second
// begin of the same touch, which is ignored, so RUN would never be tapped again.
TEST_F(SdlInputTest, ATouchLetGoInTheBackgroundEndsAfterIt) {
    RecordingDelegate delegate;
    Application::instance().setDelegate(&delegate);
    director().runWithScene(Scene::create());
    EventDispatcher& touches = EventDispatcher::instance();
    touches.resetTouches();
    key(SDLK_SPACE, true);
    director().step();
    ASSERT_EQ(touches.activeTouchCount(), 1u);
    window(SDL_WINDOWEVENT_MINIMIZED);
    director().step();
    ASSERT_EQ(delegate.heard, std::vector<std::string>{"background"});
    key(SDLK_SPACE, false);
    director().mainLoopOnce();
    window(SDL_WINDOWEVENT_RESTORED);
    director().mainLoopOnce();
    ASSERT_EQ(delegate.heard, (std::vector<std::string>{"background", "foreground"}));
    // Pressed again before the first step back: the old touch ends, then the new one begins.
    std::vector<InputEvent::Kind> seen;
    director().setInputObserver([&](uint64_t, const InputEvent& ev) { seen.push_back(ev.kind); });
    key(SDLK_SPACE, true);
    director().step();
    EXPECT_EQ(seen,
              (std::vector<InputEvent::Kind>{InputEvent::Kind::TouchEnded, InputEvent::Kind::TouchBegan}));
    EXPECT_EQ(touches.activeTouchCount(), 1u) << "Space taps again";
    director().setInputObserver(nullptr);
    key(SDLK_SPACE, false);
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
