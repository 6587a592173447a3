// The desktop program in a real X window: each test starts its own Xvfb server on a free display
// number, drives the window with xdotool as a player would, and stops the server by its pid.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/platform/FileUtils.h"
#include "save/DataSystem.h"
#include "save/DataSystemManager.h"
#include "save/DataZembrio.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "save/RecordFiles.h"
#include "support/RankdSpawn.h"
#include "support/SimOutput.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A child process with its output in files; stopped and reaped by pid.
class Child {
  public:
    // env entries ("NAME=value") are added to this process's environment.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& out, const std::string& err) {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            envStrings.emplace_back(*e);
        }
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        std::vector<char*> args, envp;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        for (const auto& e : envStrings) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc = posix_spawnp(&m_pid, args[0], &fa, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            m_pid = -1;
        }
        return m_pid > 0;
    }
    // Exit code, or -1 when it had to be killed or died of a signal.
    int stop(int signal = SIGTERM, std::chrono::milliseconds grace = 10s) {
        if (m_pid <= 0) {
            return m_status;
        }
        kill(m_pid, signal);
        return wait(grace);
    }
    int wait(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        int status = 0;
        while (m_pid > 0) {
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (Clock::now() > until) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                m_pid = -1;
                m_status = -1;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return m_status;
    }
    bool running() {
        if (m_pid <= 0) {
            return false;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return false;
        }
        return true;
    }
    ~Child() { stop(SIGKILL, 2s); }
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    int m_status = -1;
};

class DesktopWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_x.start()) << "Xvfb could not start (scripts/install-deps installs xvfb)";
        ASSERT_EQ(xdotool({"version"}).first, 0) << "xdotool is missing (scripts/install-deps installs it)";
        m_out = m_dir.file("desktop.out");
        m_err = m_dir.file("desktop.err");
    }

    // Runs xdotool on our display; its exit code and output.
    std::pair<int, std::string> xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        Child c;
        const std::string n = std::to_string(m_calls.fetch_add(1));
        const std::string out = m_dir.file("xdotool" + n + ".out");
        if (!c.start(argv, {"DISPLAY=" + m_x.display()}, out, m_dir.file("xdotool" + n + ".err"))) {
            return {-1, ""};
        }
        const int rc = c.wait(10s);
        return {rc, readFile(out)};
    }

    // The game: its own data directory, the dummy audio driver, the software renderer, its
    // phase lines on stderr.
    void startGame(const std::vector<std::string>& extra) {
        std::vector<std::string> argv{
            BOXVAULT_DESKTOP_PATH, "--data-dir", m_dir.file("data"), "--window", "480x720", "--seed", "7"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(
            m_game.start(argv,
                         {"DISPLAY=" + m_x.display(), "SDL_AUDIODRIVER=dummy", "SDL_RENDER_DRIVER=software",
                          "DBUS_SESSION_BUS_ADDRESS=disabled:", "BOXVAULT_LOG_LEVEL=debug",
                          "BOXVAULT_LOG_SUBSYSTEMS=desktop,window,app,logo,register"},
                         m_out, m_err));
        // The window is shown (mapped) before the game logs its size.
        waitForLine(m_err, "window: window ", 30s);
        const auto until = Clock::now() + 30s;
        while (Clock::now() < until && m_game.running()) {
            auto [rc, out] = xdotool({"search", "--name", "^boxvault$"});
            if (rc == 0 && !out.empty()) {
                m_window = out.substr(0, out.find('\n'));
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << "no window: " << readFile(m_err);
    }

    // Waits for a line of the file (from the given byte on) containing text; the whole line.
    std::string waitForLine(const std::string& file, const std::string& text,
                            std::chrono::seconds limit = 30s, size_t from = 0) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            const std::string all = readFile(file);
            std::istringstream in(from < all.size() ? all.substr(from) : std::string());
            for (std::string line; std::getline(in, line);) {
                if (line.find(text) != std::string::npos) {
                    return line;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return "";
    }

    // Gives the window the keyboard focus, for the keys.
    void focus() { xdotool({"windowfocus", "--sync", m_window}); }

    // Runs up to the springboard with Space taps, about ten a second, then does what is to be
    // done there as soon as the game says the runner is on it.
    void runToTheBoard(const std::function<void()>& atTheBoard) {
        focus();
        ASSERT_NE(waitForLine(m_err, "play phase 8 "), "") << readFile(m_err);
        std::atomic<bool> stop{false};
        std::thread tapper([&] {
            while (!stop) {
                xdotool({"key", "space"});
                std::this_thread::sleep_for(80ms);
            }
        });
        const bool onBoard = waitForLine(m_err, "play phase 16 ", 60s) != "";
        if (onBoard) {
            atTheBoard();
        }
        stop = true;
        tapper.join();
        ASSERT_TRUE(onBoard) << "never reached the springboard: " << readFile(m_err);
    }

    // A click at a design point of the 480 x 720 window (1.5 pixels a point, y from the bottom).
    void clickAt(float x, float y) {
        xdotool({"mousemove", "--window", m_window, std::to_string(static_cast<int>(x * 1.5f)),
                 std::to_string(static_cast<int>(720 - y * 1.5f))});
        xdotool({"click", "1"});
    }

    // A ranking server of our own for a run from launch; its address.
    std::string startRankd() {
        const testsupport::RankdSpawn spawned = testsupport::spawnRankd(
            {BOXVAULT_RANKD_PATH, "--db", m_dir.file("rank.sqlite"), "--port", "0", "--threads", "2"},
            m_dir.file("rankd.err"));
        EXPECT_EQ(spawned.error, "");
        m_rankd = spawned.pid;
        return "http://127.0.0.1:" + std::to_string(spawned.port);
    }
    void TearDown() override {
        m_game.stop(SIGTERM);
        testsupport::stopRankd(m_rankd);
    }
    // The saves of a device whose player has done the tutorial (and has no account).
    void tutorialDone(const std::string& data) {
        ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
        FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
        engine::FileUtils::instance().setWritablePath(data);
        DataSystem system;
        system.m_needTutorial = 0;
        ASSERT_TRUE(saverecord::saveRecord(DataSystemManager::kFileName, system));
    }
    // The size of the log so far: where to look for what comes next.
    size_t mark() { return readFile(m_err).size(); }
    void key(const std::string& name) { xdotool({"key", name}); }
    // Presses the key about once a second until a line with text comes (from the given byte on); the
    // line.
    std::string pressUntil(const std::string& name, const std::string& text, size_t from = 0,
                           std::chrono::seconds limit = 30s) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            key(name);
            if (std::string line = waitForLine(m_err, text, 1s, from); !line.empty()) {
                return line;
            }
        }
        return "";
    }

    nlohmann::json levelLine() {
        const std::string line = waitForLine(m_out, "\"level\"", 20s);
        return line.empty() ? nlohmann::json() : nlohmann::json::parse(line);
    }

    testsupport::TempDir m_dir;
    testsupport::XvfbServer m_x;
    Child m_game;
    std::string m_out, m_err, m_window;
    size_t m_outSeen = 0, m_errSeen = 0; // where a wait for the next occurrence starts
    std::atomic<int> m_calls{0};
    pid_t m_rankd = -1;
};

// Without a display the program says so in one line and exits with 3 (scripts/play then lets
// the bot play), with no line of a library before it (Wayland's complaint about a missing
// XDG_RUNTIME_DIR); a bad argument is one line and exit code 2. Neither opens anything.
TEST(DesktopProgramTest, NoDisplayAndBadArguments) {
    testsupport::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"--data-dir", dir.file("data")}, 3, "no display"},
        {{"--window", "640by960"}, 2, "--window"},
        {{"--screenshot", dir.file("s.png")}, 2, "--after-frames"},
        {{"--after-frames", "10"}, 2, "--screenshot"},
        {{"--bogus"}, 2, "unknown argument '--bogus'"},
        // The "--name=value" spelling, as scripts/local-rankd passes a player's --server=URL on.
        {{"--server=http://127.0.0.1:9", "--data-dir=" + dir.file("data")}, 3, "no display"},
        {{"--seed="}, 2, "--seed needs a value"},
        {{"--fullscreen=yes"}, 2, "--fullscreen takes no value"},
        {{"--start-level", "100"}, 2, "--start-level"},
        // A journal that could not be written is told before the game starts, not after it.
        {{"--record", dir.file("missing/journal")}, 2, "--record: cannot write"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{"env",
                                      "-u",
                                      "DISPLAY",
                                      "-u",
                                      "WAYLAND_DISPLAY",
                                      "-u",
                                      "SDL_VIDEODRIVER",
                                      "-u",
                                      "XDG_RUNTIME_DIR",
                                      "SDL_AUDIODRIVER=dummy",
                                      BOXVAULT_DESKTOP_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child p;
        ASSERT_TRUE(p.start(argv, {}, dir.file("out"), dir.file("err")));
        EXPECT_EQ(p.wait(30s), c.code) << c.args[0];
        const std::string err = readFile(dir.file("err"));
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // One line of its own (libraries probing for a display may add theirs).
        size_t own = 0;
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);) {
            own += line.rfind("boxvault: ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(own, 1u) << err;
        if (c.code == 3) {
            EXPECT_EQ(err.find('\n'), err.size() - 1) << "that line alone: " << err;
        }
    }
}

// The window opens at its size; a keyboard play of the first level (Space taps, Enter at the
// board) clears it; the journal of that play, replayed in the sim, gives the same level line.
TEST_F(DesktopWindowTest, KeyboardPlayClearsLevelOneAndReplaysInTheSim) {
    const std::string journal = m_dir.file("play.journal");
    startGame({"--start-level", "0", "--record", journal});
    ASSERT_FALSE(m_window.empty());
    auto [rc, geometry] = xdotool({"getwindowgeometry", m_window});
    EXPECT_NE(geometry.find("480x720"), std::string::npos) << geometry;
    runToTheBoard([&] { xdotool({"key", "Return"}); });
    const nlohmann::json level = levelLine();
    ASSERT_FALSE(level.is_null()) << readFile(m_err);
    EXPECT_EQ(level["level"], 0);
    EXPECT_TRUE(level["outcome"] == "clear" || level["outcome"] == "over-clear") << level.dump();
    EXPECT_EQ(m_game.stop(SIGTERM), 0)
        << "a quit from the window system ends it cleanly: " << readFile(m_err);

    Child sim;
    const std::string simOut = m_dir.file("sim.out");
    ASSERT_TRUE(sim.start({BOXVAULT_SIM_PATH, "--replay", journal}, {}, simOut, m_dir.file("sim.err")));
    EXPECT_EQ(sim.wait(60s), 0) << readFile(m_dir.file("sim.err"));
    const std::vector<nlohmann::json> replayed = testsupport::simLinesWith(readFile(simOut), "outcome");
    ASSERT_FALSE(replayed.empty()) << readFile(simOut);
    EXPECT_EQ(replayed[0], level) << "replayed: " << replayed[0].dump();
    EXPECT_EQ(testsupport::simLinesWith(readFile(simOut), "scene"),
              testsupport::simLinesWith(readFile(m_out), "scene"));
}

// A first start at the desktop from launch, against a real ranking server: the registration's box
// clicked and a name typed into it, the wheel, Enter (which sends the name), then on the title Escape
// (the quit dialog) and Escape again (closed), a minimise and the way back, and a click that
// spawns a demo runner. Its journal (the password in it sealed), played in the sim from a fresh
// directory with no server, gives the same scene lines and level lines and leaves the same bytes in
// every record file.
TEST_F(DesktopWindowTest, AFirstStartFromLaunchReplaysInTheSimToTheSameRecords) {
    testsupport::TempDir rankdDir;
    const testsupport::RankdSpawn rankd =
        testsupport::spawnRankd({BOXVAULT_RANKD_PATH, "--db", rankdDir.file("rank.sqlite"), "--port", "0",
                                 "--threads", "2", "--pbkdf2-iterations", "1000"});
    ASSERT_TRUE(rankd.error.empty()) << rankd.error;
    const std::string journal = m_dir.file("launch.journal");
    startGame({"--server", "http://127.0.0.1:" + std::to_string(rankd.port), "--record", journal});
    ASSERT_FALSE(m_window.empty());
    ASSERT_NE(waitForLine(m_out, "\"scene\":\"RegisterScene\""), "") << readFile(m_out);
    focus();
    std::this_thread::sleep_for(1s); // the scene takes touches after half a second
    clickAt(160, 272);               // the name's box
    std::this_thread::sleep_for(800ms);
    xdotool({"type", "--delay", "60", "amy"});
    std::this_thread::sleep_for(300ms);
    // The wheel before Enter: Enter sends the name, and input that arrives while the registration
    // request blocks is dropped.
    xdotool({"mousemove", "--window", m_window, "240", "360"});
    xdotool({"click", "5"}); // the wheel, a notch towards the player
    std::this_thread::sleep_for(300ms);
    xdotool({"key", "Return"}); // sends the name, as the entry button would
    ASSERT_NE(waitForLine(m_out, "\"scene\":\"TitleScene\"", 30s), "") << readFile(m_err);
    std::this_thread::sleep_for(1500ms);
    xdotool({"key", "Escape"}); // the quit dialog
    std::this_thread::sleep_for(500ms);
    xdotool({"key", "Escape"}); // closes it
    std::this_thread::sleep_for(500ms);
    const size_t before = readFile(m_err).size();
    xdotool({"windowunmap", "--sync", m_window});
    ASSERT_NE(waitForLine(m_err, "window: background at frame", 10s, before), "") << readFile(m_err);
    std::this_thread::sleep_for(500ms);
    xdotool({"windowmap", "--sync", m_window});
    xdotool({"windowfocus", "--sync", m_window});
    ASSERT_NE(waitForLine(m_err, "window: foreground at frame", 10s, before), "") << readFile(m_err);
    std::this_thread::sleep_for(500ms);
    clickAt(260, 380); // empty title space: a red demo runner
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(m_game.stop(SIGTERM), 0) << readFile(m_err);
    EXPECT_EQ(testsupport::stopRankd(rankd.pid), 0);

    // The journal holds each kind of input, what the run started from and the sizes the real fonts
    // gave the typed name.
    const std::string text = readFile(journal);
    for (const char* line :
         {"\nstart launch\n", "\nservices desktop\n", "\nseed 7\n", "\nwindow 480 720\n", " text \"a\"\n",
          " text-return\n", " wheel ", " key-down 27\n", " background\n", " foreground\n", " quit\n",
          " net \"/zembrio/register.php\" 1 200 ", " measure \"Arial-BoldMT\" 30 0 \"amy\" "}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }

    // Played again headless, with no server: the journal answers for it.
    const std::string replayDir = m_dir.file("replay");
    Child sim;
    const std::string simOut = m_dir.file("replay.out");
    ASSERT_TRUE(sim.start({BOXVAULT_SIM_PATH, "--replay", journal, "--data-dir", replayDir}, {}, simOut,
                          m_dir.file("replay.err")));
    ASSERT_EQ(sim.wait(60s), 0) << readFile(m_dir.file("replay.err"));
    const std::string desktopOut = readFile(m_out), replayOut = readFile(simOut);
    const std::vector<nlohmann::json> scenes = testsupport::simLinesWith(desktopOut, "scene");
    EXPECT_EQ(testsupport::simLinesWith(replayOut, "scene"), scenes);
    EXPECT_GE(scenes.size(), 3u) << desktopOut;
    EXPECT_EQ(testsupport::simLinesWith(replayOut, "outcome"),
              testsupport::simLinesWith(desktopOut, "outcome"));
    // Byte for byte, and the same files made (the first start writes no System record).
    for (const char* name : {"RankingData_0", "PlayLayer_0", "Zembrio", "System"}) {
        SCOPED_TRACE(name);
        const std::string desktopFile = m_dir.file("data") + "/" + name;
        EXPECT_EQ(std::filesystem::exists(replayDir + "/" + name), std::filesystem::exists(desktopFile));
        EXPECT_EQ(readFile(replayDir + "/" + name), readFile(desktopFile));
    }
    EXPECT_TRUE(std::filesystem::exists(m_dir.file("data") + "/Zembrio"));
    EXPECT_TRUE(std::filesystem::exists(m_dir.file("data") + "/RankingData_0"));
    // The typed name was registered with the server, whose password the account keeps.
    FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    engine::FileUtils::instance().setWritablePath(replayDir);
    DataZembrio account;
    ASSERT_TRUE(saverecord::loadRecord("Zembrio", account));
    EXPECT_EQ(account.m_name, "amy");
    EXPECT_EQ(account.m_password.size(), 32u);
    // The journal holds the registration's answer and the uuid sealed, as the save files hold them.
    EXPECT_EQ(text.find(account.m_password), std::string::npos) << text;
    EXPECT_EQ(text.find(account.m_uuid), std::string::npos) << text;
    EXPECT_NE(text.find(" net \"/zembrio/register.php\" 1 200 \"\" sealed:"), std::string::npos) << text;
}

// A play lost, its result, the title and another play: one level line for the level that ended,
// none while the next play runs (the observer once took the new play for the old one and printed a
// "stuck" line in every frame of it).
TEST_F(DesktopWindowTest, APlayAfterTheTitlePrintsOneLinePerLevelEnd) {
    // A device past its tutorial with a name, offline: the logo leads to the title.
    FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    engine::FileUtils::instance().setWritablePath(m_dir.file("data"));
    std::filesystem::create_directories(m_dir.file("data"));
    DataSystem system;
    system.m_needTutorial = 0;
    system.m_reviewDone = 1;
    ASSERT_TRUE(saverecord::saveRecord("System", system));
    DataZembrio named;
    named.m_name = "vic";
    ASSERT_TRUE(saverecord::saveRecord("Zembrio", named));

    startGame({"--server", "http://127.0.0.1:1"});
    ASSERT_FALSE(m_window.empty());
    const auto toThePlay = [this] {
        ASSERT_NE(waitForLine(m_out, "\"scene\":\"TitleScene\"", 30s, m_outSeen), "") << readFile(m_err);
        std::this_thread::sleep_for(1500ms);
        clickAt(160, 244); // game start
        std::this_thread::sleep_for(1200ms);
        clickAt(87, 292); // the first group
        ASSERT_NE(waitForLine(m_out, "\"scene\":\"GameScene\"", 20s, m_outSeen), "") << readFile(m_err);
    };
    toThePlay();
    // Runs, never jumps: off the springboard.
    runToTheBoard([] {});
    ASSERT_NE(waitForLine(m_out, "\"result\"", 30s), "") << readFile(m_out);
    std::this_thread::sleep_for(1500ms);
    m_outSeen = readFile(m_out).size();
    m_errSeen = readFile(m_err).size();
    clickAt(86, 53); // the result's title button
    toThePlay();
    ASSERT_NE(waitForLine(m_err, "play phase 8 ", 20s, m_errSeen), "") << readFile(m_err);
    std::this_thread::sleep_for(2s); // the second play's run-in
    EXPECT_EQ(m_game.stop(SIGTERM), 0);
    const std::vector<nlohmann::json> levels = testsupport::simLinesWith(readFile(m_out), "outcome");
    ASSERT_EQ(levels.size(), 1u) << readFile(m_out);
    EXPECT_EQ(levels[0]["level"], 0);
    EXPECT_EQ(levels[0]["outcome"], "no-jump");
    EXPECT_EQ(testsupport::simLinesWith(readFile(m_out), "result").size(), 1u);
}

// A mouse click on the JUMP button's place in the (letterboxed) window acts as JUMP.
TEST_F(DesktopWindowTest, ClickOnJumpActsAsJump) {
    startGame({"--start-level", "0"});
    ASSERT_FALSE(m_window.empty());
    // 480 x 720 shows the design at 1.5 points a pixel: JUMP (263, 50) is window (394, 645).
    // The pointer waits there (no button down: no touch) for the click at the board.
    focus();
    xdotool({"mousemove", "--window", m_window, "394", "645"});
    runToTheBoard([&] { xdotool({"click", "1"}); });
    const nlohmann::json level = levelLine();
    ASSERT_FALSE(level.is_null()) << readFile(m_err);
    EXPECT_NE(level["outcome"], "no-jump");
    EXPECT_FALSE(level["judge"].is_null()) << level.dump();
}

// Minimising (the window unmapped) puts the game in the background: the frame loop stops; mapped
// and focused again it comes back and the loop runs on from where it stopped.
TEST_F(DesktopWindowTest, MinimiseAndRestoreReachTheDelegate) {
    startGame({"--start-level", "0"});
    ASSERT_FALSE(m_window.empty());
    focus();
    ASSERT_NE(waitForLine(m_err, "play phase 4 "), "");
    const size_t before = readFile(m_err).size();
    xdotool({"windowunmap", "--sync", m_window});
    const std::string bg = waitForLine(m_err, "window: background at frame", 10s, before);
    ASSERT_NE(bg, "") << readFile(m_err);
    std::this_thread::sleep_for(500ms);
    xdotool({"windowmap", "--sync", m_window});
    xdotool({"windowfocus", "--sync", m_window});
    const std::string fg = waitForLine(m_err, "window: foreground at frame", 10s, before);
    ASSERT_NE(fg, "") << readFile(m_err);
    const auto frameOf = [](const std::string& line) {
        return std::stoull(line.substr(line.rfind(' ') + 1));
    };
    EXPECT_GT(frameOf(bg), 0u);
    // The step under way when the window went (its input told of it) finishes; no other runs.
    EXPECT_LE(frameOf(fg), frameOf(bg) + 1) << "no step ran in the background: " << readFile(m_err);
    EXPECT_EQ(m_game.stop(SIGTERM), 0);
}

// From launch to a play and back to the title with the keyboard alone, for a player with no account
// yet (the tutorial done, so the play comes at once): the name typed into the registration and sent
// with Enter, GAME START and level 1 by keys, Space running the play into its end, and the result's
// TITLE by keys. No mouse event is sent, and the game heard none; its journal of keys plays again in
// the sim to the same scenes and level line.
TEST_F(DesktopWindowTest, KeyboardOnlyFromLaunchToAPlayAndBackToTheTitle) {
    tutorialDone(m_dir.file("data"));
    const std::string server = startRankd();
    const std::string journal = m_dir.file("keys.journal");
    startGame({"--server", server, "--record", journal});
    ASSERT_FALSE(m_window.empty());
    focus();
    ASSERT_NE(waitForLine(m_err, "scene RegisterScene at frame"), "") << readFile(m_err);
    std::this_thread::sleep_for(800ms); // the scene takes nothing in its first half second
    xdotool({"type", "--delay", "60", "Keys"});
    // Each step is pressed again until the game says it happened: a press the game is not yet
    // taking (in a fade, in a panel's first half second, under load) does nothing.
    EXPECT_NE(pressUntil("Return", "register: Keys"), "") << "the typed name was sent: " << readFile(m_err);
    size_t from = mark();
    ASSERT_NE(waitForLine(m_err, "scene TitleScene at frame", 30s), "") << readFile(m_err);
    // GAME START (the first key may only show the focus), then level 1 on the level select.
    ASSERT_NE(pressUntil("Return", "scene GameScene at frame", from), "") << readFile(m_err);
    ASSERT_NE(waitForLine(m_err, "play phase 4 ", 30s, from), "") << readFile(m_err);
    std::atomic<bool> stop{false};
    std::thread tapper([&] {
        while (!stop) {
            key("space");
            std::this_thread::sleep_for(80ms);
        }
    });
    const bool ended = waitForLine(m_err, "play phase 50 ", 90s, from) != "";
    stop = true;
    tapper.join();
    ASSERT_TRUE(ended) << "the play never reached its result: " << readFile(m_err);
    from = mark();
    // The result slides in and waits half a second; the focus is on TITLE.
    EXPECT_NE(pressUntil("Return", "scene TitleScene at frame", from), "") << readFile(m_err);
    EXPECT_EQ(m_game.stop(SIGTERM), 0) << readFile(m_err);

    // The journal holds what the game heard: keys and typed text, and not one touch.
    std::istringstream lines(readFile(journal));
    int keys = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string frame, what;
        f >> frame >> what;
        EXPECT_TRUE(what != "began" && what != "moved" && what != "ended" && what != "cancelled" &&
                    what != "wheel")
            << line;
        keys += what == "key-down";
    }
    EXPECT_GT(keys, 10);

    // Played again headless from the same saves, with no server: the keys press the same buttons.
    const std::string replayDir = m_dir.file("replay");
    tutorialDone(replayDir);
    Child sim;
    const std::string simOut = m_dir.file("replay.out");
    ASSERT_TRUE(sim.start({BOXVAULT_SIM_PATH, "--replay", journal, "--data-dir", replayDir}, {}, simOut,
                          m_dir.file("replay.err")));
    ASSERT_EQ(sim.wait(60s), 0) << readFile(m_dir.file("replay.err"));
    const std::string desktopOut = readFile(m_out), replayOut = readFile(simOut);
    EXPECT_EQ(testsupport::simLinesWith(replayOut, "scene"), testsupport::simLinesWith(desktopOut, "scene"));
    EXPECT_EQ(testsupport::simLinesWith(replayOut, "outcome"),
              testsupport::simLinesWith(desktopOut, "outcome"));
    EXPECT_EQ(testsupport::simLinesWith(desktopOut, "outcome").size(), 1u) << desktopOut;
}

// The quit dialog opened mid-run covers the game: it goes to the background after the frame the
// back key came in, comes back at that frame with the speed it had, and the level's frames do not
// count the seconds the dialog stayed open. The journal of the run, with the keys the dialog took,
// plays again in the sim past the dialog to the same level line.
TEST_F(DesktopWindowTest, AQuitDialogMidRunPassesNoGameTime) {
    const std::string journal = m_dir.file("dialog.journal");
    startGame({"--start-level", "0", "--record", journal});
    ASSERT_FALSE(m_window.empty());
    focus();
    ASSERT_NE(waitForLine(m_err, "play phase 4 "), "") << readFile(m_err);
    const auto runIn = Clock::now();
    for (int i = 0; i < 25; ++i) {
        key("space");
        std::this_thread::sleep_for(60ms);
    }
    size_t from = mark();
    key("Escape");
    const std::string bg = waitForLine(m_err, "desktop: background at frame", 10s, from);
    ASSERT_NE(bg, "") << readFile(m_err);
    std::this_thread::sleep_for(3s);
    from = mark();
    key("Escape"); // the dialog's NO
    const std::string fg = waitForLine(m_err, "desktop: foreground at frame", 10s, from);
    ASSERT_NE(fg, "") << readFile(m_err);
    const auto frameOf = [](const std::string& line) {
        return std::stoull(line.substr(line.find("at frame ") + 9));
    };
    const auto speedOf = [](const std::string& line) { return line.substr(line.rfind(' ') + 1); };
    EXPECT_EQ(frameOf(fg), frameOf(bg)) << "no game frame ran behind the dialog:\n" << bg << "\n" << fg;
    EXPECT_EQ(speedOf(fg), speedOf(bg)) << "the speed stood still:\n" << bg << "\n" << fg;
    runToTheBoard([&] { key("Return"); });
    const nlohmann::json level = levelLine();
    ASSERT_FALSE(level.is_null()) << readFile(m_err);
    const double wall = std::chrono::duration<double>(Clock::now() - runIn).count();
    EXPECT_LT(level["frames"].get<double>() / 60.0, wall - 2.0)
        << "the level's frames leave out the three seconds of the dialog: " << level.dump();
    EXPECT_EQ(m_game.stop(SIGTERM), 0);

    EXPECT_NE(readFile(journal).find(" covered "), std::string::npos) << readFile(journal);
    Child sim;
    const std::string simOut = m_dir.file("sim.out");
    ASSERT_TRUE(sim.start({BOXVAULT_SIM_PATH, "--replay", journal}, {}, simOut, m_dir.file("sim.err")));
    EXPECT_EQ(sim.wait(60s), 0) << readFile(m_dir.file("sim.err"));
    const std::vector<nlohmann::json> replayed = testsupport::simLinesWith(readFile(simOut), "outcome");
    ASSERT_FALSE(replayed.empty()) << readFile(simOut);
    EXPECT_EQ(replayed[0], level) << "replayed: " << replayed[0].dump();
}

// Without --start-level the game starts as on the phone: the delegate fits the 480 x 720 window
// (1.5 pixels a point), the logo applies the volumes and logs in (here to no server) and leaves.
TEST_F(DesktopWindowTest, StartsAtTheLogoThroughTheApplicationDelegate) {
    startGame({"--server", "http://127.0.0.1:1"});
    ASSERT_FALSE(m_window.empty());
    EXPECT_NE(waitForLine(m_err, "m_dpi_scale = 1.500000¥n"), "") << readFile(m_err);
    EXPECT_NE(waitForLine(m_err, "effect volume = 1.000000"), "") << readFile(m_err);
    EXPECT_NE(waitForLine(m_err, "playername = "), "") << "the logo logged in and left: " << readFile(m_err);
    EXPECT_NE(waitForLine(m_err, "scene RegisterScene at frame "), "")
        << "a first run registers: " << readFile(m_err);
    EXPECT_EQ(readFile(m_err).find("play phase"), std::string::npos) << "no play before the title";
    EXPECT_EQ(m_game.stop(SIGTERM), 0);
}

} // namespace
