#include "RunCalendar.h"

#include "engine/base/WallClock.h"

void RunCalendar::set(uint64_t frame, int64_t seconds) {
    m_base = seconds;
    m_baseFrame = frame;
}

int64_t RunCalendar::at(uint64_t frame) const {
    return m_base + static_cast<int64_t>((frame >= m_baseFrame ? frame - m_baseFrame : 0) / 60);
}

void RunCalendar::apply(uint64_t frame) const {
    // Frozen with no offset the clock reads the time of the freeze; the offset then takes it to
    // the wanted second, whatever the system's clock does meanwhile.
    engine::setWallClockFrozen(true);
    engine::setWallClockOffset(0);
    const int64_t frozenAt = engine::wallClockSeconds();
    engine::setWallClockOffset(at(frame) - frozenAt);
}
