/*
 * Checks a web address and hands it to a separate opener program, or to the page itself in the
 * browser build. The program name and the list of started processes share one mutex. Finished
 * processes are collected at the next Open or by ReapChildren, so nothing has to wait for the
 * browser.
 */
#include "platform/desktop/UrlOpener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/base/Log.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

extern char** environ;

namespace {
struct OpenerState {
    std::mutex mutex;
    std::string program = "xdg-open";
    std::vector<pid_t> children;
};
OpenerState& state() {
    static OpenerState s;
    return s;
}

bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = strlen(prefix);
    if (s.size() < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The caller must hold the mutex. waitpid gives 0 for a child still running under WNOHANG, and
// such a pid is kept; a finished child or an error drops it. With wait set the call blocks for
// each child, so the result is 0.
int reapLocked(OpenerState& st, bool wait) {
    std::vector<pid_t> running;
    for (pid_t pid : st.children) {
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid, &status, wait ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == 0) {
            running.push_back(pid);
        }
    }
    st.children.swap(running);
    return static_cast<int>(st.children.size());
}
} // namespace

bool UrlOpener::IsOpenable(const std::string& url) {
    size_t hostStart = 0;
    if (startsWithNoCase(url, "https://")) {
        hostStart = 8;
    } else if (startsWithNoCase(url, "http://")) {
        hostStart = 7;
    } else {
        return false;
    }
    if (url.size() == hostStart || url[hostStart] == '/') {
        return false;
    }
    // Read as unsigned, so UTF-8 bytes from 0x80 up do not turn negative and count as control
    // characters.
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

bool UrlOpener::Open(const std::string& url) {
    if (!IsOpenable(url)) {
        BV_LOG_WARN("platform", "UrlOpen : refused (not an http or https address)");
        return false;
    }
#ifdef __EMSCRIPTEN__
    // In the browser build the page opens it, in a tab of its own.
    EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener'); }, url.c_str());
    return true;
#else
    OpenerState& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    // Collects finished openers without blocking, so they do not pile up as zombies during a long
    // run.
    reapLocked(st, false);

    // The URL is one argv entry of the program itself: no shell ever sees it.
    std::string program = st.program;
    // argv takes pointers to writable characters, hence the local copies, which must live until
    // the spawn returns.
    std::string arg = url;
    char* argv[] = {program.data(), arg.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The browser must not read the game's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // The error comes back as the return value, not in errno, so rc is what strerror gets.
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        BV_LOG_ERROR("platform", "UrlOpen : cannot start %s (%s)", program.c_str(), strerror(rc));
        return false;
    }
    st.children.push_back(pid);
    return true;
#endif
}

void UrlOpener::SetProgram(const std::string& program) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().program = program;
}

std::string UrlOpener::GetProgram() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().program;
}

int UrlOpener::ReapChildren(bool wait) {
    // With wait set the mutex stays held until the last opener exits, and Open or SetProgram on
    // another thread blocks meanwhile.
    std::lock_guard<std::mutex> lock(state().mutex);
    return reapLocked(state(), wait);
}
