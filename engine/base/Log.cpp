#include "engine/base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace engine {
namespace {
LogSink& sink() {
    static LogSink s;
    return s;
}
bool g_toStderr = true;
} // namespace

void log(const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    std::string line;
    if (n >= static_cast<int>(sizeof buf)) {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        va_start(args, format);
        vsnprintf(big.data(), big.size(), format, args);
        va_end(args);
        line.assign(big.data(), static_cast<size_t>(n));
    } else if (n > 0) {
        line.assign(buf, static_cast<size_t>(n));
    }
    if (g_toStderr) {
        fprintf(stderr, "%s\n", line.c_str());
    }
    if (sink()) {
        sink()(line);
    }
}

LogSink setLogSink(LogSink s) {
    LogSink old = std::move(sink());
    sink() = std::move(s);
    return old;
}

void setLogToStderr(bool enabled) {
    g_toStderr = enabled;
}

} // namespace engine
