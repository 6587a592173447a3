#pragma once
#include <optional>
#include <string>
#include <vector>

// What the desktop game was asked to do.
struct DesktopOptions {
    std::string dataDir;       // "" : the user's data directory
    std::string legacyDataDir; // "" : none
    std::string server;
    long seed = -1;      // -1: from the clock
    int startLevel = -1; // -1: the whole game from the logo; a level index: straight into that play
    bool fullscreen = false;
    int windowWidth = 0, windowHeight = 0; // 0: the default size
    std::string recordFile;
    std::string screenshotFile;
    long afterFrames = -1;
    bool help = false;
    bool version = false;
};

// Parses argv (without the program name); on a bad argument returns nullopt and sets error to a
// one-line message.
std::optional<DesktopOptions> parseDesktopOptions(const std::vector<std::string>& args, std::string& error);
const char* desktopUsage();
