// A blocking call on the desktop (engine/core/Blocking.h): the work runs off the main thread
// while the window keeps answering, the wait spinner turns over the last frame once the call has
// run for a moment, and the player's input meanwhile is dropped, not played later. SDL's own
// event queue and the director's real input path; the software renderer on SDL's dummy video.
#include <SDL.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "SdlTestSupport.h"
#include "engine/core/Blocking.h"
#include "engine/core/WaitSpinner.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/EditBox.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "support/CaseNames.h"

using namespace engine;
using namespace std::chrono_literals;
using sdltest::SdlBackendTest;

namespace {

void pushMouse(Uint32 type, int x, int y) {
    SDL_Event ev{};
    ev.type = type;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.x = x;
    ev.button.y = y;
    SDL_PushEvent(&ev);
}

void pushKey(SDL_Keycode sym, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.keysym.sym = sym;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&ev);
}

void pushFinger(Uint32 type, SDL_FingerID id) {
    SDL_Event ev{};
    ev.type = type;
    ev.tfinger.fingerId = id;
    ev.tfinger.x = 0.5f;
    ev.tfinger.y = 0.5f;
    SDL_PushEvent(&ev);
}

void pushType(Uint32 type) {
    SDL_Event ev{};
    ev.type = type;
    SDL_PushEvent(&ev);
}

void pushText(const char* text) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    SDL_strlcpy(ev.text.text, text, sizeof ev.text.text);
    SDL_PushEvent(&ev);
}

void pushWindow(SDL_WindowEventID what) {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = static_cast<Uint8>(what);
    SDL_PushEvent(&ev);
}

// What the running scene heard.
struct Heard {
    int began = 0, ended = 0, backKeys = 0;
};

class SdlBlockingTest : public SdlBackendTest {
  protected:
    void SetUp() override {
        open(640, 960);
        backend().setTapPoint(SdlBackend::TapTarget::Primary, {108, 48});
        backend().setTapPoint(SdlBackend::TapTarget::Secondary, {263, 50});
        Scene* s = Scene::create();
        LayerColor* layer = LayerColor::create({0, 128, 0, 255}, 320, 480);
        s->addChild(layer);
        TouchAllAtOnceListener touch;
        touch.onTouchesBegan = [this](const std::vector<Touch*>& t, Event*) {
            m_heard.began += static_cast<int>(t.size());
        };
        touch.onTouchesEnded = [this](const std::vector<Touch*>& t, Event*) {
            m_heard.ended += static_cast<int>(t.size());
        };
        EventDispatcher::instance().addTouchListener(layer, std::move(touch));
        KeyboardListener keys;
        keys.onKeyPressed = [this](KeyCode code, Event*) {
            m_heard.backKeys += code == KeyCode::Back ? 1 : 0;
        };
        EventDispatcher::instance().addKeyboardListener(layer, std::move(keys));
        m_box = EditBox::create({200, 40});
        m_box->setPosition(160, 400);
        s->addChild(m_box);
        director().runWithScene(s);
        director().step();
    }

    Heard m_heard;
    EditBox* m_box = nullptr;
};

// ---------------------------------------------------------------------------------------------

struct InputCase {
    const char* name;
    std::function<void(EditBox*)> before; // handed to a step before the call
    std::function<void()> during;         // arrives while the call runs
    Heard expected;                       // heard in all, a few steps after the call
    bool quits = false;
    std::string typed;
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockedInputTest : public SdlBlockingTest, public ::testing::WithParamInterface<InputCase> {};

// Input that arrives while a call blocks acts neither then nor after it: no game code runs in
// the meantime, and a click on a button the player saw do nothing must not fire later. What was
// held before the call is still let go, and a quit still quits.
TEST_P(BlockedInputTest, DroppedExceptReleasesAndQuit) {
    const InputCase& c = GetParam();
    if (c.before) {
        c.before(m_box);
        director().step();
    }
    runBlocking([&] {
        c.during();
        std::this_thread::sleep_for(100ms);
    });
    director().runFrames(3);
    EXPECT_EQ(m_heard.began, c.expected.began);
    EXPECT_EQ(m_heard.ended, c.expected.ended);
    EXPECT_EQ(m_heard.backKeys, c.expected.backKeys);
    EXPECT_EQ(director().isEnded(), c.quits);
    EXPECT_EQ(m_box->getText(), c.typed);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BlockedInputTest,
    ::testing::Values(InputCase{"ClickIsDropped",
                                nullptr,
                                [] {
                                    pushMouse(SDL_MOUSEBUTTONDOWN, 320, 480);
                                    pushMouse(SDL_MOUSEBUTTONUP, 320, 480);
                                },
                                {0, 0, 0},
                                false,
                                ""},
                      InputCase{"PressHeldOnIsDropped",
                                nullptr,
                                [] { pushMouse(SDL_MOUSEBUTTONDOWN, 320, 480); },
                                {0, 0, 0},
                                false,
                                ""},
                      InputCase{"ButtonHeldBeforeIsLetGo",
                                [](EditBox*) { pushMouse(SDL_MOUSEBUTTONDOWN, 320, 480); },
                                [] { pushMouse(SDL_MOUSEBUTTONUP, 320, 480); },
                                {1, 1, 0},
                                false,
                                ""},
                      InputCase{"FingerIsDropped",
                                nullptr,
                                [] {
                                    pushFinger(SDL_FINGERDOWN, 7);
                                    pushFinger(SDL_FINGERUP, 7);
                                },
                                {0, 0, 0},
                                false,
                                ""},
                      InputCase{"KeysAreDropped",
                                nullptr,
                                [] {
                                    pushKey(SDLK_SPACE, true);
                                    pushKey(SDLK_SPACE, false);
                                    pushKey(SDLK_ESCAPE, true);
                                },
                                {0, 0, 0},
                                false,
                                ""},
                      InputCase{"KeyHeldBeforeIsLetGo",
                                [](EditBox*) { pushKey(SDLK_SPACE, true); },
                                [] { pushKey(SDLK_SPACE, false); },
                                {1, 1, 0},
                                false,
                                ""},
                      InputCase{"TypingIsDropped",
                                [](EditBox* box) { box->beginEditing(); },
                                [] { pushText("abc"); },
                                {0, 0, 0},
                                false,
                                ""},
                      InputCase{"QuitIsKept", nullptr, [] { pushType(SDL_QUIT); }, {0, 0, 0}, true, ""}),
    testsupport::ByName());

// ---------------------------------------------------------------------------------------------

// A call shorter than the delay shows nothing new; a longer one shows the spinner within half a
// second of its start and turns it while it runs; the next step's frame has none.
TEST_F(SdlBlockingTest, SpinnerShowsOnlyForALongCall) {
    const uint64_t before = backend().spinnerFrames();
    runBlocking([] { std::this_thread::sleep_for(150ms); });
    EXPECT_EQ(backend().spinnerFrames(), before) << "a short call shows no spinner";

    runBlocking([] { std::this_thread::sleep_for(900ms); });
    const double shownAfter = backend().spinnerShownAfter();
    EXPECT_GE(shownAfter, WaitSpinner::kDelay);
    EXPECT_LE(shownAfter, 0.5) << "the spinner shows within half a second";
    // About 0.6 s of spinner at 12 steps a second: it turns.
    EXPECT_GE(backend().spinnerFrames() - before, 4u);

    director().step();
    const Vec2 centre = director().designToWindow({160, 240});
    const Color4B c = backend().pixelAt(static_cast<int>(centre.x), static_cast<int>(centre.y));
    EXPECT_EQ(c.g, 128) << "the game's own frame again, without the spinner";
}

// A window exposed while a call blocks is repainted at once (the last frame, drawn again from
// the director's queue); its other window events are kept for the next step.
TEST_F(SdlBlockingTest, ExposureIsRepaintedAndOtherWindowEventsKept) {
    const uint64_t repainted = backend().repaintedFrames();
    runBlocking([&] {
        pushWindow(SDL_WINDOWEVENT_EXPOSED);
        pushWindow(SDL_WINDOWEVENT_MINIMIZED);
        std::this_thread::sleep_for(100ms);
    });
    EXPECT_GE(backend().repaintedFrames() - repainted, 1u);
    std::vector<InputEvent> input;
    backend().pollInput(director().frameCount(), input);
    const bool background = std::any_of(input.begin(), input.end(), [](const InputEvent& ev) {
        return ev.kind == InputEvent::Kind::Background;
    });
    EXPECT_TRUE(background) << "the minimise is kept for the step after the call";
    pushWindow(SDL_WINDOWEVENT_RESTORED);
    backend().pollInput(director().frameCount(), input);
}

// A ranking server that accepts but never answers: the request waits out its time-out with the
// spinner up within half a second, and the clicks made while it shows change nothing.
TEST_F(SdlBlockingTest, SilentServerShowsTheSpinnerAndIgnoresClicks) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::atomic<bool> stop{false};
    std::thread server([&] {
        // Takes the connection and holds it open, saying nothing.
        const int c = accept(listener, nullptr, nullptr);
        while (!stop) {
            std::this_thread::sleep_for(10ms);
        }
        if (c >= 0) {
            ::close(c);
        }
    });
    std::thread clicker([] {
        std::this_thread::sleep_for(600ms); // the spinner is up by now
        for (int i = 0; i < 3; ++i) {
            pushMouse(SDL_MOUSEBUTTONDOWN, 216, 864); // on RUN
            pushMouse(SDL_MOUSEBUTTONUP, 216, 864);
            pushKey(SDLK_SPACE, true);
            pushKey(SDLK_SPACE, false);
        }
    });
    const uint64_t spinners = backend().spinnerFrames();
    QuorrelNetInterfaceEngine client;
    std::string response;
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/zembrio/login.php";
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Post(url, "uuid=a", response, 1200));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    clicker.join();
    stop = true;
    server.join();
    ::close(listener);

    EXPECT_GE(waited, 1.0) << "the request waited for its time-out";
    EXPECT_GT(backend().spinnerFrames(), spinners);
    EXPECT_LE(backend().spinnerShownAfter(), 0.5);
    director().runFrames(3);
    EXPECT_EQ(m_heard.began, 0) << "clicks and keys while waiting are dropped";
    EXPECT_EQ(m_heard.ended, 0);
}

// The spinner's drawing: a dark square with twelve bars around the middle of the design area,
// the step's bar brightest; it turns a bar a step, twelve steps a second.
TEST(WaitSpinnerTest, DrawingAndSteps) {
    RenderQueue q;
    WaitSpinner::draw(q, 3, {320, 480});
    ASSERT_EQ(q.commands().size(), 1u + WaitSpinner::kBars);
    const DrawCommand& backdrop = q.commands()[0];
    EXPECT_LT(backdrop.color.a, 255) << "the frame shows through";
    for (const Vec2& p : backdrop.corners) {
        EXPECT_NEAR(std::abs(p.x - 160), 28, 0.01);
        EXPECT_NEAR(std::abs(p.y - 240), 28, 0.01);
    }
    int brightest = -1;
    for (int k = 0; k < WaitSpinner::kBars; ++k) {
        const DrawCommand& bar = q.commands()[1 + static_cast<size_t>(k)];
        Vec2 mid{};
        for (const Vec2& p : bar.corners) {
            mid = {mid.x + p.x / 4, mid.y + p.y / 4};
            EXPECT_LT(std::hypot(p.x - 160, p.y - 240), 28 * 1.42f) << "inside the square";
        }
        // Bar k points k twelfths of a turn clockwise from straight up.
        const float angle = std::atan2(mid.x - 160, mid.y - 240);
        const float wanted = static_cast<float>(k) * 2 * 3.14159265f / WaitSpinner::kBars;
        EXPECT_NEAR(std::remainder(angle - wanted, 2 * 3.14159265f), 0, 0.01) << k;
        if (bar.color.a == 255) {
            brightest = k;
        }
    }
    EXPECT_EQ(brightest, 3);
    struct StepCase {
        double shownFor;
        int step;
    };
    for (const StepCase& c : {StepCase{-1, 0}, {0, 0}, {0.08, 0}, {0.09, 1}, {0.5, 6}, {1.0, 0}, {1.25, 3}}) {
        EXPECT_EQ(WaitSpinner::step(c.shownFor), c.step) << c.shownFor;
    }
}

} // namespace
