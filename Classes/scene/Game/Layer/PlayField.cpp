/*
 * Builds the play field's nodes and moves them through one vault: run-in, scrolling, springboard,
 * take-off and landing. Nodes are looked up by tag on the field layer at each use, so a missing
 * one usually skips its effect or counts as arrived. Taps raise a target speed, and the step
 * methods ease the shown speed towards it and turn it into movement, reporting when a phase is
 * over. openApproach must come before approachStep, which in turn arms the lift used by boardStep.
 * jumpArc stores the jump's outcome, and landing reads it to choose the animation and the
 * callback.
 */
#include "scene/Game/Layer/PlayField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/GameRandom.h"
#include "engine/action/Actions.h"
#include "engine/action/Animation.h"
#include "engine/action/Ease.h"
#include "engine/audio/Audio.h"
#include "engine/base/Log.h"
#include "engine/scene/Label.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"
#include "scene/Game/Layer/PlayNodes.h"
#include "scene/Game/Layer/SpritePole.h"

using namespace engine;
using namespace PlayNodes;

namespace {
constexpr float BOX_X = StageData::NR_BOX_SCROLL_X; // the course stands here throughout the jump

// judgeAt's result indexes this table, so the order must match its return values 0 to 3.
const char* const kJudgeFrames[] = {"judge_early.png", "judge_good.png", "judge_perfect.png",
                                    "judge_slow.png"};

// Speed-gauge segment capacities in speed units: 30, then twelve of 10.
float segmentCapacity(int index) {
    return index == 0 ? 30.0f : 10.0f;
}
// The speed at which a segment starts to fill: 0 for segment 0, 30 for segment 1, 50 for segment
// 3.
float capacityBefore(int index) {
    return index <= 0 ? 0.0f : 30.0f + 10.0f * static_cast<float>(index - 1);
}

void setSpeedText(Node* label, float speed) {
    if (auto* l = dynamic_cast<Label*>(label)) {
        char text[32];
        // The width of 5 includes the point and decimals: 7.5 shows as 07.50, and 123.4 simply
        // grows to 123.40.
        snprintf(text, sizeof text, "%05.2f", speed);
        l->setString(text);
    }
}

// Seconds of a climb of d points: slow for short climbs, twice as fast from 170 points on.
float climbTime(float d, float slowRate) {
    // The duration drops at the threshold: with a slow rate of 0.002, 169 points take 0.338 s but
    // 170 points take 0.17 s.
    return d < 170 ? d * slowRate : d * 0.001f;
}

// Moves the two ground strips by d; strip A wraps so that the pair always covers the screen.
void moveGround(Node* layer, float d) {
    Node* a = layer->getChildByTag(PlayField::TAG_GROUND_0);
    if (!a) {
        return;
    }
    // A step of -10 from -155 gives -165, which wraps to 155. Strip B was standing near that
    // place, so the swap does not show. Only one wrap is made per call.
    float x = a->getPositionX() + d;
    if (x >= 480) {
        x -= 320;
    } else if (x <= -160) {
        x += 320;
    }
    a->setPositionX(x);
    if (Node* b = layer->getChildByTag(PlayField::TAG_GROUND_1)) {
        // B is always placed from A, one point closer than 320, so the two cannot drift apart.
        b->setPosition(x + 319, a->getPositionY());
    }
}
} // namespace

Node* PlayField::runner() const {
    return m_fieldLayer->getChildByTag(TAG_PLAYER);
}

Node* PlayField::course() const {
    return m_fieldLayer->getChildByTag(TAG_COURSE);
}

// Slot i belongs to entry i of the level's obstacle list. The returned reference is to a member
// that the next call overwrites, so it must not be kept across calls. A separate seen flag is
// needed because a null slot may mean either that no child has the tag or that the first such
// child is not an obstacle.
const std::vector<SpritePole*>& PlayField::coursePoles(size_t count) {
    m_poles.assign(count, nullptr);
    m_poleTagSeen.assign(count, 0);
    if (Node* c = course()) {
        // The first child with each tag, as a search by tag finds it (the course's children carry
        // their tag as z-order, so the drawing order keeps equal tags in the order they came), and
        // null when that child is not an obstacle.
        for (Node* child : c->getChildren()) {
            const int i = child->getTag() - TAG_POLE;
            if (i >= 0 && static_cast<size_t>(i) < count && !m_poleTagSeen[static_cast<size_t>(i)]) {
                m_poleTagSeen[static_cast<size_t>(i)] = 1;
                m_poles[static_cast<size_t>(i)] = dynamic_cast<SpritePole*>(child);
            }
        }
    }
    return m_poles;
}

void PlayField::removeIfPresent(int tag) {
    if (Node* n = m_fieldLayer->getChildByTag(tag)) {
        m_fieldLayer->removeChild(n, true);
    }
}

// A null node or one that is not a sprite is ignored, which lets callers pass a lookup result
// without checking it.
void PlayField::showFrame(Node* node, const char* frame) {
    if (auto* sprite = dynamic_cast<Sprite*>(node)) {
        sprite->setSpriteFrame(frame);
    }
}

// --- building ------------------------------------------------------------------------------

void PlayField::startStartingAnimation() {
    Node* player = runner();
    if (!player) {
        return;
    }
    // Frames 0, 1, 2, 1, 0.2 s each, for ever.
    if (Animation* anim = Animation::createWithPattern("starting_%d.png", 3, 0.2f, true, false)) {
        player->runAction(RepeatForever::create(Animate::create(anim)));
    }
}

// Creates everything that outlives a single course; buildCourse adds the course and clouds.
// m_fieldTags must be set beforehand and stay unchanged, because the speed and gauge methods find
// their nodes through the same tags.
void PlayField::buildField() {
    Node* layer = m_fieldLayer;
    const float s = m_dpiScale;
    addSprite(layer, "bg_game_0.png", 160, 240, s, TAG_BG_GAME_0);
    addSprite(layer, "bg_game_0.png", 160, 719, s, TAG_BG_GAME_0_TOP);
    for (int j = 0; j < TAG_SKY_COUNT; ++j) {
        addSprite(layer, "bg_sky.png", 160, 724.0f + 112.0f * j, 1.25f * s, TAG_SKY + j);
    }
    addSprite(layer, "object_roof.png", 160, 660, s, TAG_ROOF);
    addSprite(layer, "hole.png", 200, 646, s, TAG_HOLE);
    if (addSprite(layer, "starting_0.png", RUNNER_START_X, RUNNER_GROUND_Y, s, TAG_PLAYER)) {
        startStartingAnimation();
    }
    if (Sprite* dust = addSprite(layer, "run_effect_1.png", 8, 176, s, TAG_DUST)) {
        dust->setVisible(false);
    }
    addSprite(layer, "bg_game_1.png", 160, 73, s, TAG_BG_GAME_1);
    addSprite(layer, "bg_game_2.png", 160, 145, s, TAG_GROUND_0);
    addSprite(layer, "bg_game_2.png", 480, 145, s, TAG_GROUND_1);
    addSprite(layer, "bg_speed.png", 160, 117, s, m_fieldTags.bgSpeed);
    addSprite(layer, "bg_gauge.png", 107, 117, s, m_fieldTags.bgGauge);
    for (int k = 0; k < TAG_GAUGE_COUNT; ++k) {
        char name[32];
        snprintf(name, sizeof name, "gauge_%d.png", k);
        Sprite* seg = Sprite::createWithSpriteFrameName(name);
        if (!seg) {
            // Without a picture there is no node either. updateGauge then draws nothing for this
            // segment but still moves on to the next one.
            m_gaugeRect[k] = Rect();
            continue;
        }
        const float w = seg->getTextureRect().size.width;
        // The left-hand anchor keeps the left edge fixed while updateGauge changes the width, so
        // the segment grows to the right. With a width of 100 that edge is at 57, which centres
        // the unscaled picture on 107.
        seg->setAnchorPoint({0, 0.5f});
        seg->setPosition(107 - w / 2, 117);
        seg->setScale(s);
        layer->addChild(seg, m_fieldTags.gauge + k, m_fieldTags.gauge + k);
        // The full rectangle is kept because updateGauge crops the sprite's own one and must start
        // from the whole width each time.
        m_gaugeRect[k] = seg->getTextureRect();
        seg->setVisible(false);
    }
    if (Label* speed = Label::createWithBMFont(kGameFont, "00.00")) {
        setSpeedText(speed, m_speed);
        speed->setPosition(251, 117);
        speed->setScale(0.648f * s);
        speed->setColor(Color3B::white());
        speed->setAnchorPoint({0.5f, 0.5f});
        layer->addChild(speed, m_fieldTags.speedLabel, m_fieldTags.speedLabel);
    }
    addSprite(layer, "btn_run_0.png", 108, 48, s, m_fieldTags.btnRun);
    addSprite(layer, "btn_jump_0.png", 263, 50, s, m_fieldTags.btnJump);
}

// Replaces the course with the one for the given level. Tiers, head, board and obstacles are
// children of a single node, so moving that node carries them all. The first course appears at
// once; later ones fade in.
void PlayField::buildCourse(const StageData::_lvInfo& info) {
    // Must be read before the old course is removed, as afterwards there is nothing to tell a
    // first build from a rebuild.
    const bool rebuild = course() != nullptr;
    if (Node* old = course()) {
        old->removeAllChildrenWithCleanup(true);
        m_fieldLayer->removeChild(old, true);
    }
    const float s = m_dpiScale;

    Sprite* c = Sprite::createWithSpriteFrameName("toumei.png");
    if (!c) {
        // The old course is already gone here, so the field is left without one; scroll then
        // reports arrival at once.
        return;
    }
    c->setAnchorPoint({0.5f, 0.5f});
    c->setPosition(info.boxX, 152);
    m_fieldLayer->addChild(c, TAG_COURSE, TAG_COURSE);

    float t = 0;
    for (int i = 0; i < info.boxNum; ++i) {
        Sprite* tier = addSprite(c, "hako.png", 0, 14.0f * i, s, TAG_BOX + i);
        if (!tier) {
            continue;
        }
        char text[16];
        snprintf(text, sizeof text, "%d", i + 1);
        Label* number = Label::createWithBMFont(kScoreFont, text);
        if (number) {
            number->setPosition(21, 9);
            number->setScale(0.18f * s, 0.15f * s);
            number->setColor(Color3B::black());
            number->setAnchorPoint({0.5f, 0.5f});
            tier->addChild(number, TAG_BOX_NUMBER, TAG_BOX_NUMBER);
        }
        if (rebuild) {
            // Higher tiers take longer to fade in: 0.08 s for the first, 0.16 s for the second,
            // and 0.9 s from the twelfth on.
            t = std::min(t + 0.08f, 0.9f);
            tier->setOpacity(0);
            tier->runAction(FadeIn::create(t));
            if (number) {
                number->setOpacity(0);
                number->runAction(FadeIn::create(t));
            }
        }
    }
    // The head sits 16 points above the top tier: with 5 tiers, the top one is at 56 and the head
    // at 72. jumpArc repeats this formula as its fallback, so the two must change together.
    if (Sprite* head = addSprite(c, "hako_head.png", 0, (info.boxNum - 2) * 14.0f + 30, s, TAG_BOX_HEAD)) {
        if (rebuild) {
            head->setOpacity(0);
            head->runAction(FadeIn::create(t + 0.01f));
        }
    }
    if (Sprite* board = addSprite(c, "board_0_0.png", -41, 2, s, TAG_BOARD)) {
        if (rebuild) {
            board->setOpacity(0);
            board->runAction(FadeIn::create(1.0f));
        }
    }
    for (size_t i = 0; i < info.poles.size(); ++i) {
        const StageData::_poleInfo& p = info.poles[i];
        SpritePole* pole = SpritePole::create(p.kind);
        if (!pole) {
            // The skipped obstacle leaves a gap in the tags instead of shifting later ones, so
            // tags still match the indices in the level data.
            continue;
        }
        // Level data gives x in field-layer coordinates, while a child needs it relative to the
        // course: an obstacle at 600 with the box at 1000 goes to -400. riseAndSink adds the
        // course's x back.
        pole->setPosition(p.x - info.boxX, SpritePole::initialY(p.kind, p.trigger));
        pole->setScale(s);
        const int tag = TAG_POLE + static_cast<int>(i);
        c->addChild(pole, tag, tag);
    }

    // Clouds hang on the field layer, not on the course, so removing the old course does not
    // remove them.
    for (int k = 0; k < TAG_CLOUD_COUNT; ++k) {
        removeIfPresent(TAG_CLOUD + k);
    }
    for (int k = 0; k < TAG_CLOUD_COUNT; ++k) {
        const char* frame = GameRandom::NextFloat() * 100 < 50 ? "object_cloud_0.png" : "object_cloud_1.png";
        // Separate statements fix the order of the random draws, which is not defined between
        // function arguments. With r1 = 0.5 a cloud stands at x 170; cloud 0 is at 830 whatever r2
        // is.
        const float r1 = GameRandom::NextFloat();
        const float r2 = GameRandom::NextFloat();
        addSprite(m_fieldLayer, frame, r1 * 280 + 30, 830 + 10.0f * k * r2, s, TAG_CLOUD + k);
    }
}

// --- speed model ---------------------------------------------------------------------------

void PlayField::startRunCycle(float factor) {
    // The footstep sound is part of the repeated sequence, so it speeds up with the pictures. The
    // tag on the Speed wrapper is how addRunTap finds the cycle to change its pace. A cycle
    // already running is not stopped here; the caller does that first.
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

// A tap raises only the target speed m_now; speedAdd brings m_speed up to it over the following
// frames. m_lv selects the row with the gain per tap, the animation pace and the next threshold,
// and rises by at most one level a tap.
void PlayField::addRunTap(float tapBonus) {
    // initSpeed leaves the gain at zero, so the first tap fetches it from the table here.
    if (m_now_add == 0) {
        m_now_add = speedRow(m_lv).now_add;
    }
    m_now += m_now_add + tapBonus;
    if (m_lv < 1) {
        if (m_now > 0) {
            m_lv = 1;
            m_lv_need_speed = speedRow(1).need_speed;
            if (Node* player = runner()) {
                // Ends the standing animation, which would otherwise go on changing the runner's
                // picture along with the run cycle.
                player->stopAllActions();
            }
            startRunCycle(speedRow(1).anim_speed);
            m_now_add = speedRow(1).now_add;
        }
        return;
    }
    // The first condition keeps the row index inside the table, so the top level is kept however
    // fast the tapping.
    if (m_lv + 1 < DATA_ANIMATION_MAX && m_now > m_lv_need_speed) {
        ++m_lv;
        if (Node* player = runner()) {
            if (auto* speed = dynamic_cast<Speed*>(player->getActionByTag(RUN_CYCLE_TAG))) {
                speed->setSpeed(speedRow(m_lv).anim_speed);
            }
        }
        // Thresholds add up: if rows 1 and 2 need 10 and 15, level 2 is reached above 10 and level
        // 3 above 25.
        m_lv_need_speed += speedRow(m_lv).need_speed;
        BV_LOG_DEBUG("play", "lv = %d, m_lv_need_speed = %f now = %f now_add = %f,    over_box = %d", m_lv,
                     m_lv_need_speed, m_now, m_now_add, speedRow(m_lv).over_box);
    }
    // The new level's gain counts from the next tap; this tap was added with the previous one.
    m_now_add = speedRow(m_lv).now_add;
}

// Closes a tenth of the gap to the target per call: from 0 towards 20 the speed goes to 2, then
// 3.8. The minimum step of 0.01 makes it arrive instead of approaching for ever. Step methods call
// this before moving, so each frame uses the updated speed.
void PlayField::speedAdd() {
    bool changed = false;
    bool pulse = false;
    if (m_now > m_speed) {
        const int before = static_cast<int>(m_speed);
        m_speed += std::max((m_now - m_speed) / 10.0f, 0.01f);
        // The label pulses each time the speed passes a multiple of 10 (decided before the clamp).
        pulse = before / 10 < static_cast<int>(m_speed) / 10;
        changed = true;
    }
    // Takes back an overshoot by the minimum step, and also makes a lowered target take effect at
    // once rather than gradually.
    if (m_now < m_speed) {
        m_speed = m_now;
        changed = true;
    }
    if (!changed) {
        return;
    }
    Node* label = m_fieldLayer->getChildByTag(m_fieldTags.speedLabel);
    setSpeedText(label, m_speed);
    if (pulse && label) {
        const float s = 0.648f * m_dpiScale;
        // A pulse may start while the last one is still running. Its final scale and position are
        // fixed values, so the label still comes back to its place.
        label->stopAllActions();
        label->runAction(
            Sequence::create(Spawn::create(ScaleTo::create(0.1f, s * 1.4f), MoveTo::create(0.1f, {246, 122})),
                             DelayTime::create(0.1f),
                             Spawn::create(ScaleTo::create(0.1f, s), MoveTo::create(0.1f, {251, 117}))));
    }
    m_gaugeValue = m_speed;
    updateGauge();
}

// Returns speed, level and gauge to the state before the first tap, so the next tap starts a run
// cycle again. Actions on the runner are left running.
void PlayField::initSpeed() {
    m_speed = m_now = m_now_add = m_lv_need_speed = 0;
    m_lv = 0;
    m_gaugeIndex = 0;
    m_gaugeValue = 0;
    initGauge();
    setSpeedText(m_fieldLayer->getChildByTag(m_fieldTags.speedLabel), 0);
}

// Fills the current segment by the share of its capacity that the speed covers: at speed 47 with
// segment 2 current, 40 lies before it, so 7 of 10 gives a width of 70%. A speed below the
// segment's start changes nothing, so segments do not empty when the speed falls; only initGauge
// hides them.
void PlayField::updateGauge() {
    const float v = m_gaugeValue - capacityBefore(m_gaugeIndex);
    if (v < 0) {
        return;
    }
    const float r = std::min(v / segmentCapacity(m_gaugeIndex), 1.0f);
    if (auto* seg = dynamic_cast<Sprite*>(m_fieldLayer->getChildByTag(m_fieldTags.gauge + m_gaugeIndex))) {
        Rect rect = m_gaugeRect[m_gaugeIndex];
        rect.size.width *= r;
        seg->setTextureRect(rect);
        seg->setVisible(true);
    }
    // One segment per call: a big jump in speed fills the following ones on later frames.
    if (r >= 1 && m_gaugeIndex <= 11) {
        // The index stops at 12, the last segment, which simply stays full at higher speeds.
        ++m_gaugeIndex;
    }
}

// Hides the segments only. The current index is reset in initSpeed, and the cropped widths are set
// again as the segments refill.
void PlayField::initGauge() {
    for (int k = 0; k < TAG_GAUGE_COUNT; ++k) {
        if (Node* seg = m_fieldLayer->getChildByTag(m_fieldTags.gauge + k)) {
            seg->setVisible(false);
        }
    }
}

// --- running, scrolling and camera ---------------------------------------------------------

bool PlayField::runInStep() {
    // The first phase: the runner moves across a still field, 2 points a call at speed 40. Returns
    // true once the runner would pass BEGIN_SCROLL_X, where it is held; landing exactly on that
    // point counts as arrival only on a later call.
    speedAdd();
    Node* player = runner();
    if (!player) {
        return false;
    }
    float x = player->getPositionX() + m_speed / 20.0f;
    bool arrived = false;
    if (x > BEGIN_SCROLL_X) {
        x = BEGIN_SCROLL_X;
        arrived = true;
    }
    player->setPositionX(x);
    return arrived;
}

// From here the runner stays in place and the course comes to it, at twice the run-in's points per
// unit of speed.
bool PlayField::runScrollStep() {
    speedAdd();
    Node* c = course();
    const float before = c ? c->getPositionX() : 0;
    const bool arrived = scroll(-m_speed / 10.0f);
    // Records the distance really moved, which is shorter than the speed suggests when scroll
    // stops the course at its mark.
    m_scrollStep = c ? before - c->getPositionX() : 0;
    return arrived;
}

bool PlayField::scroll(float dx) {
    Node* c = course();
    if (!c || !c->isVisible()) {
        // Nothing left to scroll towards: the box counts as in place.
        return true;
    }
    const float cx = c->getPositionX();
    bool arrived = false;
    float d = dx;
    // Cuts the last step so that the course stops exactly on its mark: 12 points away with dx =
    // -20, it moves by -12. The ground moves by the same cut distance and stays in step.
    if (StageData::NR_BOX_SCROLL_X > cx + dx) {
        d = StageData::NR_BOX_SCROLL_X - cx;
        arrived = true;
    }
    c->setPositionX(cx + d);
    moveGround(m_fieldLayer, d);
    return arrived;
}

// After a cleared jump, moves runner, ground and course left together, which looks like the camera
// following. The runner's start position ends the movement, and the last step is shortened to hit
// it exactly. The course has no limit of its own here.
bool PlayField::scroll_clear(float dx) {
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
    moveGround(m_fieldLayer, d);
    if (Node* c = course(); c && c->isVisible()) {
        c->setPositionX(c->getPositionX() + d);
    }
    return arrived;
}

int PlayField::scroll_y(float dy) {
    m_fieldLayer->setPositionY(m_fieldLayer->getPositionY() + dy);
    return 0;
}

void PlayField::cameraUp() {
    Node* player = runner();
    if (!player) {
        return;
    }
    // The layer's y goes negative as the camera rises, so its absolute value is the height already
    // scrolled. With the layer at -100 and the runner 30 above the limit, the layer moves to -130
    // and the runner is exactly at the limit.
    const float top = std::fabs(m_fieldLayer->getPositionY()) + BEGIN_SCROLL_Y;
    const float ry = player->getPositionY();
    if (top < ry) {
        scroll_y(top - ry);
    }
}

void PlayField::cameraDown() {
    Node* player = runner();
    if (!player) {
        return;
    }
    const float ly = m_fieldLayer->getPositionY();
    const float low = std::fabs(ly) + BEGIN_SCROLL_Y_DOWN;
    const float ry = player->getPositionY();
    // Runs only while the camera is raised, so the field is not pushed above its resting place.
    if (ly < 0 && low > ry) {
        scroll_y(low - ry);
        // The correction may go too far: from -10 with the runner 25 below the limit, the layer
        // would reach 15, showing empty space under the field.
        if (m_fieldLayer->getPositionY() > 0) {
            m_fieldLayer->setPositionY(0);
        }
    }
}

// The log line carries the distance during the run-in and the screen x while scrolling.
void PlayField::riseAndSink(const StageData::_lvInfo& info, float runnerRef, bool logDistance) {
    Node* c = course();
    if (!c) {
        return;
    }
    const float cx = c->getPositionX();
    const std::vector<SpritePole*>& poles = coursePoles(info.poles.size());
    for (size_t i = 0; i < info.poles.size(); ++i) {
        SpritePole* pole = poles[i];
        if (!pole) {
            continue;
        }
        // A shown obstacle that has not been hit sinks, and a hidden one that is marked hit rises.
        // The other two combinations are already in their final state.
        const bool sinks = !pole->m_isHit && pole->m_isShow;
        const bool rises = pole->m_isHit && !pole->m_isShow;
        if (!sinks && !rises) {
            continue;
        }
        const float sx = pole->getPositionX() + cx;
        const float distance = sx - runnerRef;
        // Fires when the obstacle is nearer to the reference point than its trigger distance. With
        // a trigger of 120, an obstacle at 300 and a reference of 170 are 130 apart, so it waits
        // until they are 10 points closer and more.
        if (!(info.poles[i].trigger > distance)) {
            continue;
        }
        BV_LOG_DEBUG("play", "x = %f", logDistance ? distance : sx);
        const bool big = pole->isBig();
        AudioEngine::instance().playEffect(big ? "Sound/daruma_big.wav" : "Sound/daruma.wav");
        const float y = rises ? 6.0f : (big ? -30.0f : -20.0f);
        pole->runAction(MoveTo::create(0.2f, {pole->getPositionX(), y}));
        // The flag changes when the move starts, not when it ends; otherwise each frame of the 0.2
        // s move would start another move and sound.
        pole->m_isShow = rises;
    }
}

bool PlayField::hopRunner(std::function<void()> onLanded) {
    // Stopping all actions ends the run cycle, and also an unfinished hop together with its
    // callback. Without a runner, onLanded is never called and the result is false, so the caller
    // must carry on by itself.
    Node* player = runner();
    if (player) {
        player->stopAllActions();
        // A jump in place: relative, so whatever moves the runner meanwhile keeps doing so.
        player->runAction(
            Sequence::create(JumpBy::create(0.5f, {0, 0}, 50, 1), CallFunc::create(std::move(onLanded))));
        if (Animation* frames = Animation::createWithPattern("obstacle_jump_%d.png", 4, 0.1f, false, false)) {
            player->runAction(Animate::create(frames));
        }
    }
    AudioEngine::instance().playEffect("Sound/run_jump.mp3");
    return player != nullptr;
}

// --- springboard ---------------------------------------------------------------------------

int PlayField::judgeAt(float x) {
    // Bands include their lower end: 182 is good, PERFECT_FROM up to just under 198 is perfect,
    // 198 is good again and 200 is slow. The checks depend on running in ascending order.
    if (x < 182) {
        return 0; // early
    }
    if (x < PERFECT_FROM) {
        return 1; // good
    }
    if (x < 198) {
        return 2; // perfect
    }
    if (x < 200) {
        return 1; // good, just past perfect
    }
    return 3; // slow
}

// Takes a snapshot of the board's place for approachStep, so the course must not move between the
// two.
void PlayField::openApproach() {
    Node* c = course();
    Node* board = c ? c->getChildByTag(TAG_BOARD) : nullptr;
    if (board) {
        m_boardRect = board->getBoundingBox();
        // The box is relative to the course, while the runner's x is in the field layer. Only x is
        // converted, since only x is compared.
        m_boardRect.origin.x += c->getPositionX();
    } else {
        // Without a board, the usual offset of -41 set in buildCourse stands in for it, so the
        // approach still ends.
        m_boardRect = Rect(BOX_X - 41, 0, 0, 0);
    }
}

bool PlayField::approachStep() {
    speedAdd();
    Node* player = runner();
    if (!player) {
        return false;
    }
    player->setPositionX(player->getPositionX() + m_speed / 20.0f);
    if (m_boardRect.origin.x + 3 < player->getPositionX()) {
        // Arms the lift that boardStep uses up.
        m_boardRise = 12;
        return true;
    }
    return false;
}

void PlayField::openBoard() {
    // Shows the board's second picture until takeOffJudge puts the first one back.
    Node* c = course();
    showFrame(c ? c->getChildByTag(TAG_BOARD) : nullptr, "board_0_1.png");
}

// runnerX is written only when the result is true; without a runner the caller's value stays as it
// was.
bool PlayField::boardStep(float& runnerX) {
    speedAdd();
    Node* player = runner();
    if (!player) {
        return false;
    }
    player->setPositionX(player->getPositionX() + m_speed / 20.0f);
    // The board lifts the runner 1.1 points a frame, 12.1 points in all.
    if (m_boardRise > 0) {
        player->setPositionY(player->getPositionY() + 1.1f);
        // Counting down from 12, ten steps leave about 1.0, so an eleventh step still lifts the
        // runner.
        m_boardRise -= 1.1f;
    }
    runnerX = player->getPositionX();
    return true;
}

// --- take-off ------------------------------------------------------------------------------

void PlayField::takeOffJudge() {
    Node* c = course();
    showFrame(c ? c->getChildByTag(TAG_BOARD) : nullptr, "board_0_0.png");
    AudioEngine::instance().playEffect("Sound/jump.mp3");
    Node* player = runner();
    // The position is judged before jumpArc starts moving the runner. Without a runner, the box
    // position is judged instead.
    m_judge = judgeAt(player ? player->getPositionX() : BOX_X);
    if (c) {
        // Removes a judgement still on show, so that two never overlap. The new one pops up,
        // settles, fades and removes itself after 1.3 s in all.
        c->removeChildByTag(TAG_JUDGE);
        if (Sprite* judge = Sprite::createWithSpriteFrameName(kJudgeFrames[m_judge])) {
            judge->setPosition(-68, 21);
            judge->setScale(0);
            c->addChild(judge, TAG_JUDGE, TAG_JUDGE);
            judge->runAction(Sequence::create(
                ScaleTo::create(0.1f, 1.45f * m_dpiScale), ScaleTo::create(0.2f, 1.25f * m_dpiScale),
                DelayTime::create(0.8f), FadeOut::create(0.2f), RemoveSelf::create()));
        }
    }
}

// Compares n, the tiers the jump is good for, with the height of the box. With 5 tiers, n = 4
// fails (result 1), 5 and 6 clear it (result 0), and 8 is a high jump (result 2) that returns 3
// extra tiers. Below two extra tiers the return value is 0.
int PlayField::jumpArc(int n, int boxNum, std::function<void()> onArcEnd) {
    int overTiers = 0;
    if (n < boxNum) {
        m_jumpResult = 1;
    } else {
        m_jumpResult = 0;
        if (n >= boxNum + 2) {
            m_jumpResult = 2;
            overTiers = n - boxNum;
        }
    }
    Node* player = runner();
    if (!player) {
        // The callback still runs, so the game goes on to the landing even without a runner.
        onArcEnd();
        return overTiers;
    }
    const float rx = player->getPositionX();
    const float ry = player->getPositionY();
    player->stopAllActions();
    if (Animation* frames = Animation::createWithPattern("jump_%d.png", 2, 0.1f, false, false)) {
        player->runAction(Animate::create(frames));
    }
    auto atTop = CallFunc::create(std::move(onArcEnd));
    if (m_jumpResult == 1) {
        // A failed jump rises 14 points per tier, or 3 points for n of zero or less, so there is
        // always some movement. For n = 4 that is 56 points in 0.112 s; very low jumps are held at
        // 0.08 s.
        const float h = n * 14 > 0 ? static_cast<float>(n * 14) : 3.0f;
        const float y1 = ry + h;
        const float t = std::max(std::fabs(std::fabs(y1) - std::fabs(ry)) * 0.002f, 0.08f);
        // Taking the larger x keeps a runner who took off late from being pulled backwards.
        player->runAction(Sequence::create(MoveTo::create(t, {std::max(BOX_X - 31, rx), y1}),
                                           MoveTo::create(0.2f, {std::max(BOX_X - 20, rx), y1 + 10}), atTop));
        return overTiers;
    }
    Node* c = course();
    Node* head = c ? c->getChildByTag(TAG_BOX_HEAD) : nullptr;
    const float courseY = c ? c->getPositionY() : 152;
    // The head's y is relative to the course, so the course's y is added: 72 + 152 = 224 for 5
    // tiers. Three extra tiers raise that by 42 to 266.
    float y1 = (head ? head->getPositionY() : (boxNum - 2) * 14.0f + 30) + courseY;
    if (m_jumpResult == 2) {
        y1 += overTiers * 14.0f;
    }
    const float t = climbTime(std::fabs(std::fabs(y1) - std::fabs(ry)), 0.002f);
    player->runAction(Sequence::create(MoveTo::create(t, {BOX_X - 31, y1}), atTop));
    return overTiers;
}

// --- landing -------------------------------------------------------------------------------

void PlayField::onFall(float dx) {
    Node* player = runner();
    if (!player) {
        return;
    }
    // The six pictures take 0.6 s and run alongside the 0.5 s fall, as two separate actions.
    if (Animation* frames = Animation::createWithPattern("miss_%d.png", 6, 0.1f, false, false)) {
        player->runAction(Animate::create(frames));
    }
    player->runAction(MoveTo::create(0.5f, {player->getPositionX() + dx, 158}));
}

// Must follow jumpArc, whose stored result decides the branch. A failed jump ends in onFailed and
// the other two in onCleared; when the node that would carry the animation is missing, the
// callback is called directly.
void PlayField::landing(std::function<void()> onFailed, std::function<void()> onCleared) {
    Node* player = runner();
    Node* c = course();
    if (m_jumpResult == 1) {
        AudioEngine::instance().playEffect("Sound/no_jump.wav");
        if (player) {
            player->stopAllActions();
            showFrame(player, "miss_0.png");
        }
        if (!c) {
            onFailed();
            return;
        }
        // The box tilts, throws the runner back 30 points, straightens, and reports the failure
        // 0.7 s after the start, once the fall's movement is over. The sequence runs on the
        // course, so the failure is reported even without a runner.
        c->runAction(Sequence::create(RotateTo::create(0.1f, 3), CallFunc::create([this] { onFall(-30); }),
                                      RotateTo::create(0.1f, 0), DelayTime::create(0.5f),
                                      CallFunc::create(std::move(onFailed))));
        if (Node* board = c->getChildByTag(TAG_BOARD)) {
            board->runAction(FadeOut::create(0.1f));
        }
        return;
    }
    if (!player) {
        onCleared();
        return;
    }
    const float ry = player->getPositionY();
    // The time depends on the height above 218: from 318 it is 100 * 0.003 = 0.3 s. The floor of
    // 0.1 s keeps low landings visible.
    const float t = std::max(climbTime(std::fabs(218 - std::fabs(ry)), 0.003f), 0.1f);
    // The captured pointer is used only here and in actions that run on this same runner.
    auto frame = [player](const char* name) { showFrame(player, name); };
    auto landed = CallFunc::create([frame] {
        AudioEngine::instance().playEffect("Sound/landing.wav");
        frame("jump_6.png");
    });

    if (m_jumpResult == 2) {
        // The high jump starts its arc from the runner's present height, not from the head,
        // because jumpArc has taken it above the head by the extra tiers.
        const float y0 = ry + 20;
        const Vec2 p1(BOX_X - 17, y0 + 3), p2(BOX_X - 1, y0 + 8), p3(BOX_X + 14, y0 + 3),
            p4(BOX_X + 27, y0 - 5), p5(BOX_X + 40, y0 - 9), p6(BOX_X + 40, 162);
        // Each flip: turn while moving, then stand upright showing the next picture.
        auto flip = [player, frame](float d, float deg, Vec2 to, const char* next, bool sound) {
            return Sequence::create(Spawn::create(RotateTo::create(d, deg), MoveTo::create(d, to)),
                                    CallFunc::create([player, frame, next, sound] {
                                        if (sound) {
                                            AudioEngine::instance().playEffect("Sound/jump2_super.wav");
                                        }
                                        // RotateTo turns to an absolute angle, so without this
                                        // reset the second flip would turn back from 110 to 34
                                        // degrees instead of starting upright.
                                        player->setRotation(0);
                                        frame(next);
                                    }));
        };
        frame("over_jump_0.png");
        player->runAction(Sequence::create(
            flip(0.2f, 110, p1, "over_jump_1.png", true), flip(0.15f, 34, p2, "over_jump_2.png", false),
            flip(0.12f, 34, p3, "over_jump_3.png", false), flip(0.07f, 75, p4, "over_jump_4.png", false),
            flip(0.07f, 50, p5, "over_jump_5.png", false), EaseIn::create(MoveTo::create(t, p6), 1), landed,
            DelayTime::create(0.3f), CallFunc::create([this, cleared = std::move(onCleared)] {
                // Looks the runner up again when the action fires. The dance starts before the
                // callback, so whatever the callback does to the runner comes after it.
                if (Node* p = runner()) {
                    if (Animation* dance =
                            Animation::createWithPattern("dance_%d.png", 8, 0.2f, true, false)) {
                        p->runAction(RepeatForever::create(Animate::create(dance)));
                    }
                }
                cleared();
            })));
        return;
    }

    Node* head = c ? c->getChildByTag(TAG_BOX_HEAD) : nullptr;
    // An ordinary vault starts from the head's height in the field layer plus 20: 224 + 20 = 244
    // for 5 tiers. The hands go over the middle of the box and the runner comes down 40 points
    // beyond it, at y 162.
    const float y0 = (head ? head->getPositionY() : 0) + (c ? c->getPositionY() : 152) + 20;
    const Vec2 q1(BOX_X - 15, y0 + 3), q2(BOX_X - 6, y0 + 4), q3(BOX_X, y0 + 4), q4(BOX_X + 40, y0 + 4),
        q5(BOX_X + 40, 162);
    frame("jump_2.png");
    player->runAction(
        Sequence::create(MoveTo::create(0.1f, q1), CallFunc::create([frame] {
                             AudioEngine::instance().playEffect("Sound/jump2.wav");
                             frame("jump_3.png");
                         }),
                         MoveTo::create(0.1f, q2), CallFunc::create([frame] { frame("jump_4.png"); }),
                         MoveTo::create(0.1f, q3), CallFunc::create([frame] { frame("jump_5.png"); }),
                         MoveTo::create(0.2f, q4), EaseIn::create(MoveTo::create(t, q5), 2), landed,
                         DelayTime::create(0.3f), CallFunc::create(std::move(onCleared))));
}

// All offsets are taken from the position at the start, so the five moves of 0.04 s do not add up.
// The last one restores that x and sets y to 0, the camera's resting height.
void PlayField::shakeLayer() {
    Node* layer = m_fieldLayer;
    const Vec2 p = layer->getPosition();
    layer->runAction(
        Sequence::create(MoveTo::create(0.04f, {p.x + 3, p.y + 2}), MoveTo::create(0.04f, {p.x - 3, p.y - 4}),
                         MoveTo::create(0.04f, {p.x + 4, p.y + 4}), MoveTo::create(0.04f, {p.x - 4, p.y - 4}),
                         MoveTo::create(0.04f, {p.x, 0})));
}
