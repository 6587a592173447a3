#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class PlayLayer;

// One level's outcome, one JSON line: what the sim and the desktop game print when a level ends.
struct LevelReport {
    int level = 0;       // level index 0..99
    std::string outcome; // clear, over-clear, fail, crash, no-jump, stuck
    int judge = -1;      // 0 early, 1 good, 2 perfect, 3 slow; -1 no take-off
    int tiers = -1;      // tiers the take-off reached; -1 no take-off
    int boxNum = 0;
    int speedLevel = 0;
    float speed = 0;
    uint64_t frames = 0; // from the first frame of the run-in to the outcome
    float runExp = 0, bodyExp = 0, runLevel = 0, bodyLevel = 0;
    int touches = 0; // touches that began during the level's run
    // Why a level was not cleared, with the frame it happened in (null when it was):
    //   {"obstacle": i, "x": X, "frame": F}  the runner hit obstacle i (course x X of the level table);
    //   {"limit": "board", "frame": F}       it ran off the springboard;
    //   {"limit": "speed", "speedLevel": L, "needSpeedLevel": N, "frame": F}  the take-off came at
    //       speed level L and even a perfect one needs N;
    //   {"limit": "height", "frame": F}      no speed level reaches the box;
    //   {"limit": "judge", "judge": J, "frame": F}  the speed was enough for a perfect take-off,
    //       not for the take-off judged J;
    //   {"limit": "frames", "frame": F}      the run was given up as stuck.
    nlohmann::ordered_json reason;
    nlohmann::ordered_json toJson() const;
};

// The end of one play as the result layer shows it.
struct ResultReport {
    int level = 0;          // the score: the level index reached (100 after the all clear)
    int best = 0;           // the best stored result after filing this one
    bool newRecord = false; // this result beat the best before it
    int place = 10;         // 0..9 among the best ten, 10 below them
    int continued = 0;      // continues granted during the play
    nlohmann::ordered_json toJson() const;
};

// Watches the plays of a run after every frame and turns what happened into level and result
// reports: one level report per level end, whatever way the play goes on from there (the next
// level, a continue, a retry, the title and a new play). It only reads.
class PlayObserver {
  public:
    // A bot's run gives a level up as stuck after kStuckFrames and its play with it (the run then
    // stops). A player may stand still as long as they like: their runs are never given up, so the
    // level's real end, however late, is the one line it gets.
    enum class GiveUp { Never, AfterStuckFrames };
    explicit PlayObserver(GiveUp giveUp = GiveUp::Never) : m_giveUp(giveUp) {}

    // Called after each step with the frame number that step had and the play on stage, or null
    // when there is none. Another play than the one watched so far is a new play.
    void afterFrame(const PlayLayer* play, uint64_t frame);
    // Called for each touch that begins (in the step with this frame number).
    void touchBegan(uint64_t frame);
    const std::vector<LevelReport>& reports() const { return m_reports; }
    const std::vector<ResultReport>& results() const { return m_results; }
    // The play watched now (the last one seen) has ended: left for the title, or nothing moves.
    bool playEnded() const { return m_ended; }
    bool allClear() const { return m_allClear; }
    // The play watched now left for the title (from the result layer).
    bool leftForTitle() const { return m_leftForTitle; }
    // A failed level has been reported and neither its result nor a continue has followed yet.
    bool awaitingEnd() const { return m_awaitingEnd; }

    // Frames a bot's level may take before the run is given up as stuck (10 minutes of game time).
    static constexpr uint64_t kStuckFrames = 60 * 600;

  private:
    void startPlay(const PlayLayer* play, uint64_t frame);
    void snapshot(const PlayLayer& play);
    void report(const PlayLayer& play, const char* outcome, uint64_t frame);
    nlohmann::ordered_json failReason(const PlayLayer& play) const;
    GiveUp m_giveUp;
    // Per play.
    const PlayLayer* m_play = nullptr;
    bool m_active = false; // a level's run-in has begun and has no outcome yet
    bool m_jumped = false;
    bool m_failed = false;
    uint64_t m_start = 0;
    std::string m_failKind;
    uint64_t m_failFrame = 0; // the step of the crash, the run-off or the take-off
    int m_touches = 0;
    int m_speedLevel = 0;
    float m_speed = 0;
    uint64_t m_lastProgress = 0;
    bool m_ended = false;
    bool m_leftForTitle = false;
    bool m_awaitingEnd = false;
    bool m_resultReported = false; // for the result layer now on screen
    bool m_reviving = false;
    int m_continued = 0;
    // The whole run.
    bool m_allClear = false;
    std::vector<LevelReport> m_reports;
    std::vector<ResultReport> m_results;
};
