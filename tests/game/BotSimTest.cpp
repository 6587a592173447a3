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
    bool newRecord;                  // of the result line that follows a failure (none after clears only)
    nlohmann::json reason = nullptr; // of the last level, without its frame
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
    if (c.reason.is_null()) {
        EXPECT_FALSE(last.contains("reason"));
    } else {
        ASSERT_TRUE(last.contains("reason")) << last.dump();
        nlohmann::json reason = last["reason"];
        const auto frame = reason["frame"].get<uint64_t>();
        EXPECT_GT(frame, 0u);
        EXPECT_LT(frame, lines.summary["frames"].get<uint64_t>());
        reason.erase("frame");
        EXPECT_EQ(reason, c.reason);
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
        BotCase{"ACrashWithoutHops",
                10,
                "taps=10,jump=perfect,hop=none",
                3,
                {"crash"},
                "",
                "result",
                true,
                {{"obstacle", 0}, {"x", 130.0}}},
        BotCase{"HopsOverTheSameObstacles",
                10,
                "taps=10,jump=good,hop=auto",
                1,
                {"over-clear"},
                "good",
                "levels",
                false},
        // A result of 0 ties with the empty table: the best, but not a new one.
        BotCase{"NoJump", 0, "taps=10,jump=none", 3, {"no-jump"}, "", "result", false, {{"limit", "board"}}},
        // Fast enough for a perfect take-off, not for an early one.
        BotCase{"TooLowAfterAnEarlyTakeOff",
                0,
                "taps=3,jump=early",
                3,
                {"fail"},
                "early",
                "result",
                false,
                {{"limit", "judge"}, {"judge", "early"}}},
        BotCase{
            "ASlowTakeOffReachesJustTheBox", 0, "taps=10,jump=slow", 1, {"clear"}, "slow", "levels", false},
        BotCase{"StandingStill",
                0,
                "taps=0,jump=perfect",
                1,
                {"stuck"},
                "",
                "levels",
                false,
                {{"limit", "frames"}}}),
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

// Several touches in one frame (here two RUN taps a frame): the journal lists its events in frame
// order, each frame's in the order they were made, so it reads back and replays.
TEST(BotJournal, SeveralTouchesAFrameReplay) {
    testsupport::TempDir dir;
    const std::string journal = dir.file("journal.txt");
    const SimRun recorded =
        runSim("--start-level 2 --bot taps=120,jump=perfect,hop=auto --levels 2 --record " + journal);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.out;
    ASSERT_EQ(splitLines(recorded).levels.size(), 2u) << recorded.out;
    const SimRun replayed = runSim("--start-level 0 --replay " + journal);
    ASSERT_EQ(replayed.exitCode, 0);
    EXPECT_EQ(replayed.out, recorded.out);
}

TEST(BotJournal, BadSpecsAndJournalsAreRefused) {
    testsupport::TempDir dir;
    for (const char* plan :
         {"taps=10", "jump=perfect", "taps=-1,jump=good", "taps=10,jump=sideways",
          "taps=10,jump=good,hop=maybe", "taps=10,jump=good,extra=1", "taps",
          "taps=10,jump=good,continue=maybe", "taps=10,jump=good,then=later",
          // The solver chooses taps, take-offs and hops itself; its limits are its own.
          "solve,taps=10", "solve,jump=perfect", "solve,hop=auto", "solve,rate=0", "solve,rate=241",
          "solve,rate=fast", "solve,budget=-1", "solve,budget=2.5", "solve,budget=", "solve,then=later",
          "taps=10,jump=good,rate=10", "taps=10,jump=good,budget=30", "solved", "solve,solve=1"}) {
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

// --- the solver ---------------------------------------------------------------------------------

namespace {

std::vector<std::string> linesOf(const SimRun& r, const char* key) {
    std::vector<std::string> out;
    for (const auto& l : r.lines) {
        if (l.contains(key)) {
            out.push_back(l.dump());
        }
    }
    return out;
}

// The frames of the touches a journal begins, in order.
std::vector<uint64_t> touchFrames(const std::string& path) {
    std::ifstream f(path);
    std::vector<uint64_t> frames;
    for (std::string line; std::getline(f, line);) {
        unsigned long long frame = 0;
        char kind[16] = {};
        if (sscanf(line.c_str(), "%llu %15s", &frame, kind) == 2 && std::string(kind) == "began") {
            frames.push_back(frame);
        }
    }
    return frames;
}

// The guard that the game can be finished: from the first level to the all clear in one run, each
// level with a perfect take-off, the model the solver searches agreeing with the play on every
// frame, and the run's journal replaying to the same lines.
TEST(Solver, ClearsEveryLevelAndTheAllClearAndItsJournalReplays) {
    testsupport::TempDir dir;
    const std::string journal = dir.file("journal.txt");
    const SimRun solved = runSim("--start-level 0 --bot solve --levels 101 --record " + journal);
    ASSERT_EQ(solved.exitCode, 0) << solved.out;
    const SimLines lines = splitLines(solved);
    ASSERT_EQ(lines.levels.size(), 100u) << solved.out;
    int touches = 0;
    for (int i = 0; i < 100; ++i) {
        const auto& l = lines.levels[static_cast<size_t>(i)];
        SCOPED_TRACE(l.dump());
        EXPECT_EQ(l["level"], i);
        EXPECT_TRUE(l["outcome"] == "clear" || l["outcome"] == "over-clear");
        EXPECT_EQ(l["judge"], "perfect");
        EXPECT_FALSE(l.contains("reason"));
        touches += l["touches"].get<int>();
    }
    ASSERT_EQ(lines.results.size(), 1u);
    EXPECT_EQ(lines.results[0], resultLine(100, 100, true, 0, 0));
    const auto& summary = lines.summary;
    EXPECT_EQ(summary["allClear"], true);
    EXPECT_EQ(summary["cleared"], 100);
    EXPECT_EQ(summary["stop"], "result");
    // The levels' touches and the all clear's finish button are all the run's touches.
    EXPECT_EQ(summary["touches"], touches + 1);
    const auto& search = summary["search"];
    EXPECT_EQ(search["searches"], 100);
    EXPECT_EQ(search["cleared"], 100);
    EXPECT_EQ(search["perfect"], 100);
    EXPECT_EQ(search["mispredictions"], 0);

    const SimRun replayed = runSim("--start-level 0 --replay " + journal);
    ASSERT_EQ(replayed.exitCode, 0) << replayed.out;
    EXPECT_EQ(linesOf(replayed, "level"), linesOf(solved, "level"));
    EXPECT_EQ(linesOf(replayed, "result"), linesOf(solved, "result"));
    nlohmann::json withoutSearch = summary;
    withoutSearch.erase("search");
    EXPECT_EQ(splitLines(replayed).summary, withoutSearch);
}

// The fewest touches, where the rules fix them: one speed level per RUN tap, and the lowest speed
// level whose perfect take-off reaches the box (29 for 2 or 3 tiers, 43 for 7, without body power);
// a hop per hit obstacle when no hop can carry the runner over two at that speed; the take-off.
TEST(Solver, TakesTheFewestTouches) {
    const struct {
        const char* name;
        int level;
        const char* plan;
        int touches;
    } cases[] = {
        {"NoObstacle", 0, "solve", 29 + 1},
        {"OneObstacle", 2, "solve", 29 + 1 + 1},
        // However slowly the taps come.
        {"OneObstacleTwelveTapsASecond", 2, "solve,rate=12", 29 + 1 + 1},
        // Obstacles 70 apart: at the speed of 29 taps a hop carries the runner some 20 points.
        {"ThreeObstaclesApart", 10, "solve", 29 + 3 + 1},
        {"SevenTiers", 9, "solve", 43 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SimRun r =
            runSim("--start-level " + std::to_string(c.level) + " --bot " + c.plan + " --levels 1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const SimLines lines = splitLines(r);
        ASSERT_EQ(lines.levels.size(), 1u) << r.out;
        EXPECT_EQ(lines.levels[0]["judge"], "perfect");
        EXPECT_EQ(lines.levels[0]["touches"], c.touches);
        EXPECT_EQ(lines.summary["search"]["fewestProved"], 1);
    }
}

// A level the solver cannot clear within its limits: the line says why and at which frame, and the
// run goes on as the plan's continue and then say.
TEST(Solver, ALevelItCannotClearIsReportedWithItsReason) {
    testsupport::TempDir dir;
    const std::string journal = dir.file("journal.txt");
    {
        SCOPED_TRACE("ten taps short of speed level 29");
        const SimRun r = runSim("--start-level 0 --bot solve,budget=10 --levels 1 --record " + journal);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const SimLines lines = splitLines(r);
        ASSERT_EQ(lines.levels.size(), 1u) << r.out;
        const auto& l = lines.levels[0];
        EXPECT_EQ(l["outcome"], "fail");
        EXPECT_EQ(l["judge"], "perfect");
        EXPECT_EQ(l["touches"], 11);
        const auto& reason = l["reason"];
        EXPECT_EQ(reason["limit"], "speed");
        EXPECT_EQ(reason["speedLevel"], 10);
        EXPECT_EQ(reason["needSpeedLevel"], 29);
        // The take-off is the run's last touch, in the frame of the reason.
        const std::vector<uint64_t> frames = touchFrames(journal);
        ASSERT_EQ(frames.size(), 11u);
        EXPECT_EQ(reason["frame"], frames.back());
        EXPECT_EQ(lines.summary["search"]["cleared"], 0);
        // The model had the take-off, its judgement and its tiers where the play had them.
        EXPECT_EQ(lines.summary["search"]["mispredictions"], 0);
        EXPECT_EQ(lines.summary["stop"], "result");
    }
    {
        SCOPED_TRACE("too slow to hop the obstacle, retried");
        const SimRun r = runSim("--start-level 2 --bot solve,budget=12,then=retry --levels 2");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const SimLines lines = splitLines(r);
        EXPECT_EQ(lines.order, (std::vector<std::string>{"level", "result", "level", "result"})) << r.out;
        ASSERT_EQ(lines.levels.size(), 2u);
        for (const auto& l : lines.levels) {
            EXPECT_EQ(l["level"], 2);
            EXPECT_EQ(l["outcome"], "crash");
            EXPECT_EQ(l["reason"]["obstacle"], 0);
            EXPECT_EQ(l["reason"]["x"], 200.0);
        }
        // The retry plays the same level the same way: its crash comes as many frames into its run.
        const auto first = lines.levels[0]["reason"]["frame"].get<uint64_t>();
        const auto second = lines.levels[1]["reason"]["frame"].get<uint64_t>();
        EXPECT_GT(second, first);
        EXPECT_EQ(lines.levels[1]["frames"], lines.levels[0]["frames"]);
        // Each run's crash came in the frame and on the obstacle the model had it.
        EXPECT_EQ(lines.summary["search"]["searches"], 2);
        EXPECT_EQ(lines.summary["search"]["mispredictions"], 0);
    }
    {
        SCOPED_TRACE("cleared one, failed the next, continued");
        // Level 14 needs 29 taps, level 15 (six tiers) 39: the continue plays 15 again.
        const SimRun r = runSim("--start-level 14 --bot solve,budget=35,continue=yes --levels 9");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const SimLines lines = splitLines(r);
        EXPECT_EQ(lines.order, (std::vector<std::string>{"level", "level", "level", "result"})) << r.out;
        ASSERT_EQ(lines.levels.size(), 3u);
        EXPECT_EQ(lines.levels[0]["outcome"], "clear");
        for (size_t i : {1u, 2u}) {
            EXPECT_EQ(lines.levels[i]["level"], 15);
            EXPECT_EQ(lines.levels[i]["reason"]["limit"], "speed") << i;
            EXPECT_EQ(lines.levels[i]["touches"], 36) << i;
        }
        ASSERT_EQ(lines.results.size(), 1u);
        EXPECT_EQ(lines.results[0], resultLine(15, 15, true, 0, 1));
        EXPECT_EQ(lines.summary["search"]["mispredictions"], 0);
    }
    {
        SCOPED_TRACE("no taps at all: the runner stands until the run is given up");
        const SimRun r = runSim("--start-level 0 --bot solve,budget=0 --levels 1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const SimLines lines = splitLines(r);
        ASSERT_EQ(lines.levels.size(), 1u) << r.out;
        EXPECT_EQ(lines.levels[0]["outcome"], "stuck");
        EXPECT_EQ(lines.levels[0]["touches"], 0);
        EXPECT_EQ(lines.levels[0]["reason"]["limit"], "frames");
        // Standing still to the end of its plan is what the model said: one search, no misprediction.
        EXPECT_EQ(lines.summary["search"]["searches"], 1);
        EXPECT_EQ(lines.summary["search"]["mispredictions"], 0);
    }
}

} // namespace
