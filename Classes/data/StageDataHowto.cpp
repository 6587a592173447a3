/*
 * Supplies the tutorial's fixed stages as copies, so changing a returned record leaves the table
 * intact.
 */
#include "data/StageDataHowto.h"

namespace {
constexpr StageData::poleKind K(int k) {
    return static_cast<StageData::poleKind>(k);
}
} // namespace

// Stage 1 has no obstacles, and its box starts at 226, equal to StageData::NR_BOX_SCROLL_X.
const StageData::_lvInfo StageDataHowto::m_info[StageDataHowto::NR_LEVEL] = {
    // 0
    {false,
     1000,
     2000,
     5,
     3000,
     {{K(0), 500, 0},
      {K(0), 800, 0},
      {K(1), 1100, 0},
      {K(1), 1400, 0},
      {K(2), 1700, 200},
      {K(5), 2100, 200}}},
    // 1
    {false, 1000, 2000, 30, 226, {}},
};

StageData::_lvInfo StageDataHowto::GetInfo(int index) const {
    if (index < 0 || index >= NR_LEVEL) {
        index = 0;
    }
    return m_info[index];
}
