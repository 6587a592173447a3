#pragma once
// A real X server for the desktop tests: Xvfb started on a free display number of its own
// (-displayfd), and child processes (the game, xdotool) with their output in files, stopped and
// reaped by pid.
#include <chrono>
#include <csignal>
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

extern char** environ;

namespace xvfbtest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::string readFile(const std::string& path) {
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

// Our own X server: Xvfb picks a free display number itself and tells it through a pipe, so
// tests running side by side never share a server.
class Xvfb {
  public:
    bool start(const std::string& logDir) {
        int fds[2];
        if (pipe(fds) != 0) {
            return false;
        }
        const bool started = m_server.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                             "1280x1024x24", "-nolisten", "tcp"},
                                            {}, logDir + "/xvfb.out", logDir + "/xvfb.err");
        close(fds[1]);
        std::string number;
        const auto until = Clock::now() + 15s;
        while (started && Clock::now() < until && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[32];
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0) {
                    break;
                }
                number.append(buf, static_cast<size_t>(n));
            }
        }
        close(fds[0]);
        if (number.empty() || number.find('\n') == std::string::npos) {
            return false; // not installed, or it did not come up
        }
        m_display = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    ~Xvfb() { m_server.stop(SIGTERM, 5s); }
    const std::string& display() const { return m_display; }

  private:
    Child m_server;
    std::string m_display;
};

} // namespace xvfbtest
