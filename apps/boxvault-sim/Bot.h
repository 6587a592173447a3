#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Journal.h"
#include "Solver.h"

class PlayLayer;
struct SimOptions;
namespace engine {
class HeadlessBackend;
}

// How the bot plays, from "--bot taps=R,jump=X[,hop=H][,continue=C][,then=T]":
//   taps=R   RUN taps per second (0 .. 240), spread evenly over the frames while running;
//   jump=X   take off when the runner reaches screen x X on the springboard, or a zone:
//            early, good, perfect, slow (aimed at; when the runner would skip the zone in the
//            next frame the bot takes off at once), or none (never);
//   hop=H    obstacles: none (never hop, the default), auto (hop as late as still gets the
//            runner past the hit obstacles ahead, chaining hops where they stand closer than a
//            hop is long), or N (hop when the next hit obstacle's left edge is N points or less
//            ahead of the runner);
//   continue=C   the continue dialog: yes (watch the video) or no (the default);
//   then=T       the result layer: retry, title, or stop (the default: the session ends there).
// Or "--bot solve[,rate=R][,budget=N][,continue=C][,then=T]": the solver (Solver.h) chooses the
// taps, hops and take-offs itself, tapping RUN at most R times a second (default 240) and at most
// N times in a run of a level (default: no limit).
struct BotPlan {
    enum class Jump { AtX, Early, Good, Perfect, Slow, None };
    enum class Hop { None, Auto, Within };
    enum class Then { Stop, Retry, Title };
    double taps = 0;
    Jump jump = Jump::Perfect;
    float jumpX = 0;
    Hop hop = Hop::None;
    float hopDistance = 0;
    bool acceptContinue = false;
    Then then = Then::Stop;
    bool solve = false;
    SolverLimits solveLimits;
};
const char* thenName(BotPlan::Then then);
bool thenFromName(const std::string& name, BotPlan::Then& out);
std::optional<BotPlan> parseBotPlan(const std::string& text, std::string& error);

// One level's outcome as the sim reports it.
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

// Watches a play after every frame and turns what happened into level and result reports. It
// only reads.
class PlayObserver {
  public:
    // Called after each step with the frame number that step had; may append a report.
    void afterFrame(const PlayLayer& play, uint64_t frame);
    // Called for each touch that begins (in the step with this frame number).
    void touchBegan(uint64_t frame);
    const std::vector<LevelReport>& reports() const { return m_reports; }
    const std::vector<ResultReport>& results() const { return m_results; }
    bool playEnded() const { return m_ended; }
    bool allClear() const { return m_allClear; }
    // The play left for the title (from the result layer).
    bool leftForTitle() const { return m_leftForTitle; }
    // A failed level has been reported and neither its result nor a continue has followed yet.
    bool awaitingEnd() const { return m_awaitingEnd; }

    // Frames a level may take before the run is given up as stuck (10 minutes of game time).
    static constexpr uint64_t kStuckFrames = 60 * 600;

  private:
    void snapshot(const PlayLayer& play);
    void report(const PlayLayer& play, const char* outcome, uint64_t frame);
    nlohmann::ordered_json failReason(const PlayLayer& play) const;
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
    bool m_allClear = false;
    bool m_leftForTitle = false;
    bool m_awaitingEnd = false;
    bool m_resultReported = false; // for the result layer now on screen
    bool m_reviving = false;
    int m_continued = 0;
    std::vector<LevelReport> m_reports;
    std::vector<ResultReport> m_results;
};

// Plays through touches only: before each frame it looks at the play and injects the touches a
// player would make at that frame (RUN taps, a hop, the take-off, the finish button).
class Bot {
  public:
    explicit Bot(const BotPlan& plan);
    // Injects the touches for the step with this frame number and adds them to the journal.
    void beforeFrame(const PlayLayer& play, uint64_t frame, engine::HeadlessBackend& backend,
                     Journal& journal);
    const Solver* solver() const { return m_solver.get(); }

  private:
    void touch(uint64_t frame, engine::HeadlessBackend& backend, Journal& journal, int id, float x, float y);
    bool wantsHop(const PlayLayer& play) const;
    bool wantsTakeOff(const PlayLayer& play) const;
    // A touch on the centre of a node (of any layer) at this frame.
    void touchNode(uint64_t frame, engine::HeadlessBackend& backend, Journal& journal,
                   const engine::Node* node);
    BotPlan m_plan;
    std::unique_ptr<Solver> m_solver; // with the plan solve
    double m_tapCredit = 1;           // the first tap comes at the first running frame
    int m_nextTouch = 0;
    bool m_finishTapped = false;
    bool m_dialogTapped = false;
    bool m_resultTapped = false;
};

// The whole bot or replay run of the sim: plays, prints one JSON line per level and a summary.
// Returns the process exit code.
int runBotSession(const SimOptions& options, engine::HeadlessBackend& backend);
