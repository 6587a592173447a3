#pragma once
// Starting and stopping a boxvault-rankd process for the tests and benchmarks: spawned with its stdout
// on a pipe, ready once it prints "listening on 127.0.0.1:PORT", stopped by pid. No gtest here (the
// benchmarks use it too): a failure comes back as text for the caller to report its own way.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

struct RankdSpawn {
    pid_t pid = -1; // -1 when it did not start
    int port = 0;
    std::string error; // empty when it started
};

// Stops the process with SIGTERM, waits at most graceMs for it and kills it after that; its exit
// status (128 + the signal when a signal ended it), -1 for no process.
inline int stopRankd(pid_t pid, int graceMs = 20000) {
    if (pid <= 0) {
        return -1;
    }
    kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs args (args[0] is the program) with stdout on a pipe and stderr into stderrPath (inherited when
// empty), and waits at most timeoutMs for the listening line. A process that started but printed
// something else is stopped again, so a failed start leaves nothing running.
inline RankdSpawn spawnRankd(std::vector<std::string> args, const std::string& stderrPath = {},
                             int timeoutMs = 20000) {
    RankdSpawn result;
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (!stderrPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        result.error = "cannot start " + args[0] + ": " + std::strerror(rc);
        return result;
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        pollfd fd{out[0], POLLIN, 0};
        char c = 0;
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0 || read(out[0], &c, 1) != 1) {
            break;
        }
        line.push_back(c);
    }
    close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    const int port =
        line.compare(0, prefix.size(), prefix) == 0 ? std::atoi(line.c_str() + prefix.size()) : 0;
    if (port <= 0) {
        stopRankd(pid, 2000);
        result.error = "boxvault-rankd did not start: '" + line + "'";
        return result;
    }
    result.pid = pid;
    result.port = port;
    return result;
}

} // namespace testsupport
