#pragma once
#include <functional>
#include <string>

namespace engine {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// One log line: a level, a subsystem tag ("engine", "director", "net", "play", ...) and a
// printf-style text. Written to stderr as "[level] subsystem: text" when its level is at or above
// the stderr threshold, and handed to the sink (when one is set) whatever the threshold.
void log(LogLevel level, const char* subsystem, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The short forms most code uses.
#define BV_LOG_DEBUG(subsystem, ...) ::engine::log(::engine::LogLevel::Debug, subsystem, __VA_ARGS__)
#define BV_LOG_INFO(subsystem, ...) ::engine::log(::engine::LogLevel::Info, subsystem, __VA_ARGS__)
#define BV_LOG_WARN(subsystem, ...) ::engine::log(::engine::LogLevel::Warning, subsystem, __VA_ARGS__)
#define BV_LOG_ERROR(subsystem, ...) ::engine::log(::engine::LogLevel::Error, subsystem, __VA_ARGS__)

// Deprecated: the untagged form of the first log, an info line of subsystem "game". New code
// uses the tagged form above; this stays only until no work in progress still calls it.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct LogEntry {
    LogLevel level;
    const char* subsystem; // valid only during the call
    const std::string& text;
};

// The sink sees the text alone (tests match the game's lines exactly) ...
using LogSink = std::function<void(const std::string& text)>;
// Replaces the sink; returns the previous one. An empty sink disables capture.
LogSink setLogSink(LogSink sink);
// ... and the entry sink sees level and subsystem too.
using LogEntrySink = std::function<void(const LogEntry& entry)>;
LogEntrySink setLogEntrySink(LogEntrySink sink);

// Silences stderr output (the sinks still receive lines). Used by benchmarks and the sim.
void setLogToStderr(bool enabled);
// Lines below this level do not reach stderr (default Info; BOXVAULT_LOG_LEVEL=debug|info|warning|error
// in the environment sets it at the first line). A subsystem filter, when set, lets only the named
// subsystems (comma-separated, from BOXVAULT_LOG_SUBSYSTEMS) reach stderr.
void setLogLevel(LogLevel minimum);
void setLogSubsystems(const std::string& commaSeparated);
const char* logLevelName(LogLevel level);

} // namespace engine
