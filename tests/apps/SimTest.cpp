// boxvault-sim run as a process: its scene dumps, its option table and help, the modes combined, the
// scripted stand-ins, and its argument errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "SimOptions.h"
#include "save/DataSystem.h"
#include "save/DataZembrio.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "save/RecordFiles.h"
#include "support/RankdSpawn.h"
#include "support/SimOutput.h"
#include "support/TempDir.h"

namespace {

using nlohmann::json;
using testsupport::lastTree;
using testsupport::simLines;
using testsupport::simLinesWith;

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

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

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

// The type of the shown scene's layer in a dumped tree.
std::string sceneOf(const json& tree) {
    return tree.is_object() && !tree["children"].empty() ? tree["children"][0]["type"].get<std::string>()
                                                         : "";
}

std::vector<std::string> sceneNames(const std::string& out) {
    std::vector<std::string> names;
    for (const json& l : simLinesWith(out, "scene")) {
        if (!l.contains("interruption")) {
            names.push_back(l["scene"]);
        }
    }
    return names;
}

// The level lines (the tutorial's stage lines have an outcome too).
std::vector<json> levelLines(const std::string& out) {
    std::vector<json> lines;
    for (const json& l : simLinesWith(out, "outcome")) {
        if (l.contains("level")) {
            lines.push_back(l);
        }
    }
    return lines;
}

int countLines(const std::string& out, const char* key, const std::string& value) {
    int n = 0;
    for (const json& l : simLinesWith(out, key)) {
        n += l[key] == value ? 1 : 0;
    }
    return n;
}

TEST(Sim, DumpsTheWholePlayOfTheLastLevel) {
    SimRun r = runSim("--start-level 99 --frames 2 --dump-tree");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<json> dumps = simLinesWith(r.out, "tree");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0]["frame"], 2) << "the last frame";
    const json& tree = dumps[0]["tree"];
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

// --help lists every option of the parser's table, one line each, and nothing else.
TEST(Sim, HelpNamesEveryOptionOnALineOfItsOwn) {
    const SimRun r = runSim("--help");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("usage: boxvault-sim ", 0), 0u) << lines[0];
    const std::vector<SimOptionInfo>& table = simOptionTable();
    ASSERT_EQ(lines.size(), table.size() + 1) << r.out;
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        const std::string start = "  " + std::string(table[i].name) + (*table[i].value ? " " : "");
        EXPECT_EQ(lines[i + 1].rfind(start + table[i].value, 0), 0u) << lines[i + 1];
        EXPECT_NE(lines[i + 1].find(table[i].help), std::string::npos) << lines[i + 1];
    }
    // Every option the README's headless examples use is among them.
    for (const char* name : {"--start-level", "--frames", "--dump-tree", "--howto", "--bot", "--levels",
                             "--from-start", "--tap", "--key", "--text", "--scene", "--ads", "--record",
                             "--replay", "--page", "--background", "--dump-at"}) {
        bool found = false;
        for (const SimOptionInfo& o : table) {
            found = found || name == std::string(o.name);
        }
        EXPECT_TRUE(found) << name;
    }
}

TEST(Sim, BadArgumentsGiveAOneLineErrorAndExitCode2) {
    const char* cases[] = {
        "--start-level 0 --frames x",
        "--start-level 0 --frames -1",
        "--start-level 0 --bogus",
        "--frames 3",
        "--start-level",
        "--start-level 0",
        "--start-level 100 --frames 1",
        "--start-level 0 --frames 1 --server ftp://example.org",
        "--start-level 0 --frames 1 --ads sometimes",
        "--start-level 0 --frames 1 --page sometimes",
        "--start-level 0 --frames 1 --page loads,",
        "--start-level 0 --frames 1 --levels 3",
        "--start-level 0 --frames 1 --dump-at x",
        "--start-level=0 --frames 1 --dump-tree=yes",
        "--from-start",
        "--from-start --frames 5 --start-level 0",
        "--from-start --frames 5 --howto 1",
        "--from-start --frames 3 --tap 5",
        "--from-start --frames 3 --tap 5:1",
        "--from-start --frames 3 --key x:6",
        "--from-start --frames 3 --key 4:back",
        "--from-start --frames 3 --wheel 4:1,2",
        "--from-start --frames 3 --background 4",
        "--from-start --frames 3 --background 4:-1",
        "--from-start --frames 3 --background 4:1 --background 4:2",
        "--replay /nonexistent --bot taps=10,jump=perfect",
        "--replay /nonexistent --tap 5:1,2",
        "--replay /nonexistent --page loads",
        "--howto 1 --record /tmp/never-written",
        "--start-level 0 --frames 1 --record /nonexistent/directory/journal",
        "--scene register",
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

// --- the modes combined ------------------------------------------------------------------------

// Each combination prints what it must: the scenes, the dumps at their frames, the bot's lines and
// its summary, the platform calls and the effects, whatever the mode.
struct Combination {
    const char* name;
    std::string args;
    std::function<void(const std::string& out)> check;
};

void PrintTo(const Combination& c, std::ostream* os) {
    *os << c.name;
}

class SimModes : public ::testing::TestWithParam<Combination> {};

TEST_P(SimModes, PrintWhatTheyMust) {
    const Combination& c = GetParam();
    const SimRun r = runSim(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    c.check(r.out);
}

// RUN taps from a frame on, every sixth frame: enough to reach the springboard.
std::string runTapsFrom(int frame, int taps = 80) {
    std::string args;
    for (int i = 0; i < taps; ++i) {
        args += " --tap " + std::to_string(frame + 6 * i) + ":108,48";
    }
    return args;
}

const std::vector<Combination> kCombinations = {
    {"DumpsAtFramesOfAPlay", "--start-level 0 --frames 30 --dump-at 0 --dump-at 10 --dump-at 99",
     [](const std::string& out) {
         const std::vector<json> dumps = simLinesWith(out, "tree");
         ASSERT_EQ(dumps.size(), 2u) << "frame 99 is never reached";
         EXPECT_EQ(dumps[0]["frame"], 0);
         EXPECT_EQ(dumps[1]["frame"], 10);
         EXPECT_EQ(sceneOf(dumps[0]["tree"]), "GameScene");
         EXPECT_NE(dumps[0]["tree"], dumps[1]["tree"]) << "the run-in moves";
     }},
    // From launch the dumps show the scenes the flow reaches, and --dump-tree is the last frame's.
    {"DumpsFromLaunch", "--from-start --frames 60 --dump-at 1 --dump-at 30 --dump-tree",
     [](const std::string& out) {
         const std::vector<json> dumps = simLinesWith(out, "tree");
         ASSERT_EQ(dumps.size(), 3u);
         EXPECT_EQ(sceneOf(dumps[0]["tree"]), "LogoScene");
         EXPECT_EQ(sceneOf(dumps[1]["tree"]), "RegisterScene") << "a first start registers";
         EXPECT_EQ(dumps[2]["frame"], 60);
         EXPECT_EQ(sceneNames(out), (std::vector<std::string>{"LogoScene", "RegisterScene"}));
     }},
    {"DumpsOfTheTutorial", "--howto 2 --frames 5 --dump-at 2",
     [](const std::string& out) {
         const std::vector<json> dumps = simLinesWith(out, "tree");
         ASSERT_EQ(dumps.size(), 1u);
         EXPECT_EQ(sceneOf(dumps[0]["tree"]), "HowtoScene");
     }},
    {"DumpsOfAnOnlineScene", "--scene register --frames 5 --dump-at 3",
     [](const std::string& out) {
         const std::vector<json> dumps = simLinesWith(out, "tree");
         ASSERT_EQ(dumps.size(), 1u);
         EXPECT_EQ(dumps[0]["frame"], 3);
         EXPECT_EQ(sceneOf(dumps[0]["tree"]), "RegisterScene");
     }},
    // The bot's run prints the scene, its calls and the effects played besides its level lines.
    {"TheBotsRunPrintsScenesCallsAndSounds", "--start-level 0 --bot taps=10,jump=perfect --dump-at 100",
     [](const std::string& out) {
         EXPECT_EQ(sceneNames(out), std::vector<std::string>{"GameScene"});
         EXPECT_EQ(levelLines(out).size(), 1u);
         EXPECT_GT(countLines(out, "sound", "Sound/run.mp3"), 0) << "each RUN tap sounds";
         EXPECT_EQ(countLines(out, "call", "MovieRewardLoad"), 1) << "the clear loads the next video";
         EXPECT_EQ(simLinesWith(out, "tree").size(), 1u);
         EXPECT_EQ(simLinesWith(out, "summary").back()["start"], "level");
     }},
    // The bot from launch: a name into the registration, then the title, the level select (the
    // first game's tutorial before it) and the plays, all by touches on the buttons.
    {"TheBotFromLaunch", "--from-start --bot taps=12,jump=perfect,hop=auto --levels 2",
     [](const std::string& out) {
         EXPECT_EQ(sceneNames(out), (std::vector<std::string>{"LogoScene", "RegisterScene", "TitleScene",
                                                              "HowtoScene", "GameScene"}));
         const std::vector<json> levels = levelLines(out);
         ASSERT_EQ(levels.size(), 2u);
         EXPECT_EQ(levels[0]["level"], 0);
         EXPECT_EQ(levels[1]["level"], 1);
         const json summary = simLinesWith(out, "summary").back();
         EXPECT_EQ(summary["start"], "launch");
         EXPECT_EQ(summary["stop"], "levels");
         EXPECT_GT(countLines(out, "sound", "Sound/hit.wav"), 0) << "the buttons' click";
     }},
    // From launch the title leads to the next play: a play lost, its result, the title, another
    // play, and one level line for each level end, never a run of "stuck" lines.
    {"PlayResultTitlePlayAgain", "--from-start --bot taps=10,jump=none,then=title --levels 3",
     [](const std::string& out) {
         const std::vector<json> levels = levelLines(out);
         ASSERT_EQ(levels.size(), 3u) << out;
         for (const json& l : levels) {
             EXPECT_EQ(l["outcome"], "no-jump") << l.dump();
             EXPECT_GT(l["frames"].get<int>(), 60) << l.dump();
         }
         EXPECT_EQ(simLinesWith(out, "result").size(), 3u);
         const std::vector<std::string> scenes = sceneNames(out);
         EXPECT_EQ(std::count(scenes.begin(), scenes.end(), "GameScene"), 3);
         EXPECT_EQ(std::count(scenes.begin(), scenes.end(), "TitleScene"), 3);
         EXPECT_EQ(countLines(out, "interruption", "review"), 1) << "the second visit asks, and is told no";
     }},
    // A player may stand still as long as they like (here past the ten minutes after which a bot's
    // run is given up): the level's one line is its real end, run off the springboard.
    {"APlayerStandingStillIsNeverGivenUp", "--start-level 0 --frames 38000" + runTapsFrom(36400),
     [](const std::string& out) {
         const std::vector<json> levels = levelLines(out);
         ASSERT_EQ(levels.size(), 1u) << out;
         EXPECT_EQ(levels[0]["outcome"], "no-jump") << levels[0].dump();
         EXPECT_GT(levels[0]["frames"].get<int>(), 36000);
         EXPECT_GT(levels[0]["touches"].get<int>(), 0);
         EXPECT_EQ(simLinesWith(out, "result").size(), 1u);
     }},
    // The loop stops for the time away: the level takes as many frames as without it, and the
    // delegate hears both ways.
    {"TheBackgroundStopsTheLoop", "--start-level 0 --bot taps=10,jump=perfect --background 100:30",
     [](const std::string& out) {
         const std::vector<json> app = simLinesWith(out, "app");
         ASSERT_EQ(app.size(), 2u);
         EXPECT_EQ(app[0], (json{{"app", "background"}, {"frame", 100}}));
         EXPECT_EQ(app[1], (json{{"app", "foreground"}, {"frame", 101}}));
         const SimRun plain = runSim("--start-level 0 --bot taps=10,jump=perfect");
         EXPECT_EQ(levelLines(out), levelLines(plain.out));
         EXPECT_EQ(simLinesWith(out, "summary"), simLinesWith(plain.out, "summary"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Combined, SimModes, ::testing::ValuesIn(kCombinations),
                         [](const ::testing::TestParamInfo<Combination>& i) {
                             return std::string(i.param.name);
                         });

// --- the scripted stand-ins ------------------------------------------------------------------------

// The adverts' script per opportunity: the video's setting up takes the first item and the level
// cleared before the crash loads it again with the next, which decides the continue offer.
TEST(SimStandIns, TheAdvertsFollowTheirListOpportunityByOpportunity) {
    const struct {
        const char* ads;
        int continued;
    } cases[] = {
        {"loaded", 1},          {"none", 0},        {"none,loaded", 1}, {"none,none,loaded", 0},
        {"loaded,noreward", 0}, // the old whole-run form: loaded, never watched to the end
        {"none,noreward", 0},   {"none,reward", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ads);
        const SimRun r =
            runSim(std::string(
                       "--start-level 9 --bot taps=10,jump=perfect,hop=none,continue=yes --levels 9 --ads ") +
                   c.ads);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<json> results = simLinesWith(r.out, "result");
        ASSERT_EQ(results.size(), 1u) << r.out;
        EXPECT_EQ(results[0]["result"]["continued"], c.continued);
    }
}

// A device past its tutorial, offline: the logo loads the promotion page.
void writeDevicePastTheTutorial(const std::string& dir) {
    FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    engine::FileUtils::instance().setWritablePath(dir);
    DataSystem system;
    system.m_needTutorial = 0;
    system.m_reviewDone = 1;
    ASSERT_TRUE(saverecord::saveRecord("System", system));
    DataZembrio named;
    named.m_name = "pat";
    ASSERT_TRUE(saverecord::saveRecord("Zembrio", named));
}

// The promotion page's outcome per load: a page that loads is shown on the first title visit; one
// that fails is asked for again by the title; the journal keeps each load's outcome.
TEST(SimStandIns, ThePromotionPageFollowsItsListLoadByLoad) {
    const struct {
        const char* page;
        int loads, promotions;
        std::vector<std::string> outcomes; // the journal's page lines
    } cases[] = {
        {"loads", 1, 1, {"page 1 load", "page 1 loads"}},
        {"fails", 2, 0, {"page 1 load", "page 1 fails", "page 2 load", "page 2 fails"}},
        {"fails,loads", 2, 0, {"page 1 load", "page 1 fails", "page 2 load", "page 2 loads"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        testsupport::TempDir dir;
        writeDevicePastTheTutorial(dir.path());
        const std::string journal = dir.file("journal");
        const SimRun r = runSim("--from-start --frames 200 --server http://127.0.0.1:9 --data-dir " +
                                dir.path() + " --page " + c.page + " --record " + journal);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        int loads = 0;
        for (const json& l : simLinesWith(r.out, "call")) {
            loads += l["call"].get<std::string>().rfind("WebView load ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(loads, c.loads);
        EXPECT_EQ(countLines(r.out, "interruption", "promotion"), c.promotions);
        std::vector<std::string> outcomes;
        std::istringstream text(readFile(journal));
        for (std::string line; std::getline(text, line);) {
            if (const size_t at = line.find(" page "); at != std::string::npos) {
                outcomes.push_back(line.substr(at + 1));
            }
        }
        EXPECT_EQ(outcomes, c.outcomes);
        // The journal's page lines are what a replay goes by (from the same saves).
        testsupport::TempDir same;
        writeDevicePastTheTutorial(same.path());
        const SimRun again = runSim("--replay " + journal + " --data-dir " + same.path());
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(simLinesWith(again.out, "interruption"), simLinesWith(r.out, "interruption"));
    }
}

// --- journals ------------------------------------------------------------------------------------

// A scripted run from launch with every kind of input (touches, typing, a key, the wheel, the
// background), recorded, replays to the same lines, and its journal holds each kind.
TEST(SimJournal, AScriptedRunFromLaunchReplaysToTheSameLines) {
    testsupport::TempDir dir;
    const std::string journal = dir.file("journal");
    const std::string script = "--tap 40:160,272 --text 50:amy --wheel 60:160,240,0,-1 --background 65:12 "
                               "--text 70:x --key 75:6 --tap 90:160,127 --dump-at 80";
    const SimRun recorded = runSim("--from-start --frames 200 --server http://127.0.0.1:9 --data-dir " +
                                   dir.file("a") + " " + script + " --record " + journal);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    EXPECT_EQ(sceneNames(recorded.out),
              (std::vector<std::string>{"LogoScene", "RegisterScene", "TitleScene"}));
    EXPECT_EQ(countLines(recorded.out, "call", "ExitAdDisplay"), 1);
    const std::string text = readFile(journal);
    for (const char* line :
         {"\n40 began ", "\n41 ended ", "\n50 text \"amy\"\n", "\n60 wheel 160 240 0 -1\n",
          "\n65 background\n", "\n66 foreground\n", "\n75 key-down 6\n", "\nstart launch\n",
          "\nservices sim\n", "\nclock ", "\nwindow 320 480\n", " net \"/zembrio/register.php\" "}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
    // The time away is on the calendar from the return on.
    const size_t clockAt = text.find("\nclock ");
    const long long start = std::stoll(text.substr(clockAt + 7));
    EXPECT_NE(text.find("\n66 clock " + std::to_string(start + 1 + 12) + "\n"), std::string::npos) << text;

    const SimRun replayed = runSim("--replay " + journal + " --data-dir " + dir.file("b") + " --dump-at 80");
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    std::vector<json> want = simLines(recorded.out), got = simLines(replayed.out);
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.back().contains("summary")) << "a replay sums up";
    got.pop_back();
    // The log lines name no directory: the two runs' are the same.
    EXPECT_EQ(got, want);
}

// A first start that registers with a real ranking server: the journal holds the registration's
// answer and the uuid sealed (neither the account's password nor its uuid is anywhere in the file),
// and the replay, with no server, deciphers them and leaves the same bytes in every record file.
TEST(SimJournal, TheRegistrationsPasswordIsSealedAndTheReplayMakesTheSameRecords) {
    testsupport::TempDir rankdDir("rankd");
    const testsupport::RankdSpawn rankd =
        testsupport::spawnRankd({BOXVAULT_RANKD_PATH, "--db", rankdDir.file("rank.sqlite"), "--port", "0",
                                 "--threads", "2", "--pbkdf2-iterations", "1000"});
    ASSERT_TRUE(rankd.error.empty()) << rankd.error;
    testsupport::TempDir dir;
    const std::string journal = dir.file("journal");
    const SimRun recorded = runSim(
        "--from-start --frames 240 --server http://127.0.0.1:" + std::to_string(rankd.port) + " --data-dir " +
        dir.file("a") + " --tap 40:160,272 --text 50:amy --tap 90:160,127 --record " + journal);
    EXPECT_EQ(testsupport::stopRankd(rankd.pid), 0);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    ASSERT_EQ(sceneNames(recorded.out),
              (std::vector<std::string>{"LogoScene", "RegisterScene", "TitleScene"}));

    FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    engine::FileUtils::instance().setWritablePath(dir.file("a"));
    DataZembrio account;
    ASSERT_TRUE(saverecord::loadRecord("Zembrio", account));
    EXPECT_EQ(account.m_name, "amy");
    ASSERT_EQ(account.m_password.size(), 32u) << "the server issued a password";
    const std::string text = readFile(journal);
    EXPECT_EQ(text.find(account.m_password), std::string::npos) << text;
    ASSERT_FALSE(account.m_uuid.empty());
    EXPECT_EQ(text.find(account.m_uuid), std::string::npos) << "the uuid is sealed too: " << text;
    EXPECT_NE(text.find(" net \"/zembrio/register.php\" 1 200 \"\" sealed:"), std::string::npos) << text;
    EXPECT_NE(text.find(" net \"/zembrio/kvs_score_2_1.php\" 1 200 \"\" \"<?xml"), std::string::npos)
        << "the others stay readable";

    const SimRun replayed = runSim("--replay " + journal + " --data-dir " + dir.file("b"));
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    EXPECT_EQ(simLinesWith(replayed.out, "scene"), simLinesWith(recorded.out, "scene"));
    for (const char* name : {"RankingData_0", "PlayLayer_0", "Zembrio", "System"}) {
        SCOPED_TRACE(name);
        const std::string a = dir.file("a/") + name, b = dir.file("b/") + name;
        EXPECT_EQ(std::filesystem::exists(a), std::filesystem::exists(b));
        EXPECT_EQ(readFile(a), readFile(b));
    }
}

// The label of the registration's empty box, in the last tree dumped.
json placeholderLabel(const std::string& out) {
    json found;
    walk(lastTree(out), [&](const json& n) {
        if (n["type"] == "Label" && n.value("text", "") == "タッチで入力") {
            found = n;
        }
    });
    return found;
}

// A replay lays out system-font text by the sizes the journal's run measured (the desktop measures
// with the real fonts), so a layout that steers a touch is the same as the recorded run's; a text the
// run never measured gets the headless approximation. Played again with --record, the measures stay.
TEST(SimJournal, AReplayLaysTextOutAsTheRecordedRunMeasuredIt) {
    testsupport::TempDir dir;
    const std::string journal = dir.file("journal");
    const SimRun recorded =
        runSim("--from-start --frames 60 --dump-at 60 --data-dir " + dir.file("a") + " --record " + journal);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    const json approximated = placeholderLabel(recorded.out);
    ASSERT_FALSE(approximated.is_null()) << recorded.out;
    EXPECT_EQ(approximated["width"], 180.0) << "six wide glyphs of 30 points";
    EXPECT_EQ(readFile(journal).find(" measure "), std::string::npos) << "the sim measures nothing itself";

    // As the desktop would have measured it.
    std::string text = readFile(journal);
    const size_t end = text.rfind("end ");
    text.insert(end, "60 measure \"Arial-BoldMT\" 30 0 \"タッチで入力\" 171.5 33.25\n");
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
    const std::string again = dir.file("again");
    const SimRun replayed =
        runSim("--replay " + journal + " --dump-at 60 --data-dir " + dir.file("b") + " --record " + again);
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    const json measured = placeholderLabel(replayed.out);
    ASSERT_FALSE(measured.is_null()) << replayed.out;
    EXPECT_EQ(measured["width"], 171.5);
    EXPECT_EQ(measured["height"], 33.25);
    EXPECT_NE(readFile(again).find("measure \"Arial-BoldMT\" 30 0 \"\\xe3\\x82\\xbf"), std::string::npos)
        << readFile(again);
}

// Journals of the first format (touches only, no version line) still replay: this one, and the lines
// beside it, were written by the sim's bot before journals held everything. The replay gives the
// same level lines (as far as they went then), result and summary.
TEST(SimJournal, AFirstFormatJournalStillReplays) {
    const std::string fixtures = std::string(BOXVAULT_SOURCE_DIR) + "/tests/apps/journals/";
    const SimRun r = runSim("--replay " + fixtures + "version1-bot.journal");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string then = readFile(fixtures + "version1-bot.lines");
    ASSERT_FALSE(then.empty());
    // Level lines have told more since (touches, reasons): what they told then is the same.
    const std::vector<json> now = levelLines(r.out), before = levelLines(then);
    ASSERT_EQ(now.size(), 3u);
    ASSERT_EQ(before.size(), now.size());
    for (size_t i = 0; i < now.size(); ++i) {
        for (const auto& [key, value] : before[i].items()) {
            EXPECT_EQ(now[i][key], value) << key << " of level line " << i;
        }
    }
    EXPECT_EQ(simLinesWith(r.out, "result"), simLinesWith(then, "result"));
    EXPECT_EQ(simLinesWith(r.out, "result")[0]["result"]["continued"], 1)
        << "the journal's ads setting holds";
    json summary = simLinesWith(r.out, "summary").back();
    EXPECT_EQ(summary["start"], "level");
    summary.erase("start");
    EXPECT_EQ(summary, simLinesWith(then, "summary").back());
}

// A desktop run's journal with its quit dialog: the back key at frame 100 opens the dialog over the
// play and the game's frames stand still; the journal's covered line closes it in the dialog's
// step 40, and the play runs on to the journal's end. Recorded again, the replay writes the same
// lines. A dialog no line answers stops the replay where it stands instead of waiting for ever.
TEST(SimJournal, TheDesktopsDialogsReplayStepByStep) {
    testsupport::TempDir dir;
    const std::string head = "version 2\nstart level 0\nseed 7\nservices desktop\nhouse-ads 0\n";
    const std::string answered = dir.file("answered.journal");
    std::ofstream(answered, std::ios::binary)
        << head
        << "100 key-down 27\n101 covered 40 key-down 27\n101 key-up 27\n"
           "101 key-up 27\nend 400\n";
    const std::string again = dir.file("again.journal");
    const SimRun r = runSim("--replay " + answered + " --record " + again);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json summary = simLinesWith(r.out, "summary").back();
    EXPECT_EQ(summary["stop"], "journal-end") << summary.dump();
    EXPECT_EQ(summary["frames"], 400) << summary.dump();
    const std::string text = readFile(again);
    EXPECT_NE(text.find("\n100 key-down 27\n101 covered 40 key-down 27\n101 key-up 27\n101 key-up 27\n"),
              std::string::npos)
        << text;

    const std::string unanswered = dir.file("unanswered.journal");
    std::ofstream(unanswered, std::ios::binary) << head << "100 key-down 27\nend 5000\n";
    const SimRun waits = runSim("--replay " + unanswered);
    ASSERT_EQ(waits.exitCode, 0) << waits.err;
    const json stopped = simLinesWith(waits.out, "summary").back();
    EXPECT_EQ(stopped["stop"], "covered") << stopped.dump();
    EXPECT_EQ(stopped["frames"], 101) << stopped.dump();
}

// A damaged journal is refused with one line that names the line at fault.
TEST(SimJournal, ADamagedJournalIsRefusedWithItsLineNumber) {
    const struct {
        const char* name;
        const char* text;
        int line;
    } cases[] = {
        {"first format, no end", "start-level 0\nseed 1\n5 began 1 108 48\n", 4},
        {"first format, garbled event", "start-level 0\n5 began one 108 48\nend 10\n", 2},
        {"first format, out of order", "5 began 1 108 48\n4 ended 1 108 48\nend 10\n", 2},
        {"first format, unknown kind", "# old\n5 pressed 1 108 48\nend 10\n", 2},
        {"newer version", "version 3\nend 1\n", 1},
        {"version not first", "seed 1\nversion 2\nend 1\n", 2},
        {"unknown event", "version 2\nstart launch\n3 jump\nend 5\n", 3},
        {"header after the events", "version 2\n3 quit\nseed 4\nend 5\n", 3},
        {"header twice", "version 2\nseed 1\nseed 2\nend 5\n", 3},
        {"text not quoted", "version 2\n3 text amy\nend 5\n", 2},
        {"text quote open", "version 2\n3 text \"amy\nend 5\n", 2},
        {"bad escape", "version 2\n3 text \"a\\q\"\nend 5\n", 2},
        {"net short", "version 2\n# a comment\n\n7 net \"/zembrio/login.php\" 1 200\nend 9\n", 4},
        {"page without outcome", "version 2\n7 page 1 maybe\nend 9\n", 2},
        {"window of no size", "version 2\n7 window 0 480\nend 9\n", 2},
        {"start beyond the levels", "version 2\nstart level 100\nend 9\n", 2},
        {"end before an event", "version 2\n7 quit\nend 6\n", 3},
        {"something after the end", "version 2\nend 6\n7 quit\n", 3},
        {"no end", "version 2\n7 quit\n", 3},
        {"covered without its step", "version 2\n7 covered key-down 27\nend 9\n", 2},
        {"covered what is no input", "version 2\n7 covered 3 clock 100\nend 9\n", 2},
        {"covered twice", "version 2\n7 covered 3 covered 4 key-down 27\nend 9\n", 2},
        {"ads the sim does not take", "version 2\nstart level 0\nads sometimes\nend 5\n", 3},
        {"first format, ads the sim does not take", "start-level 0\nads often\nend 10\n", 2},
        {"page neither loads nor fails", "version 2\npage maybe\nend 5\n", 2},
        {"sealed answer damaged",
         "version 2\n7 net \"/zembrio/register.php\" 1 200 \"\" sealed:18000000\nend 9\n", 2},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("damaged.journal");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        const SimRun r = runSim("--replay " + path);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_NE(r.err.find("journal line " + std::to_string(c.line) + ": "), std::string::npos) << r.err;
    }
    const SimRun missing = runSim("--replay " + dir.file("none"));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

} // namespace
