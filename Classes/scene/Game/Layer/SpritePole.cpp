/*
 * Makes the run-up's obstacles and answers what each kind does. Kinds 8 to 13 reuse the pictures
 * of kinds 2 to 7 in the same order, so kind 11 looks just like kind 5, but they start in view and
 * do not stop the runner.
 */
#include "scene/Game/Layer/SpritePole.h"

#include "engine/base/Log.h"
#include "engine/scene/SpriteFrame.h"

// No kind uses a picture numbered 5.
const char* const SpritePole::str_pole[StageData::POLE_MAX] = {
    "obstacle_0.png", "obstacle_1.png", "obstacle_2.png", "obstacle_3.png", "obstacle_4.png",
    "obstacle_6.png", "obstacle_7.png", "obstacle_8.png", "obstacle_2.png", "obstacle_3.png",
    "obstacle_4.png", "obstacle_6.png", "obstacle_7.png", "obstacle_8.png",
};

SpritePole* SpritePole::create(StageData::poleKind kind) {
    // The range is checked before kind indexes str_pole.
    if (kind < 0 || kind >= StageData::POLE_MAX) {
        return nullptr;
    }
    engine::SpriteFrame* frame = engine::SpriteFrameCache::instance().getSpriteFrameByName(str_pole[kind]);
    if (!frame) {
        BV_LOG_WARN("play", "Frame not found: %s", str_pole[kind]);
        return nullptr;
    }
    auto* pole = new SpritePole();
    pole->m_kind = kind;
    if (!pole->initWithSpriteFrame(frame)) {
        delete pole;
        return nullptr;
    }
    pole->setSpriteFrame(str_pole[kind]); // keeps the frame name for dumps
    // isHidden and isHit read m_kind, so it has to be set before these flags are taken.
    pole->m_isShow = !pole->isHidden();
    pole->m_isHit = pole->isHit();
    pole->m_isDone = false;
    pole->autorelease();
    return pole;
}

bool SpritePole::isHidden() const {
    return m_kind >= 2 && m_kind <= 7;
}

bool SpritePole::isBig() const {
    return m_kind == 5 || m_kind == 6 || m_kind == 7 || m_kind == 11 || m_kind == 12 || m_kind == 13;
}

bool SpritePole::isHit() const {
    return !(m_kind >= 8 && m_kind <= 13);
}

// Kind 4 starts at -12 without a trigger and at -18 with one of 50. Kind 0 and the decoys take the
// default, 6.
float SpritePole::initialY(StageData::poleKind kind, float trigger) {
    // Ground line 278 minus the picture's resting depth; hidden kinds wait deeper when they have a trigger.
    switch (kind) {
    case 1:
        return 9;
    case 2:
    case 3:
        return -16;
    case 4:
        return trigger <= 0 ? -12 : -18;
    case 5:
    case 6:
        return trigger <= 0 ? -20 : -22;
    case 7:
        return trigger <= 0 ? -18 : -23;
    default:
        return 6;
    }
}
