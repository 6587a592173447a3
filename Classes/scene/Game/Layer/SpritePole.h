#pragma once
#include "data/StageData.h"
#include "engine/scene/Sprite.h"

// An obstacle on the run-up. Its kind decides its picture, whether it starts hidden below
// the ground and pops up, whether it is big, and whether it stops the runner.
class SpritePole : public engine::Sprite {
  public:
    static SpritePole* create(StageData::poleKind kind);

    bool isHidden() const; // kinds 2..7 start below ground
    bool isBig() const;    // kinds 5, 6, 7, 11, 12, 13
    bool isHit() const;    // kinds 8..13 are decoys that never collide
    // y inside the course where the obstacle starts.
    static float initialY(StageData::poleKind kind, float trigger);

    const char* typeName() const override { return "SpritePole"; }

    static const char* const str_pole[StageData::POLE_MAX];

    StageData::poleKind m_kind = StageData::POLE_0;
    bool m_isShow = true;
    bool m_isHit = true;
    bool m_isDone = false;
};
