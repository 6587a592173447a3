#include "engine/base/WallClock.h"

#include <atomic>
#include <ctime>

namespace engine {

namespace {
std::atomic<int64_t> g_offset{0};
} // namespace

int64_t wallClockSeconds() {
    return static_cast<int64_t>(std::time(nullptr)) + g_offset.load(std::memory_order_relaxed);
}

void setWallClockOffset(int64_t seconds) {
    g_offset.store(seconds, std::memory_order_relaxed);
}

int64_t wallClockOffset() {
    return g_offset.load(std::memory_order_relaxed);
}

} // namespace engine
