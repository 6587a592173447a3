#pragma once
#include <cstdint>

namespace engine {

// The calendar time the game reads ("now" in seconds since 1970), from the C library's clock plus
// an offset. Tests move the offset instead of waiting; nothing else changes it.
int64_t wallClockSeconds();
void setWallClockOffset(int64_t seconds);
int64_t wallClockOffset();

} // namespace engine
