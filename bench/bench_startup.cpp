// Start-up: from launching boxvault-sim --from-start (and the desktop game, given a display) to its
// first title frame, with no ranking server (the connection is refused) and with a boxvault-rankd on
// loopback (login, submission of the stored best and the list around the player). The logo's own
// 1.5 s wait for the promotion page is not part of the figures: in the sim the page loads at once and
// the headless frames take no time; the desktop device has not played its first game, so the logo does
// not wait. Each run is a new process, so record files, the asset pack and the network set-up are all
// paid for.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/platform/FileUtils.h"
#include "save/DataSystem.h"
#include "save/DataZembrio.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "save/RecordFiles.h"
#include "support/RankdSpawn.h"

extern char** environ;

namespace {

std::string tempDir(const char* tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("boxvault-bench-") + tag + "-XXXXXX"))
            .string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Runs the sim to the end; its whole output.
std::string runSim(const std::string& args) {
    const std::string cmd = std::string(BOXVAULT_SIM_PATH) + " --from-start " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        pclose(p);
    }
    return out;
}

// The frame of the first title line in the sim's output, or -1.
long titleFrame(const std::string& out) {
    const std::string key = "{\"scene\":\"TitleScene\",\"frame\":";
    const size_t at = out.find(key);
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + key.size());
}

class Rankd {
  public:
    Rankd() : m_dir(tempDir("rankd")) {
        const testsupport::RankdSpawn spawned =
            testsupport::spawnRankd({BOXVAULT_RANKD_PATH, "--db", m_dir + "/rank.sqlite", "--port", "0"});
        if (!spawned.error.empty()) {
            std::fprintf(stderr, "%s\n", spawned.error.c_str());
            return;
        }
        m_pid = spawned.pid;
        m_base = "http://127.0.0.1:" + std::to_string(spawned.port);
    }
    ~Rankd() {
        testsupport::stopRankd(m_pid);
        std::filesystem::remove_all(m_dir);
    }
    const std::string& base() const { return m_base; }

  private:
    std::string m_dir;
    pid_t m_pid = -1;
    std::string m_base;
};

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

// A device with a player name; registered by a first start when a server is there. Before its first game
// the logo does not wait for the promotion page (the desktop's real clock would count the 1.5 s).
std::string makeDevice(const std::string& server, bool tutorialDone = true) {
    const std::string dir = tempDir("device");
    FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    engine::FileUtils::instance().setWritablePath(dir);
    DataSystem system;
    system.m_needTutorial = tutorialDone ? 0 : 1;
    system.m_reviewDone = 1;
    saverecord::saveRecord("System", system);
    DataZembrio account;
    account.m_name = "bench";
    saverecord::saveRecord("Zembrio", account);
    runSim("--ads none,reward,web --data-dir " + dir + " --server " + server + " --frames 60");
    return dir;
}

void startToTitle(benchmark::State& state, const std::string& server) {
    const std::string dir = makeDevice(server);
    const std::string args = "--ads none,reward,web --data-dir " + dir + " --server " + server;
    const long frame = titleFrame(runSim(args + " --frames 60"));
    if (frame < 0) {
        state.SkipWithError("the sim never reached the title");
        return;
    }
    const std::string toTitle = args + " --frames " + std::to_string(frame + 1);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runSim(toTitle));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::filesystem::remove_all(dir);
}

void BM_StartToTitle_NoServer(benchmark::State& state) {
    startToTitle(state, refusedBase());
}
BENCHMARK(BM_StartToTitle_NoServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartToTitle_LoopbackRankd(benchmark::State& state) {
    Rankd rankd;
    if (rankd.base().empty()) {
        state.SkipWithError("boxvault-rankd did not start");
        return;
    }
    startToTitle(state, rankd.base());
}
BENCHMARK(BM_StartToTitle_LoopbackRankd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The desktop game in a window (needs a display: DISPLAY, e.g. an Xvfb): from its launch to its log line
// of the first title frame, then it is stopped.
void desktopToTitle(benchmark::State& state, const std::string& server) {
    if (!std::getenv("DISPLAY") || !std::filesystem::exists(BOXVAULT_DESKTOP_PATH)) {
        state.SkipWithError("no display or no desktop build");
        return;
    }
    const std::string dir = makeDevice(server, false);
    for (auto _ : state) {
        std::vector<std::string> args = {"env",
                                         "SDL_AUDIODRIVER=dummy",
                                         "BOXVAULT_LOG_LEVEL=debug",
                                         "BOXVAULT_LOG_SUBSYSTEMS=desktop",
                                         BOXVAULT_DESKTOP_PATH,
                                         "--data-dir",
                                         dir,
                                         "--server",
                                         server};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        pid_t pid = -1;
        const auto start = std::chrono::steady_clock::now();
        const int rc = posix_spawnp(&pid, "env", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(err[1]);
        std::string seen;
        bool title = false;
        char buf[4096];
        while (rc == 0 && !title) {
            pollfd fd{err[0], POLLIN, 0};
            if (poll(&fd, 1, 30000) <= 0) {
                break;
            }
            const ssize_t n = read(err[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            seen.append(buf, static_cast<size_t>(n));
            title = seen.find("scene TitleScene at frame") != std::string::npos;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        close(err[0]);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!title) {
            state.SkipWithError("the desktop game never reached the title");
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove_all(dir);
}

void BM_DesktopToTitle_NoServer(benchmark::State& state) {
    desktopToTitle(state, refusedBase());
}
BENCHMARK(BM_DesktopToTitle_NoServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DesktopToTitle_LoopbackRankd(benchmark::State& state) {
    Rankd rankd;
    if (rankd.base().empty()) {
        state.SkipWithError("boxvault-rankd did not start");
        return;
    }
    desktopToTitle(state, rankd.base());
}
BENCHMARK(BM_DesktopToTitle_LoopbackRankd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
