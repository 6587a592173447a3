// The whole application from launch, as the sim runs it, against a real boxvault-rankd on loopback,
// against no server at all and against a server that never answers: what each login outcome opens,
// what reaches the server and what stays in the save files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "save/DataPlayer.h"
#include "save/DataRanking.h"
#include "save/DataSystem.h"
#include "save/DataZembrio.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "save/RecordFiles.h"
#include "support/GameTestEnv.h"
#include "support/RankdSpawn.h"

namespace {

using nlohmann::json;
using testsupport::TempDir;

struct AppRun {
    int exitCode = -1;
    std::vector<json> lines;
    double seconds = 0;

    // The scene names in the order they were shown.
    std::vector<std::string> scenes() const {
        std::vector<std::string> out;
        for (const json& l : lines) {
            if (l.contains("scene") && !l.contains("interruption")) {
                out.push_back(l["scene"]);
            }
        }
        return out;
    }
    // The frame at which a scene was first shown; -1 if never.
    long sceneFrame(const std::string& name) const {
        for (const json& l : lines) {
            if (l.contains("scene") && !l.contains("interruption") && l["scene"] == name) {
                return l["frame"];
            }
        }
        return -1;
    }
    bool logged(const std::string& text) const {
        for (const json& l : lines) {
            if (l.contains("log") && l["log"] == text) {
                return true;
            }
        }
        return false;
    }
    int interruptions(const std::string& what) const {
        int n = 0;
        for (const json& l : lines) {
            n += l.contains("interruption") && l["interruption"] == what ? 1 : 0;
        }
        return n;
    }
};

AppRun runApp(const std::string& args, const std::string& env = "") {
    const std::string cmd = env + std::string(BOXVAULT_SIM_PATH) + " --from-start " + args + " 2>/dev/null";
    AppRun r;
    const auto start = std::chrono::steady_clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        return r;
    }
    std::string out;
    std::array<char, 65536> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) {
        out.append(buf.data(), n);
    }
    const int status = pclose(p);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        if (!line.empty()) {
            r.lines.push_back(json::parse(line));
        }
    }
    return r;
}

// boxvault-rankd on a free loopback port with its own database, stopped by pid.
class Rankd {
  public:
    Rankd() {
        const testsupport::RankdSpawn spawned =
            testsupport::spawnRankd({BOXVAULT_RANKD_PATH, "--db", m_dir.file("rank.sqlite"), "--port", "0",
                                     "--threads", "2", "--pbkdf2-iterations", "1000"});
        if (!spawned.error.empty()) {
            ADD_FAILURE() << spawned.error;
            return;
        }
        m_pid = spawned.pid;
        m_port = spawned.port;
    }
    ~Rankd() { stop(); }
    void stop() {
        testsupport::stopRankd(m_pid);
        m_pid = -1;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  private:
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

// A loopback port nobody listens on: connections are refused at once.
std::string refusedBase() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

// A listening socket that takes connections (the kernel completes them) and never answers.
class SilentServer {
  public:
    SilentServer() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(m_fd, 16), 0);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~SilentServer() { close(m_fd); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  private:
    int m_fd = -1;
    int m_port = 0;
};

// Save files written and read with the game's own file store.
class SaveFiles {
  public:
    explicit SaveFiles(const std::string& dir) : m_dir(dir) {
        FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    }
    template <class T> void write(const char* name, const T& record) {
        engine::FileUtils::instance().setWritablePath(m_dir);
        ASSERT_TRUE(saverecord::saveRecord(name, record));
    }
    template <class T> T read(const char* name) {
        engine::FileUtils::instance().setWritablePath(m_dir);
        engine::FileUtils::instance().setLegacyWritablePath("");
        T record;
        EXPECT_TRUE(saverecord::loadRecord(name, record)) << name;
        return record;
    }
    // The bytes of every record file, to see that a run changed none.
    std::string snapshot() const {
        std::string all;
        for (const char* name : {"RankingData_0", "PlayLayer_0", "Zembrio", "System"}) {
            std::ifstream in(m_dir + "/" + name, std::ios::binary);
            all += std::string(name) + ":" + std::string(std::istreambuf_iterator<char>(in), {}) + "|";
        }
        return all;
    }

  private:
    std::string m_dir;
};

// A device that has played: best result 12, not yet sent, the tutorial done.
void writePlayedDevice(SaveFiles& files) {
    DataPlayer player;
    player.m_scores[0] = 12;
    player.m_scores[1] = 7;
    files.write("PlayLayer_0", player);
    DataRanking ranking;
    ranking.m_needSubmit = 1;
    files.write("RankingData_0", ranking);
    DataSystem system;
    system.m_needTutorial = 0;
    system.m_effectVolume = 0.4f;
    system.m_bgmVolume = 0.4f;
    files.write("System", system);
}

std::string args(const std::string& dir, const std::string& server, int frames) {
    return "--data-dir " + dir + " --server " + server + " --frames " + std::to_string(frames);
}

TEST(StartFromLaunch, EveryLoginOutcomeOpensItsSceneAndKeepsTheRecords) {
    TempDir device;
    SaveFiles files(device.path());
    Rankd rankd;

    // Code 3, a first run: nothing stored, no request; the registration follows in the third update.
    AppRun first = runApp(args(device.path(), rankd.base(), 10));
    ASSERT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.scenes(), (std::vector<std::string>{"LogoScene", "RegisterScene"}));
    EXPECT_EQ(first.sceneFrame("RegisterScene"), 3);
    EXPECT_TRUE(first.logged("playername = "));
    EXPECT_FALSE(first.logged("WEB API : LOGIN : SUCCESS") || first.logged("WEB API : LOGIN : FAIL"));

    // Code 4: a name typed while offline. The title follows and registers it, rebuilds the best's key
    // with the new password and sends the best.
    DataZembrio named;
    named.m_name = "alice";
    files.write("Zembrio", named);
    writePlayedDevice(files);
    AppRun retry = runApp(args(device.path(), rankd.base(), 200));
    ASSERT_EQ(retry.exitCode, 0);
    EXPECT_EQ(retry.scenes(), (std::vector<std::string>{"LogoScene", "TitleScene"}));
    EXPECT_TRUE(retry.logged("playername = alice"));
    EXPECT_TRUE(retry.logged("WEB API : REGISTER : SUCCESS"));
    EXPECT_TRUE(retry.logged("WEB API : SUBMIT SCORE : SUCCESS"));
    EXPECT_TRUE(retry.logged("タイトル画面　自動登録処理 成功 alice"));
    const DataZembrio account = files.read<DataZembrio>("Zembrio");
    EXPECT_EQ(account.m_name, "alice");
    EXPECT_EQ(account.m_password.size(), 32u);
    EXPECT_FALSE(account.m_uuid.empty());
    EXPECT_EQ(files.read<DataRanking>("RankingData_0").m_needSubmit, 0);
    const DataPlayer player = files.read<DataPlayer>("PlayLayer_0");
    EXPECT_EQ(player.m_scores[0], 12);
    EXPECT_EQ(player.m_scores[1], 7);
    EXPECT_FALSE(player.m_keys[0].empty()) << "the key made with the new password";

    // Code 0: a later start logs in, sends the best again (a new best waits to be sent), loads the list
    // around the player.
    DataRanking pending = files.read<DataRanking>("RankingData_0");
    pending.m_needSubmit = 1;
    files.write("RankingData_0", pending);
    AppRun later = runApp(args(device.path(), rankd.base(), 200));
    ASSERT_EQ(later.exitCode, 0);
    EXPECT_EQ(later.scenes(), (std::vector<std::string>{"LogoScene", "TitleScene"}));
    EXPECT_TRUE(later.logged("WEB API : LOGIN : SUCCESS"));
    EXPECT_TRUE(later.logged("WEB API : SUBMIT SCORE : SUCCESS"));
    EXPECT_TRUE(later.logged("WEB API : MY RANKING : SUCCESS"));
    EXPECT_TRUE(later.logged("playername = alice"));
    EXPECT_FALSE(later.logged("WEB API : REGISTER : SUCCESS")) << "registered once only";
    EXPECT_EQ(files.read<DataRanking>("RankingData_0").m_needSubmit, 0) << "sent: no longer pending";
    // The logo opens with the interstitial on a device past its tutorial.
    EXPECT_EQ(later.interruptions("interstitial"), 1);

    // Code 0 with news: the rank last shown was another one. The information scene follows, without the
    // interstitial.
    DataRanking shown = files.read<DataRanking>("RankingData_0");
    shown.m_myRank = 50;
    files.write("RankingData_0", shown);
    AppRun news = runApp(args(device.path(), rankd.base(), 120));
    ASSERT_EQ(news.exitCode, 0);
    EXPECT_EQ(news.scenes(), (std::vector<std::string>{"LogoScene", "InformationScene"}));
    EXPECT_EQ(news.interruptions("interstitial"), 0);

    // Code 1, no server at all: offline to the title, nothing in the records touched.
    const std::string before = files.snapshot();
    AppRun offline = runApp(args(device.path(), refusedBase(), 200));
    ASSERT_EQ(offline.exitCode, 0);
    EXPECT_EQ(offline.scenes(), (std::vector<std::string>{"LogoScene", "TitleScene"}));
    EXPECT_TRUE(offline.logged("WEB API : LOGIN : FAIL"));
    EXPECT_TRUE(offline.logged("playername = alice")) << "the stored name stands in";
    EXPECT_EQ(files.snapshot(), before);

    // Code 2: a server that does not know the account (a new database): back to the registration,
    // with the account and the results kept.
    rankd.stop();
    Rankd otherServer;
    AppRun rejected = runApp(args(device.path(), otherServer.base(), 120));
    ASSERT_EQ(rejected.exitCode, 0);
    EXPECT_EQ(rejected.scenes(), (std::vector<std::string>{"LogoScene", "RegisterScene"}));
    EXPECT_EQ(files.snapshot(), before);
}

// With the promotion page never loading, the logo waits its 1.5 s (90 frames) and then logs in.
TEST(StartFromLaunch, NoServerReachesTheTitleAfterTheLogoWaitAndLosesNothing) {
    TempDir device;
    SaveFiles files(device.path());
    DataZembrio account;
    account.m_name = "bob";
    account.m_password = "0123456789abcdef0123456789abcdef";
    account.m_uuid = "6f1c1f8e-4a7b-4c55-9a36-3f3b8f0b1d22";
    files.write("Zembrio", account);
    writePlayedDevice(files);
    const std::string before = files.snapshot();

    AppRun r = runApp(args(device.path(), refusedBase(), 120));
    ASSERT_EQ(r.exitCode, 0);
    const long title = r.sceneFrame("TitleScene");
    EXPECT_GE(title, 90);
    EXPECT_LE(title, 95);
    EXPECT_TRUE(r.logged("WEB API : LOGIN : FAIL"));
    EXPECT_EQ(files.snapshot(), before);
    const DataPlayer player = files.read<DataPlayer>("PlayLayer_0");
    EXPECT_EQ(player.m_scores[0], 12);
    EXPECT_EQ(files.read<DataRanking>("RankingData_0").m_needSubmit, 1) << "still to be sent";
}

// A server that takes the connection and never answers costs the login's 10 s time-out, no more.
TEST(StartFromLaunch, AServerThatNeverAnswersCostsTheLoginTimeOutOnly) {
    TempDir device;
    SaveFiles files(device.path());
    DataZembrio account;
    account.m_name = "carol";
    account.m_password = "0123456789abcdef0123456789abcdef";
    account.m_uuid = "0b7d4c2e-1f3a-4e6b-8c9d-2a1b3c4d5e6f";
    files.write("Zembrio", account);
    writePlayedDevice(files);
    const std::string before = files.snapshot();
    SilentServer silent;

    AppRun r = runApp(args(device.path(), silent.base(), 120));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.scenes(), (std::vector<std::string>{"LogoScene", "TitleScene"}));
    EXPECT_TRUE(r.logged("WEB API : LOGIN : FAIL"));
    // The headless frames take no time of their own: what the run took is the wait for the answer.
    EXPECT_GE(r.seconds, 9.5);
    EXPECT_LT(r.seconds, 10.0 + 1.5 + 8.0) << "the login's time-out plus the logo's wait, with slack";
    EXPECT_EQ(files.snapshot(), before);
}

// A device past its tutorial, with a name typed offline (the logo's login then asks nothing).
void writeOfflineDevice(SaveFiles& files, int reviewDone) {
    writePlayedDevice(files);
    DataSystem system;
    system.m_needTutorial = 0;
    system.m_reviewDone = reviewDone;
    files.write("System", system);
    DataZembrio named;
    named.m_name = "vic";
    files.write("Zembrio", named);
}

std::string tap(int frame, int x, int y) {
    return " --tap " + std::to_string(frame) + ":" + std::to_string(x) + "," + std::to_string(y);
}

// The volume set on the title's panel is what the logo applies at the next start.
TEST(StartFromLaunch, TheVolumeSetOnThePanelIsAppliedAtTheNextStart) {
    TempDir device;
    SaveFiles files(device.path());
    writeOfflineDevice(files, 1);
    const std::string base = "--ads none,reward " + args(device.path(), refusedBase(), 260);
    // The title is up after the logo's 1.5 s; the panel, then three steps down, then back.
    AppRun set = runApp(base + tap(150, 98, 115) + tap(200, 60, 264) + tap(205, 60, 264) + tap(210, 60, 264) +
                        tap(220, 160, 185));
    ASSERT_EQ(set.exitCode, 0);
    ASSERT_GT(set.sceneFrame("TitleScene"), 0);
    ASSERT_LT(set.sceneFrame("TitleScene"), 120);
    EXPECT_TRUE(set.logged("effect volume = 1.000000"));
    EXPECT_FLOAT_EQ(files.read<DataSystem>("System").m_effectVolume, 0.7f);
    EXPECT_FLOAT_EQ(files.read<DataSystem>("System").m_bgmVolume, 0.7f);

    AppRun next = runApp(base);
    ASSERT_EQ(next.exitCode, 0);
    EXPECT_TRUE(next.logged("effect volume = 0.700000"));
    EXPECT_TRUE(next.logged("bgm volume = 0.700000"));
}

// One scripted run through the hub: the promotion page on the first title visit, closed by its button,
// the ranking and back (its back button), and the review prompt on the second visit; the back key's
// exit advert.
TEST(StartFromLaunch, AScriptedRunThroughTheHubReportsEveryInterruption) {
    TempDir device;
    SaveFiles files(device.path());
    writeOfflineDevice(files, 0);
    AppRun r = runApp("--ads loaded,reward,web " + args(device.path(), refusedBase(), 260) +
                      tap(60, 160, 23) + tap(90, 160, 181) + " --key 135:6" + tap(170, 160, 30));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.scenes(),
              (std::vector<std::string>{"LogoScene", "TitleScene", "RankingScene", "TitleScene"}));
    EXPECT_LT(r.sceneFrame("TitleScene"), 10) << "the page loaded: no 1.5 s wait";
    EXPECT_EQ(r.interruptions("promotion"), 1);
    EXPECT_EQ(r.interruptions("review"), 1);
    EXPECT_EQ(r.interruptions("interstitial"), 1) << "the logo's, on leaving";
    int exitAds = 0;
    for (const json& l : r.lines) {
        exitAds += l.contains("call") && l["call"] == "ExitAdDisplay" ? 1 : 0;
    }
    EXPECT_EQ(exitAds, 1);
}

// A first start played through by hand against a real server: the registration's box is tapped and a
// name typed into it, the entry button registers it, the title's game start opens the level select, the
// first group leads into the tutorial and on into the first game, the result's title button comes back,
// the review prompt of the second visit is answered no and the ranking button opens the ranking.
// The frames follow the run of this seed: the play is lost at once (the box is never jumped).
TEST(StartFromLaunch, AFirstStartTypedThroughRegistrationPlaysToTheRanking) {
    TempDir device;
    SaveFiles files(device.path());
    Rankd rankd;
    std::string script =
        tap(40, 160, 272) + " --text 50:amy" + tap(70, 160, 127) + tap(120, 160, 244) + tap(170, 87, 292);
    for (int f = 3800; f <= 4000; f += 10) {
        script += tap(f, 108, 48); // RUN
    }
    for (int f = 4300; f <= 5740; f += 40) {
        script += tap(f, 86, 53); // the result's title button (RUN in the play, a demo runner on the title)
    }
    script += tap(5790, 231, 193) + tap(5830, 160, 181);
    AppRun r = runApp(args(device.path(), rankd.base(), 5900) + script);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.scenes(), (std::vector<std::string>{"LogoScene", "RegisterScene", "TitleScene", "HowtoScene",
                                                    "GameScene", "TitleScene", "RankingScene"}));
    EXPECT_TRUE(r.logged("amy")) << "the typed name reached the entry button";
    EXPECT_TRUE(r.logged("WEB API : REGISTER : SUCCESS"));
    EXPECT_TRUE(r.logged("tutorial: first game"));
    EXPECT_EQ(r.interruptions("review"), 1);
    EXPECT_TRUE(r.logged("WEB API : RANKING : SUCCESS"));
    // The play's 0 ties the table's best: the ranking button sends it with its own key.
    EXPECT_FALSE(r.logged("WEB API : SUBMIT SCORE : FAIL"));
    EXPECT_EQ(files.read<DataRanking>("RankingData_0").m_needSubmit, 0);

    const DataZembrio account = files.read<DataZembrio>("Zembrio");
    EXPECT_EQ(account.m_name, "amy");
    EXPECT_EQ(account.m_password.size(), 32u);
    EXPECT_EQ(files.read<DataSystem>("System").m_needTutorial, 0);
    EXPECT_EQ(files.read<DataSystem>("System").m_reviewDone, 0) << "answered no";
}

// A device set to Japanese registers the i-mobile spot as the logo leaves and opens without the
// interstitial, loaded or not.
TEST(StartFromLaunch, AJapaneseDeviceRegistersTheSpotInsteadOfTheInterstitial) {
    TempDir device;
    SaveFiles files(device.path());
    writeOfflineDevice(files, 1);
    AppRun r = runApp("--ads loaded,reward " + args(device.path(), refusedBase(), 120),
                      "env LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 ");
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.scenes(), (std::vector<std::string>{"LogoScene", "TitleScene"}));
    EXPECT_EQ(r.interruptions("interstitial"), 0);
    int registered = 0;
    for (const json& l : r.lines) {
        registered +=
            l.contains("call") && l["call"].get<std::string>().rfind("iMobile register ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(registered, 1);
}

} // namespace
