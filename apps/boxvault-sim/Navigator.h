#pragma once
#include <cstdint>

namespace engine {
class HeadlessBackend;
}

// The bot's way from launch to a play and back to the next one, by touches only, as a player
// goes: a name typed into the registration, the title's interruptions closed (the promotion
// page's close button, "no" to the review prompt), game start, the highest group the level select
// offers, the information's next button and the ranking's back button. It looks at the shown
// scene before each frame and taps the real buttons' places; the tutorial and the logo play on by
// themselves.
class Navigator {
  public:
    // Injects the touches (or the typing) for the step with this frame number.
    void beforeFrame(uint64_t frame, engine::HeadlessBackend& backend);
    // The frame of the last touch, scene change or typing: a run whose menus stop moving is stuck.
    uint64_t lastProgress() const { return m_lastProgress; }

    // The name the bot registers under.
    static constexpr const char* kName = "bot";

  private:
    bool ready(uint64_t frame) const;
    const void* m_scene = nullptr;
    uint64_t m_sceneSince = 0;
    uint64_t m_lastAction = 0;
    bool m_acted = false;
    uint64_t m_lastProgress = 0;
};
