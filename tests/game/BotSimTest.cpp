// The sim's bot end to end: it plays the real game headless through touches only, reports each
// level, and its journal replays to the same result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/DataRankingManager.h"
#include "platform/desktop/DeviceUUID.h"
#include "save/DataPlayerManager.h"
#include "support/CaseNames.h"
#include "support/GameTestEnv.h"

extern "C" char** environ;

namespace {

const std::string kSim = BOXVAULT_BINARY_DIR "/apps/boxvault-sim/boxvault-sim";

struct SimRun {
    int exitCode = -1;
    std::string out;
    std::vector<nlohmann::json> lines;
};

SimRun runSim(const std::string& args) {
    SimRun r;
    FILE* pipe = popen((kSim + " " + args + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << kSim;
        return r;
    }
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        r.out.append(buf.data(), n);
    }
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        r.lines.push_back(nlohmann::json::parse(line, nullptr, false));
        EXPECT_FALSE(r.lines.back().is_discarded()) << line;
    }
    return r;
}

// The lines of a run by kind: one per level, one per result, the summary last (the scene, call and
// sound lines between them aside).
struct SimLines {
    std::vector<nlohmann::json> levels, results;
    nlohmann::json summary;
    std::vector<std::string> order; // "level" or "result", as printed
};

SimLines splitLines(const SimRun& r) {
    SimLines s;
    for (const auto& l : r.lines) {
        if (l.contains("result")) {
            s.results.push_back(l["result"]);
            s.order.push_back("result");
        } else if (l.contains("summary")) {
            EXPECT_TRUE(s.summary.is_null()) << "two summaries";
            s.summary = l;
        } else if (l.contains("outcome")) {
            s.levels.push_back(l);
            s.order.push_back("level");
        }
    }
    EXPECT_FALSE(r.lines.empty() || !r.lines.back().contains("summary")) << "the summary comes last";
    return s;
}

nlohmann::json resultLine(int level, int best, bool newRecord, int place, int continued) {
    return {{"level", level},
            {"best", best},
            {"newRecord", newRecord},
            {"place", place},
            {"continued", continued}};
}

struct BotCase {
    const char* name;
    int start;
    const char* plan;
    int levels;
    std::vector<const char*> outcomes;
    const char* judge; // of the last level; "" when it never took off
    const char* stop;
    bool newRecord; // of the result line that follows a failure (none after clears only)
};
// A failure names the case, not its bytes.
void PrintTo(const BotCase& c, std::ostream* os) {
    *os << c.name;
}

class Bot : public ::testing::TestWithParam<BotCase> {};

TEST_P(Bot, PlaysThroughTouchesAndReportsEachLevel) {
    const BotCase c = GetParam();
    const SimRun r = runSim("--start-level " + std::to_string(c.start) + " --bot " + c.plan + " --levels " +
                            std::to_string(c.levels));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const SimLines lines = splitLines(r);
    ASSERT_EQ(lines.levels.size(), c.outcomes.size()) << r.out;
    const bool failed = std::string(c.outcomes.back()) != "clear" &&
                        std::string(c.outcomes.back()) != "over-clear" &&
                        std::string(c.outcomes.back()) != "stuck";
    if (failed) {
        // The failed level's play ends at its result, first of the plays of this device.
        const int level = c.start + static_cast<int>(c.outcomes.size()) - 1;
        ASSERT_EQ(lines.results.size(), 1u) << r.out;
        EXPECT_EQ(lines.results[0], resultLine(level, level, c.newRecord, 0, 0));
        EXPECT_EQ(lines.order.back(), "result");
    } else {
        EXPECT_TRUE(lines.results.empty()) << r.out;
    }
    for (size_t i = 0; i < c.outcomes.size(); ++i) {
        const auto& l = lines.levels[i];
        SCOPED_TRACE(l.dump());
        EXPECT_EQ(l["level"], c.start + static_cast<int>(i));
        EXPECT_EQ(l["outcome"], c.outcomes[i]);
        for (const char* key : {"judge", "tiers", "boxNum", "speedLevel", "speed", "frames", "runExp",
                                "bodyExp", "runLevel", "bodyLevel"}) {
            EXPECT_TRUE(l.contains(key)) << key;
        }
        const bool cleared = l["outcome"] == "clear" || l["outcome"] == "over-clear";
        if (cleared) {
            EXPECT_GE(l["tiers"].get<int>(), l["boxNum"].get<int>());
            EXPECT_GT(l["runExp"].get<double>() + l["runLevel"].get<double>(), 0);
        } else if (l["outcome"] == "fail") {
            EXPECT_LT(l["tiers"].get<int>(), l["boxNum"].get<int>());
        } else {
            EXPECT_TRUE(l["judge"].is_null());
        }
    }
    const auto& last = lines.levels.back();
    if (*c.judge) {
        EXPECT_EQ(last["judge"], c.judge);
    }
    const auto& summary = lines.summary;
    EXPECT_EQ(summary["summary"], true);
    EXPECT_EQ(summary["stop"], c.stop);
    EXPECT_EQ(summary["levels"], c.outcomes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Plays, Bot,
    ::testing::Values(
        BotCase{"TwoLevelsCleared",
                0,
                "taps=10,jump=perfect",
                2,
                {"over-clear", "over-clear"},
                "perfect",
                "levels",
                false},
        BotCase{"ACrashWithoutHops", 10, "taps=10,jump=perfect,hop=none", 3, {"crash"}, "", "result", true},
        BotCase{"HopsOverTheSameObstacles",
                10,
                "taps=10,jump=good,hop=auto",
                1,
                {"over-clear"},
                "good",
                "levels",
                false},
        // A result of 0 ties with the empty table: the best, but not a new one.
        BotCase{"NoJump", 0, "taps=10,jump=none", 3, {"no-jump"}, "", "result", false},
        BotCase{"TooLowAfterAnEarlyTakeOff", 0, "taps=3,jump=early", 3, {"fail"}, "early", "result", false},
        BotCase{
            "ASlowTakeOffReachesJustTheBox", 0, "taps=10,jump=slow", 1, {"clear"}, "slow", "levels", false},
        BotCase{"StandingStill", 0, "taps=0,jump=perfect", 1, {"stuck"}, "", "levels", false}),
    testsupport::ByName());

TEST(BotJournal, ReplaysToTheIdenticalResult) {
    testsupport::TempDir dir;
    const std::string journal = dir.file("journal.txt");
    const SimRun recorded =
        runSim("--start-level 20 --seed 7 --bot taps=12,jump=good,hop=auto --levels 2 --record " + journal);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.out;
    ASSERT_EQ(splitLines(recorded).levels.size(), 2u) << recorded.out;

    std::ifstream f(journal);
    std::vector<std::string> text;
    for (std::string line; std::getline(f, line);) {
        text.push_back(line);
    }
    ASSERT_GT(text.size(), 12u);
    const auto has = [&text](const std::string& line) {
        return std::find(text.begin(), text.end(), line) != text.end();
    };
    EXPECT_EQ(text[1], "version 2");
    for (const char* line :
         {"start level 20", "seed 7", "levels 2", "ads loaded,reward", "then stop", "services sim"}) {
        EXPECT_TRUE(has(line)) << line;
    }
    // frame kind id x y
    const auto touch = std::find_if(text.begin(), text.end(), [](const std::string& l) {
        return l.find(" began ") != std::string::npos;
    });
    ASSERT_NE(touch, text.end());
    int frame = 0, id = 0;
    char kind[16] = {};
    float x = 0, y = 0;
    ASSERT_EQ(sscanf(touch->c_str(), "%d %15s %d %f %f", &frame, kind, &id, &x, &y), 5) << *touch;
    EXPECT_STREQ(kind, "began");
    EXPECT_EQ(text.back().rfind("end ", 0), 0u);

    // The journal carries start level and seed: the replay needs nothing else.
    const SimRun replayed = runSim("--start-level 0 --replay " + journal);
    ASSERT_EQ(replayed.exitCode, 0);
    EXPECT_EQ(replayed.out, recorded.out);
}

TEST(BotJournal, BadSpecsAndJournalsAreRefused) {
    testsupport::TempDir dir;
    for (const char* plan : {"taps=10", "jump=perfect", "taps=-1,jump=good", "taps=10,jump=sideways",
                             "taps=10,jump=good,hop=maybe", "taps=10,jump=good,extra=1", "taps",
                             "taps=10,jump=good,continue=maybe", "taps=10,jump=good,then=later"}) {
        SCOPED_TRACE(plan);
        EXPECT_EQ(runSim(std::string("--start-level 0 --bot ") + plan).exitCode, 2);
    }
    const struct {
        const char* name;
        const char* text;
    } journals[] = {
        {"no end", "start-level 0\nseed 1\n5 began 1 108 48\n"},
        {"garbled event", "start-level 0\n5 began one 108 48\nend 10\n"},
        {"out of order", "5 began 1 108 48\n4 ended 1 108 48\nend 10\n"},
        {"unknown kind", "5 pressed 1 108 48\nend 10\n"},
        {"unknown then", "then later\nend 10\n"},
        {"missing file", nullptr},
    };
    for (const auto& j : journals) {
        SCOPED_TRACE(j.name);
        const std::string path = dir.file("j.txt");
        std::remove(path.c_str());
        if (j.text) {
            std::ofstream(path) << j.text;
        }
        EXPECT_EQ(runSim("--start-level 0 --replay " + path).exitCode, 2);
    }
}

} // namespace

// --- game over, continue and result through the sim -----------------------------------------

namespace {

// Level 9 clears with this plan and level 10's first obstacle stops a runner that never hops.
const std::string kClearThenCrash = "--start-level 9 --bot taps=10,jump=perfect,hop=none";

TEST(BotGameOver, FailsContinuesFailsAgainAndRetries) {
    const SimRun r = runSim(kClearThenCrash + ",continue=yes,then=retry --levels 4");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const SimLines lines = splitLines(r);
    // Cleared 9; failed 10, continued it from its start, failed it again at once (no second offer
    // without a clear in between); retried from 10, the last multiple of 5 reached.
    EXPECT_EQ(lines.order, (std::vector<std::string>{"level", "level", "level", "result", "level", "result"}))
        << r.out;
    ASSERT_EQ(lines.levels.size(), 4u);
    const std::vector<std::pair<int, const char*>> levels = {
        {9, "over-clear"}, {10, "crash"}, {10, "crash"}, {10, "crash"}};
    for (size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(lines.levels[i]["level"], levels[i].first) << i;
        EXPECT_EQ(lines.levels[i]["outcome"], levels[i].second) << i;
    }
    ASSERT_EQ(lines.results.size(), 2u);
    EXPECT_EQ(lines.results[0], resultLine(10, 10, true, 0, 1));
    // The retry ties with the best: place 0, no badge.
    EXPECT_EQ(lines.results[1], resultLine(10, 10, false, 0, 0));
    EXPECT_EQ(lines.summary["stop"], "levels");
    // The powers of the first play carried over into the retry (saved as whole numbers).
    EXPECT_EQ(lines.levels[3]["runExp"].get<double>(), std::floor(lines.levels[2]["runExp"].get<double>()));
}

TEST(BotGameOver, WhatTheResultLayerLeadsTo) {
    const struct {
        const char* name;
        std::string args;
        std::vector<std::string> order;
        nlohmann::json result;
        const char* stop;
    } cases[] = {
        // No video loaded: no offer, whatever the bot would answer.
        {"NoVideoNoOffer",
         kClearThenCrash + ",continue=yes --ads none --levels 9",
         {"level", "level", "result"},
         resultLine(10, 10, true, 0, 0),
         "result"},
        // Declined: the dialog closes and the result follows.
        {"Declined",
         kClearThenCrash + ",continue=no --levels 9",
         {"level", "level", "result"},
         resultLine(10, 10, true, 0, 0),
         "result"},
        // A video closed before its end grants nothing.
        {"VideoNotWatched",
         kClearThenCrash + ",continue=yes --ads loaded,noreward --levels 9",
         {"level", "level", "result"},
         resultLine(10, 10, true, 0, 0),
         "result"},
        {"BackToTheTitle",
         kClearThenCrash + ",then=title --levels 9",
         {"level", "level", "result"},
         resultLine(10, 10, true, 0, 0),
         "title"},
        // After the all clear there is no retry button: the run ends at the result of 100.
        {"AllClear",
         "--start-level 95 --bot taps=16,jump=perfect,hop=auto,then=retry --levels 9",
         {"level", "level", "level", "level", "level", "result"},
         resultLine(100, 100, true, 0, 0),
         "result"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SimRun r = runSim(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const SimLines lines = splitLines(r);
        EXPECT_EQ(lines.order, c.order) << r.out;
        ASSERT_EQ(lines.results.size(), 1u);
        EXPECT_EQ(lines.results[0], c.result);
        EXPECT_EQ(lines.summary["stop"], c.stop);
    }
}

TEST(BotGameOver, AJournalReplaysTheDialogAndTheResultTouches) {
    testsupport::TempDir dir;
    const std::string journal = dir.file("journal.txt");
    // Recorded without video reward, replayed with the sim's default (rewarding) setting: the
    // journal's own setting must win, or the replay would continue where the recording did not.
    const SimRun recorded = runSim(
        kClearThenCrash + ",continue=yes,then=retry --ads loaded,noreward --levels 4 --record " + journal);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.out;
    // The unwatched video continues nothing: each of the three failures ends its play.
    ASSERT_EQ(splitLines(recorded).results.size(), 3u) << recorded.out;
    std::ifstream f(journal);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_NE(text.str().find("\nads loaded,noreward\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\nthen retry\n"), std::string::npos) << text.str();

    const SimRun replayed = runSim("--start-level 0 --replay " + journal);
    ASSERT_EQ(replayed.exitCode, 0);
    EXPECT_EQ(replayed.out, recorded.out);
}

// The sim with its stdout on a pipe, killed with SIGKILL as soon as it has printed a result line.
// Returns that line ("" when none came).
std::string killAtTheResultLine(const std::string& dataDir) {
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe";
        return "";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Retrying for ever: the process is still busy when it is killed.
    std::vector<std::string> args = {kSim,
                                     "--data-dir",
                                     dataDir,
                                     "--start-level",
                                     "9",
                                     "--bot",
                                     "taps=10,jump=perfect,hop=none,then=retry",
                                     "--levels",
                                     "1000"};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        ADD_FAILURE() << "cannot start " << kSim;
        return "";
    }
    std::string buffered, line;
    char c = 0;
    while (read(out[0], &c, 1) == 1) {
        if (c != '\n') {
            buffered += c;
            continue;
        }
        if (buffered.find("\"result\"") != std::string::npos) {
            line = buffered;
            kill(pid, SIGKILL);
            break;
        }
        buffered.clear();
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the sim ended before it was killed";
    return line;
}

class NothingLost : public testsupport::GameTestEnv {};

TEST_F(NothingLost, AResultOnScreenIsInTheRecordEvenWhenTheProcessIsKilled) {
    testsupport::TempDir data;
    const std::string line = killAtTheResultLine(data.path());
    ASSERT_FALSE(line.empty());
    const auto printed = nlohmann::json::parse(line)["result"];
    EXPECT_EQ(printed, resultLine(10, 10, true, 0, 0));

    // What a new start of the game would load.
    engine::FileUtils::instance().setWritablePath(data.path());
    DataPlayerManager player;
    const DataPlayer* record = player.getData(DataPlayerManager::KIND_LEVEL);
    EXPECT_EQ(record->m_scores[0], 10);
    EXPECT_EQ(record->m_scores[1], 0);
    // With the key made for it from the device's uuid (no password yet).
    std::ifstream uuidFile(data.file(DeviceUUID::kFileName));
    std::string uuid;
    std::getline(uuidFile, uuid);
    std::string key;
    ASSERT_TRUE(DataRankingManager::CreateSubmitKey(DataRankingManager::KIND_LEVEL, 10, uuid, "", key));
    EXPECT_EQ(record->m_keys[0], key);
    // The cleared level's experience is in the powers.
    EXPECT_GT(record->m_runExp, 0);
    // The new best waits for submission.
    EXPECT_TRUE(std::filesystem::exists(data.file("RankingData_0")));
    DataRankingManager ranking;
    EXPECT_EQ(ranking.getData(DataRankingManager::KIND_LEVEL)->m_needSubmit, 1);
}

} // namespace
