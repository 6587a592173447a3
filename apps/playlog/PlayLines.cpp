/*
 * Watches a play from outside, one look after each frame, and turns its state changes into reports
 * per level and per result that can be written as JSON. afterFrame() opens a level when the play
 * starts its run, keeps the speed and the kind of failure when they first show, and closes the
 * level through report() on a clear, a game over or a stall. While a level is open, m_active keeps
 * a second one from being opened. A different play pointer resets the watch through startPlay().
 */
#include "PlayLines.h"

#include <algorithm>

#include "data/DataAnimation.h"
#include "data/StageData.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Game/Layer/ResultLayer.h"

using nlohmann::ordered_json;

namespace {
// Indexed by the play's judge value, so the order counts: 2 is "perfect", which failReason()
// relies on too.
const char* const kJudgeNames[] = {"early", "good", "perfect", "slow"};
} // namespace

ordered_json LevelReport::toJson() const {
    ordered_json j;
    j["level"] = level;
    j["outcome"] = outcome;
    // A negative judge or tier count becomes null; a judge of 0 or more must stay within the four
    // names.
    j["judge"] = judge >= 0 ? ordered_json(kJudgeNames[judge]) : ordered_json(nullptr);
    j["tiers"] = tiers >= 0 ? ordered_json(tiers) : ordered_json(nullptr);
    j["boxNum"] = boxNum;
    j["speedLevel"] = speedLevel;
    j["speed"] = speed;
    j["frames"] = frames;
    j["runExp"] = runExp;
    j["bodyExp"] = bodyExp;
    j["runLevel"] = runLevel;
    j["bodyLevel"] = bodyLevel;
    j["touches"] = touches;
    if (!reason.is_null()) {
        j["reason"] = reason;
    }
    return j;
}

ordered_json ResultReport::toJson() const {
    ordered_json r;
    r["level"] = level;
    r["best"] = best;
    r["newRecord"] = newRecord;
    r["place"] = place;
    r["continued"] = continued;
    ordered_json j;
    j["result"] = r;
    return j;
}

void PlayObserver::snapshot(const PlayLayer& play) {
    // Taken when the jump or failure first shows, since report() can run some frames later, when
    // the play's own speed may have changed.
    m_speedLevel = play.m_lv;
    m_speed = play.m_speed;
}

void PlayObserver::report(const PlayLayer& play, const char* outcome, uint64_t frame) {
    LevelReport r;
    r.level = play.m_level;
    r.outcome = outcome;
    if (m_jumped) {
        r.judge = play.m_judge;
        r.tiers = play.m_jumpTiers;
    }
    r.boxNum = StageData::getInstance()->GetInfo(play.m_level).boxNum;
    r.speedLevel = m_speedLevel;
    r.speed = m_speed;
    // Both ends count: a level opened at frame 100 and closed at 160 took 61 frames.
    r.frames = frame + 1 - m_start;
    r.runExp = play.m_runExp;
    r.bodyExp = play.m_bodyExp;
    r.runLevel = play.m_runLevel;
    r.bodyLevel = play.m_bodyLevel;
    r.touches = m_touches;
    if (r.outcome != "clear" && r.outcome != "over-clear") {
        r.reason = failReason(play);
        // A stuck level is dated now, other failures at the frame noted earlier, which for a
        // missed box is that of the take-off.
        r.reason["frame"] = r.outcome == "stuck" ? frame : m_failFrame;
    }
    m_reports.push_back(r);
    m_active = false;
    m_lastProgress = frame;
}

ordered_json PlayObserver::failReason(const PlayLayer& play) const {
    ordered_json why;
    const StageData::_lvInfo info = StageData::getInstance()->GetInfo(play.m_level);
    // Goes by the kind noted, not by the outcome: a crash that never gets to game over is reported
    // as stuck but still names its obstacle.
    if (m_failKind == "crash") {
        const int i = play.m_hitPoleTag - PlayLayer::TAG_POLE;
        why["obstacle"] = i;
        if (i >= 0 && static_cast<size_t>(i) < info.poles.size()) {
            why["x"] = info.poles[static_cast<size_t>(i)].x;
        }
    } else if (m_failKind == "no-jump") {
        why["limit"] = "board";
    } else if (m_failKind == "fail") {
        // The lowest speed level from which a perfect take-off reaches the box.
        int need = -1;
        // Tries speed levels upwards and stops at the first that suffices. If that is 3, a jump at
        // level 1 failed for "speed" and needs 3, while one at 3 or above failed for its "judge";
        // if none suffices at this body level, the limit is "height".
        for (int lv = 0; lv < DATA_ANIMATION_MAX && need < 0; ++lv) {
            if (PlayLayer::reachedTiers(2, data_animation[lv].over_box, play.m_bodyLevel) >= info.boxNum) {
                need = lv;
            }
        }
        if (need < 0) {
            why["limit"] = "height";
        } else if (m_speedLevel < need) {
            why["limit"] = "speed";
            why["speedLevel"] = m_speedLevel;
            why["needSpeedLevel"] = need;
        } else {
            why["limit"] = "judge";
            why["judge"] = kJudgeNames[std::clamp(play.m_judge, 0, 3)];
        }
    } else {
        why["limit"] = "frames";
    }
    return why;
}

void PlayObserver::touchBegan(uint64_t frame) {
    (void)frame;
    if (m_active) {
        ++m_touches;
    }
}

void PlayObserver::startPlay(const PlayLayer* play, uint64_t frame) {
    m_play = play;
    // m_reports, m_results and m_allClear are left alone, so they gather over several plays.
    m_active = m_jumped = m_failed = false;
    m_failKind.clear();
    m_touches = 0;
    m_ended = m_leftForTitle = m_awaitingEnd = m_resultReported = m_reviving = false;
    m_continued = 0;
    m_lastProgress = frame;
}

void PlayObserver::afterFrame(const PlayLayer* current, uint64_t frame) {
    if (current != m_play) {
        // The play watched so far is gone (or another took its place): what follows belongs to
        // the next play. A play that has ended says nothing more.
        startPlay(current, frame);
    }
    if (!current) {
        return;
    }
    const PlayLayer& play = *current;
    const int s = play.m_state;
    // No return here: a level still open has to be reported further down in this same frame.
    if (s == PlayLayer::PLAY_FINISH) {
        m_ended = true;
        m_leftForTitle = true;
    }
    // Continues: each one passes the revive once.
    const bool reviving = s == PlayLayer::PLAY_REVIVE;
    // Counts the entry into the state, not its frames: a revive lasting 40 frames adds one.
    if (reviving && !m_reviving) {
        ++m_continued;
        m_awaitingEnd = false;
    }
    m_reviving = reviving;
    // The result, once its layer has arrived on screen (the play has filed and saved it by then).
    if (s != PlayLayer::PLAY_RESULT) {
        m_resultReported = false;
    } else if (!m_resultReported) {
        // The layer may be missing or not ready yet; the flag then stays false and the next frame
        // looks again.
        const auto* layer = dynamic_cast<const ResultLayer*>(play.getChildByTag(PlayLayer::TAG_RESULT));
        if (layer && layer->m_state >= ResultLayer::RESULT_READY_OPEN) {
            ResultReport r;
            r.level = play.m_level;
            r.best = play.m_scoreTable.entry[0].score;
            r.newRecord = play.m_isNewRecord;
            r.place = play.m_resultPlace;
            r.continued = m_continued;
            m_results.push_back(r);
            m_resultReported = true;
            m_awaitingEnd = false;
            m_continued = 0;
            m_lastProgress = frame;
        }
    }
    // Relies on the enum keeping the run's states together between PLAY_RUN_IN and PLAY_BOARD. A
    // play that runs again after a report comes through here and gets a new one.
    if (!m_active && !m_ended && s >= PlayLayer::PLAY_RUN_IN && s <= PlayLayer::PLAY_BOARD) {
        m_active = true;
        m_jumped = false;
        m_failed = false;
        m_failKind.clear();
        m_touches = 0;
        m_start = frame;
        m_lastProgress = frame;
    }
    if (s == PlayLayer::PLAY_ALL_CLEAR_OPEN || s == PlayLayer::PLAY_ALL_CLEAR ||
        s == PlayLayer::PLAY_ALL_CLEAR_WAIT) {
        m_allClear = true;
    }
    const bool givesUp = m_giveUp == GiveUp::AfterStuckFrames;
    if (!m_active) {
        // With no level open, the wait is measured from the last progress instead of m_start.
        if (givesUp && !m_ended && frame - m_lastProgress > kStuckFrames) {
            m_ended = true; // nothing moves any more (a hand-over that never ends)
        }
        return;
    }
    switch (s) {
    case PlayLayer::PLAY_CRASH_OPEN:
    case PlayLayer::PLAY_CRASH:
        if (!m_failed) {
            snapshot(play);
            m_failed = true;
            m_failKind = "crash";
            m_failFrame = frame;
        }
        break;
    case PlayLayer::PLAY_NO_JUMP:
        if (!m_failed) {
            snapshot(play);
            m_failed = true;
            m_failKind = "no-jump";
            m_failFrame = frame;
        }
        break;
    case PlayLayer::PLAY_JUMP_OPEN:
    case PlayLayer::PLAY_JUMP:
    case PlayLayer::PLAY_LANDING_OPEN:
    case PlayLayer::PLAY_LANDING:
        if (!m_jumped) {
            snapshot(play);
            m_jumped = true;
            m_failFrame = frame;
        }
        if (play.m_jumpResult == 1 && !m_failed) {
            m_failed = true;
            m_failKind = "fail";
        }
        break;
    case PlayLayer::PLAY_CLEAR_CLOSE_OPEN:
    case PlayLayer::PLAY_CLEAR_CLOSE:
        // report() clears m_active, so the remaining frames of the closing states stop at the
        // check above and add no second report.
        report(play, play.m_jumpResult == 2 ? "over-clear" : "clear", frame);
        return;
    default:
        break;
    }
    // A failure is reported when the play reaches game over (or ends).
    if (m_failed && (s == PlayLayer::PLAY_GAME_OVER_OPEN || s == PlayLayer::PLAY_GAME_OVER || m_ended ||
                     s == PlayLayer::PLAY_RESULT_OPEN)) {
        report(play, m_failKind.c_str(), frame);
        m_awaitingEnd = !m_ended;
        return;
    }
    if (m_ended) {
        snapshot(play);
        report(play, "stuck", frame);
        return;
    }
    // The limit is per level, counted from its first frame, and applies only in the giving-up
    // mode. A failure noted but not yet reported ends here as well.
    if (givesUp && frame - m_start > kStuckFrames) {
        snapshot(play);
        report(play, "stuck", frame);
        m_ended = true;
    }
}
