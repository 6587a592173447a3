#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/input/Input.h"

// Input handed in at a frame (--tap, --key, --text, --wheel), in design points.
struct SimInput {
    uint64_t frame = 0;
    engine::InputEvent event;
};
// --background F:SECONDS: to the background at frame F, back SECONDS later on the calendar (no frame
// runs meanwhile).
struct SimBackground {
    uint64_t frame = 0;
    double seconds = 0;
};

// What the headless sim was asked to do.
struct SimOptions {
    std::string dataDir;
    std::string legacyDataDir;
    std::string server;
    long seed = 1;
    bool seedGiven = false;
    // Where the run starts: straight in a play, the application from launch, a tutorial, an online
    // scene, or wherever a journal's run started (--replay).
    enum class Start { None, Level, Launch, Howto, Scene };
    Start start = Start::None;
    int startLevel = 0;
    int howto = 0;     // 1 or 2
    std::string scene; // register, ranking or information
    long frames = -1;  // -1: not given
    bool dumpTree = false;
    std::vector<uint64_t> dumpAt;
    // The bot (see Bot.h): its plan and how many levels.
    std::string bot;
    int levels = 1;
    std::string recordFile;
    std::string replayFile;
    std::vector<SimInput> inputs; // in frame order, as given within a frame
    std::vector<SimBackground> backgrounds;
    std::string ads;
    std::string page;
    bool help = false;
};

// One option as --help shows it.
struct SimOptionInfo {
    const char* name;  // "--seed"
    const char* value; // "N", or "" for a flag
    const char* help;  // one line
};
// Every option the parser takes, in the order --help lists them.
const std::vector<SimOptionInfo>& simOptionTable();
// The --help text: a usage line, then one line per option of the table.
std::string simHelp();

// Parses argv (without the program name); on a bad argument returns nullopt and sets error to a
// one-line message. "--name=value" is taken as "--name value".
std::optional<SimOptions> parseSimOptions(const std::vector<std::string>& args, std::string& error);
