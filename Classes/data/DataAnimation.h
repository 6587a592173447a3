#pragma once

// The speed-level table shared by the play and the tutorial, indexed by speed level 0..104.
struct _tDataAnimation {
    float need_speed; // m_lv_need_speed rises by this when the level is entered
    float anim_speed; // speed factor of the run animation at this level
    float now_add;    // base addition of one RUN tap at this level
    int over_box;     // box tiers a jump at this level clears before judgement
};

constexpr int DATA_ANIMATION_MAX = 105;
extern const _tDataAnimation data_animation[DATA_ANIMATION_MAX];
// The tutorial's speed table: the same rows as the play's.
extern const _tDataAnimation (&data_animation_howto)[DATA_ANIMATION_MAX];
