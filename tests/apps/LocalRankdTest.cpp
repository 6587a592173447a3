// scripts/local-rankd as scripts/play uses it: the game plays against a ranking server of its own unless
// the player names one or plays offline; the server stops with the game. And the sim's ways into the
// online scenes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/GameTestEnv.h"
#include "support/SimOutput.h"

namespace {

// The result of one finished command. A command that could not be started keeps the defaults, so
// an exitCode of -1 fails a check for 0 as well as one for 2.
struct CommandRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a shell command line (arguments without shell metacharacters), stderr captured apart.
CommandRun run(const std::string& command) {
    // Holds the stderr file, so it has to stay in scope until that file has been read back below.
    testsupport::TempDir errDir;
    const std::string errPath = errDir.file("err");
    CommandRun r;
    // The redirect is added at the end and so covers only the last command of a line. A caller
    // with several commands puts them in a script file and runs that.
    FILE* p = popen((command + " 2>" + errPath).c_str(), "r");
    if (!p) {
        return r;
    }
    std::array<char, 65536> buf;
    size_t n;
    // Stdout is drained to its end before pclose waits for the command. Waiting first could hang
    // on a full pipe. Stderr goes to a file, so it cannot block the command while stdout is being
    // read.
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) {
        r.out.append(buf.data(), n);
    }
    const int status = pclose(p);
    // A shell ended by a signal has no exit code and counts as -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath);
    r.err.assign(std::istreambuf_iterator<char>(err), {});
    return r;
}

// Puts the data directory under the test's own home. The assignment stands before the command, so
// it holds for the script and what it starts, not for the test process.
std::string localRankd(const testsupport::TempDir& home, const std::string& gameArgs) {
    return "XDG_DATA_HOME=" + home.path() + " " + BOXVAULT_SOURCE_DIR + "/scripts/local-rankd " +
           BOXVAULT_RANKD_PATH + " " + BOXVAULT_SIM_PATH + " " + gameArgs;
}

// Processes whose command line mentions the text.
int processesMentioning(const std::string& text) {
    int found = 0;
    DIR* proc = opendir("/proc");
    if (!proc) {
        // Not 0, so a /proc that cannot be read never passes for "no such process".
        return -1;
    }
    while (dirent* e = readdir(proc)) {
        // Only the entries named by a number are processes.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') {
            continue;
        }
        // Read with plain read(): a process that ends while it is read fails the read (ESRCH), which
        // the stream library reports by throwing.
        const int fd = open((std::string("/proc/") + e->d_name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::string line;
        char chunk[4096];
        ssize_t got;
        while ((got = read(fd, chunk, sizeof chunk)) > 0) {
            // The arguments in cmdline are separated by NUL bytes. Appending by length keeps them,
            // and find searches past them, so text in a later argument is found too.
            line.append(chunk, static_cast<size_t>(got));
        }
        close(fd);
        found += line.find(text) != std::string::npos ? 1 : 0;
    }
    closedir(proc);
    return found;
}

// Polls every 20 ms until no process mentions the text. The text should be unique to the run, as a
// fresh temporary directory's path is, or unrelated processes would count.
bool noneMentioningWithin(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (processesMentioning(text) != 0) {
        // The time is checked only after a scan that did not give 0, so even a limit of zero gets
        // one look.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(LocalRankd, TheGamePlaysAgainstItsOwnServerWhichStopsWithIt) {
    testsupport::TempDir home;
    CommandRun r = run(localRankd(home, "--scene ranking --frames 3 --dump-tree"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("WEB API : RANKING : SUCCESS"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(home.file("boxvault/rankd.sqlite")));
    EXPECT_TRUE(noneMentioningWithin(home.path(), std::chrono::milliseconds(3000)))
        << "the server outlived the game";
    const auto tree = testsupport::lastTree(r.out);
    EXPECT_EQ(tree["children"][0]["type"], "RankingScene");

    // The next start finds the same database.
    CommandRun again = run(localRankd(home, "--scene ranking --frames 3"));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("WEB API : RANKING : SUCCESS"), std::string::npos);
    EXPECT_TRUE(noneMentioningWithin(home.path(), std::chrono::milliseconds(3000)));
}

TEST(LocalRankd, ANamedServerOrOfflineStartsNone) {
    struct Case {
        const char* args;
        const char* logLine; // expected on stderr, "" for none
    };
    // Port 9 on loopback: nobody listens, the request fails at once.
    for (const Case& c :
         {Case{"--server http://127.0.0.1:9 --scene ranking --frames 3", "WEB API : RANKING : FAIL"},
          Case{"--offline --scene register --frames 3", ""}}) {
        SCOPED_TRACE(c.args);
        // A new home for each case, so a database left by one could not be mistaken for the next
        // one's.
        testsupport::TempDir home;
        CommandRun r = run(localRankd(home, c.args));
        EXPECT_EQ(r.exitCode, 0) << r.err << " (--offline is the script's own option, never the game's)";
        EXPECT_FALSE(std::filesystem::exists(home.file("boxvault/rankd.sqlite")));
        if (*c.logLine) {
            EXPECT_NE(r.err.find(c.logLine), std::string::npos) << r.err;
        }
    }
}

TEST(SimOnlineScenes, TextWithoutAnEditedBoxIsDroppedWithAWarning) {
    CommandRun r =
        run(std::string(BOXVAULT_SIM_PATH) + " --scene register --text 5:abc --frames 10 --dump-tree");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("--text at frame 5: no edit box is being edited"), std::string::npos) << r.err;
    const auto tree = testsupport::lastTree(r.out);
    const auto& scene = tree["children"][0];
    EXPECT_EQ(scene["type"], "RegisterScene");
    bool placeholder = false;
    for (const auto& c : scene["children"]) {
        if (c["type"] == "EditBox") {
            for (const auto& l : c["children"]) {
                // The placeholder label under the edit box shows that "abc" did not get in.
                // Children without a text count as empty.
                placeholder = placeholder || l.value("text", "") == "タッチで入力";
            }
        }
    }
    EXPECT_TRUE(placeholder);
}

TEST(SimOnlineScenes, TheRankingDumpShowsTheListRows) {
    // A demo server of 150 players; the sim opens the ranking against it and dumps the tree.
    testsupport::TempDir dir;
    // Port 0 lets the system choose a free port. The loop waits up to 200 times 0.05 s, about 10
    // seconds, for the server's "listening" line, and sed takes the digits after that line's last
    // colon. The sim's status is kept in s before the server is killed and waited for, so the
    // script exits with the sim's result and not the server's.
    const std::string script =
        "r=" + std::string(BOXVAULT_RANKD_PATH) + "; d=" + dir.path() +
        "; \"$r\" --db \"$d/rank.sqlite\" --port 0 --demo-accounts 150 >\"$d/out\" "
        "2>/dev/null & pid=$!; "
        "for i in $(seq 1 200); do grep -q listening \"$d/out\" && break; sleep 0.05; done; "
        "port=$(sed -n 's/.*:\\([0-9]*\\)$/\\1/p' \"$d/out\"); " +
        BOXVAULT_SIM_PATH +
        " --scene ranking --server http://127.0.0.1:$port --frames 2 --dump-tree; "
        "s=$?; kill $pid; wait $pid; exit $s";
    // The temporary stream closes at the end of this statement, so the script is completely
    // written before sh reads it.
    std::ofstream(dir.file("run.sh")) << script << "\n";
    CommandRun r = run("sh " + dir.file("run.sh"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto tree = testsupport::lastTree(r.out);
    const auto& scene = tree["children"][0];
    ASSERT_EQ(scene["type"], "RankingScene");
    std::vector<std::string> names;
    for (const auto& c : scene["children"]) {
        if (c["tag"] != 16) {
            continue;
        }
        EXPECT_EQ(c["type"], "ScrollView");
        // view > container > list layer > rows
        for (const auto& container : c["children"]) {
            for (const auto& list : container["children"]) {
                if (list["type"] != "WorldRankLayer") {
                    continue;
                }
                for (const auto& row : list["children"]) {
                    // Rows hold other nodes besides the names, and the bold font picks the name
                    // labels out.
                    if (row["type"] == "Label" && row["font"] == "Arial-BoldMT") {
                        names.push_back(row["text"]);
                    }
                }
            }
        }
    }
    // Must stop the test on a wrong count, as front and back below need a list that is not empty.
    // Of the 150 accounts, Demo101 to Demo150 are left out.
    ASSERT_EQ(names.size(), 100u) << "the top list holds the best hundred";
    EXPECT_EQ(names.front(), "Demo1");
    EXPECT_EQ(names.back(), "Demo100");
}

TEST(SimOnlineScenes, BadTextAndSceneOptionsExitWith2) {
    // In turn: an unknown scene, a scene option without its value, a text without the colon after
    // its frame, a frame that is no number, and a text option without its value.
    for (const char* args :
         {"--scene nowhere --frames 1", "--scene", "--scene register --text abc --frames 1",
          "--scene register --text x:abc --frames 1", "--scene register --text"}) {
        SCOPED_TRACE(args);
        CommandRun r = run(std::string(BOXVAULT_SIM_PATH) + " " + args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    }
}

} // namespace
