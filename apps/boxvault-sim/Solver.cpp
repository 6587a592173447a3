#include "Solver.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <utility>

#include "data/DataAnimation.h"
#include "data/StageData.h"
#include "engine/base/Types.h"
#include "engine/scene/Node.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Game/Layer/SpritePole.h"

using engine::Rect;
using engine::Vec2;

namespace {

// --- the model of a run ----------------------------------------------------------------------
//
// One level's run from the run-in to the take-off, step by step as the director runs it: the
// step's touches, then its action pass (which ends a hop), then the play's update. Every number is
// computed with the same float operations in the same order as the play computes it, so what the
// model does with a set of touches is what the play does with them; the solver checks that on
// every frame it plays.

// A hop is a 0.5 s action: it ends in the action pass of the 30th step counted from the step of its
// touch, so the updates of the 29 steps before that one skip the collision test.
constexpr int kHopSteps = 30;
constexpr int kSparedUpdates = kHopSteps - 1;
constexpr float kRunnerY = PlayField::RUNNER_GROUND_Y;

// What does not change during a run: the obstacles, the springboard, the box and the powers.
struct Course {
    struct Pole {
        int index = 0;   // in the level's list (the play tests them in this order)
        float x = 0;     // its x in the course node
        float width = 0; // of the collision box, before its widening by the last step
    };
    std::vector<Pole> hitPoles; // by x; decoys never collide
    float halfWidest = 0;
    // Where the hit obstacles stand in the runner's way, as stretches of the course's travel
    // (u = -course x) that the runner at x 80 passes through, merged and in order.
    std::vector<std::pair<double, double>> spans;
    Rect board; // the springboard's box in the course node
    int boxNum = 0;
    float bodyLevel = 0;
    float tapBonus = 0; // what the run power adds to each RUN tap
};

enum class End { None, Crash, NoJump, TakeOff };

struct Run {
    int phase = PlayLayer::PLAY_RUN_IN_OPEN;
    float speed = 0, now = 0, nowAdd = 0, needSpeed = 0;
    int lv = 0;
    float runnerX = PlayField::RUNNER_START_X;
    float courseX = 0;
    float scrollStep = 0;
    Rect boardRect;
    bool hopping = false;
    int hopAge = 0; // steps the hop under way has had
    End end = End::None;
    int judge = -1, tiers = -1, hitPole = -1;
};

// The phases in which the play takes RUN and JUMP.
bool takesTouches(int phase) {
    return phase >= PlayLayer::PLAY_RUN_IN && phase <= PlayLayer::PLAY_BOARD &&
           phase != PlayLayer::PLAY_CRASH_OPEN && phase != PlayLayer::PLAY_CRASH;
}

bool hopsOnJump(int phase) {
    return phase == PlayLayer::PLAY_RUN_IN || phase == PlayLayer::PLAY_RUN ||
           phase == PlayLayer::PLAY_APPROACH;
}

// PlayField::addRunTap without its display.
void pushRun(Run& r, float bonus) {
    if (r.nowAdd == 0) {
        r.nowAdd = data_animation[r.lv].now_add;
    }
    r.now += r.nowAdd + bonus;
    if (r.lv < 1) {
        if (r.now > 0) {
            r.lv = 1;
            r.needSpeed = data_animation[1].need_speed;
            r.nowAdd = data_animation[1].now_add;
        }
        return;
    }
    if (r.lv + 1 < DATA_ANIMATION_MAX && r.now > r.needSpeed) {
        ++r.lv;
        r.needSpeed += data_animation[r.lv].need_speed;
    }
    r.nowAdd = data_animation[r.lv].now_add;
}

// PlayField::speedAdd without its display.
void speedAdd(Run& r) {
    if (r.now > r.speed) {
        r.speed += std::max((r.now - r.speed) / 10.0f, 0.01f);
    }
    if (r.now < r.speed) {
        r.speed = r.now;
    }
}

int tiersAt(int judge, int lv, const Course& c) {
    return PlayLayer::reachedTiers(judge, data_animation[lv].over_box, c.bodyLevel);
}

// PlayLayer::phaseRun's collision test: the first obstacle in list order whose box holds the
// runner, or -1. Obstacles further off than any box reaches are not looked at.
int hitPole(const Run& r, const Course& c) {
    const float near = r.runnerX - r.courseX;
    const float reach = c.halfWidest + std::max(r.scrollStep, 0.0f) + 2;
    auto it = std::lower_bound(c.hitPoles.begin(), c.hitPoles.end(), near - reach,
                               [](const Course::Pole& p, float x) { return p.x < x; });
    const Vec2 rp(r.runnerX, kRunnerY);
    int hit = -1;
    for (; it != c.hitPoles.end() && it->x <= near + reach; ++it) {
        const float sx = it->x + r.courseX;
        const float w = it->width;
        const Rect box(sx - w / 2, 0, w + r.scrollStep, 480);
        if (box.containsPoint(rp) && (hit < 0 || it->index < hit)) {
            hit = it->index;
        }
    }
    return hit;
}

// One step of the director with these touches.
void step(Run& r, const Course& c, SolverMove m) {
    using P = PlayLayer;
    // The touches: RUN taps, then JUMP.
    if (takesTouches(r.phase) && !r.hopping) {
        for (int i = 0; i < m.taps; ++i) {
            pushRun(r, c.tapBonus);
        }
        if (m.jump && r.phase == P::PLAY_BOARD) {
            r.judge = PlayField::judgeAt(r.runnerX);
            r.tiers = tiersAt(r.judge, r.lv, c);
            r.end = End::TakeOff;
            r.phase = P::PLAY_JUMP_OPEN;
            return;
        }
        if (m.jump && hopsOnJump(r.phase)) {
            r.hopping = true;
            r.hopAge = 0;
        }
    }
    // The action pass.
    if (r.hopping && ++r.hopAge >= kHopSteps) {
        r.hopping = false;
    }
    // The update.
    switch (r.phase) {
    case P::PLAY_RUN_IN_OPEN:
        r.phase = P::PLAY_RUN_IN;
        [[fallthrough]];
    case P::PLAY_RUN_IN: {
        speedAdd(r);
        float x = r.runnerX + r.speed / 20.0f;
        if (x > PlayField::BEGIN_SCROLL_X) {
            x = PlayField::BEGIN_SCROLL_X;
            r.phase = P::PLAY_RUN_OPEN;
        }
        r.runnerX = x;
        break;
    }
    case P::PLAY_RUN_OPEN:
        r.phase = P::PLAY_RUN;
        r.scrollStep = 0;
        [[fallthrough]];
    case P::PLAY_RUN: {
        if (!r.hopping) {
            if (const int hit = hitPole(r, c); hit >= 0) {
                r.phase = P::PLAY_CRASH_OPEN;
                r.end = End::Crash;
                r.hitPole = hit;
                return;
            }
        }
        speedAdd(r);
        const float before = r.courseX;
        const float dx = -r.speed / 10.0f;
        float d = dx;
        bool arrived = false;
        if (StageData::NR_BOX_SCROLL_X > r.courseX + dx) {
            d = StageData::NR_BOX_SCROLL_X - r.courseX;
            arrived = true;
        }
        r.courseX = r.courseX + d;
        r.scrollStep = before - r.courseX;
        if (arrived) {
            r.phase = P::PLAY_APPROACH_OPEN;
        }
        break;
    }
    case P::PLAY_APPROACH_OPEN:
        r.boardRect = c.board;
        r.boardRect.origin.x += r.courseX;
        r.phase = P::PLAY_APPROACH;
        [[fallthrough]];
    case P::PLAY_APPROACH:
        speedAdd(r);
        r.runnerX = r.runnerX + r.speed / 20.0f;
        if (r.boardRect.origin.x + 3 < r.runnerX) {
            r.phase = P::PLAY_BOARD_OPEN;
        }
        break;
    case P::PLAY_BOARD_OPEN:
        r.phase = P::PLAY_BOARD;
        [[fallthrough]];
    case P::PLAY_BOARD:
        speedAdd(r);
        r.runnerX = r.runnerX + r.speed / 20.0f;
        if (r.boardRect.getMaxX() < r.runnerX) {
            r.phase = P::PLAY_NO_JUMP;
            r.end = End::NoJump;
        }
        break;
    default:
        break;
    }
}

// The play as the model sees it before a step; hopAge: the steps the hop under way has had.
bool readRun(const PlayLayer& play, int hopAge, Run& r) {
    const engine::Node* runner = play.getChildByTag(PlayLayer::TAG_PLAYER);
    const engine::Node* course = play.getChildByTag(PlayLayer::TAG_COURSE);
    if (!runner || !course) {
        return false;
    }
    r = Run();
    r.phase = play.m_state;
    r.speed = play.m_speed;
    r.now = play.m_now;
    r.nowAdd = play.m_now_add;
    r.needSpeed = play.m_lv_need_speed;
    r.lv = play.m_lv;
    r.runnerX = runner->getPositionX();
    r.courseX = course->getPositionX();
    r.scrollStep = play.m_scrollStep;
    r.boardRect = play.m_boardRect;
    r.hopping = play.m_isHopping;
    r.hopAge = r.hopping ? hopAge : 0;
    return true;
}

bool readCourse(const PlayLayer& play, Course& c) {
    const engine::Node* course = play.getChildByTag(PlayLayer::TAG_COURSE);
    if (!course) {
        return false;
    }
    const StageData::_lvInfo info = StageData::getInstance()->GetInfo(play.m_level);
    c = Course();
    for (size_t i = 0; i < info.poles.size(); ++i) {
        const auto* pole =
            dynamic_cast<const SpritePole*>(course->getChildByTag(PlayLayer::TAG_POLE + static_cast<int>(i)));
        if (!pole || !pole->m_isHit) {
            continue; // the play skips a missing obstacle too
        }
        Course::Pole p;
        p.index = static_cast<int>(i);
        p.x = pole->getPositionX();
        p.width = pole->getBoundingBox().size.width;
        if (pole->m_kind == StageData::POLE_1) {
            p.width *= 0.7f;
        }
        c.halfWidest = std::max(c.halfWidest, p.width / 2);
        c.hitPoles.push_back(p);
        c.spans.emplace_back(p.x - p.width / 2 - PlayField::BEGIN_SCROLL_X,
                             p.x + p.width / 2 - PlayField::BEGIN_SCROLL_X);
    }
    std::sort(c.hitPoles.begin(), c.hitPoles.end(),
              [](const Course::Pole& a, const Course::Pole& b) { return a.x < b.x; });
    std::sort(c.spans.begin(), c.spans.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& span : c.spans) {
        if (!merged.empty() && span.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, span.second);
        } else {
            merged.push_back(span);
        }
    }
    c.spans = std::move(merged);
    const engine::Node* board = course->getChildByTag(PlayLayer::TAG_BOARD);
    c.board = board ? board->getBoundingBox()
                    : Rect(StageData::NR_BOX_SCROLL_X - 41 - course->getPositionX(), 0, 0, 0);
    c.boxNum = info.boxNum;
    c.bodyLevel = play.m_bodyLevel;
    c.tapBonus = std::min(play.m_runLevel * 0.001f, 0.2f);
    return true;
}

bool sameRun(const Run& a, const Run& b) {
    bool same = a.phase == b.phase && a.speed == b.speed && a.now == b.now && a.nowAdd == b.nowAdd &&
                a.needSpeed == b.needSpeed && a.lv == b.lv && a.runnerX == b.runnerX &&
                a.courseX == b.courseX && a.scrollStep == b.scrollStep && a.hopping == b.hopping;
    if (same && a.phase >= PlayLayer::PLAY_APPROACH) {
        same =
            a.boardRect.origin.x == b.boardRect.origin.x && a.boardRect.size.width == b.boardRect.size.width;
    }
    return same;
}

// The play, in the first frame after its run, ended the run as the model's state r says: the crash
// on the same obstacle, the run-off, or the take-off with the same judgement and tiers.
bool sameEnd(const PlayLayer& play, const Run& r) {
    switch (r.end) {
    case End::Crash:
        return play.m_state == PlayLayer::PLAY_CRASH_OPEN &&
               play.m_hitPoleTag - PlayLayer::TAG_POLE == r.hitPole;
    case End::NoJump:
        return play.m_state == PlayLayer::PLAY_NO_JUMP;
    case End::TakeOff:
        return play.m_state >= PlayLayer::PLAY_JUMP_OPEN && play.m_state <= PlayLayer::PLAY_LANDING &&
               play.m_judge == r.judge && play.m_jumpTiers == r.tiers;
    case End::None:
        break;
    }
    return false; // the model had the run go on
}

// --- bounds ------------------------------------------------------------------------------------

// RUN taps that bring the speed level from the run's to `level`, or -1 when it cannot be reached.
int tapsToLevel(const Run& from, const Course& c, int level) {
    if (level < 0 || level >= DATA_ANIMATION_MAX) {
        return -1;
    }
    Run r = from;
    int taps = 0;
    while (r.lv < level) {
        pushRun(r, c.tapBonus);
        if (++taps > 100000) {
            return -1;
        }
    }
    return taps;
}

// The lowest speed level from which a take-off judged `judge` reaches the box, or -1.
int levelFor(int judge, const Course& c) {
    for (int lv = 0; lv < DATA_ANIMATION_MAX; ++lv) {
        if (tiersAt(judge, lv, c) >= c.boxNum) {
            return lv;
        }
    }
    return -1;
}

// The most one hop can carry the course with `taps` more RUN taps: the speed never exceeds the
// target speed, and a hop spares 29 updates.
double hopCover(const Run& from, const Course& c, int taps) {
    Run r = from;
    for (int i = 0; i < taps; ++i) {
        pushRun(r, c.tapBonus);
    }
    return kSparedUpdates * std::max(r.now, r.speed) / 10.0 + 1;
}

// At least how many hops a run needs from travel u on when a hop carries the course at most `cover`
// points (and the hop under way, if any, up to `covered`). The update that tests travel u' looks at
// the stretch the last step swept, so every stretch run through must lie inside a hop's spared
// ones; at most `cover` long each.
int hopsAtLeast(const Course& c, double u, double covered, double cover) {
    // The course stops with the box at x 226: what lies beyond is never run through, and the last
    // stretch before that, up to a step long, is not tested.
    const double last = -static_cast<double>(StageData::NR_BOX_SCROLL_X) - cover / kSparedUpdates;
    int n = 0;
    double end = std::max(u, covered);
    for (const auto& [a, whole] : c.spans) {
        const double b = std::min(whole, last);
        const double from = std::max(a, end);
        if (b <= from) {
            continue;
        }
        const int windows = std::max(1, static_cast<int>(std::ceil((b - from) / cover)));
        n += windows;
        end = from + windows * cover;
    }
    return n;
}

// The fewest touches any plan with a take-off judged as the bound's needs: the taps to the speed
// level that reaches the box, the hops the fastest runs with that many taps need, the take-off;
// over all tap counts below `upTo`.
int fewestTouches(const Run& start, const Course& c, int leastTaps, int upTo) {
    int fewest = upTo;
    const double u = -static_cast<double>(start.courseX);
    for (int k = leastTaps; k + 1 < fewest; ++k) {
        fewest = std::min(
            fewest,
            k + 1 + hopsAtLeast(c, u, start.hopping ? u + hopCover(start, c, k) : u, hopCover(start, c, k)));
    }
    return fewest;
}

// --- the search ----------------------------------------------------------------------------------

// How RUN taps are spread: up to `taps` taps, perFrame a frame (a fraction builds up) on every
// frame that takes them, from the first on.
struct Schedule {
    int taps = 0;
    double perFrame = 1;
};

// The model's run together with the schedule's progress.
struct Sim {
    Run run;
    int frame = 0; // steps since the search's start
    double credit = 0;
    int tapsMade = 0;
};

Sim startSim(const Run& start, const Schedule& schedule) {
    Sim s;
    s.run = start;
    s.credit = std::max(0.0, 1.0 - schedule.perFrame); // the first tap comes at once
    return s;
}

// The touches of the schedule's next step (and the JUMP when asked), counted into s.
SolverMove movesFor(Sim& s, const Schedule& schedule, bool jump) {
    SolverMove m;
    m.jump = jump;
    if (takesTouches(s.run.phase) && !s.run.hopping && s.tapsMade < schedule.taps) {
        s.credit += schedule.perFrame;
        const int n = std::min(static_cast<int>(s.credit), schedule.taps - s.tapsMade);
        s.credit -= n;
        s.tapsMade += n;
        m.taps = n;
    }
    return m;
}

// A plan: the schedule, the frames of its hops and the frame of its take-off (-1: none).
struct Choice {
    Schedule schedule;
    std::vector<int> hops;
    int takeOff = -1;
};

struct Outcome {
    bool cleared = false;
    int touches = 0;
    // For a plan that does not clear: how far it got (larger is further), and whether it took off
    // with taps of its schedule still to make (more taps would not have come in time).
    double progress = -1;
    bool tookOffShort = false;
    Choice choice;
};

// Model frames one level's search may simulate before it settles for the best plan it has.
constexpr uint64_t kSearchFrames = 3000000;

// Depth first over the hops of one schedule: wherever a run without a hop would crash within a
// hop's reach, it branches over every frame a hop could begin (the latest first, as that carries
// the runner furthest), and takes off at the first frame on the board with the judgement asked
// for that reaches the box. Branches that cannot beat the best plan found are cut, by a bound on
// the hops still needed.
class Search {
  public:
    Search(const Course& course, const Run& start, int judge, int frameLimit, SolverSearch& stats)
        : m_course(course), m_start(start), m_judge(judge), m_frameLimit(frameLimit), m_stats(stats) {}

    // Improves `best` with this schedule. leastTaps: the taps any clearing plan makes; cover: the
    // most a hop carries the course.
    void run(const Schedule& schedule, int leastTaps, double cover, Outcome& best) {
        m_schedule = schedule;
        m_leastTaps = leastTaps;
        m_cover = cover;
        m_best = &best;
        m_visited.clear();
        std::vector<int> hops;
        explore(startSim(m_start, schedule), hops);
    }

  private:
    void advance(Sim& s, bool jump) const {
        step(s.run, m_course, movesFor(s, m_schedule, jump));
        ++s.frame;
        ++m_stats.modelFrames;
    }

    bool outOfEffort() const { return m_stats.modelFrames > kSearchFrames; }

    void fail(const Sim& s, const std::vector<int>& hops, double progress, int takeOff) {
        if (m_best->cleared || progress <= m_best->progress) {
            return;
        }
        m_best->progress = progress;
        m_best->tookOffShort = takeOff >= 0 && s.tapsMade < m_schedule.taps;
        m_best->choice = {m_schedule, hops, takeOff};
    }

    double travelled(const Sim& s) const { return (m_start.courseX - s.run.courseX) + s.run.runnerX; }

    int lowestTouches(const Sim& s, const std::vector<int>& hops, int hopsAhead) const {
        return static_cast<int>(hops.size()) + hopsAhead + 1 + std::max(s.tapsMade, m_leastTaps);
    }

    void explore(const Sim& from, std::vector<int>& hops) {
        ++m_stats.nodes;
        if (outOfEffort()) {
            return;
        }
        if (m_best->cleared) {
            const double u = -static_cast<double>(from.run.courseX);
            const int ahead = hopsAtLeast(m_course, u, from.run.hopping ? u + m_cover : u, m_cover);
            if (lowestTouches(from, hops, ahead) >= m_best->touches) {
                return;
            }
        }
        // The run from here on without another JUMP: ahead[i] is the state i steps on. It grows as
        // far as a hop decision needs to look and loses its front as the run goes on, so each
        // step is simulated once.
        std::deque<Sim> ahead{from};
        auto extendTo = [&](size_t n) {
            while (ahead.size() < n) {
                const Sim& last = ahead.back();
                if (last.run.end != End::None || last.frame >= m_frameLimit) {
                    break;
                }
                Sim next = last;
                advance(next, false);
                ahead.push_back(next);
            }
        };
        for (;;) {
            const Sim& s = ahead.front();
            if (outOfEffort() || (m_best->cleared && lowestTouches(s, hops, 0) >= m_best->touches)) {
                return;
            }
            if (s.run.end != End::None || s.frame >= m_frameLimit) {
                fail(s, hops, travelled(s), -1);
                return;
            }
            const int phase = s.run.phase;
            if (phase == PlayLayer::PLAY_BOARD && !s.run.hopping) {
                Sim t = s;
                advance(t, true);
                if (t.run.end == End::TakeOff) {
                    if (t.run.judge == m_judge && t.run.tiers >= m_course.boxNum) {
                        const int touches = static_cast<int>(hops.size()) + 1 + t.tapsMade;
                        if (!m_best->cleared || touches < m_best->touches) {
                            m_best->cleared = true;
                            m_best->touches = touches;
                            m_best->choice = {m_schedule, hops, s.frame};
                        }
                        return;
                    }
                    // A take-off that falls short: how close it comes.
                    fail(t, hops, 1e7 + t.run.tiers * 10.0 + (t.run.judge == m_judge ? 1 : 0), s.frame);
                }
            }
            if ((phase == PlayLayer::PLAY_RUN_IN || phase == PlayLayer::PLAY_RUN) && !s.run.hopping &&
                !m_course.hitPoles.empty()) {
                // The first update within reach of a hop begun now that crashes without one.
                extendTo(kHopSteps);
                int k = -1;
                for (size_t i = 1; i < ahead.size() && k < 0; ++i) {
                    if (ahead[i].run.end == End::Crash) {
                        k = static_cast<int>(i) - 1;
                    }
                }
                if (k >= 0) {
                    branchHops(ahead, k, hops);
                    return;
                }
            }
            extendTo(2);
            if (ahead.size() < 2) {
                fail(s, hops, travelled(s), -1);
                return;
            }
            ahead.pop_front();
        }
    }

    // The update k steps on crashes: a hop begun with the touches of step j (k - 28 <= j <= k)
    // spares it.
    void branchHops(const std::deque<Sim>& ahead, int k, std::vector<int>& hops) {
        const Sim& s = ahead.front();
        // Runs that reach this frame with as many taps and no more hops have been followed already
        // (when taps and hops interleave the runs may differ a little: a search, not a proof).
        const uint64_t key = (static_cast<uint64_t>(s.frame) << 32) | static_cast<uint32_t>(s.tapsMade);
        auto seen = m_visited.find(key);
        if (seen != m_visited.end() && seen->second <= static_cast<int>(hops.size())) {
            return;
        }
        m_visited[key] = static_cast<int>(hops.size());
        for (int j = k; j >= std::max(0, k - (kSparedUpdates - 1)); --j) {
            Sim t = ahead[static_cast<size_t>(j)];
            if (!hopsOnJump(t.run.phase)) {
                continue;
            }
            hops.push_back(t.frame);
            advance(t, true);
            explore(t, hops);
            hops.pop_back();
        }
        const Sim& crash = ahead[static_cast<size_t>(k) + 1];
        fail(crash, hops, travelled(crash), -1);
    }

    const Course& m_course;
    const Run m_start;
    const int m_judge;
    const int m_frameLimit;
    SolverSearch& m_stats;
    Schedule m_schedule;
    int m_leastTaps = 0;
    double m_cover = 1;
    Outcome* m_best = nullptr;
    std::unordered_map<uint64_t, int> m_visited; // (frame, taps made) -> fewest hops so far
};

// The best plan from `start`: a perfect take-off if any clears, else a good, slow or early one; the
// fewest touches; within the limits. When none clears, the one that gets furthest.
Outcome searchLevel(const Course& course, const Run& start, double perFrame, int budget, int frameLimit,
                    SolverSearch& stats) {
    Outcome best;
    for (int judge : {2, 1, 3, 0}) {
        const int kmin = tapsToLevel(start, course, levelFor(judge, course));
        Search search(course, start, judge, frameLimit, stats);
        if (kmin < 0 || kmin > budget) {
            // Out of reach: as many taps as the limits allow, to see how far that gets.
            Schedule s;
            s.taps =
                budget < (1 << 30) ? budget : std::max(0, tapsToLevel(start, course, DATA_ANIMATION_MAX - 1));
            s.perFrame = perFrame;
            search.run(s, s.taps, hopCover(start, course, s.taps), best);
        } else {
            const double u = -static_cast<double>(start.courseX);
            for (int k = kmin; k <= budget && !(best.cleared && k + 1 >= best.touches); ++k) {
                const double cover = hopCover(start, course, k);
                // More taps could still save hops, until even the fastest hops need as many touches
                // (a search that begins in a hop counts on it as fewestTouches does).
                const double covered = start.hopping ? u + cover : u;
                if (best.cleared && k + 1 + hopsAtLeast(course, u, covered, cover) >= best.touches) {
                    continue;
                }
                Schedule s;
                s.taps = k;
                s.perFrame = perFrame;
                search.run(s, kmin, cover, best);
                if (stats.modelFrames > kSearchFrames || (!best.cleared && best.tookOffShort)) {
                    break; // out of effort, or more taps would not come in time
                }
            }
            if (best.cleared) {
                stats.perfect = judge == 2;
                stats.fewestProved = best.touches <= fewestTouches(start, course, kmin, best.touches);
            }
        }
        if (best.cleared || stats.modelFrames > kSearchFrames) {
            break;
        }
    }
    stats.found = best.cleared;
    stats.touches = best.cleared ? best.touches : 0;
    return best;
}

struct Plan {
    uint64_t startFrame = 0;
    std::vector<SolverMove> moves;
    std::vector<Run> states; // states[k]: the play before the step of frame startFrame + k
};

// The frames of a plan, as the model plays them.
Plan planOf(const Choice& choice, const Course& course, const Run& start, uint64_t frame, int frameLimit) {
    Plan plan;
    plan.startFrame = frame;
    Sim s = startSim(start, choice.schedule);
    size_t nextHop = 0;
    for (;;) {
        plan.states.push_back(s.run);
        if (s.run.end != End::None || s.frame >= frameLimit) {
            break;
        }
        bool jump = false;
        if (nextHop < choice.hops.size() && choice.hops[nextHop] == s.frame) {
            jump = true;
            ++nextHop;
        } else if (s.frame == choice.takeOff) {
            jump = true;
        }
        const SolverMove m = movesFor(s, choice.schedule, jump);
        plan.moves.push_back(m);
        step(s.run, course, m);
        ++s.frame;
    }
    return plan;
}

} // namespace

struct Solver::Impl {
    SolverLimits limits;
    std::vector<SolverSearch> searches;
    int mispredictions = 0;
    Plan plan;
    bool havePlan = false;
    int level = -1;
    uint64_t runStart = 0; // the frame the run began in
    int tapsThisLevel = 0;
    int64_t hopStart = -1; // the frame of the hop under way
    uint64_t lastFrame = ~uint64_t(0);

    int hopAge(uint64_t frame) const {
        return hopStart >= 0 ? static_cast<int>(frame - static_cast<uint64_t>(hopStart)) : 0;
    }
    void makePlan(const PlayLayer& play, uint64_t frame);
};

void Solver::Impl::makePlan(const PlayLayer& play, uint64_t frame) {
    havePlan = false;
    Course course;
    Run start;
    if (!readCourse(play, course) || !readRun(play, hopAge(frame), start)) {
        return;
    }
    SolverSearch stats;
    stats.level = play.m_level;
    const double perFrame = std::max(limits.tapsPerSecond / 60.0, 1e-6);
    const int budget = limits.tapBudget < 0 ? 1 << 30 : std::max(0, limits.tapBudget - tapsThisLevel);
    // The frames the run has left: the limit counts from the run's start, not from this search's.
    const int frameLimit = std::max(0, limits.frameLimit - static_cast<int>(frame - runStart));
    const Outcome best = searchLevel(course, start, perFrame, budget, frameLimit, stats);
    searches.push_back(stats);
    plan = planOf(best.choice, course, start, frame, frameLimit);
    havePlan = true;
}

Solver::Solver(const SolverLimits& limits) : m_impl(std::make_unique<Impl>()) {
    m_impl->limits = limits;
}

Solver::~Solver() = default;

const std::vector<SolverSearch>& Solver::searches() const {
    return m_impl->searches;
}

int Solver::mispredictions() const {
    return m_impl->mispredictions;
}

nlohmann::ordered_json Solver::summary() const {
    const std::vector<SolverSearch>& all = m_impl->searches;
    std::vector<uint64_t> nodes;
    uint64_t total = 0, frames = 0;
    int cleared = 0, perfect = 0, proved = 0;
    for (const SolverSearch& s : all) {
        nodes.push_back(s.nodes);
        total += s.nodes;
        frames += s.modelFrames;
        cleared += s.found ? 1 : 0;
        perfect += s.perfect ? 1 : 0;
        proved += s.fewestProved ? 1 : 0;
    }
    std::sort(nodes.begin(), nodes.end());
    nlohmann::ordered_json j;
    j["searches"] = all.size();
    j["cleared"] = cleared;
    j["perfect"] = perfect;
    j["fewestProved"] = proved;
    j["nodes"] = total;
    j["nodesMin"] = nodes.empty() ? 0 : nodes.front();
    j["nodesMedian"] = nodes.empty() ? 0 : nodes[nodes.size() / 2];
    j["nodesMax"] = nodes.empty() ? 0 : nodes.back();
    j["modelFrames"] = frames;
    j["mispredictions"] = m_impl->mispredictions;
    return j;
}

SolverMove Solver::move(const PlayLayer& play, uint64_t frame) {
    Impl& m = *m_impl;
    // The bot asks only while the play runs, and between two runs (a level and the next, or a
    // failed level and its continue) lie frames that do not run.
    if (frame != m.lastFrame + 1 || play.m_level != m.level) {
        // A run begins.
        m.havePlan = false;
        m.level = play.m_level;
        m.runStart = frame;
        m.tapsThisLevel = 0;
    }
    m.lastFrame = frame;
    if (!play.m_isHopping) {
        m.hopStart = -1;
    }
    if (m.havePlan) {
        const uint64_t k = frame - m.plan.startFrame;
        if (k >= m.plan.states.size()) {
            // The plan ran to the run's frame limit as the model said it would: the run is given
            // up (the observer reports it as stuck), there is nothing more to plan.
            return {};
        }
        Run now;
        if (!readRun(play, m.hopAge(frame), now) || !sameRun(now, m.plan.states[k])) {
            // The play is not where the model put it: plan again from where it is.
            ++m.mispredictions;
            m.havePlan = false;
        }
    }
    if (!m.havePlan) {
        m.makePlan(play, frame);
        if (!m.havePlan) {
            return {};
        }
    }
    const uint64_t k = frame - m.plan.startFrame;
    if (k >= m.plan.moves.size()) {
        return {};
    }
    const SolverMove move = m.plan.moves[k];
    m.tapsThisLevel += move.taps;
    if (move.jump && hopsOnJump(play.m_state) && !play.m_isHopping) {
        m.hopStart = static_cast<int64_t>(frame);
    }
    return move;
}

void Solver::runEnded(const PlayLayer& play, uint64_t frame) {
    Impl& m = *m_impl;
    if (!m.havePlan || frame != m.lastFrame + 1) {
        return; // no run has just ended
    }
    m.havePlan = false;
    const uint64_t k = frame - m.plan.startFrame;
    if (k >= m.plan.states.size()) {
        return; // past the plan's frame limit the model said nothing
    }
    if (!sameEnd(play, m.plan.states[k])) {
        // The run ended otherwise than the model said (a crash it did not see coming, another
        // obstacle, another judgement): too late to plan again, but the model is wrong.
        ++m.mispredictions;
    }
}
