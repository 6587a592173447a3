/*
 * Formats printf-style messages and hands each one to stderr, a text sink and an entry sink. log()
 * passes its arguments to emit(), which builds the whole text, makes sure the environment settings
 * have been read, and applies the level and subsystem filters to stderr alone. The setters and
 * emit() share one function-local static state.
 */
#include "engine/base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace engine {
namespace {
struct LogState {
    LogSink sink;
    LogEntrySink entrySink;
    bool toStderr = true;
    LogLevel minimum = LogLevel::Info;
    std::string subsystems; // ",a,b," or empty for all
    bool configured = false;
};

LogState& state() {
    static LogState s;
    return s;
}

void configureFromEnvironment(LogState& s) {
    if (s.configured) {
        return;
    }
    s.configured = true;
    if (const char* lvl = std::getenv("BOXVAULT_LOG_LEVEL")) {
        if (!strcmp(lvl, "debug")) {
            s.minimum = LogLevel::Debug;
        } else if (!strcmp(lvl, "warning")) {
            s.minimum = LogLevel::Warning;
        } else if (!strcmp(lvl, "error")) {
            s.minimum = LogLevel::Error;
        }
    }
    if (const char* subs = std::getenv("BOXVAULT_LOG_SUBSYSTEMS"); subs && *subs) {
        // The outer commas let passesFilter match whole names: "net,play" is stored as
        // ",net,play,", which contains ",net," but not ",pla,". Spaces are not trimmed, so "net,
        // play" would not match "play".
        s.subsystems = std::string(",") + subs + ",";
    }
}

bool passesFilter(const LogState& s, LogLevel level, const char* subsystem) {
    if (level < s.minimum) {
        return false;
    }
    return s.subsystems.empty() || s.subsystems.find(std::string(",") + subsystem + ",") != std::string::npos;
}

void emit(LogLevel level, const char* subsystem, const char* format, va_list args) {
    char buf[1024];
    va_list copy;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(copy, args);
    int n = vsnprintf(buf, sizeof buf, format, args);
    std::string line;
    // n leaves out the terminating zero: 1023 characters still fit, while 1024 would lose the last
    // one and are formatted again into 1025 bytes. A zero or negative n leaves the line empty, yet
    // it is still sent on.
    if (n >= static_cast<int>(sizeof buf)) {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        vsnprintf(big.data(), big.size(), format, copy);
        line.assign(big.data(), static_cast<size_t>(n));
    } else if (n > 0) {
        line.assign(buf, static_cast<size_t>(n));
    }
    va_end(copy);
    LogState& s = state();
    configureFromEnvironment(s);
    if (s.toStderr && passesFilter(s, level, subsystem)) {
        fprintf(stderr, "[%s] %s: %s\n", logLevelName(level), subsystem, line.c_str());
    }
    if (s.sink) {
        s.sink(line);
    }
    if (s.entrySink) {
        s.entrySink(LogEntry{level, subsystem, line});
    }
}
} // namespace

void log(LogLevel level, const char* subsystem, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(level, subsystem, format, args);
    va_end(args);
}

LogSink setLogSink(LogSink s) {
    LogSink old = std::move(state().sink);
    state().sink = std::move(s);
    return old;
}

LogEntrySink setLogEntrySink(LogEntrySink s) {
    LogEntrySink old = std::move(state().entrySink);
    state().entrySink = std::move(s);
    return old;
}

void setLogToStderr(bool enabled) {
    state().toStderr = enabled;
}

void setLogLevel(LogLevel minimum) {
    // The environment is read first; otherwise the first logged line would read it later and could
    // overwrite the level set here.
    configureFromEnvironment(state());
    state().minimum = minimum;
}

void setLogSubsystems(const std::string& commaSeparated) {
    configureFromEnvironment(state());
    state().subsystems = commaSeparated.empty() ? std::string() : "," + commaSeparated + ",";
}

const char* logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "info";
}

} // namespace engine
