// The game with a game controller alone, in a real X window (an Xvfb server of the test's own): the
// whole application runs in this process on the desktop backend, as the desktop program runs it, and
// a virtual controller (SDL's own, attached in this process) presses its buttons, so SDL sends the
// game the same controller events a pad plugged in would.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/app/AppDelegate.h"
#include "engine/backend/sdl/SdlBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/Focus.h"
#include "net/DB_Player.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "save/DataSystem.h"
#include "save/DataSystemManager.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "save/RecordFiles.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Register/RegisterScene.h"
#include "support/RankdSpawn.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

using namespace engine;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The layer on screen, or the one a fade brings in.
std::string shown() {
    Scene* scene = Director::instance().getRunningScene();
    if (auto* t = dynamic_cast<TransitionScene*>(scene)) {
        scene = t->inScene();
    }
    return scene && !scene->getChildren().empty() ? scene->getChildren()[0]->typeName() : "";
}

PlayLayer* play() {
    GameScene* g = GameScene::m_g_GameSceneInstance;
    return g ? dynamic_cast<PlayLayer*>(g->getPlayLayer()) : nullptr;
}

class DesktopControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_x.start()) << "Xvfb could not start (scripts/install-deps installs xvfb)";
        setenv("DISPLAY", m_x.display().c_str(), 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS",
               "disabled:", 1); // no session bus to try: a failed try leaks in libdbus
        unsetenv("SDL_VIDEODRIVER");
        setLogToStderr(false);
        ASSERT_STRNE(BOXVAULT_RANKD_PATH, "") << "the build has no boxvault-rankd";
        const testsupport::RankdSpawn rankd = testsupport::spawnRankd(
            {BOXVAULT_RANKD_PATH, "--db", m_dir.file("rank.sqlite"), "--port", "0", "--threads", "2"},
            m_dir.file("rankd.err"));
        ASSERT_EQ(rankd.error, "");
        m_rankd = rankd.pid;
        ASSERT_TRUE(
            QuorrelNetInterfaceEngine::SetServerBase("http://127.0.0.1:" + std::to_string(rankd.port)));

        // A device whose player has done the tutorial and has no account yet.
        const std::string data = m_dir.file("data");
        ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
        FileUtils::instance().setResourceRoot(BOXVAULT_TEST_RESOURCE_DIR);
        FileUtils::instance().setWritablePath(data);
        FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
        DataSystem system;
        system.m_needTutorial = 0;
        ASSERT_TRUE(saverecord::saveRecord(DataSystemManager::kFileName, system));

        SdlBackend::Options o;
        o.width = 480;
        o.height = 720;
        o.vsync = false;
        std::string error;
        m_backend = SdlBackend::create(o, error);
        ASSERT_NE(m_backend, nullptr) << error;
        Director& d = Director::instance();
        d.reset();
        d.setBackend(m_backend.get());
        d.setInputObserver([this](uint64_t, const InputEvent& ev) { m_kinds.push_back(ev.kind); });
        m_delegate = std::make_unique<AppDelegate>();
        Application::instance().setDelegate(m_delegate.get());
        ASSERT_TRUE(Application::instance().launch());

        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        m_pad = SDL_JoystickOpen(index);
        ASSERT_NE(m_pad, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (m_pad) {
            SDL_JoystickClose(m_pad);
            SDL_JoystickDetachVirtual(0);
        }
        Application::instance().setDelegate(nullptr);
        Director::instance().reset();
        Director::instance().setBackend(nullptr);
        m_backend.reset();
        testsupport::stopRankd(m_rankd);
        setLogToStderr(true);
    }

    // The loop as the desktop program runs it, for a while or until the condition holds.
    void runFor(std::chrono::milliseconds time) {
        const auto until = Clock::now() + time;
        while (Clock::now() < until && !Director::instance().isEnded()) {
            Director::instance().mainLoopOnce();
        }
    }
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until && !Director::instance().isEnded()) {
            if (done()) {
                return true;
            }
            Director::instance().mainLoopOnce();
        }
        return done();
    }
    // A button pressed and let go, as a thumb would.
    void press(SDL_GameControllerButton b) {
        SDL_JoystickSetVirtualButton(m_pad, b, SDL_PRESSED);
        runFor(60ms);
        SDL_JoystickSetVirtualButton(m_pad, b, SDL_RELEASED);
        runFor(60ms);
    }
    // Presses the button, a few times a second, until the condition holds: a press the game is not
    // yet taking (in a fade, in a panel's first half second, under load) does nothing.
    bool pressUntil(SDL_GameControllerButton b, const std::function<bool()>& done,
                    std::chrono::seconds limit) {
        return runUntil(
            [&] {
                if (done()) {
                    return true;
                }
                press(b);
                runFor(200ms);
                return done();
            },
            limit);
    }

    testsupport::TempDir m_dir;
    testsupport::XvfbServer m_x;
    pid_t m_rankd = -1;
    std::unique_ptr<SdlBackend> m_backend;
    std::unique_ptr<AppDelegate> m_delegate;
    SDL_Joystick* m_pad = nullptr;
    std::vector<InputEvent::Kind> m_kinds;
};

// From launch to a play and back to the title with the controller alone: the name spelled into the
// registration with the D-pad and sent with A, GAME START and level 1 with A, A holding RUN through
// the play, and the result's TITLE with A. Nothing but the controller's keys reached the game.
TEST_F(DesktopControllerTest, ControllerOnlyFromLaunchToAPlayAndBackToTheTitle) {
    ASSERT_TRUE(runUntil([] { return shown() == "RegisterScene"; }, 30s)) << shown();
    runFor(800ms); // the scene takes nothing in its first half second
    auto* box = [] {
        Scene* s = Director::instance().getRunningScene();
        Node* layer = s && !s->getChildren().empty() ? s->getChildren()[0] : nullptr;
        return layer ? dynamic_cast<EditBox*>(layer->getChildByTag(RegisterScene::TAG_EDIT_BOX)) : nullptr;
    }();
    ASSERT_NE(box, nullptr);
    // A on the name box begins editing (a first A shows the focus), the D-pad spells "B9".
    ASSERT_TRUE(pressUntil(
        SDL_CONTROLLER_BUTTON_A, [box] { return box->isEditing(); }, 10s));
    for (auto b : {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_UP,
                   SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_DOWN}) {
        press(b);
    }
    EXPECT_EQ(box->getText(), "B9");
    press(SDL_CONTROLLER_BUTTON_A); // ends the name, presses ENTRY
    ASSERT_TRUE(runUntil([] { return shown() == "TitleScene"; }, 30s)) << shown();
    std::string name;
    EXPECT_TRUE(DB_Player::getInstance()->GetPlayerName(name));
    EXPECT_EQ(name, "B9");
    // GAME START, then level 1 on the level select.
    ASSERT_TRUE(pressUntil(
        SDL_CONTROLLER_BUTTON_A, [] { return play() != nullptr; }, 30s))
        << shown();
    ASSERT_TRUE(runUntil([] { return play() && play()->m_state == PlayLayer::PLAY_RUN_IN; }, 20s)) << shown();
    ASSERT_TRUE(runUntil(
        [this] {
            press(SDL_CONTROLLER_BUTTON_A);
            return play() && play()->m_state == PlayLayer::PLAY_RESULT;
        },
        90s))
        << "phase " << (play() ? play()->m_state : -1);
    EXPECT_TRUE(pressUntil(
        SDL_CONTROLLER_BUTTON_A, [] { return shown() == "TitleScene"; }, 20s))
        << shown();
    for (InputEvent::Kind k : m_kinds) {
        EXPECT_TRUE(k == InputEvent::Kind::KeyPressed || k == InputEvent::Kind::KeyReleased)
            << "the game heard only keys: " << static_cast<int>(k);
    }
    EXPECT_GT(m_kinds.size(), 20u);
}

} // namespace
