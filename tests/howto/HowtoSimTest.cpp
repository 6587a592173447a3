// boxvault-sim --howto run as a process: its progress lines, its scene dumps, its argument errors,
// and a kill right after the hand-over.
#include <gtest/gtest.h>

#include <ostream>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "save/DataSystemManager.h"
#include "save/RecordFiles.h"
#include "support/CaseNames.h"
#include "support/GameTestEnv.h"

using nlohmann::json;

namespace {

// Starts the simulator binary as a child process, collects its standard output line by line and
// checks those lines as JSON. Tests call runSim first, then parseLines to pick the progress lines
// or the scene trees; trees are searched by node tag and compared with fixed pictures, positions
// and opacities. A callback can end the child in mid-run, after which the save record is loaded in
// the test process to see what had reached the disk. Refused arguments are judged by exit code
// alone.
struct SimRun {
    int exitCode = -1; // -1: killed or not run
    // Complete lines without their newline; text after the last newline is not added.
    std::vector<std::string> lines;
};

// Runs the sim with these arguments, reading its output line by line; when killAfter returns true
// for a line the process is killed at once with SIGKILL.
SimRun runSim(const std::vector<std::string>& args,
              const std::function<bool(const std::string&)>& killAfter = nullptr) {
    SimRun r;
    int out[2];
    if (pipe(out) != 0) {
        return r;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    if (pid == 0) {
        // Standard output becomes the write end of the pipe, after which the child needs neither
        // original descriptor.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (FILE* devnull = fopen("/dev/null", "w")) {
            dup2(fileno(devnull), STDERR_FILENO);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(BOXVAULT_SIM_PATH));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        // execv finds the end of the argument list by this null entry.
        argv.push_back(nullptr);
        execv(BOXVAULT_SIM_PATH, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process, and 127 matches no exit code expected here.
        _exit(127);
    }
    // The parent must drop its own write end, or the read loop would never see end of file after
    // the child exits.
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    std::string line;
    bool killed = false;
    // c is an int so that EOF stays distinct from every byte value.
    for (int c; (c = fgetc(in)) != EOF;) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        // Stored before the callback is asked, so the line that triggers a kill is the last one in
        // the result.
        r.lines.push_back(line);
        if (killAfter && killAfter(line)) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        line.clear();
    }
    fclose(in);
    int status = 0;
    // Waiting reaps the child and means it has ended before the caller looks at files it wrote.
    waitpid(pid, &status, 0);
    // A requested kill gives -1 whatever the wait status says; so does a death by any other
    // signal.
    r.exitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The lines of one kind: the tutorial's progress ("event"), or the scene dumps ("tree").
std::vector<json> parseLines(const SimRun& r, const char* key = "event") {
    std::vector<json> out;
    for (const std::string& l : r.lines) {
        // parse throws on text that isn't JSON, so a stray line on standard output fails the
        // calling test.
        json line = json::parse(l);
        if (line.contains(key)) {
            // A dump is unwrapped to the tree itself, while a progress line is kept whole.
            out.push_back(key == std::string("tree") ? line["tree"] : line);
        }
    }
    return out;
}

// Looks at direct children only and returns the first match, or null. The pointer leads into node,
// which must outlive it and must have a "children" entry, as the const lookup can't add one.
const json* findTag(const json& node, int tag) {
    for (const json& c : node["children"]) {
        if (c["tag"] == tag) {
            return &c;
        }
    }
    return nullptr;
}

// The HowtoScene layer of a dump of the running scene.
const json& howtoLayer(const json& tree) {
    EXPECT_EQ(tree["type"], "Scene");
    const json& layer = tree["children"].at(0);
    EXPECT_EQ(layer["type"], "HowtoScene");
    return layer;
}

// In these dumps a node's z order equals its tag, so one number checks both. A missing node ends
// only this helper, and the caller goes on to its next node.
void expectNode(const json& layer, int tag, const char* frame, float x, float y, int opacity,
                bool visible = true) {
    SCOPED_TRACE("tag " + std::to_string(tag));
    const json* n = findTag(layer, tag);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ((*n)["frame"], frame);
    EXPECT_FLOAT_EQ((*n)["x"].get<float>(), x);
    EXPECT_FLOAT_EQ((*n)["y"].get<float>(), y);
    EXPECT_EQ((*n)["z"], tag);
    EXPECT_EQ((*n)["opacity"], opacity);
    EXPECT_EQ((*n)["visible"], visible);
}

TEST(SimHowto, EachKindPrintsItsStagesAndHandOverTheSameOnEverySeed) {
    for (const char* kind : {"1", "2"}) {
        SCOPED_TRACE(std::string("kind ") + kind);
        const SimRun r = runSim({"--howto", kind});
        ASSERT_EQ(r.exitCode, 0);
        const std::vector<json> lines = parseLines(r);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0]["event"], "stage");
        EXPECT_EQ(lines[0]["stage"], 0);
        EXPECT_EQ(lines[0]["outcome"], "over-clear");
        EXPECT_EQ(lines[0]["approaches"], 3);
        // Compared as an ordered array: "early" has to come before "slow".
        EXPECT_EQ(lines[0]["fails"], json({"early", "slow"}));
        EXPECT_EQ(lines[1]["stage"], 1);
        EXPECT_EQ(lines[1]["judge"], "perfect");
        EXPECT_EQ(lines[1]["boxNum"], 30);
        EXPECT_EQ(lines[2]["event"], "hand-over");
        if (std::string(kind) == "1") {
            EXPECT_EQ(lines[2]["to"], "TitleScene");
            EXPECT_EQ(lines[2]["needTutorial"], 1);
        } else {
            EXPECT_EQ(lines[2]["to"], "GameScene");
            EXPECT_EQ(lines[2]["level"], 0);
            EXPECT_EQ(lines[2]["needTutorial"], 0);
        }
        // Whole lines are compared, so any field that varied with the seed would fail here,
        // including those not checked above.
        EXPECT_EQ(parseLines(runSim({"--howto", kind, "--seed", "777"})), lines);
    }
}

TEST(SimHowto, DumpsShowThePicturesAtTheirPointsOfTheIntro) {
    // Frame 2 builds the field; by frame 200 (3.3 s on) the heading has risen, the first message
    // has faded in and the first arrow is in its first blink.
    const SimRun start = runSim({"--howto", "2", "--frames", "2", "--dump-tree"});
    ASSERT_EQ(start.exitCode, 0);
    ASSERT_EQ(parseLines(start, "tree").size(), 1u);
    // Copied out of the temporary vector, because layer and the found nodes refer into this tree.
    const json tree = parseLines(start, "tree")[0];
    const json& layer = howtoLayer(tree);
    expectNode(layer, 2223, "btn_skip.png", 291, 409, 255, false);
    expectNode(layer, 2218, "howto_play.png", 160, 270, 255);
    expectNode(layer, 2219, "how1_message0.png", 160, 336, 0);
    expectNode(layer, 2221, "how_arrow0.png", 188, 105, 0);
    expectNode(layer, 87, "starting_0.png", 14, 160, 255);
    expectNode(layer, 2216, "btn_run_0.png", 108, 48, 255);
    expectNode(layer, 2217, "btn_jump_0.png", 263, 50, 255);
    const json* course = findTag(layer, 89);
    ASSERT_NE(course, nullptr);
    EXPECT_FLOAT_EQ((*course)["x"].get<float>(), 3000);
    // Pins the end of a run of tags: 94 must exist and 95 must not.
    EXPECT_NE(findTag(*course, 90 + 4), nullptr);
    EXPECT_EQ(findTag(*course, 90 + 5), nullptr);
    EXPECT_NE(findTag(*course, 2094 + 5), nullptr);
    const json* label = findTag(layer, 2215);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ((*label)["text"], "00.00");

    const SimRun later = runSim({"--howto", "1", "--frames", "200", "--dump-tree"});
    ASSERT_EQ(later.exitCode, 0);
    ASSERT_EQ(parseLines(later, "tree").size(), 1u);
    const json tree2 = parseLines(later, "tree").back();
    const json& layer2 = howtoLayer(tree2);
    expectNode(layer2, 2223, "btn_skip.png", 291, 409, 255, true);
    // The heading has moved from y 270 in the first dump to 401 here.
    expectNode(layer2, 2218, "howto_play.png", 160, 401, 255);
    expectNode(layer2, 2219, "how1_message0.png", 160, 336, 255);
    expectNode(layer2, 2221, "how_arrow0.png", 188, 105, 255);
}

TEST(SimHowto, AKillRightAfterTheHandOverLeavesTheFlagClearedOnDisk) {
    // Lives until the test ends, so the directory outlasts the killed process and can still be
    // read below.
    testsupport::TempDir dir;
    const SimRun r = runSim({"--howto", "2", "--data-dir", dir.path()}, [](const std::string& line) {
        return line.find("hand-over") != std::string::npos;
    });
    ASSERT_EQ(r.exitCode, -1) << "the sim ran to its end before the kill";
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(json::parse(r.lines.back())["event"], "hand-over");

    // Read with the game's own store.
    engine::FileUtils::instance().setWritablePath(dir.path());
    engine::FileUtils::instance().setLegacyWritablePath("");
    FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    DataSystem saved;
    // A value the check below doesn't accept, so the 0 has to come from the loaded record.
    saved.m_needTutorial = -1;
    ASSERT_TRUE(saverecord::loadRecord(DataSystemManager::kFileName, saved));
    EXPECT_EQ(saved.m_needTutorial, 0);
}

struct BadArgs {
    const char* name;
    std::vector<std::string> args;
};

// Google Test finds this through the namespace of BadArgs, so it has to stay beside that type; it
// makes failures show the case name.
void PrintTo(const BadArgs& c, std::ostream* os) {
    *os << c.name;
}

class SimHowtoArgs : public ::testing::TestWithParam<BadArgs> {};

TEST_P(SimHowtoArgs, AreRefusedWithUsage) {
    // Exactly 2 is required, so a binary that can't be started (127) or a killed run (-1) doesn't
    // count as a refusal.
    EXPECT_EQ(runSim(GetParam().args).exitCode, 2);
}

// The last two cases pair the valid kind 1 with another option, so it is the combination that must
// be refused.
INSTANTIATE_TEST_SUITE_P(
    Refused, SimHowtoArgs,
    ::testing::Values(BadArgs{"KindZero", {"--howto", "0"}}, BadArgs{"KindThree", {"--howto", "3"}},
                      BadArgs{"NotANumber", {"--howto", "title"}},
                      BadArgs{"WithAStartLevel", {"--howto", "1", "--start-level", "0", "--frames", "1"}},
                      BadArgs{"WithABot", {"--howto", "1", "--bot", "taps=10,jump=perfect"}}),
    testsupport::ByName());

} // namespace
