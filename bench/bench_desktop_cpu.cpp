// What the desktop game costs the machine, as real processes on an Xvfb of its own, for the default
// render driver and for each driver SDL offers here (SDL_RENDER_DRIVER set), in one run:
//
// - start-up to the first frame: from launching the game to its log line of the first frame drawn
//   (the logo's), median of 9 launches;
// - the idle title: processor time (utime + stime of /proc/PID/stat) over 10 s of the title left
//   alone, as a share of one core, and its resident memory (VmRSS of /proc/PID/status);
// - a play: level index 99 straight from the launch, with RUN tapped about 8 times a second by
//   xdotool for 10 s; the same processor share, and the resident memory (VmRSS at the end, VmHWM
//   its peak).
//
// The device has a player name and no ranking server answers (the port refuses), so the game goes
// from the logo to the title at once. Needs Xvfb and xdotool (scripts/install-deps installs them)
// and the desktop build.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <SDL.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "engine/platform/FileUtils.h"
#include "save/DataSystem.h"
#include "save/DataZembrio.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "save/RecordFiles.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Processor seconds the process has used (user + system).
double cpuSeconds(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A field of /proc/PID/status in MiB ("VmRSS", "VmHWM").
double statusMiB(pid_t pid, const std::string& name) {
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            return std::atof(line.c_str() + name.size() + 1) / 1024.0;
        }
    }
    return -1;
}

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

// A device that has played (no tutorial, no review prompt) and has a player name.
void makeDevice(const std::string& dir) {
    FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    engine::FileUtils::instance().setWritablePath(dir);
    DataSystem system;
    system.m_needTutorial = 0;
    system.m_reviewDone = 1;
    saverecord::saveRecord("System", system);
    DataZembrio account;
    account.m_name = "bench";
    saverecord::saveRecord("Zembrio", account);
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& err) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        envStrings.emplace_back(*e);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    for (const auto& e : envStrings) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    int status = 0;
    const auto until = Clock::now() + 10s;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Waits for text in the file; the time it was seen, or nothing after the limit.
bool waitFor(const std::string& file, const std::string& text, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        if (readFile(file).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

struct Figures {
    std::string renderer = "?";
    double startupMs = -1, titleCpu = -1, titleRss = -1, playCpu = -1, playRss = -1, playPeak = -1;
};

class Bench {
  public:
    Bench(std::string display, std::string server)
        : m_display(std::move(display)), m_server(std::move(server)) {}

    // driver: SDL_RENDER_DRIVER's value, empty for the game's default.
    Figures run(const std::string& driver) {
        Figures f;
        std::vector<double> startups;
        for (int i = 0; i < 9; ++i) {
            const auto t0 = Clock::now();
            const pid_t pid = launch(driver, {});
            if (waitFor(m_err, "scene LogoScene at frame", 30s)) {
                startups.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            stop(pid);
        }
        if (!startups.empty()) {
            std::sort(startups.begin(), startups.end());
            f.startupMs = startups[startups.size() / 2];
        }
        const std::string log = readFile(m_err);
        if (const size_t at = log.find(", renderer "); at != std::string::npos) {
            f.renderer = log.substr(at + 11, log.find('\n', at) - at - 11);
        }

        if (pid_t pid = launch(driver, {}); waitFor(m_err, "scene TitleScene at frame", 30s)) {
            std::this_thread::sleep_for(3s);
            f.titleCpu = cpuShare(pid, [] { std::this_thread::sleep_for(10s); });
            f.titleRss = statusMiB(pid, "VmRSS");
            stop(pid);
        } else {
            stop(pid);
        }

        if (pid_t pid = launch(driver, {"--start-level", "99"}); waitFor(m_err, "play phase", 30s)) {
            std::this_thread::sleep_for(1s);
            xdotool({"search", "--name", "^boxvault$", "windowfocus", "--sync"});
            f.playCpu = cpuShare(pid, [&] {
                const auto until = Clock::now() + 10s;
                while (Clock::now() < until) {
                    xdotool({"key", "space"});
                    std::this_thread::sleep_for(120ms);
                }
            });
            f.playRss = statusMiB(pid, "VmRSS");
            f.playPeak = statusMiB(pid, "VmHWM");
            stop(pid);
        } else {
            stop(pid);
        }
        return f;
    }

  private:
    pid_t launch(const std::string& driver, const std::vector<std::string>& extra) {
        std::vector<std::string> args{BOXVAULT_DESKTOP_PATH,
                                      "--data-dir",
                                      m_device.path(),
                                      "--server",
                                      m_server,
                                      "--window",
                                      "640x960"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<std::string> env{"DISPLAY=" + m_display, "SDL_AUDIODRIVER=dummy",
                                     "BOXVAULT_LOG_LEVEL=debug", "BOXVAULT_LOG_SUBSYSTEMS=desktop,window",
                                     "DBUS_SESSION_BUS_ADDRESS=disabled:"};
        if (!driver.empty()) {
            env.push_back("SDL_RENDER_DRIVER=" + driver);
        }
        if (!m_made) {
            makeDevice(m_device.path());
            m_made = true;
        }
        return spawn(args, env, m_err);
    }

    double cpuShare(pid_t pid, const std::function<void()>& during) {
        const double c0 = cpuSeconds(pid);
        const auto t0 = Clock::now();
        during();
        const double c1 = cpuSeconds(pid);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        return c0 < 0 || c1 < 0 ? -1 : 100.0 * (c1 - c0) / wall;
    }

    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = spawn(argv, {"DISPLAY=" + m_display}, "/dev/null");
        int status = 0;
        if (pid > 0) {
            waitpid(pid, &status, 0);
        }
    }

    std::string m_display, m_server;
    testsupport::TempDir m_device{"bench-device"};
    testsupport::TempDir m_logs{"bench-logs"};
    std::string m_err = m_logs.file("game.err");
    bool m_made = false;
};

} // namespace

int main() {
    testsupport::XvfbServer xvfb;
    if (!xvfb.start()) {
        fprintf(stderr, "bench_desktop_cpu: Xvfb did not start (scripts/install-deps installs it)\n");
        return 1;
    }
    unsetenv("SDL_RENDER_DRIVER");
    std::vector<std::string> drivers{""};
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0) {
            drivers.emplace_back(info.name);
        }
    }
    Bench bench(xvfb.display(), refusedBase());
    printf("bench_desktop_cpu: the desktop game on its own Xvfb (%s), 640 x 960 window\n",
           xvfb.display().c_str());
    printf("%-22s %12s %12s %10s %12s %16s\n", "SDL_RENDER_DRIVER", "start-up ms", "title CPU %", "title MiB",
           "play CPU %", "play MiB (peak)");
    for (const std::string& driver : drivers) {
        const Figures f = bench.run(driver);
        const std::string name = driver.empty() ? "unset: " + f.renderer : driver;
        printf("%-22s %12.0f %12.1f %10.1f %12.1f %8.1f (%5.1f)\n", name.c_str(), f.startupMs, f.titleCpu,
               f.titleRss, f.playCpu, f.playRss, f.playPeak);
        fflush(stdout);
    }
    return 0;
}
