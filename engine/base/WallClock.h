#pragma once
#include <cstdint>

namespace engine {

// The calendar time the game reads ("now" in seconds since 1970): the C library's clock plus an
// offset. Tests freeze it and move the offset instead of waiting; recorded and replayed runs fix
// it step by step (apps/playlog RunCalendar); nothing else changes them.
int64_t wallClockSeconds();
void setWallClockOffset(int64_t seconds);
int64_t wallClockOffset();
// Frozen, the clock keeps the time it had when frozen (plus the offset) until it is thawed.
void setWallClockFrozen(bool frozen);

} // namespace engine
