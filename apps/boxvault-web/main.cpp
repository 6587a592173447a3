// boxvault in a browser page: the desktop game's SDL backend on a canvas, driven by the page's
// animation frames; saves in the page's IndexedDB, the ranking server at the page's own origin.
#include <SDL.h>
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "PlayLines.h"
#include "SceneWatch.h"
#include "common/app/AppDelegate.h"
#include "engine/audio/Audio.h"
#include "engine/backend/sdl/SdlAudioDevice.h"
#include "engine/backend/sdl/SdlBackend.h"
#include "engine/backend/sdl/SdlWebPage.h"
#include "engine/base/Log.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/WebStorage.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Focus.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "save/DataPlayerManager.h"
#include "save/DataSystemManager.h"
#include "save/DataZembrioManager.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayLayer.h"

using namespace engine;

// Brings in the runtime parts SDL's scripts use (library_page.js).
extern "C" void boxvault_page_runtime();

namespace {
// The page's folder of saves, kept in IndexedDB.
constexpr const char* kSaveDir = "/boxvault";

// What the page was asked for (its address's query, handed over as arguments by the page).
struct PageOptions {
    long seed = -1;      // -1: from the clock
    int startLevel = -1; // a level index: straight into that play
    std::string server;  // "" : the page's own origin
    long stopAfter = -1; // stop the loop after that many frames, keeping the last one on the canvas
};

bool parseNumber(const std::string& s, long min, long max, long& out) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v < min || v > max) {
        return false;
    }
    out = v;
    return true;
}

bool parseOptions(int argc, char** argv, PageOptions& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        long n = 0;
        if (name == "--seed" && parseNumber(value, 0, 0x7fffffff, n)) {
            o.seed = n;
        } else if (name == "--start-level" && parseNumber(value, 0, 99, n)) {
            o.startLevel = static_cast<int>(n);
        } else if (name == "--stop-after" && parseNumber(value, 1, 1L << 30, n)) {
            o.stopAfter = n;
        } else if (name == "--server") {
            o.server = value;
        } else {
            fprintf(stderr, "boxvault: the page's option %s %s is not understood\n", name.c_str(),
                    value.c_str());
            return false;
        }
    }
    return true;
}

PlayLayer* currentPlay() {
    GameScene* g = GameScene::m_g_GameSceneInstance;
    return g ? dynamic_cast<PlayLayer*>(g->getPlayLayer()) : nullptr;
}

// Everything lives as long as the page: the frame loop goes on after main has returned.
struct Game {
    PageOptions options;
    std::unique_ptr<SdlBackend> backend;
    std::unique_ptr<SdlAudioDevice> audio;
    std::unique_ptr<AppDelegate> delegate;
    SceneWatch scenes;
    PlayObserver levels;
    size_t printed = 0;
    size_t printedResults = 0;
};
Game* g_game = nullptr;

void afterStep(Game& game, uint64_t frame) {
    Director& director = Director::instance();
    // Which scene is on screen, as the desktop and the sim print it; the page hears of each change.
    for (const auto& line : game.scenes.look(director.frameCount())) {
        std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
        if (line.contains("scene") && !line.contains("interruption")) {
            EM_ASM(
                {
                    if (Module.boxvaultPage)
                        Module.boxvaultPage.sceneShown(UTF8ToString($0), $1);
                },
                game.scenes.shownName().c_str(), static_cast<double>(director.frameCount()));
        }
    }
    game.levels.afterFrame(currentPlay(), frame);
    // One line per level outcome, as the desktop and the sim print them.
    for (; game.printed < game.levels.reports().size(); ++game.printed) {
        std::cout << game.levels.reports()[game.printed].toJson().dump() << std::endl;
    }
    // And the result layer's, as the sim prints it.
    for (; game.printedResults < game.levels.results().size(); ++game.printedResults) {
        std::cout << game.levels.results()[game.printedResults].toJson().dump() << std::endl;
    }
    if (game.options.stopAfter > 0 &&
        director.frameCount() >= static_cast<uint64_t>(game.options.stopAfter)) {
        director.end();
        director.drawFrame(); // a frame a catching-up step left undrawn
    }
}

// The texts of the labels shown in the tree under node, in drawing order.
void collectTexts(const Node* node, nlohmann::json& out) {
    if (!node || !node->isVisible()) {
        return;
    }
    if (const auto* label = dynamic_cast<const Label*>(node); label && !label->getString().empty()) {
        out.push_back(label->getString());
    }
    for (const Node* child : node->getChildren()) {
        collectTexts(child, out);
    }
}

} // namespace

// What the page's tests and benchmark read (Module.boxvaultPage.state()): the scene on screen, the
// frame, the texts it shows, and the records as the game holds them.
extern "C" EMSCRIPTEN_KEEPALIVE const char* boxvault_page_state() {
    static std::string s_text;
    nlohmann::json state;
    const Node* layer = shownSceneLayer();
    state["scene"] = layer ? layer->typeName() : "none";
    state["frame"] = Director::instance().frameCount();
    state["texts"] = nlohmann::json::array();
    collectTexts(Director::instance().getRunningScene(), state["texts"]);
    const DataPlayer* player = DataPlayerManager::getInstance()->getData(DataPlayerManager::KIND_LEVEL);
    state["best"] = player && !player->m_scores.empty() ? player->m_scores[0] : 0;
    state["name"] = DataZembrioManager::getInstance()->getData()->m_name;
    state["animating"] = Director::instance().isAnimating();
    s_text = state.dump();
    return s_text.c_str();
}

int main(int argc, char** argv) {
    boxvault_page_runtime();
    g_game = new Game();
    Game& game = *g_game;
    if (!parseOptions(argc, argv, game.options)) {
        return 2;
    }
    // The page's origin is the ranking server unless the page names another.
    std::string server = game.options.server;
    if (server.empty()) {
        char* origin = reinterpret_cast<char*>(EM_ASM_INT({ return allocateUTF8(location.origin); }));
        server = origin ? origin : "";
        free(origin);
    }
    if (!QuorrelNetInterfaceEngine::SetServerBase(server)) {
        BV_LOG_WARN("web", "the ranking server '%s' is no http(s) address: the built-in one stays",
                    server.c_str());
    }
    FileUtils::instance().setResourceRoot("/Resources");
    webstorage::mount(kSaveDir);
    FileUtils::instance().setWritablePath(kSaveDir);

    // The page paces the frames; SDL must not yield to the browser inside a present by itself.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
    // The page's canvas, by name: the backend looks for a desktop's display only when none is named.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "emscripten");
    SdlBackend::Options windowOptions;
    // Smaller than any page: SDL then takes the canvas's size from the page's style (and follows it).
    windowOptions.width = 16;
    windowOptions.height = 24;
    windowOptions.vsync = false;
    std::string error;
    game.backend = SdlBackend::create(windowOptions, error);
    if (!game.backend) {
        fprintf(stderr, "boxvault: %s\n", error.c_str());
        return 3;
    }
    game.audio = std::make_unique<SdlAudioDevice>();
    AudioEngine::instance().setDevice(game.audio.get());

    Director& director = Director::instance();
    director.setBackend(game.backend.get());
    director.setInputObserver([&game](uint64_t frame, const InputEvent& ev) {
        if (ev.kind == InputEvent::Kind::TouchBegan) {
            game.levels.touchBegan(frame);
        }
    });
    // The keys' presses are touches the focus makes within the step, as on the desktop.
    Focus::instance().setTouchObserver([&game](const InputEvent& ev) {
        if (ev.kind == InputEvent::Kind::TouchBegan) {
            game.levels.touchBegan(Director::instance().frameCount());
        }
    });
    director.setStepObserver([&game](uint64_t frame) { afterStep(game, frame); });
    const long seed =
        game.options.seed >= 0 ? game.options.seed : static_cast<long>(time(nullptr) & 0x7fffffff);
    AppDelegate::Options launchOptions;
    launchOptions.seedClock = [seed] { return seed; };
    if (game.options.startLevel >= 0) {
        const int startLevel = game.options.startLevel;
        launchOptions.firstScene = [startLevel] {
            // What the logo would have applied.
            const DataSystem* system = DataSystemManager::getInstance()->getData();
            AudioEngine::instance().setEffectsVolume(system->m_effectVolume);
            AudioEngine::instance().setBackgroundMusicVolume(system->m_bgmVolume);
            int level = startLevel;
            return GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &level);
        };
    }
    game.delegate = std::make_unique<AppDelegate>(launchOptions);
    game.delegate->initGLContextAttrs();
    Application::instance().setDelegate(game.delegate.get());
    Application::instance().launch();
    webpage::runFrameLoop(director, [](double workMs) {
        EM_ASM(
            {
                if (Module.boxvaultPage)
                    Module.boxvaultPage.frameDone($0, $1);
            },
            workMs, static_cast<double>(Director::instance().frameCount()));
    });
    return 0;
}
