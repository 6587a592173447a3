/*
 * Adds an offset to either the running system time or a frozen one, each setting held in its own
 * atomic.
 */
#include "engine/base/WallClock.h"

#include <atomic>
#include <ctime>

namespace engine {

namespace {
std::atomic<int64_t> g_offset{0};
std::atomic<int64_t> g_frozenAt{-1}; // -1: running
} // namespace

int64_t wallClockSeconds() {
    const int64_t frozen = g_frozenAt.load(std::memory_order_relaxed);
    const int64_t base = frozen >= 0 ? frozen : static_cast<int64_t>(std::time(nullptr));
    return base + g_offset.load(std::memory_order_relaxed);
}

void setWallClockOffset(int64_t seconds) {
    g_offset.store(seconds, std::memory_order_relaxed);
}

int64_t wallClockOffset() {
    return g_offset.load(std::memory_order_relaxed);
}

void setWallClockFrozen(bool frozen) {
    // The offset is left out of the stored time, since wallClockSeconds adds it: frozen at 1000
    // with offset 60 reads 1060.
    g_frozenAt.store(frozen ? static_cast<int64_t>(std::time(nullptr)) : -1, std::memory_order_relaxed);
}

} // namespace engine
