#pragma once
#include "common/Singleton.h"
#include "data/StageData.h"

// The tutorial's two stages.
class StageDataHowto : public Singleton<StageDataHowto> {
  public:
    static constexpr int NR_LEVEL = 2;

    StageDataHowto() = default;
    virtual ~StageDataHowto() = default;

    // A copy of stage `index`; an index outside 0..1 gives stage 0.
    StageData::_lvInfo GetInfo(int index) const;

    static const StageData::_lvInfo m_info[NR_LEVEL];
};
