#include "Bot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include "PlayLines.h"
#include "data/StageData.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"
#include "platform/recording/RecordingPlatform.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Game/Layer/ResultLayer.h"
#include "scene/Game/Layer/SpritePole.h"

using namespace engine;

// --- plan ----------------------------------------------------------------------------------

namespace {
bool parseNumber(const std::string& s, double& v) {
    if (s.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(v);
}
} // namespace

const char* thenName(BotPlan::Then then) {
    switch (then) {
    case BotPlan::Then::Retry:
        return "retry";
    case BotPlan::Then::Title:
        return "title";
    case BotPlan::Then::Stop:
        break;
    }
    return "stop";
}

bool thenFromName(const std::string& name, BotPlan::Then& out) {
    for (BotPlan::Then t : {BotPlan::Then::Stop, BotPlan::Then::Retry, BotPlan::Then::Title}) {
        if (name == thenName(t)) {
            out = t;
            return true;
        }
    }
    return false;
}

std::optional<BotPlan> parseBotPlan(const std::string& text, std::string& error) {
    BotPlan plan;
    bool haveTaps = false;
    bool haveJump = false;
    bool haveHop = false;
    bool haveLimits = false;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (item == "solve") {
            plan.solve = true;
            continue;
        }
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            error = "bot plan item '" + item + "' is not key=value";
            return std::nullopt;
        }
        const std::string key = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        double v = 0;
        if (key == "taps") {
            if (!parseNumber(value, v) || v < 0 || v > 240) {
                error = "taps needs a number of taps per second from 0 to 240, not '" + value + "'";
                return std::nullopt;
            }
            plan.taps = v;
            haveTaps = true;
        } else if (key == "jump") {
            haveJump = true;
            if (value == "early") {
                plan.jump = BotPlan::Jump::Early;
            } else if (value == "good") {
                plan.jump = BotPlan::Jump::Good;
            } else if (value == "perfect") {
                plan.jump = BotPlan::Jump::Perfect;
            } else if (value == "slow") {
                plan.jump = BotPlan::Jump::Slow;
            } else if (value == "none") {
                plan.jump = BotPlan::Jump::None;
            } else if (parseNumber(value, v) && v >= -1000 && v <= 1000) {
                plan.jump = BotPlan::Jump::AtX;
                plan.jumpX = static_cast<float>(v);
            } else {
                error = "jump needs a screen x or early, good, perfect, slow or none, not '" + value + "'";
                return std::nullopt;
            }
        } else if (key == "rate") {
            if (!parseNumber(value, v) || v <= 0 || v > 240) {
                error = "rate needs a number of taps per second above 0 and at most 240, not '" + value + "'";
                return std::nullopt;
            }
            plan.solveLimits.tapsPerSecond = v;
            haveLimits = true;
        } else if (key == "budget") {
            if (!parseNumber(value, v) || v < 0 || v > 100000 || v != std::floor(v)) {
                error = "budget needs a whole number of RUN taps from 0 to 100000, not '" + value + "'";
                return std::nullopt;
            }
            plan.solveLimits.tapBudget = static_cast<int>(v);
            haveLimits = true;
        } else if (key == "hop") {
            haveHop = true;
            if (value == "none") {
                plan.hop = BotPlan::Hop::None;
            } else if (value == "auto") {
                plan.hop = BotPlan::Hop::Auto;
            } else if (parseNumber(value, v) && v >= 0 && v <= 1000) {
                plan.hop = BotPlan::Hop::Within;
                plan.hopDistance = static_cast<float>(v);
            } else {
                error = "hop needs none, auto or a distance in points, not '" + value + "'";
                return std::nullopt;
            }
        } else if (key == "continue") {
            if (value != "yes" && value != "no") {
                error = "continue needs yes or no, not '" + value + "'";
                return std::nullopt;
            }
            plan.acceptContinue = value == "yes";
        } else if (key == "then") {
            if (!thenFromName(value, plan.then)) {
                error = "then needs retry, title or stop, not '" + value + "'";
                return std::nullopt;
            }
        } else {
            error = "unknown bot plan key '" + key + "'";
            return std::nullopt;
        }
    }
    if (plan.solve) {
        if (haveTaps || haveJump || haveHop) {
            error = "solve chooses its own taps, jumps and hops: no taps=, jump= or hop=";
            return std::nullopt;
        }
        return plan;
    }
    if (haveLimits) {
        error = "rate= and budget= are the solver's: give them with solve";
        return std::nullopt;
    }
    if (!haveTaps || !haveJump) {
        error = "the bot plan needs taps=R and jump=X, or solve";
        return std::nullopt;
    }
    return plan;
}

// --- bot -----------------------------------------------------------------------------------

namespace {
// Touch ids the bot cycles through: a tap holds one frame, so a few ids cover many taps a frame.
constexpr int kFirstTouchId = 10;
constexpr int kTouchIds = 16;

Vec2 centreInWorld(const Node* layer, const Node* node) {
    const Rect b = node->getBoundingBox();
    return layer->convertToWorldSpace({b.getMidX(), b.getMidY()});
}

Rect widenedJumpBox(const Node* jump) {
    const Rect b = jump->getBoundingBox();
    return Rect(b.origin.x - b.size.width / 2, b.origin.y, b.size.width * 2, b.size.height * 1.3f);
}

// Where a RUN tap lands: inside RUN's box but not also inside the widened JUMP box (that would
// count as JUMP). Layer coordinates.
Vec2 runPoint(const Node* run, const Node* jump) {
    const Rect runBox = run->getBoundingBox();
    Vec2 local(runBox.getMidX(), runBox.getMidY());
    if (widenedJumpBox(jump).containsPoint(local)) {
        local.x = runBox.getMinX() + 2;
    }
    return local;
}

// The collision box of obstacle i as the play tests it (layer coordinates).
bool poleBox(const PlayLayer& play, const Node* course, int i, Rect& box, bool& isHit) {
    const auto* pole = dynamic_cast<const SpritePole*>(course->getChildByTag(PlayLayer::TAG_POLE + i));
    if (!pole) {
        return false;
    }
    const float sx = pole->getPositionX() + course->getPositionX();
    float w = pole->getBoundingBox().size.width;
    if (pole->m_kind == StageData::POLE_1) {
        w *= 0.7f;
    }
    box = Rect(sx - w / 2, 0, w + play.m_scrollStep, 480);
    isHit = pole->m_isHit;
    return true;
}

bool isRunning(int s) {
    return s == PlayLayer::PLAY_RUN_IN || s == PlayLayer::PLAY_RUN_OPEN || s == PlayLayer::PLAY_RUN ||
           s == PlayLayer::PLAY_APPROACH_OPEN || s == PlayLayer::PLAY_APPROACH ||
           s == PlayLayer::PLAY_BOARD_OPEN || s == PlayLayer::PLAY_BOARD;
}

// The runner's speed one frame on without new taps, as speedAdd moves it.
float speedAfter(float speed, float now) {
    if (now > speed) {
        speed += std::max((now - speed) / 10.0f, 0.01f);
    }
    return std::min(speed, now);
}

float nextSpeed(const PlayLayer& play) {
    return speedAfter(play.m_speed, play.m_now);
}

// A hop lasts 0.5 s, 30 action steps. A hop begun by the touches of step s keeps the updates of
// steps s .. s + 28 out of collisions; the action pass of step s + 29 ends it, so that step's
// collision test counts, and the next hop can begin with the touches of step s + 30.
constexpr int kHopImmuneSteps = 29;
constexpr int kHopCycle = kHopImmuneSteps + 1;

// The hit obstacles ahead of a running play and the course's movement over the coming steps
// without new taps, to plan hops: step k is the k-th update from now (0: the next one).
class HopPlanner {
  public:
    static constexpr int kHorizon = 600;

    HopPlanner(const PlayLayer& play, const Node* course, float runnerX) : m_x(runnerX) {
        const int n = static_cast<int>(StageData::getInstance()->GetInfo(play.m_level).poles.size());
        for (int i = 0; i < n; ++i) {
            Rect box;
            bool hit = false;
            if (poleBox(play, course, i, box, hit) && hit) {
                m_poles.push_back({box.getMinX(), box.size.width - play.m_scrollStep});
            }
        }
        // m_travel[k]: how far the course has moved before the update of step k; m_step[k]: the
        // move of the step before it (the widening of that update's collision boxes).
        float speed = play.m_speed;
        m_travel.push_back(0);
        m_step.push_back(play.m_scrollStep);
        for (int k = 1; k <= kHorizon + kHopCycle; ++k) {
            speed = speedAfter(speed, play.m_now);
            m_step.push_back(speed / 10.0f);
            m_travel.push_back(m_travel.back() + m_step.back());
        }
        m_memo.assign(m_travel.size(), -1);
    }

    // The collision test of step k finds a hit obstacle.
    bool hits(int k) const {
        for (const Pole& p : m_poles) {
            const float left = p.left - m_travel[k];
            if (m_x >= left && m_x <= left + p.width + m_step[k]) {
                return true;
            }
        }
        return false;
    }
    // Every hit obstacle is behind the runner by step k.
    bool allPassed(int k) const {
        for (const Pole& p : m_poles) {
            if (p.left - m_travel[k] + p.width + m_step[k] >= m_x) {
                return false;
            }
        }
        return true;
    }
    // The runner gets past every obstacle when a hop may begin with the touches of step t or
    // later (running unprotected until then).
    bool survivesFrom(int t) {
        if (t >= kHorizon || allPassed(t)) {
            return true;
        }
        if (m_memo[t] >= 0) {
            return m_memo[t] == 1;
        }
        bool ok = false;
        for (int s = t; s < kHorizon && !ok; ++s) {
            if (hopFrom(s)) {
                ok = true;
            } else if (hits(s)) {
                break; // waiting longer means running into it
            }
        }
        m_memo[t] = ok ? 1 : 0;
        return ok;
    }
    // A hop begun with the touches of step s lands clear and the run can go on from there.
    bool hopFrom(int s) { return !hits(s + kHopImmuneSteps) && survivesFrom(s + kHopCycle); }

  private:
    struct Pole {
        float left, width; // at the next update, before the widening
    };
    float m_x;
    std::vector<Pole> m_poles;
    std::vector<float> m_travel, m_step;
    std::vector<int> m_memo;
};
} // namespace

Bot::Bot(const BotPlan& plan) : m_plan(plan) {
    if (m_plan.solve) {
        SolverLimits limits = m_plan.solveLimits;
        // The run must end before the observer gives the level up as stuck.
        limits.frameLimit = static_cast<int>(PlayObserver::kStuckFrames) - 60;
        m_solver = std::make_unique<Solver>(limits);
    }
}

void Bot::touch(uint64_t frame, HeadlessBackend& backend, int id, float x, float y) {
    backend.injectTouch(frame, InputEvent::Kind::TouchBegan, id, {x, y});
    backend.injectTouch(frame + 1, InputEvent::Kind::TouchEnded, id, {x, y});
}

void tapNode(HeadlessBackend& backend, uint64_t frame, int id, const Node* node) {
    const Vec2 p = centreInWorld(node->getParent(), node);
    backend.injectTouch(frame, InputEvent::Kind::TouchBegan, id, p);
    backend.injectTouch(frame + 1, InputEvent::Kind::TouchEnded, id, p);
}

bool Bot::wantsHop(const PlayLayer& play) const {
    if (m_plan.hop == BotPlan::Hop::None || play.m_state != PlayLayer::PLAY_RUN || play.m_isHopping) {
        return false;
    }
    const Node* course = play.getChildByTag(PlayLayer::TAG_COURSE);
    const Node* runner = play.getChildByTag(PlayLayer::TAG_PLAYER);
    if (!course || !runner) {
        return false;
    }
    const Vec2 rp = runner->getPosition();
    if (m_plan.hop == BotPlan::Hop::Auto) {
        // Hop as late as the obstacles ahead allow: now when waiting a frame would leave no way
        // past them (obstacles closer together than a hop is long are taken by chained hops,
        // each of which must land clear). With no way past at all, hop at the last moment.
        HopPlanner plan(play, course, rp.x);
        if (!plan.hits(0) && plan.survivesFrom(1)) {
            return false;
        }
        return plan.hopFrom(0) || plan.hits(0);
    }
    const int n = static_cast<int>(StageData::getInstance()->GetInfo(play.m_level).poles.size());
    for (int i = 0; i < n; ++i) {
        Rect box;
        bool hit = false;
        if (!poleBox(play, course, i, box, hit) || !hit || box.getMaxX() < rp.x) {
            continue; // a decoy, or already behind the runner
        }
        if (box.getMinX() - rp.x <= m_plan.hopDistance) {
            return true;
        }
    }
    return false;
}

bool Bot::wantsTakeOff(const PlayLayer& play) const {
    if (play.m_state != PlayLayer::PLAY_BOARD || play.m_isHopping || m_plan.jump == BotPlan::Jump::None) {
        return false;
    }
    const Node* runner = play.getChildByTag(PlayLayer::TAG_PLAYER);
    if (!runner) {
        return false;
    }
    // A take-off at the next frame is judged where the runner stands now.
    const float x = runner->getPositionX();
    const float next = x + nextSpeed(play) / 20.0f;
    const float boardEnd = play.m_boardRect.getMaxX();
    float lo = 0, hi = boardEnd;
    switch (m_plan.jump) {
    case BotPlan::Jump::AtX:
        return x >= m_plan.jumpX || next > boardEnd;
    case BotPlan::Jump::Early:
        lo = -1e9f, hi = 182;
        break;
    case BotPlan::Jump::Good:
        lo = 182, hi = 193;
        break;
    case BotPlan::Jump::Perfect:
        lo = 193, hi = 198;
        break;
    case BotPlan::Jump::Slow:
        lo = 200, hi = boardEnd;
        break;
    case BotPlan::Jump::None:
        return false;
    }
    // In the zone, or about to skip past it (or off the board): take off now.
    return x >= lo || next >= hi || next > boardEnd;
}

void Bot::touchNode(uint64_t frame, HeadlessBackend& backend, const Node* node) {
    const Vec2 p = centreInWorld(node->getParent(), node);
    touch(frame, backend, kFirstTouchId + m_nextTouch, p.x, p.y);
    m_nextTouch = (m_nextTouch + 1) % kTouchIds;
}

void Bot::beforeFrame(const PlayLayer& play, uint64_t frame, HeadlessBackend& backend) {
    const int s = play.m_state;
    if (s == PlayLayer::PLAY_ALL_CLEAR_WAIT && !m_finishTapped) {
        if (const Node* fin = play.getChildByTag(PlayLayer::TAG_BTN_FIN)) {
            touchNode(frame, backend, fin);
            m_finishTapped = true;
        }
        return;
    }
    if (s != PlayLayer::PLAY_CONTINUE) {
        m_dialogTapped = false;
    } else if (!m_dialogTapped) {
        // Once the button has grown and moved into place.
        const Node* button = play.getChildByTag(m_plan.acceptContinue ? PlayLayer::TAG_CONTINUE_YES
                                                                      : PlayLayer::TAG_CONTINUE_NO);
        if (button && button->getNumberOfRunningActions() == 0) {
            touchNode(frame, backend, button);
            m_dialogTapped = true;
        }
        return;
    }
    if (s != PlayLayer::PLAY_RESULT) {
        m_resultTapped = false;
    } else {
        m_finishTapped = false;
        const auto* layer = dynamic_cast<const ResultLayer*>(play.getChildByTag(PlayLayer::TAG_RESULT));
        if (!m_resultTapped && m_plan.then != BotPlan::Then::Stop && layer &&
            layer->m_state == ResultLayer::RESULT_READY && layer->m_time >= 0.5f) {
            const Node* button =
                layer->getChildByTag(m_plan.then == BotPlan::Then::Retry ? ResultLayer::TAG_BTN_RETRY
                                                                         : ResultLayer::TAG_BTN_TITLE);
            if (button && button->isVisible()) {
                touchNode(frame, backend, button);
                m_resultTapped = true;
            }
        }
        return;
    }
    if (!isRunning(s) && s != PlayLayer::PLAY_RUN_IN_OPEN) {
        m_tapCredit = 1;
        if (m_solver) {
            m_solver->runEnded(play, frame);
        }
        return;
    }
    const Node* run = play.getChildByTag(PlayLayer::TAG_BTN_RUN);
    const Node* jump = play.getChildByTag(PlayLayer::TAG_BTN_JUMP);
    if (!run || !jump) {
        return;
    }
    if (m_solver) {
        const SolverMove move = m_solver->move(play, frame);
        if (move.taps > 0) {
            const Vec2 p = play.convertToWorldSpace(runPoint(run, jump));
            for (int i = 0; i < move.taps; ++i) {
                touch(frame, backend, kFirstTouchId + m_nextTouch, p.x, p.y);
                m_nextTouch = (m_nextTouch + 1) % kTouchIds;
            }
        }
        if (move.jump) {
            const Vec2 p = centreInWorld(&play, jump);
            touch(frame, backend, kFirstTouchId + m_nextTouch, p.x, p.y);
            m_nextTouch = (m_nextTouch + 1) % kTouchIds;
        }
        return;
    }
    if (wantsTakeOff(play) || wantsHop(play)) {
        const Vec2 p = centreInWorld(&play, jump);
        touch(frame, backend, kFirstTouchId + m_nextTouch, p.x, p.y);
        m_nextTouch = (m_nextTouch + 1) % kTouchIds;
        return; // RUN waits: the jump takes the frame
    }
    if (play.m_isHopping) {
        return; // RUN is ignored during a hop
    }
    m_tapCredit += m_plan.taps / 60.0;
    if (m_tapCredit < 1) {
        return;
    }
    const Vec2 p = play.convertToWorldSpace(runPoint(run, jump));
    while (m_tapCredit >= 1) {
        m_tapCredit -= 1;
        touch(frame, backend, kFirstTouchId + m_nextTouch, p.x, p.y);
        m_nextTouch = (m_nextTouch + 1) % kTouchIds;
    }
}
