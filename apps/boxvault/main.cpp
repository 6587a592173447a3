// boxvault: the game in a desktop window.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Bot.h"
#include "DesktopOptions.h"
#include "Journal.h"
#include "common/app/AppDelegate.h"
#include "engine/audio/Audio.h"
#include "engine/backend/sdl/SdlAudioDevice.h"
#include "engine/backend/sdl/SdlBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Scene.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "save/DataSystemManager.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayLayer.h"

using namespace engine;

namespace {
// The play's RUN and JUMP buttons, where the keyboard and controllers tap.
constexpr Vec2 kRunButton{108, 48};
constexpr Vec2 kJumpButton{263, 50};

PlayLayer* currentPlay() {
    GameScene* g = GameScene::m_g_GameSceneInstance;
    return g ? dynamic_cast<PlayLayer*>(g->getPlayLayer()) : nullptr;
}

// The first layer of the scene on screen, or of the one a transition brings in.
const Node* shownLayer() {
    Scene* scene = Director::instance().getRunningScene();
    if (auto* t = dynamic_cast<TransitionScene*>(scene)) {
        scene = t->inScene();
    }
    return scene && !scene->getChildren().empty() ? scene->getChildren()[0] : scene;
}

bool isTouch(InputEvent::Kind k) {
    return k == InputEvent::Kind::TouchBegan || k == InputEvent::Kind::TouchMoved ||
           k == InputEvent::Kind::TouchEnded || k == InputEvent::Kind::TouchCancelled;
}
} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto opts = parseDesktopOptions(args, error);
    if (!opts) {
        fprintf(stderr, "boxvault: %s; %s\n", error.c_str(), desktopUsage());
        return 2;
    }
    if (opts->help) {
        printf("%s\n", desktopUsage());
        return 0;
    }
    if (opts->version) {
        printf("boxvault %s\n", BOXVAULT_VERSION);
        return 0;
    }
    if (!opts->server.empty() && !QuorrelNetInterfaceEngine::SetServerBase(opts->server)) {
        fprintf(stderr, "boxvault: --server needs an http or https address, not '%s'; %s\n",
                opts->server.c_str(), desktopUsage());
        return 2;
    }
    // Saves live in the user's data directory, never in the working directory.
    FileUtils::instance().setWritablePath(opts->dataDir.empty() ? defaultUserDataDir("boxvault")
                                                                : opts->dataDir);
    FileUtils::instance().setLegacyWritablePath(opts->legacyDataDir);

    SdlBackend::Options windowOptions;
    windowOptions.width = opts->windowWidth;
    windowOptions.height = opts->windowHeight;
    windowOptions.fullscreen = opts->fullscreen;
    std::unique_ptr<SdlBackend> backend = SdlBackend::create(windowOptions, error);
    if (!backend) {
        fprintf(stderr, "boxvault: %s\n", error.c_str());
        return 3;
    }
    backend->setTapPoint(SdlBackend::TapTarget::Primary, kRunButton);
    backend->setTapPoint(SdlBackend::TapTarget::Secondary, kJumpButton);
    auto audio = std::make_unique<SdlAudioDevice>();
    AudioEngine::instance().setDevice(audio.get());

    Director& director = Director::instance();
    director.setBackend(backend.get());
    const long seed = opts->seed >= 0 ? opts->seed : static_cast<long>(time(nullptr) & 0x7fffffff);

    // Every touch the steps dispatch, for --record: the sim replays it to the same result.
    Journal journal;
    journal.seed = seed;
    journal.startLevel = opts->startLevel >= 0 ? opts->startLevel : 0;
    PlayObserver levels;
    director.setInputObserver([&](uint64_t frame, const InputEvent& ev) {
        if (ev.kind == InputEvent::Kind::TouchBegan) {
            levels.touchBegan(frame);
        }
        if (!opts->recordFile.empty() && isTouch(ev.kind)) {
            journal.events.push_back({frame, ev.kind, ev.id, ev.location.x, ev.location.y});
        }
    });
    // One line per level outcome on stdout, as the sim prints them.
    size_t printed = 0;
    int lastState = -1;
    bool screenshotDue = false;
    const Node* shownScene = nullptr;
    director.setStepObserver([&](uint64_t frame) {
        // Which scene is on screen (or fading in), for scripts and start-up timings.
        if (const Node* layer = shownLayer(); layer != shownScene) {
            shownScene = layer;
            BV_LOG_DEBUG("desktop", "scene %s at frame %llu", layer ? layer->typeName() : "none",
                         static_cast<unsigned long long>(frame));
        }
        if (PlayLayer* play = currentPlay()) {
            levels.afterFrame(*play, frame);
            if (play->m_state != lastState) {
                lastState = play->m_state;
                BV_LOG_DEBUG("desktop", "play phase %d at frame %llu", lastState,
                             static_cast<unsigned long long>(frame));
            }
        }
        for (; printed < levels.reports().size(); ++printed) {
            std::cout << levels.reports()[printed].toJson().dump() << std::endl;
        }
        if (opts->afterFrames > 0 && director.frameCount() >= static_cast<uint64_t>(opts->afterFrames)) {
            screenshotDue = true;
            director.end();
        }
    });

    // The game's own start-up, with this build's desktop services: the logo, then the title.
    AppDelegate::Options launchOptions;
    launchOptions.seedClock = [seed] { return seed; };
    if (opts->startLevel >= 0) {
        // Straight into a play, as the sim's --start-level runs and replays one.
        const int startLevel = opts->startLevel;
        launchOptions.firstScene = [startLevel] {
            // What the logo would have applied.
            const DataSystem* system = DataSystemManager::getInstance()->getData();
            AudioEngine::instance().setEffectsVolume(system->m_effectVolume);
            AudioEngine::instance().setBackgroundMusicVolume(system->m_bgmVolume);
            int level = startLevel;
            return GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &level);
        };
    }
    AppDelegate launch(launchOptions);
    launch.initGLContextAttrs();
    Application::instance().setDelegate(&launch);
    Application::instance().launch();
    director.mainLoop();

    int exitCode = 0;
    if (screenshotDue) {
        director.drawFrame();
        if (!backend->saveScreenshot(opts->screenshotFile)) {
            exitCode = 1;
        }
    }
    if (!opts->recordFile.empty()) {
        journal.levels = static_cast<int>(printed > 0 ? printed : 1);
        journal.endFrame = director.frameCount();
        if (!journal.write(opts->recordFile, error)) {
            fprintf(stderr, "boxvault: %s\n", error.c_str());
            exitCode = 1;
        }
    }
    Application::instance().setDelegate(nullptr);
    director.reset();
    director.setBackend(nullptr);
    AudioEngine::instance().setDevice(nullptr);
    audio.reset();
    backend.reset();
    return exitCode;
}
