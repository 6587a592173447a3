#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Solver.h"

class PlayLayer;
namespace engine {
class HeadlessBackend;
class Node;
} // namespace engine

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

// Plays through touches only: before each frame it looks at the play and injects the touches a
// player would make at that frame (RUN taps, a hop, the take-off, the dialog's and the result's
// buttons, the finish button). The run's journal records them where the director takes them in.
class Bot {
  public:
    explicit Bot(const BotPlan& plan);
    const BotPlan& plan() const { return m_plan; }
    const Solver* solver() const { return m_solver.get(); }
    // Injects the touches for the step with this frame number.
    void beforeFrame(const PlayLayer& play, uint64_t frame, engine::HeadlessBackend& backend);

  private:
    void touch(uint64_t frame, engine::HeadlessBackend& backend, int id, float x, float y);
    bool wantsHop(const PlayLayer& play) const;
    bool wantsTakeOff(const PlayLayer& play) const;
    // A touch on the centre of a node (of any layer) at this frame.
    void touchNode(uint64_t frame, engine::HeadlessBackend& backend, const engine::Node* node);
    BotPlan m_plan;
    std::unique_ptr<Solver> m_solver; // with the plan solve
    double m_tapCredit = 1;           // the first tap comes at the first running frame
    int m_nextTouch = 0;
    bool m_finishTapped = false;
    bool m_dialogTapped = false;
    bool m_resultTapped = false;
};

// A touch at the centre of a node, as a player taps a button: began at the frame, ended at the
// next.
void tapNode(engine::HeadlessBackend& backend, uint64_t frame, int id, const engine::Node* node);
