// Running: the speed model and its gauge, the run cycle, the hop and the dust puff, scrolling
// and the camera, obstacles rising and sinking, collision and the crash.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/DataAnimation.h"
#include "engine/action/Actions.h"
#include "engine/action/Animation.h"
#include "engine/action/Ease.h"
#include "engine/audio/Audio.h"
#include "engine/base/Log.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Game/Layer/SpritePole.h"

using namespace engine;

namespace {
// Speed-gauge segment capacities in speed units: 30, then twelve of 10.
float segmentCapacity(int index) {
    return index == 0 ? 30.0f : 10.0f;
}
float capacityBefore(int index) {
    return index <= 0 ? 0.0f : 30.0f + 10.0f * static_cast<float>(index - 1);
}

constexpr int RUN_CYCLE_TAG = 1; // the speed modifier whose factor level-ups change

void setSpeedText(Node* label, float speed) {
    if (auto* l = dynamic_cast<Label*>(label)) {
        char text[32];
        snprintf(text, sizeof text, "%05.2f", speed);
        l->setString(text);
    }
}
} // namespace

// --- speed model ---------------------------------------------------------------------------

void PlayLayer::startRunCycle(float factor) {
    Node* player = runner();
    if (!player) {
        return;
    }
    Animation* frames = Animation::createWithPattern("run_%d.png", 3, 0.2f, true, false);
    if (!frames) {
        return;
    }
    auto* cycle =
        Sequence::create(Animate::create(frames),
                         CallFunc::create([] { AudioEngine::instance().playEffect("Sound/run.mp3"); }));
    Speed* speed = Speed::create(RepeatForever::create(cycle), factor);
    if (speed) {
        speed->setTag(RUN_CYCLE_TAG);
        player->runAction(speed);
    }
}

void PlayLayer::pushRun() {
    if (m_now_add == 0) {
        m_now_add = data_animation[m_lv].now_add;
    }
    m_now += m_now_add + std::min(m_runLevel * 0.001f, 0.2f);
    if (m_lv < 1) {
        if (m_now > 0) {
            m_lv = 1;
            m_lv_need_speed = data_animation[1].need_speed;
            if (Node* player = runner()) {
                player->stopAllActions();
            }
            startRunCycle(data_animation[1].anim_speed);
            m_now_add = data_animation[1].now_add;
        }
        return;
    }
    if (m_lv + 1 < DATA_ANIMATION_MAX && m_now > m_lv_need_speed) {
        ++m_lv;
        if (Node* player = runner()) {
            if (auto* speed = dynamic_cast<Speed*>(player->getActionByTag(RUN_CYCLE_TAG))) {
                speed->setSpeed(data_animation[m_lv].anim_speed);
            }
        }
        m_lv_need_speed += data_animation[m_lv].need_speed;
        BV_LOG_DEBUG("play", "lv = %d, m_lv_need_speed = %f now = %f now_add = %f,    over_box = %d", m_lv,
                     m_lv_need_speed, m_now, m_now_add, data_animation[m_lv].over_box);
    }
    m_now_add = data_animation[m_lv].now_add;
}

void PlayLayer::speedAdd() {
    bool changed = false;
    bool pulse = false;
    if (m_now > m_speed) {
        const int before = static_cast<int>(m_speed);
        m_speed += std::max((m_now - m_speed) / 10.0f, 0.01f);
        // The label pulses each time the speed passes a multiple of 10 (decided before the clamp).
        pulse = before / 10 < static_cast<int>(m_speed) / 10;
        changed = true;
    }
    if (m_now < m_speed) {
        m_speed = m_now;
        changed = true;
    }
    if (!changed) {
        return;
    }
    Node* label = getChildByTag(TAG_SPEED_LABEL);
    setSpeedText(label, m_speed);
    if (pulse && label) {
        const float s = 0.648f * m_dpiScale;
        label->stopAllActions();
        label->runAction(
            Sequence::create(Spawn::create(ScaleTo::create(0.1f, s * 1.4f), MoveTo::create(0.1f, {246, 122})),
                             DelayTime::create(0.1f),
                             Spawn::create(ScaleTo::create(0.1f, s), MoveTo::create(0.1f, {251, 117}))));
    }
    m_gaugeValue = m_speed;
    updateGauge();
}

void PlayLayer::initSpeed() {
    m_speed = m_now = m_now_add = m_lv_need_speed = 0;
    m_lv = 0;
    m_gaugeIndex = 0;
    m_gaugeValue = 0;
    initGauge();
    setSpeedText(getChildByTag(TAG_SPEED_LABEL), 0);
}

void PlayLayer::updateGauge() {
    const float v = m_gaugeValue - capacityBefore(m_gaugeIndex);
    if (v < 0) {
        return;
    }
    const float r = std::min(v / segmentCapacity(m_gaugeIndex), 1.0f);
    if (auto* seg = dynamic_cast<Sprite*>(getChildByTag(TAG_GAUGE + m_gaugeIndex))) {
        Rect rect = m_gaugeRect[m_gaugeIndex];
        rect.size.width *= r;
        seg->setTextureRect(rect);
        seg->setVisible(true);
    }
    // One segment per call: a big jump in speed fills the following ones on later frames.
    if (r >= 1 && m_gaugeIndex <= 11) {
        ++m_gaugeIndex;
    }
}

void PlayLayer::initGauge() {
    for (int k = 0; k < TAG_GAUGE_COUNT; ++k) {
        if (Node* seg = getChildByTag(TAG_GAUGE + k)) {
            seg->setVisible(false);
        }
    }
}

// --- hop and dust --------------------------------------------------------------------------

void PlayLayer::startHop(int touchId) {
    Node* jump = getChildByTag(TAG_BTN_JUMP);
    Node* run = getChildByTag(TAG_BTN_RUN);
    showFrame(jump, "btn_jump_1.png");
    m_jumpTouchId = touchId;
    m_isHopping = true;
    m_runTouchId = -1;
    showFrame(run, "btn_run_0.png");
    if (run) {
        run->setColor({120, 120, 120});
    }
    if (Node* player = runner()) {
        player->stopAllActions();
        // A jump in place: relative, so the run-in and the board keep moving the runner meanwhile.
        player->runAction(
            Sequence::create(JumpBy::create(0.5f, {0, 0}, 50, 1), CallFunc::create([this] { onHopEnd(); })));
        if (Animation* frames = Animation::createWithPattern("obstacle_jump_%d.png", 4, 0.1f, false, false)) {
            player->runAction(Animate::create(frames));
        }
    } else {
        m_isHopping = false;
    }
    AudioEngine::instance().playEffect("Sound/run_jump.mp3");
}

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
    dust->stopAllActions();
    dust->setPosition(player->getPosition() + Vec2(-6, 16));
    dust->runAction(Sequence::create(Show::create(), DelayTime::create(0.07f), Hide::create()));
}

// --- scrolling and camera ------------------------------------------------------------------

namespace {
// Moves the two ground strips by d; strip A wraps so that the pair always covers the screen.
void moveGround(Node* layer, float d) {
    Node* a = layer->getChildByTag(PlayLayer::TAG_GROUND_0);
    if (!a) {
        return;
    }
    float x = a->getPositionX() + d;
    if (x >= 480) {
        x -= 320;
    } else if (x <= -160) {
        x += 320;
    }
    a->setPositionX(x);
    if (Node* b = layer->getChildByTag(PlayLayer::TAG_GROUND_1)) {
        b->setPosition(x + 319, a->getPositionY());
    }
}
} // namespace

bool PlayLayer::scroll(float dx) {
    Node* c = course();
    if (!c || !c->isVisible()) {
        // Nothing left to scroll towards: the box counts as in place.
        return true;
    }
    const float cx = c->getPositionX();
    bool arrived = false;
    float d = dx;
    if (StageData::NR_BOX_SCROLL_X > cx + dx) {
        d = StageData::NR_BOX_SCROLL_X - cx;
        arrived = true;
    }
    c->setPositionX(cx + d);
    moveGround(this, d);
    return arrived;
}

bool PlayLayer::scroll_clear(float dx) {
    Node* player = runner();
    if (!player) {
        return true;
    }
    const float r = player->getPositionX();
    bool arrived = false;
    float d = dx;
    if (r + dx < RUNNER_START_X) {
        d = RUNNER_START_X - r;
        arrived = true;
    }
    player->setPositionX(r + d);
    moveGround(this, d);
    if (Node* c = course(); c && c->isVisible()) {
        c->setPositionX(c->getPositionX() + d);
    }
    return arrived;
}

int PlayLayer::scroll_y(float dy) {
    setPositionY(getPositionY() + dy);
    return 0;
}

void PlayLayer::cameraUp() {
    Node* player = runner();
    if (!player) {
        return;
    }
    const float top = std::fabs(getPositionY()) + BEGIN_SCROLL_Y;
    const float ry = player->getPositionY();
    if (top < ry) {
        scroll_y(top - ry);
    }
}

void PlayLayer::cameraDown() {
    Node* player = runner();
    if (!player) {
        return;
    }
    const float ly = getPositionY();
    const float low = std::fabs(ly) + BEGIN_SCROLL_Y_DOWN;
    const float ry = player->getPositionY();
    if (ly < 0 && low > ry) {
        scroll_y(low - ry);
        if (getPositionY() > 0) {
            setPositionY(0);
        }
    }
}

// --- run-in and run ------------------------------------------------------------------------

void PlayLayer::phaseRunIn() {
    speedAdd();
    Node* player = runner();
    if (!player) {
        return;
    }
    float x = player->getPositionX() + m_speed / 20.0f;
    if (x > BEGIN_SCROLL_X) {
        x = BEGIN_SCROLL_X;
        m_state = PLAY_RUN_OPEN;
    }
    player->setPositionX(x);
    riseAndSink(x - RUNNER_START_X, true);
}

void PlayLayer::phaseRun() {
    Node* c = course();
    Node* player = runner();
    if (!c || !player) {
        m_state = PLAY_APPROACH_OPEN;
        return;
    }
    const StageData::_lvInfo& info = stageInfo(m_level);
    bool hit = false;
    if (!m_isHopping) {
        const Vec2 rp = player->getPosition();
        const float cx = c->getPositionX();
        for (size_t i = 0; i < info.poles.size(); ++i) {
            const int tag = TAG_POLE + static_cast<int>(i);
            auto* pole = static_cast<SpritePole*>(c->getChildByTag(tag));
            if (!pole) {
                continue;
            }
            const float sx = pole->getPositionX() + cx;
            float w = pole->getBoundingBox().size.width;
            if (pole->m_kind == StageData::POLE_1) {
                w *= 0.7f;
            }
            // The strip swept in the last step counts too, so a fast course cannot carry an
            // obstacle past the runner between two frames.
            const Rect box(sx - w / 2, 0, w + m_scrollStep, 480);
            if (box.containsPoint(rp) && pole->m_isHit) {
                BV_LOG_DEBUG("play", "hit [%d] x = %f", static_cast<int>(i), sx);
                m_state = PLAY_CRASH_OPEN;
                if (sx < 86) {
                    scroll(std::min(86 - sx, m_scrollStep));
                }
                m_hitPoleTag = tag;
                hit = true;
                break;
            }
        }
    }
    if (!hit) {
        speedAdd();
        const float before = c->getPositionX();
        if (scroll(-m_speed / 10.0f)) {
            m_state = PLAY_APPROACH_OPEN;
        }
        m_scrollStep = before - c->getPositionX();
    }
    riseAndSink(BEGIN_SCROLL_X, false);
}

// Pop-up obstacles rise and decoys sink once each when they come within their trigger
// distance of runnerRef. The log line carries the distance during the run-in and the screen x
// while scrolling.
void PlayLayer::riseAndSink(float runnerRef, bool logDistance) {
    Node* c = course();
    if (!c) {
        return;
    }
    const StageData::_lvInfo& info = stageInfo(m_level);
    const float cx = c->getPositionX();
    for (size_t i = 0; i < info.poles.size(); ++i) {
        auto* pole = static_cast<SpritePole*>(c->getChildByTag(TAG_POLE + static_cast<int>(i)));
        if (!pole) {
            continue;
        }
        const bool sinks = !pole->m_isHit && pole->m_isShow;
        const bool rises = pole->m_isHit && !pole->m_isShow;
        if (!sinks && !rises) {
            continue;
        }
        const float sx = pole->getPositionX() + cx;
        const float distance = sx - runnerRef;
        if (!(info.poles[i].trigger > distance)) {
            continue;
        }
        BV_LOG_DEBUG("play", "x = %f", logDistance ? distance : sx);
        const bool big = pole->isBig();
        AudioEngine::instance().playEffect(big ? "Sound/daruma_big.wav" : "Sound/daruma.wav");
        const float y = rises ? 6.0f : (big ? -30.0f : -20.0f);
        pole->runAction(MoveTo::create(0.2f, {pole->getPositionX(), y}));
        pole->m_isShow = rises;
    }
}

// --- crash ---------------------------------------------------------------------------------

void PlayLayer::onFall(float dx) {
    Node* player = runner();
    if (!player) {
        return;
    }
    if (Animation* frames = Animation::createWithPattern("miss_%d.png", 6, 0.1f, false, false)) {
        player->runAction(Animate::create(frames));
    }
    player->runAction(MoveTo::create(0.5f, {player->getPositionX() + dx, 158}));
}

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
    pole->runAction(Sequence::create(
        Spawn::create(MoveTo::create(0.1f, {p.x + 1, p.y + 2}), RotateTo::create(0.1f, 10)),
        CallFunc::create([this] { onFall(-20); }),
        Spawn::create(MoveTo::create(0.1f, p), RotateTo::create(0.1f, 0)), DelayTime::create(0.5f),
        CallFunc::create([this] { m_state = PLAY_GAME_OVER_OPEN; })));
}
