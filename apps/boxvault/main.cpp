// boxvault: the game in a desktop window.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DesktopOptions.h"
#include "Journal.h"
#include "JournalRecorder.h"
#include "PlayLines.h"
#include "RunCalendar.h"
#include "RunStart.h"
#include "SceneWatch.h"
#include "common/app/AppDelegate.h"
#include "engine/audio/Audio.h"
#include "engine/backend/sdl/SdlAudioDevice.h"
#include "engine/backend/sdl/SdlBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/platform/Device.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Focus.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "platform/AdConfig.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayLayer.h"

using namespace engine;

namespace {
// Null covers two cases, no GameScene instance and a play layer of another type, so callers have
// one pointer to test before they touch the play.
PlayLayer* currentPlay() {
    GameScene* g = GameScene::m_g_GameSceneInstance;
    return g ? dynamic_cast<PlayLayer*>(g->getPlayLayer()) : nullptr;
}

// Where the play stands (its speed) when the game goes to the background and when it comes back.
void sayPlace(const char* what) {
    const auto frame = static_cast<unsigned long long>(Director::instance().frameCount());
    if (const PlayLayer* play = currentPlay()) {
        BV_LOG_DEBUG("desktop", "%s at frame %llu, play speed %05.2f", what, frame, play->m_speed);
    } else {
        BV_LOG_DEBUG("desktop", "%s at frame %llu", what, frame);
    }
}

// The application delegate, with a line when the game comes back from the background (before any
// step has run again).
class DesktopDelegate : public AppDelegate {
  public:
    using AppDelegate::AppDelegate;
    void applicationWillEnterForeground() override {
        AppDelegate::applicationWillEnterForeground();
        sayPlace("foreground");
    }
};

// While recording, the calendar runs with the frames, set again when it drifts this far from the
// system's (a stall, time in the background): the journal then needs a line only for those.
constexpr int64_t kCalendarDrift = 2;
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
    if (!opts->recordFile.empty() && !Journal::prepare(opts->recordFile, error)) {
        fprintf(stderr, "boxvault: --record: %s\n", error.c_str());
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
    auto audio = std::make_unique<SdlAudioDevice>();
    AudioEngine::instance().setDevice(audio.get());

    Director& director = Director::instance();
    director.setBackend(backend.get());
    const long seed = opts->seed >= 0 ? opts->seed : static_cast<long>(time(nullptr) & 0x7fffffff);

    // --record: everything the run reacts to, as the director takes it in, and what it started from.
    std::optional<JournalRecorder> recorder;
    RunCalendar calendar;
    if (!opts->recordFile.empty()) {
        Journal header;
        header.fromLaunch = opts->startLevel < 0;
        header.startLevel = opts->startLevel >= 0 ? opts->startLevel : 0;
        header.seed = seed;
        header.language = journalLanguageName(deviceLanguage());
        header.services = "desktop";
        header.houseAds = AdConfig::HouseAdsEnabled();
        recorder.emplace(std::move(header));
    }
    // One line per scene shown, level end and result on stdout, as the sim prints them.
    SceneWatch scenes;
    PlayObserver levels;
    director.setInputObserver([&](uint64_t frame, const InputEvent& ev) {
        // A touch on a dialog over the game is none of the play's.
        if (ev.kind == InputEvent::Kind::TouchBegan && director.coveredStep() < 0) {
            levels.touchBegan(frame);
        }
        if (recorder) {
            recorder->heard(frame, ev);
        }
    });
    // The keys' presses are touches the focus makes within the step (the journal holds the keys):
    // the level lines count them as the player's touches.
    Focus::instance().setTouchObserver([&](const InputEvent& ev) {
        if (ev.kind == InputEvent::Kind::TouchBegan && director.coveredStep() < 0) {
            levels.touchBegan(director.frameCount());
        }
    });
    size_t printed = 0, printedResults = 0;
    int lastState = -1;
    bool screenshotDue = false;
    const Node* shownScene = nullptr;
    const auto printScenes = [&](uint64_t framesRun) {
        for (const auto& line : scenes.look(framesRun)) {
            std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                      << std::endl;
        }
    };
    bool wasInBackground = false;
    director.setStepObserver([&](uint64_t frame) {
        // The step in which the game went to the background (the window away, a dialog over it)
        // has run to its end: no other runs until it comes back.
        if (const bool away = Application::instance().isInBackground(); away != wasInBackground) {
            wasInBackground = away;
            if (away) {
                sayPlace("background");
            }
        }
        // Which scene is on screen (or fading in), for scripts and start-up timings.
        if (const Node* layer = shownSceneLayer(); layer != shownScene) {
            shownScene = layer;
            BV_LOG_DEBUG("desktop", "scene %s at frame %llu", layer ? layer->typeName() : "none",
                         static_cast<unsigned long long>(frame));
        }
        printScenes(director.frameCount());
        PlayLayer* play = currentPlay();
        levels.afterFrame(play, frame);
        if (play && play->m_state != lastState) {
            lastState = play->m_state;
            BV_LOG_DEBUG("desktop", "play phase %d at frame %llu", lastState,
                         static_cast<unsigned long long>(frame));
        } else if (!play) {
            lastState = -1;
        }
        for (; printed < levels.reports().size(); ++printed) {
            std::cout << levels.reports()[printed].toJson().dump() << std::endl;
        }
        for (; printedResults < levels.results().size(); ++printedResults) {
            std::cout << levels.results()[printedResults].toJson().dump() << std::endl;
        }
        if (recorder) {
            recorder->afterStep(frame);
            // The calendar of the next step.
            const uint64_t next = frame + 1;
            const int64_t now = static_cast<int64_t>(time(nullptr));
            if (now - calendar.at(next) >= kCalendarDrift || calendar.at(next) - now >= kCalendarDrift) {
                calendar.set(next, now);
                recorder->calendarSet(next, now);
            }
            calendar.apply(next);
        }
        if (opts->afterFrames > 0 && director.frameCount() >= static_cast<uint64_t>(opts->afterFrames)) {
            screenshotDue = true;
            director.end();
        }
    });

    // The game's own start-up, with this build's desktop services: the logo, then the title.
    AppDelegate::Options launchOptions;
    launchOptions.seedClock = [seed] { return seed; };
    if (recorder) {
        // What the services give the run is recorded as soon as they are in place.
        auto installOthers = launchOptions.services.installOthers;
        launchOptions.services.installOthers = [installOthers, &recorder] {
            if (installOthers) {
                installOthers();
            }
            recorder->wrapServices();
        };
        const int64_t now = static_cast<int64_t>(time(nullptr));
        calendar.set(0, now);
        calendar.apply(0);
        recorder->atLaunch(now);
    }
    if (opts->startLevel >= 0) {
        // Straight into a play, as the sim's --start-level runs and replays one.
        const int startLevel = opts->startLevel;
        launchOptions.firstScene = [startLevel] { return playSceneAt(startLevel); };
    }
    DesktopDelegate launch(launchOptions);
    launch.initGLContextAttrs();
    Application::instance().setDelegate(&launch);
    Application::instance().launch();
    printScenes(0);
    director.mainLoop();

    int exitCode = 0;
    if (screenshotDue) {
        director.drawFrame();
        if (!backend->saveScreenshot(opts->screenshotFile)) {
            exitCode = 1;
        }
    }
    if (recorder) {
        if (!recorder->finish(director.frameCount()).write(opts->recordFile, error)) {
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
