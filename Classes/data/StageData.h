#pragma once
#include <vector>

#include "common/Singleton.h"

// The level design: for each of the 100 levels the box, the run-up's obstacles, the danger
// flag and the experience a clear awards. Built once, read by copying one record.
class StageData : public Singleton<StageData> {
  public:
    static constexpr int NR_LEVEL = 100;
    static constexpr float NR_BOX_SCROLL_X = 226.0f; // screen x where the box comes to rest

    // Obstacle kinds 0..13 (what each implies is SpritePole's business).
    enum poleKind : int {
        POLE_0 = 0,
        POLE_1,
        POLE_HIDDEN_2,
        POLE_HIDDEN_3,
        POLE_HIDDEN_4,
        POLE_HIDDEN_BIG_5,
        POLE_HIDDEN_BIG_6,
        POLE_HIDDEN_BIG_7,
        POLE_DECOY_8,
        POLE_DECOY_9,
        POLE_DECOY_10,
        POLE_DECOY_BIG_11,
        POLE_DECOY_BIG_12,
        POLE_DECOY_BIG_13,
        POLE_MAX
    };

    struct _poleInfo {
        poleKind kind;
        float x;       // course x
        float trigger; // distance ahead of the runner at which it rises (hidden) or sinks (decoy)
    };

    struct _lvInfo {
        bool isDanger;
        int runExp;
        int bodyExp;
        int boxNum;
        float boxX;
        std::vector<_poleInfo> poles;
    };

    StageData() = default;
    virtual ~StageData() = default;

    // A copy of level `index`; an index outside 0..99 gives level 0.
    _lvInfo GetInfo(int index) const;

    static const _lvInfo m_info[NR_LEVEL];
};
