#pragma once
#include <optional>
#include <string>
#include <vector>

#include "AppRun.h"

// What the headless sim was asked to do.
struct SimOptions {
    std::string dataDir;
    std::string legacyDataDir;
    long seed = 1;
    int startLevel = 0;
    int howto = 0;    // 1 or 2: show the tutorial of that kind instead of a play
    long frames = -1; // -1: not given
    bool dumpTree = false;
    std::string server;
    std::string ads = "loaded,reward";
    // The bot (see Bot.h): its plan, how many levels, journals.
    std::string bot;
    int levels = 1;
    std::string recordFile;
    std::string replayFile;
    // The whole application from launch, with input at given frames (AppRun.h).
    bool fromStart = false;
    std::vector<SimInput> inputs;
};

// Parses argv; on a bad argument returns nullopt and sets error to a one-line message.
std::optional<SimOptions> parseSimOptions(const std::vector<std::string>& args, std::string& error);
const char* simUsage();
