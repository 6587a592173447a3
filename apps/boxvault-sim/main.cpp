// boxvault-sim: the game headless, for tests, bots and scene dumps.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "AppRun.h"
#include "Bot.h"
#include "HowtoRun.h"
#include "SimOptions.h"
#include "SimText.h"
#include "TreeDump.h"
#include "common/ApplicationConfig.h"
#include "common/CommonGlobal.h"
#include "common/GameRandom.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Scene.h"
#include "net/QuorrelNetDispatcher.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "platform/recording/RecordingPlatform.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "scene/Game/GameScene.h"

namespace fs = std::filesystem;

// Returns 2 for a bad command line, 1 when the temporary directory cannot be made, and otherwise
// the code of the chosen session. Arguments are checked before anything is created, so a refused
// command leaves no directory behind. Paths, backend and services are then set up before the first
// scene is made.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    SimTextOptions textOpts;
    // Has to come before parseSimOptions, which knows neither --text nor --scene. It may also add
    // "--start-level 0" to args for it.
    if (!TakeSimTextOptions(args, textOpts, error)) {
        fprintf(stderr, "boxvault-sim: %s; %s\n", error.c_str(), simUsage());
        return 2;
    }
    auto opts = parseSimOptions(args, error);
    if (!opts) {
        fprintf(stderr, "boxvault-sim: %s; %s\n", error.c_str(), simUsage());
        return 2;
    }
    if (!opts->server.empty() && !QuorrelNetInterfaceEngine::SetServerBase(opts->server)) {
        fprintf(stderr, "boxvault-sim: --server needs an http or https address, not '%s'; %s\n",
                opts->server.c_str(), simUsage());
        return 2;
    }
    AdsSetting ads;
    std::string adsError;
    // Parsed here to refuse a bad setting early; InstallRecordingPlatformServices below gets the
    // text itself.
    if (!ParseAdsSetting(opts->ads, ads, &adsError)) {
        fprintf(stderr, "boxvault-sim: --ads: %s; %s\n", adsError.c_str(), simUsage());
        return 2;
    }

    // Without --data-dir the sim works in a temporary directory, never in the player's saves.
    std::string tempDir;
    std::string dataDir = opts->dataDir;
    if (dataDir.empty()) {
        // mkdtemp replaces the X's in place, so the template must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/boxvault-sim-XXXXXX";
        if (!mkdtemp(tmpl)) {
            fprintf(stderr, "boxvault-sim: cannot create a temporary data directory\n");
            return 1;
        }
        // A non-empty tempDir marks the directory as the sim's own. It stays empty with
        // --data-dir, and the cleanup at the end then leaves the user's directory alone.
        tempDir = dataDir = tmpl;
    }
    engine::FileUtils::instance().setWritablePath(dataDir);
    engine::FileUtils::instance().setLegacyWritablePath(opts->legacyDataDir);

    // Lives on main's stack while the director keeps a pointer to it, so it must be detached
    // before main returns.
    engine::HeadlessBackend backend;
    engine::Director& director = engine::Director::instance();
    director.setBackend(&backend);
    director.setDesignResolutionSize(320, 480);
    director.setContentScaleFactor(2.0f);
    ApplicationConfig::getInstance()->SetDpiScale(1.0f, 1.0f, 1.0f);
    CommonGlobal::getInstance();
    GameRandom::Seed(opts->seed);
    // The services the game reaches through its dispatchers: real save files and ranking client,
    // recording stand-ins for the host activity.
    FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    QuorrelNetDispatcher::getInstance()->SetInterface(new QuorrelNetInterfaceEngine);
    InstallRecordingPlatformServices(opts->ads);

    int exitCode = 0;
    int startLevel = opts->startLevel;
    if (opts->fromStart) {
        // A name typed into the registration's box, once a tap has opened it for editing.
        InstallSimTyping(textOpts);
        exitCode = runFromStart(*opts, backend);
    } else if (opts->howto != 0) {
        // The progress lines are the output.
        engine::setLogToStderr(false);
        exitCode = runHowtoSession(*opts);
    } else if (!opts->bot.empty() || !opts->replayFile.empty()) {
        // The JSON lines are the output; the game's log would drown them.
        engine::setLogToStderr(false);
        exitCode = runBotSession(*opts, backend);
    } else {
        // Null means that no --scene was given, and the normal play opens at the start level.
        engine::Scene* first = SimOpeningScene(textOpts);
        director.runWithScene(first ? first
                                    : GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &startLevel));
        InstallSimTyping(textOpts);
        // With "--frames 0" nothing runs, and a dump shows the tree as it stands right after the
        // scene was started.
        if (opts->frames > 0) {
            director.runFrames(static_cast<int>(opts->frames));
        }
        if (opts->dumpTree && director.getRunningScene()) {
            // dump() without an indent puts the whole tree on one line.
            std::cout << dumpTree(director.getRunningScene()).dump() << std::endl;
        }
    }
    // The director is reset while its backend is still set, and only then lets go of it.
    director.reset();
    director.setBackend(nullptr);
    if (!tempDir.empty()) {
        std::error_code ec;
        // The error_code form does not throw, so a failed cleanup cannot change the exit code.
        fs::remove_all(tempDir, ec);
    }
    return exitCode;
}
