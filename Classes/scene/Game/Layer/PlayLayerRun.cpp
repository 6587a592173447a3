// Running: RUN taps with the run-power bonus, the hop and the dust puff, the run-in and the run
// with its collisions, and the crash. The speed model, scrolling and the obstacles' rising and
// sinking are PlayField's.
#include <algorithm>

#include "data/DataAnimation.h"
#include "engine/action/Actions.h"
#include "engine/audio/Audio.h"
#include "engine/base/Log.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Game/Layer/SpritePole.h"

using namespace engine;

// Each run-power level adds 0.001 to the tap bonus, up to a ceiling of 0.2: level 50 gives 0.05,
// and level 200 or above gives 0.2.
void PlayLayer::pushRun() {
    addRunTap(std::min(m_runLevel * 0.001f, 0.2f));
}

// --- hop and dust --------------------------------------------------------------------------

void PlayLayer::startHop(int touchId) {
    Node* jump = getChildByTag(TAG_BTN_JUMP);
    Node* run = getChildByTag(TAG_BTN_RUN);
    showFrame(jump, "btn_jump_1.png");
    m_jumpTouchId = touchId;
    m_isHopping = true;
    // The hop lets go of the RUN touch, and the button stays grey until onHopEnd.
    m_runTouchId = -1;
    showFrame(run, "btn_run_0.png");
    if (run) {
        run->setColor({120, 120, 120});
    }
    // The hop is relative, so the run-in and the board keep moving the runner meanwhile.
    if (!hopRunner([this] { onHopEnd(); })) {
        // If the hop did not start, the flag must not stay set, because phaseRun skips its
        // collision test for as long as it is.
        m_isHopping = false;
    }
}

// The callback startHop hands to hopRunner. It gives RUN its colour back, restarts the run cycle
// at the rate of the current speed level, and clears the flag so that obstacles count again.
void PlayLayer::onHopEnd() {
    if (Node* run = getChildByTag(TAG_BTN_RUN)) {
        run->setColor(Color3B::white());
    }
    startRunCycle(data_animation[m_lv].anim_speed);
    m_isHopping = false;
}

void PlayLayer::puffDust() {
    Node* dust = getChildByTag(TAG_DUST);
    Node* player = runner();
    if (!dust || !player) {
        return;
    }
    // A puff still playing is cut off first, or its pending Hide would blank the new one before
    // its 0.07 s are over.
    dust->stopAllActions();
    dust->setPosition(player->getPosition() + Vec2(-6, 16));
    dust->runAction(Sequence::create(Show::create(), DelayTime::create(0.07f), Hide::create()));
}

// --- run-in and run ------------------------------------------------------------------------

void PlayLayer::phaseRunIn() {
    if (runInStep()) {
        m_state = PLAY_RUN_OPEN;
    }
    if (Node* player = runner()) {
        riseAndSink(stageInfo(m_level), player->getPositionX() - RUNNER_START_X, true);
    }
}

void PlayLayer::phaseRun() {
    Node* c = course();
    Node* player = runner();
    if (!c || !player) {
        // With no course or runner there is nothing to scroll or hit, so the phase moves on
        // instead of waiting forever.
        m_state = PLAY_APPROACH_OPEN;
        return;
    }
    const StageData::_lvInfo& info = stageInfo(m_level);
    bool hit = false;
    // A hopping runner clears obstacles by this flag alone; his height is not compared with
    // theirs.
    if (!m_isHopping) {
        const Vec2 rp = player->getPosition();
        const float cx = c->getPositionX();
        const std::vector<SpritePole*>& poles = coursePoles(info.poles.size());
        for (size_t i = 0; i < info.poles.size(); ++i) {
            const int tag = TAG_POLE + static_cast<int>(i);
            SpritePole* pole = poles[i];
            if (!pole) {
                continue;
            }
            // Poles are children of the course, so the course's x is added to compare them with
            // the runner.
            const float sx = pole->getPositionX() + cx;
            float w = pole->getBoundingBox().size.width;
            if (pole->m_kind == StageData::POLE_1) {
                // This kind is hit on 70% of its width: 40 wide counts as 28, or 14 to each side
                // of its centre.
                w *= 0.7f;
            }
            // The strip swept in the last step counts too, so a fast course cannot carry an
            // obstacle past the runner between two frames.
            const Rect box(sx - w / 2, 0, w + m_scrollStep, 480);
            // With sx 80, w 20 and a last step of 8 the box covers x 70 to 98, so a runner at 95
            // is hit although the pole itself ends at 90. Poles with m_isHit unset are passed
            // through.
            if (box.containsPoint(rp) && pole->m_isHit) {
                BV_LOG_DEBUG("play", "hit [%d] x = %f", static_cast<int>(i), sx);
                m_state = PLAY_CRASH_OPEN;
                if (sx < 86) {
                    // The correction is the gap to 86, but at most one step: with a step of 8, sx
                    // 80 gives 6 and sx 70 gives 8.
                    scroll(std::min(86 - sx, m_scrollStep));
                }
                m_hitPoleTag = tag;
                hit = true;
                break;
            }
        }
    }
    // The test of hit comes first, so a crash neither scrolls the course further nor has its state
    // replaced by the approach.
    if (!hit && runScrollStep()) {
        m_state = PLAY_APPROACH_OPEN;
    }
    riseAndSink(info, BEGIN_SCROLL_X, false);
}

// --- crash ---------------------------------------------------------------------------------

void PlayLayer::openCrash() {
    m_state = PLAY_CRASH;
    AudioEngine::instance().playEffect("Sound/no_jump.wav");
    if (Node* player = runner()) {
        player->stopAllActions();
        showFrame(player, "miss_0.png");
    }
    Node* c = course();
    Node* pole = c ? c->getChildByTag(m_hitPoleTag) : nullptr;
    if (!pole) {
        m_state = PLAY_GAME_OVER_OPEN;
        return;
    }
    const Vec2 p = pole->getPosition();
    // The pole jolts and tilts for 0.1 s, onFall runs at the peak, and the pole settles back in
    // another 0.1 s. After 0.5 s more the last callback opens the game over; this phase relies on
    // it to move on.
    pole->runAction(Sequence::create(
        Spawn::create(MoveTo::create(0.1f, {p.x + 1, p.y + 2}), RotateTo::create(0.1f, 10)),
        CallFunc::create([this] { onFall(-20); }),
        Spawn::create(MoveTo::create(0.1f, p), RotateTo::create(0.1f, 0)), DelayTime::create(0.5f),
        CallFunc::create([this] { m_state = PLAY_GAME_OVER_OPEN; })));
}
