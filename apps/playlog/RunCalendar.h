#pragma once
#include <cstdint>

// The calendar a recorded or replayed run reads (engine::wallClockSeconds): fixed for the length of
// each step, and from one set value on it runs with the frames (60 a second), so the save records a
// run makes carry the same dates when it is played again.
class RunCalendar {
  public:
    // The calendar reads seconds from this frame on.
    void set(uint64_t frame, int64_t seconds);
    // What it reads in the step with this frame number (at or after the last set).
    int64_t at(uint64_t frame) const;
    // Fixes the engine's calendar at its value for the step with this frame number.
    void apply(uint64_t frame) const;

  private:
    int64_t m_base = 0;
    uint64_t m_baseFrame = 0;
};
