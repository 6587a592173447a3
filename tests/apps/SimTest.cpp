// boxvault-sim run as a process: its scene dump and its argument errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>

#include "support/TempDir.h"

namespace {

struct SimRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the sim with the given arguments (no shell metacharacters in them).
SimRun runSim(const std::string& args) {
    const testsupport::TempDir dir("sim");
    const std::string errPath = dir.file("stderr");
    std::string cmd = std::string(BOXVAULT_SIM_PATH) + " " + args + " 2>" + errPath;
    SimRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        return r;
    }
    std::array<char, 65536> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) {
        r.out.append(buf.data(), n);
    }
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* e = fopen(errPath.c_str(), "r")) {
        while ((n = fread(buf.data(), 1, buf.size(), e)) > 0) {
            r.err.append(buf.data(), n);
        }
        fclose(e);
    }
    return r;
}

using nlohmann::json;

const json* findTag(const json& node, int tag) {
    for (const json& c : node["children"]) {
        if (c["tag"] == tag) {
            return &c;
        }
    }
    return nullptr;
}

void walk(const json& node, const std::function<void(const json&)>& fn) {
    fn(node);
    for (const json& c : node["children"]) {
        walk(c, fn);
    }
}

TEST(Sim, DumpsTheWholePlayOfTheLastLevel) {
    SimRun r = runSim("--start-level 99 --frames 2 --dump-tree");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json tree = json::parse(r.out);
    EXPECT_EQ(tree["type"], "Scene");
    ASSERT_EQ(tree["children"].size(), 1u);
    const json& gameScene = tree["children"][0];
    EXPECT_EQ(gameScene["type"], "GameScene");
    const json* play = findTag(gameScene, 0);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ((*play)["type"], "PlayLayer");

    const json* course = findTag(*play, 89);
    ASSERT_NE(course, nullptr);
    int tiers = 0, poles = 0;
    for (const json& c : (*course)["children"]) {
        int tag = c["tag"];
        tiers += tag >= 90 && tag < 190 ? 1 : 0;
        poles += c["type"] == "SpritePole" ? 1 : 0;
    }
    EXPECT_EQ(tiers, 100);
    EXPECT_EQ(poles, 83);
    ASSERT_NE(findTag(*course, 2093), nullptr) << "the springboard";
    EXPECT_EQ((*findTag(*course, 2093))["frame"], "board_0_0.png");

    int clouds = 0;
    for (const json& c : (*play)["children"]) {
        int tag = c["tag"];
        clouds += tag >= 36 && tag <= 85 ? 1 : 0;
    }
    EXPECT_EQ(clouds, 50);
    const json* runner = findTag(*play, 87);
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ((*runner)["frame"].get<std::string>().rfind("starting_", 0), 0u);
    EXPECT_EQ((*findTag(*play, 2227))["text"], "100");
    EXPECT_EQ((*findTag(*play, 2217))["text"], "00.00");

    // Drawing order: every node's children are listed by z.
    walk(tree, [](const json& n) {
        int last = INT32_MIN;
        for (const json& c : n["children"]) {
            EXPECT_GE(c["z"].get<int>(), last);
            last = c["z"];
        }
    });
}

TEST(Sim, TheSameSeedGivesTheSameTree) {
    SimRun a = runSim("--seed 7 --start-level 3 --frames 5 --dump-tree");
    SimRun b = runSim("--seed 7 --start-level 3 --frames 5 --dump-tree");
    SimRun c = runSim("--seed 8 --start-level 3 --frames 5 --dump-tree");
    ASSERT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out, c.out) << "the clouds follow the seed";
}

TEST(Sim, BadArgumentsGiveAOneLineErrorAndExitCode2) {
    const char* cases[] = {
        "--start-level 0 --frames x",
        "--start-level 0 --frames -1",
        "--start-level 0 --bogus",
        "--frames 3",
        "--start-level",
        "--start-level 0",
        "--start-level 0 --frames 1 --server ftp://example.org",
        "--start-level 0 --frames 1 --ads sometimes",
        "--from-start",
        "--from-start --frames 5 --start-level 0",
        "--start-level 0 --frames 3 --tap 5:1,2",
        "--from-start --frames 3 --tap 5",
        "--from-start --frames 3 --tap 5:1",
        "--from-start --frames 3 --key x:6",
        "--from-start --frames 3 --key 4:back",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        SimRun r = runSim(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.empty());
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.err.rfind("boxvault-sim: ", 0), 0u);
    }
}

} // namespace
