// The sim's bot end to end: it plays the real game headless through touches only, reports each
// level, and its journal replays to the same result.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/CaseNames.h"
#include "support/GameTestEnv.h"

namespace {

// The directory comes from the build as a string literal and is joined to the rest at compile
// time, so the sim must have been built before these tests run.
const std::string kSim = BOXVAULT_BINARY_DIR "/apps/boxvault-sim/boxvault-sim";

// What one run of the sim left behind: the raw output, the same output parsed line by line, and
// the exit code. The code stays -1 if the sim could not be started or did not exit normally.
struct SimRun {
    int exitCode = -1;
    std::string out;
    std::vector<nlohmann::json> lines;
};

// Runs the sim in a shell and collects its standard output; error output is dropped so that it
// cannot mix with the JSON lines. The arguments are passed on as they stand, so a path among them
// must not contain spaces.
SimRun runSim(const std::string& args) {
    SimRun r;
    FILE* pipe = popen((kSim + " " + args + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        // ASSERT macros return without a value and cannot be used in a function that returns one,
        // so the failure is added by hand.
        ADD_FAILURE() << "cannot run " << kSim;
        return r;
    }
    std::array<char, 4096> buf{};
    size_t n = 0;
    // Reads to the end before closing the pipe. A block may end in the middle of a line, so the
    // text is split into lines only afterwards.
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        r.out.append(buf.data(), n);
    }
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        // With exceptions turned off, a line that is not JSON becomes a discarded value. It is
        // reported with its text but keeps its place, so the line count still holds.
        r.lines.push_back(nlohmann::json::parse(line, nullptr, false));
        EXPECT_FALSE(r.lines.back().is_discarded()) << line;
    }
    return r;
}

// A plan for the bot and what should come of it. There is one outcome for each level really
// played, which can be fewer than the levels asked for when the play ends early.
struct BotCase {
    const char* name;
    int start;
    const char* plan;
    int levels;
    std::vector<const char*> outcomes;
    const char* judge; // of the last level; "" when it never took off
    const char* stop;
};

void PrintTo(const BotCase& c, std::ostream* os) {
    *os << c.name;
}

class Bot : public ::testing::TestWithParam<BotCase> {};

// Expects one JSON line per level played and a summary line after them, then checks that the
// figures in each line agree with its outcome.
TEST_P(Bot, PlaysThroughTouchesAndReportsEachLevel) {
    const BotCase c = GetParam();
    const SimRun r = runSim("--start-level " + std::to_string(c.start) + " --bot " + c.plan + " --levels " +
                            std::to_string(c.levels));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Has to stop the test on a mismatch, because the lines are read by index below.
    ASSERT_EQ(r.lines.size(), c.outcomes.size() + 1) << r.out;
    for (size_t i = 0; i < c.outcomes.size(); ++i) {
        const auto& l = r.lines[i];
        SCOPED_TRACE(l.dump());
        // Levels follow each other without gaps: a start at 0 reports 0 and then 1.
        EXPECT_EQ(l["level"], c.start + static_cast<int>(i));
        EXPECT_EQ(l["outcome"], c.outcomes[i]);
        // The keys must be there for every outcome, even where the value is null.
        for (const char* key : {"judge", "tiers", "boxNum", "speedLevel", "speed", "frames", "runExp",
                                "bodyExp", "runLevel", "bodyLevel"}) {
            EXPECT_TRUE(l.contains(key)) << key;
        }
        // The outcome and the figures have to agree: both kinds of clear reach at least the height
        // of the box, and a fail stays below it.
        const bool cleared = l["outcome"] == "clear" || l["outcome"] == "over-clear";
        if (cleared) {
            EXPECT_GE(l["tiers"].get<int>(), l["boxNum"].get<int>());
            EXPECT_GT(l["runExp"].get<double>() + l["runLevel"].get<double>(), 0);
        } else if (l["outcome"] == "fail") {
            EXPECT_LT(l["tiers"].get<int>(), l["boxNum"].get<int>());
        } else {
            // A crash, a run without a jump and standing still never get to a take-off, so there
            // is nothing to judge.
            EXPECT_TRUE(l["judge"].is_null());
        }
    }
    // The line just before the summary belongs to the last level played.
    const auto& last = r.lines[c.outcomes.size() - 1];
    if (*c.judge) {
        EXPECT_EQ(last["judge"], c.judge);
    }
    const auto& summary = r.lines.back();
    EXPECT_EQ(summary["summary"], true);
    EXPECT_EQ(summary["stop"], c.stop);
    // Counts the levels played and not those requested: the crash case asks for 3 and reports 1.
    EXPECT_EQ(summary["levels"], c.outcomes.size());
}

// The two runs at level 10 tap alike: without hops the run ends in a crash, and with hop=auto it
// clears. "levels" as the stop means the requested number was reached, "play-ended" that the play
// was over before.
INSTANTIATE_TEST_SUITE_P(
    Plays, Bot,
    ::testing::Values(
        BotCase{"TwoLevelsCleared",
                0,
                "taps=10,jump=perfect",
                2,
                {"over-clear", "over-clear"},
                "perfect",
                "levels"},
        BotCase{"ACrashWithoutHops", 10, "taps=10,jump=perfect,hop=none", 3, {"crash"}, "", "play-ended"},
        BotCase{"HopsOverTheSameObstacles",
                10,
                "taps=10,jump=good,hop=auto",
                1,
                {"over-clear"},
                "good",
                "levels"},
        BotCase{"NoJump", 0, "taps=10,jump=none", 3, {"no-jump"}, "", "play-ended"},
        BotCase{"TooLowAfterAnEarlyTakeOff", 0, "taps=3,jump=early", 3, {"fail"}, "early", "play-ended"},
        BotCase{"ASlowTakeOffReachesJustTheBox", 0, "taps=10,jump=slow", 1, {"clear"}, "slow", "levels"},
        BotCase{"StandingStill", 0, "taps=0,jump=perfect", 1, {"stuck"}, "", "levels"}),
    testsupport::ByName());

// Records a run with a fixed seed, checks the layout of the journal, then plays the journal back
// and compares the output.
TEST(BotJournal, ReplaysToTheIdenticalResult) {
    testsupport::TempDir dir;
    const std::string journal = dir.file("journal.txt");
    const SimRun recorded =
        runSim("--start-level 20 --seed 7 --bot taps=12,jump=good,hop=auto --levels 2 --record " + journal);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.out;
    // Two levels and the summary.
    ASSERT_EQ(recorded.lines.size(), 3u) << recorded.out;

    std::ifstream f(journal);
    std::vector<std::string> text;
    for (std::string line; std::getline(f, line);) {
        text.push_back(line);
    }
    // Makes sure that the header lines, the first event on line index 4 and the closing line can
    // all be read below.
    ASSERT_GT(text.size(), 6u);
    EXPECT_EQ(text[1], "start-level 20");
    EXPECT_EQ(text[2], "seed 7");
    EXPECT_EQ(text[3], "levels 2");
    // frame kind id x y
    int frame = 0, id = 0;
    char kind[16] = {};
    float x = 0, y = 0;
    // All five fields must be read. The width of 15 leaves room for the terminating zero in the 16
    // characters of kind.
    ASSERT_EQ(sscanf(text[4].c_str(), "%d %15s %d %f %f", &frame, kind, &id, &x, &y), 5) << text[4];
    EXPECT_STREQ(kind, "began");
    EXPECT_EQ(text.back().rfind("end ", 0), 0u);

    // The journal carries start level and seed: the replay needs nothing else.
    const SimRun replayed = runSim("--start-level 0 --replay " + journal);
    // The command line gives start level 0 although the recording began at 20, so equal output
    // shows that the journal's own level is the one used.
    ASSERT_EQ(replayed.exitCode, 0);
    EXPECT_EQ(replayed.out, recorded.out);
}

// Exit code 2 is asked for exactly, so a sim that crashes or cannot start, reported as -1, does
// not pass as a refusal.
TEST(BotJournal, BadSpecsAndJournalsAreRefused) {
    testsupport::TempDir dir;
    // In turn: no jump, no taps, a negative count, an unknown jump, an unknown hop, an unknown
    // key, and a key without a value.
    for (const char* plan : {"taps=10", "jump=perfect", "taps=-1,jump=good", "taps=10,jump=sideways",
                             "taps=10,jump=good,hop=maybe", "taps=10,jump=good,extra=1", "taps"}) {
        SCOPED_TRACE(plan);
        EXPECT_EQ(runSim(std::string("--start-level 0 --bot ") + plan).exitCode, 2);
    }
    // Each text breaks one rule: the end line is required, the touch id must be a number, frames
    // may not go backwards (5, then 4), and the kind must be known.
    const struct {
        const char* name;
        const char* text;
    } journals[] = {
        {"no end", "start-level 0\nseed 1\n5 began 1 108 48\n"},
        {"garbled event", "start-level 0\n5 began one 108 48\nend 10\n"},
        {"out of order", "5 began 1 108 48\n4 ended 1 108 48\nend 10\n"},
        {"unknown kind", "5 pressed 1 108 48\nend 10\n"},
        {"missing file", nullptr},
    };
    for (const auto& j : journals) {
        SCOPED_TRACE(j.name);
        const std::string path = dir.file("j.txt");
        // All cases share one path, so the file of the case before is removed; otherwise the
        // missing-file case would find it.
        std::remove(path.c_str());
        if (j.text) {
            // The temporary stream is closed at the end of this statement, so the text is on disk
            // before the sim opens it.
            std::ofstream(path) << j.text;
        }
        EXPECT_EQ(runSim("--start-level 0 --replay " + path).exitCode, 2);
    }
}

} // namespace
