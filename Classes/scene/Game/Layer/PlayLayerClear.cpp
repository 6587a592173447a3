// Level clear: the display, the run and body experience award with its level-ups, and the
// close that leads to the next level or the all clear.
#include <algorithm>
#include <cstdio>

#include "engine/action/Actions.h"
#include "engine/audio/Audio.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "platform/MovieRewardDispatcher.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Game/Layer/PlayNodes.h"

using namespace engine;
using namespace PlayNodes;

namespace {

// The clear display's nodes, removed before a new display is built.
const int kDisplayTags[] = {
    PlayLayer::TAG_LV_CLEAR,        PlayLayer::TAG_BONUS_EXP,        PlayLayer::TAG_BONUS_LABEL,
    PlayLayer::TAG_CLEAR_NUMBER_BG, PlayLayer::TAG_CLEAR_NUMBER,     PlayLayer::TAG_RUNPOWER_BG,
    PlayLayer::TAG_RUN_LEVEL_LABEL, PlayLayer::TAG_RUN_GAUGE_BG,     PlayLayer::TAG_RUN_GAUGE,
    PlayLayer::TAG_BODYPOWER_BG,    PlayLayer::TAG_BODY_LEVEL_LABEL, PlayLayer::TAG_BODY_GAUGE_BG,
    PlayLayer::TAG_BODY_GAUGE,
};

// Power panel nodes: tag, x, y when open (it waits below the screen at y - 150).
struct PanelPlace {
    int tag;
    float x, y; // x < 0: keep the node's own x (the bars, anchored at their left edge)
};
// The same table opens the panel in onPanelOpen and sinks it again in onClearClose. openClear
// builds the nodes at their own literal heights, so a changed y here needs the matching change
// there: the panel pictures go in at 48 - 150 = -102, the gauges at 30 - 150 = -120 and the labels
// at 59 - 150 = -91.
const PanelPlace kPanel[] = {
    {PlayLayer::TAG_RUNPOWER_BG, 80, 48},   {PlayLayer::TAG_RUN_GAUGE_BG, 80, 30},
    {PlayLayer::TAG_RUN_GAUGE, -1, 30},     {PlayLayer::TAG_RUN_LEVEL_LABEL, 111, 59},
    {PlayLayer::TAG_BODYPOWER_BG, 240, 48}, {PlayLayer::TAG_BODY_GAUGE_BG, 240, 30},
    {PlayLayer::TAG_BODY_GAUGE, -1, 30},    {PlayLayer::TAG_BODY_LEVEL_LABEL, 272, 59},
};

std::string numberText(int v) {
    // Sixteen characters hold the longest 32-bit value, "-2147483648", which needs 11 and the
    // closing zero.
    char text[16];
    snprintf(text, sizeof text, "%d", v);
    return text;
}

// A power bar: unscaled, anchored at its left edge, its full texture rect kept for the fill.
Sprite* addBar(Node* parent, const char* frame, float centreX, float y, int tag, engine::Rect& fullRect) {
    Sprite* s = Sprite::createWithSpriteFrameName(frame);
    // With no picture the kept rect is emptied too, so no size from an earlier display stays
    // behind in the member.
    if (!s) {
        fullRect = engine::Rect();
        return nullptr;
    }
    const float w = s->getTextureRect().size.width;
    s->setAnchorPoint({0, 0.5f});
    // The bar shares centreX with its centred background but is placed by its left edge, so it
    // shrinks towards the left. A bar 100 wide at centre 80 starts at x = 30.
    s->setPosition(centreX - w / 2, y);
    // This has to be read before the first fill, because fillBar narrows the sprite's texture
    // rect.
    fullRect = s->getTextureRect();
    parent->addChild(s, tag, tag);
    return s;
}

// Shows the filled part by cutting the texture rect, not by scaling, so the picture is not
// squeezed. The cut starts from the full rect each time; starting from the sprite's current rect
// would make successive fills shrink it further. A null bar or a node that is no sprite is
// skipped.
void fillBar(Node* bar, const engine::Rect& full, float exp) {
    auto* s = dynamic_cast<Sprite*>(bar);
    if (!s) {
        return;
    }
    // The cap matters during a level-up pause, when the experience stands at or above a full gauge
    // until payPower takes the gauge off. At a quarter of POWER_GAUGE_MAX, r is 0.25 and a rect
    // 120 wide is cut to 30.
    const float r = std::min(exp / PlayLayer::POWER_GAUGE_MAX, 1.0f);
    engine::Rect rect = full;
    rect.size.width *= r;
    s->setTextureRect(rect);
    s->setVisible(true);
}
} // namespace

// Touches the bar only when the experience differs from the value last drawn. The exact float
// comparison works because m_runExpShown is a plain copy of m_runExp.
void PlayLayer::updateRunGauge() {
    if (m_runExpShown != m_runExp) {
        fillBar(getChildByTag(TAG_RUN_GAUGE), m_runGaugeRect, m_runExp);
        m_runExpShown = m_runExp;
    }
}

void PlayLayer::updateBodyGauge() {
    if (m_bodyExpShown != m_bodyExp) {
        fillBar(getChildByTag(TAG_BODY_GAUGE), m_bodyGaugeRect, m_bodyExp);
        m_bodyExpShown = m_bodyExp;
    }
}

// --- the display ---------------------------------------------------------------------------

void PlayLayer::openClear() {
    // A video is made ready now in case a later level fails.
    MovieRewardDispatcher::getInstance()->Load();
    // decideContinue sets the credit to 1 with each offer and makes a new one only at 0 or below,
    // so one cleared level (1 - 1 = 0) opens the way for the next offer.
    m_continueCredit -= 1;
    // This is already the flag of the coming level, which openNext reads for its warning. The
    // range test is needed because stageInfo answers an index past the table with level 0, whose
    // flag would then count after the last level.
    m_isDanger = m_level + 1 < StageData::NR_LEVEL ? stageInfo(m_level + 1).isDanger : false;
    m_state = PLAY_CLEAR;
    m_time = 0;
    AudioEngine::instance().playEffect("Sound/lv_clear.mp3");
    for (int tag : kDisplayTags) {
        removeIfPresent(tag);
    }
    const float s = m_dpiScale;
    // The picture starts transparent at ten times its size in the middle and shrinks into its
    // place within 0.1 s.
    Sprite* lvClear = addSprite(this, "lv_clear.png", 160, 190, 10 * s, TAG_LV_CLEAR);
    if (lvClear) {
        lvClear->setOpacity(0);
    }
    Sprite* bonus = nullptr;
    Label* bonusLabel = nullptr;
    // The bonus nodes exist only when the jump went over the required tiers; openClearClose uses
    // the same condition to take them away.
    if (m_overTiers > 0) {
        bonus = addSprite(this, "bonus_exp.png", 160, 190, 10 * s, TAG_BONUS_EXP);
        if (bonus) {
            bonus->setOpacity(0);
        }
        bonusLabel =
            addNumber(this, kGameFont, m_overTiers, 160, 190, 6.76f * s, Color3B::white(), TAG_BONUS_LABEL);
    }
    if (Sprite* numberBg = addSprite(this, "bg_clear_number.png", 225, 209, s, TAG_CLEAR_NUMBER_BG)) {
        numberBg->setOpacity(0);
        numberBg->runAction(Sequence::create(
            Spawn::create(FadeIn::create(0.1f), MoveTo::create(0.1f, {275, 209})), DelayTime::create(0.2f)));
    }
    if (Label* tiers = addNumber(this, kScoreFont, stageInfo(m_level).boxNum, 219, 260, 0.4f * s,
                                 Color3B::black(), TAG_CLEAR_NUMBER)) {
        tiers->runAction(Sequence::create(MoveTo::create(0.1f, {269, 210}), DelayTime::create(0.2f)));
    }

    // The power panel waits below the screen.
    addSprite(this, "bg_runpower.png", 80, -102, s, TAG_RUNPOWER_BG);
    addSprite(this, "bg_gauge_exp.png", 80, -120, s, TAG_RUN_GAUGE_BG);
    addBar(this, "gauge_run.png", 80, -120, TAG_RUN_GAUGE, m_runGaugeRect);
    // The experience does not take the value -1, so the following call must draw. Without it a new
    // bar would stay uncut whenever the experience equals the value last shown.
    m_runExpShown = -1;
    updateRunGauge();
    // Levels count from 0 and are kept as floats, so a stored 3.0 is shown as 4.
    addNumber(this, kGameFont, static_cast<int>(m_runLevel) + 1, 111, -91, 0.757f * s, Color3B::white(),
              TAG_RUN_LEVEL_LABEL);
    addSprite(this, "bg_bodypower.png", 240, -102, s, TAG_BODYPOWER_BG);
    addSprite(this, "bg_gauge_exp.png", 240, -120, s, TAG_BODY_GAUGE_BG);
    addBar(this, "gauge_body.png", 240, -120, TAG_BODY_GAUGE, m_bodyGaugeRect);
    m_bodyExpShown = -1;
    updateBodyGauge();
    addNumber(this, kGameFont, static_cast<int>(m_bodyLevel) + 1, 272, -91, 0.757f * s, Color3B::white(),
              TAG_BODY_LEVEL_LABEL);

    if (auto* level = dynamic_cast<Label*>(getChildByTag(TAG_LEVEL_LABEL))) {
        level->setString(numberText(m_level + 1));
        level->setPosition(160, 190);
        level->setVisible(true);
        level->setScale(10 * s);
        level->setOpacity(0);
        // This label outlives the display and is not in kDisplayTags, so it may still carry an
        // action from before, such as the fade of the last close, which would work against the new
        // one.
        level->stopAllActions();
        level->runAction(Sequence::create(
            Spawn::create(FadeIn::create(0.1f), MoveTo::create(0.1f, {130, 293}), ScaleTo::create(0.1f, s)),
            DelayTime::create(0.7f)));
    }
    // PLAY_CLEAR itself only counts time in updateGame; this call-back is what moves the play on
    // to the experience award.
    auto toExp = CallFunc::create([this] { m_state = PLAY_EXP_OPEN; });
    if (lvClear) {
        // The panel opens when the picture lands at 0.1 s, and the award starts 0.7 s later. The
        // branch without the picture waits the same 0.8 s in total.
        lvClear->runAction(Sequence::create(
            Spawn::create(FadeIn::create(0.1f), MoveTo::create(0.1f, {101, 256}), ScaleTo::create(0.1f, s)),
            CallFunc::create([this] { onPanelOpen(); }), DelayTime::create(0.7f), toExp));
    } else {
        // Without the picture the display still has to move on.
        runAction(Sequence::create(DelayTime::create(0.8f), toExp));
    }
    if (bonus) {
        bonus->runAction(Sequence::create(
            Spawn::create(FadeIn::create(0.1f), MoveTo::create(0.1f, {63, 345}), ScaleTo::create(0.1f, s)),
            DelayTime::create(0.7f)));
    }
    if (bonusLabel) {
        bonusLabel->runAction(
            Sequence::create(Spawn::create(MoveTo::create(0.1f, {43, 360}), ScaleTo::create(0.1f, s)),
                             DelayTime::create(0.7f)));
    }
}

// Runs as a call-back of the clear picture: it brings the panel up and fades out RUN and JUMP,
// which onClearClose fades in again.
void PlayLayer::onPanelOpen() {
    shakeLayer();
    for (const PanelPlace& p : kPanel) {
        if (Node* n = getChildByTag(p.tag)) {
            // The bars keep the x that addBar worked out from their width; a fixed centre x from
            // the table would push them off their background.
            n->runAction(MoveTo::create(0.3f, {p.x < 0 ? n->getPositionX() : p.x, p.y}));
        }
    }
    for (int tag : {TAG_BTN_RUN, TAG_BTN_JUMP}) {
        if (Node* n = getChildByTag(tag)) {
            n->runAction(FadeOut::create(0.1f));
        }
    }
}

// --- experience ----------------------------------------------------------------------------

void PlayLayer::openExp() {
    // The id is kept in a member because payPower stops and restarts this sound around level-ups
    // and phaseExp stops it at the end. -1 means that none is playing.
    m_pointSoundId = AudioEngine::instance().playEffect("Sound/point.wav", true);
    m_state = PLAY_EXP;
    const StageData::_lvInfo& info = stageInfo(m_level);
    // Each tier above the required number adds 100 to both powers: with 3 extra tiers a base of
    // 500 becomes 800.
    m_bodyExpAward = static_cast<float>(info.bodyExp + 100 * m_overTiers);
    m_runExpAward = static_cast<float>(info.runExp + 100 * m_overTiers);
    m_runLevelUpWait = 0;
    m_bodyLevelUpWait = 0;
    // The award is spread over about 60 calls of phaseExp: 600 gives a step of 10. The cap makes a
    // very large award take more calls instead of larger steps.
    m_runExpStep = std::min(m_runExpAward / 60, POWER_GAUGE_ADD_MAX);
    m_bodyExpStep = std::min(m_bodyExpAward / 60, POWER_GAUGE_ADD_MAX);
}

// One frame of one power's award; true when that power is done.
bool PlayLayer::payPower(float dt, float& level, float& exp, float& award, float& step, float& wait,
                         int labelTag) {
    // The pause is tested before the award, so a level-up on the very last step still waits and
    // has its full gauge taken off before the power reports that it is done.
    if (wait > 0) {
        // A level-up pause: the bar stays full, then restarts from the remainder.
        wait -= dt;
        if (wait <= 0) {
            exp -= POWER_GAUGE_MAX;
        }
        return false;
    }
    // An overpaid award ends below zero, so the test must not ask for exactly zero.
    if (!(award > 0)) {
        return true;
    }
    // The remaining award is tested before the step is added: the last step may overpay.
    exp += step;
    // With 5 left and a step of 10, the power gains 10 and the award falls to -5, which the next
    // call takes as finished.
    award -= step;
    if (exp >= POWER_GAUGE_MAX) {
        level += 1;
        if (auto* label = dynamic_cast<Label*>(getChildByTag(labelTag))) {
            label->setString(numberText(static_cast<int>(level) + 1));
            // The scale is read at rest, since the 0.1 s swell is over before the 0.2 s pause
            // allows another level-up. Reading it during a swell would leave the label enlarged
            // for good.
            const float sx = label->getScaleX();
            const float sy = label->getScaleY();
            label->runAction(
                Sequence::create(ScaleTo::create(0.1f, sx * 1.4f, sy * 1.4f), ScaleTo::create(0, sx, sy)));
        }
        wait = 0.2f;
        // Both powers share one counting sound. If the run power levels up while the body power is
        // still paying, the body call in the same frame finds -1 and starts the sound again.
        AudioEngine::instance().stopEffect(m_pointSoundId);
        m_pointSoundId = -1;
    } else if (m_pointSoundId == -1) {
        m_pointSoundId = AudioEngine::instance().playEffect("Sound/point.wav", true);
    }
    return false;
}

void PlayLayer::phaseExp(float dt) {
    m_time += dt;
    // Both results go into variables first. Joining the calls with && would hold the body power
    // back until the run power had finished.
    const bool runDone = payPower(dt, m_runLevel, m_runExp, m_runExpAward, m_runExpStep, m_runLevelUpWait,
                                  TAG_RUN_LEVEL_LABEL);
    const bool bodyDone = payPower(dt, m_bodyLevel, m_bodyExp, m_bodyExpAward, m_bodyExpStep,
                                   m_bodyLevelUpWait, TAG_BODY_LEVEL_LABEL);
    updateBodyGauge();
    updateRunGauge();
    if (runDone && bodyDone) {
        // A level-up on the last step has already stopped the sound, so there may be none left to
        // stop.
        if (m_pointSoundId != -1) {
            AudioEngine::instance().stopEffect(m_pointSoundId);
        }
        m_pointSoundId = -1;
        m_state = PLAY_CLEAR_CLOSE_OPEN;
    }
}

// --- close ---------------------------------------------------------------------------------

void PlayLayer::openClearClose() {
    m_state = PLAY_CLEAR_CLOSE;
    if (Node* level = getChildByTag(TAG_LEVEL_LABEL)) {
        level->runAction(Sequence::create(DelayTime::create(0.5f), FadeOut::create(0.1f)));
    }
    // onClearClose advances the level, so it must run once: either the clear picture's sequence
    // carries it or, without the picture, the layer itself does, after the same 0.5 s.
    auto close = CallFunc::create([this] { onClearClose(); });
    if (Node* lvClear = getChildByTag(TAG_LV_CLEAR)) {
        lvClear->runAction(
            Sequence::create(DelayTime::create(0.5f), close, FadeOut::create(0.1f), RemoveSelf::create()));
    } else {
        runAction(Sequence::create(DelayTime::create(0.5f), close));
    }
    if (m_overTiers > 0) {
        for (int tag : {TAG_BONUS_EXP, TAG_BONUS_LABEL}) {
            if (Node* n = getChildByTag(tag)) {
                n->runAction(
                    Sequence::create(DelayTime::create(0.5f), FadeOut::create(0.1f), RemoveSelf::create()));
            }
        }
    }
}

void PlayLayer::onClearClose() {
    m_level += 1;
    // Levels count from 0, so m_level equals NR_LEVEL after the last one is cleared: in a table of
    // 10, clearing index 9 gives 10 and leads to the all clear.
    if (m_level > StageData::NR_LEVEL - 1) {
        clearGame();
    } else {
        m_state = PLAY_NEXT_OPEN;
    }
    for (const PanelPlace& p : kPanel) {
        if (Node* n = getChildByTag(p.tag)) {
            // The opening move in reverse, 150 down to where the nodes were built; each node then
            // removes itself.
            n->runAction(Sequence::create(
                MoveTo::create(0.2f, {p.x < 0 ? n->getPositionX() : p.x, p.y - 150}), RemoveSelf::create()));
        }
    }
    if (Node* tiers = getChildByTag(TAG_CLEAR_NUMBER)) {
        tiers->runAction(Sequence::create(
            Spawn::create(MoveTo::create(0.1f, {219, 210}), FadeOut::create(0.1f)), RemoveSelf::create()));
    }
    if (Node* numberBg = getChildByTag(TAG_CLEAR_NUMBER_BG)) {
        numberBg->runAction(Sequence::create(
            Spawn::create(MoveTo::create(0.1f, {225, 209}), FadeOut::create(0.1f)), RemoveSelf::create()));
    }
    for (int tag : {TAG_BTN_RUN, TAG_BTN_JUMP}) {
        if (Node* n = getChildByTag(tag)) {
            n->runAction(FadeIn::create(0.1f));
        }
    }
}
