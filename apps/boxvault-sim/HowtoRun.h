#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class HowtoScene;

// The tutorial on stage, or the one a transition is leaving or bringing in; null when none.
const HowtoScene* findShownHowto();

// Watches a tutorial after every frame and turns its progress into JSON lines: one at the end of
// each stage and one at the hand-over to the next scene. It only reads.
class HowtoObserver {
  public:
    // Called after each step with the frame number that step had; returns the lines it produced.
    std::vector<nlohmann::ordered_json> afterFrame(const HowtoScene& howto, uint64_t frame);
    // The same for whatever tutorial is on stage (also the one a transition is leaving), if any: for
    // runs that reach the tutorial through other scenes.
    std::vector<nlohmann::ordered_json> afterFrame(uint64_t frame);
    bool handedOver() const { return m_handedOver; }

  private:
    const HowtoScene* m_watched = nullptr; // the tutorial the state below belongs to
    int m_lastState = -1;
    std::vector<std::string> m_fails; // judgements of this stage's failed vaults
    int m_approaches = 0;
    bool m_handedOver = false;
};

// A --howto run without --frames: the whole tutorial with many failed vaults fits in this many
// frames, and the next scene is given a few after the hand-over, so its first frames run as well.
constexpr uint64_t kHowtoMaxFrames = 60 * 600;
constexpr uint64_t kHowtoAfterHandOver = 40;
