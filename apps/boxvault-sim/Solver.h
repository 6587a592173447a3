#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

class PlayLayer;

// What the solver does in one step of a run: RUN taps, then (when set) one JUMP touch, in that
// order within the step.
struct SolverMove {
    int taps = 0;
    bool jump = false;
};

// The limits the solver plays within.
struct SolverLimits {
    // RUN taps a second at most (a fraction of a tap a frame builds up as in the heuristic plan).
    double tapsPerSecond = 240;
    // RUN taps a level at most; -1: no limit.
    int tapBudget = -1;
    // Frames a run may last (the observer gives a level up as stuck after a while).
    int frameLimit = 60 * 590;
};

// What one level's search did.
struct SolverSearch {
    int level = 0;
    uint64_t nodes = 0;       // states of the run the search branched from (each a snapshot)
    uint64_t modelFrames = 0; // frames the model simulated
    bool found = false;       // a plan that clears the level
    bool perfect = false;     // with a perfect take-off
    int touches = 0;          // of the plan found
    // No plan with a perfect take-off can clear the level with fewer touches: the plan meets the
    // lower bound of the taps the speed level needs, the hops the fastest runs with them need and
    // the take-off.
    bool fewestProved = false;
};

// Clears levels by search. At the start of each run (the first running frame of a level, or of a
// continued level) it copies the play's state into a model of the run written from the play's own
// arithmetic (speed, run-in, scrolling, collisions, hop, springboard, judgement), searches the
// model and plays the plan it finds, frame by frame, through touches on the real game. It prefers a
// perfect take-off (then good, slow, early), and among plans with that judgement the fewest touches
// (RUN taps, hops, take-off) it finds: the searched plans make their RUN taps as early as the rate
// allows and differ in how many taps, and in the frames of the hops and of the take-off; the search
// prunes runs that reach a frame with as many taps and no fewer hops than one already followed, so
// its fewest is proved only where it meets the lower bound (SolverSearch::fewestProved). Before each
// frame it checks the play against the state the model predicted for it; a difference (the model
// and the game disagree) starts a new search from the play's actual state, and a run that ends
// otherwise than predicted counts as a misprediction too. When no plan clears, it plays the one
// that gets furthest, and the play fails as it would.
class Solver {
  public:
    explicit Solver(const SolverLimits& limits);
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // The touches for the step with this frame number; the play is in a running phase (from
    // PLAY_RUN_IN_OPEN to PLAY_BOARD).
    SolverMove move(const PlayLayer& play, uint64_t frame);
    // Told of the frames outside the running phases: in the first one after a run it checks how the
    // run ended (the crash and its obstacle, the run-off, the take-off's judgement and tiers)
    // against the plan.
    void runEnded(const PlayLayer& play, uint64_t frame);

    const std::vector<SolverSearch>& searches() const;
    // Frames at which the play was not where the model said it would be, and runs that did not end
    // as it said.
    int mispredictions() const;
    // The searches in figures: searches, plans that clear (with a perfect take-off, with the
    // fewest touches proved), nodes (total, and a search's min, median, max), model frames,
    // mispredictions.
    nlohmann::ordered_json summary() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
