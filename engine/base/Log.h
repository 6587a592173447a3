#pragma once
#include <functional>
#include <string>

namespace engine {

// printf-style log line. Goes to stderr and, when one is set, to the sink
// (tests capture the game's log lines through it).
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

using LogSink = std::function<void(const std::string& line)>;
// Replaces the sink; returns the previous one. An empty sink disables capture.
LogSink setLogSink(LogSink sink);
// Silences stderr output (the sink still receives lines). Used by benchmarks and the sim.
void setLogToStderr(bool enabled);

} // namespace engine
