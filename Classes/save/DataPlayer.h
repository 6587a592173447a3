#pragma once
#include "engine/base/WallClock.h"
#include "save/SaveRecordFields.h"

#include <string>
#include <vector>

// The player's progress: the best-20 results with their submit keys, and the two powers.
class DataPlayer {
  public:
    static constexpr int kScoreCount = 20;

    DataPlayer()
        : m_reserved(0), m_scores(kScoreCount, 0), m_keys(kScoreCount), m_reserved2(0), m_spareValue(0),
          m_spareTime(static_cast<long>(engine::wallClockSeconds())), m_spareIndex(-1), m_runLevel(0),
          m_bodyLevel(0), m_runExp(0), m_bodyExp(0) {}
    DataPlayer(const DataPlayer&) = default;
    DataPlayer& operator=(const DataPlayer&) = default;
    virtual ~DataPlayer() = default;

    int m_reserved;
    // Best results, highest first; element 0 is the best.
    std::vector<int> m_scores;
    // The submit key of the result at the same index.
    std::vector<std::string> m_keys;
    int m_reserved2;
    std::string m_spareText1;
    std::string m_spareText2;
    std::string m_spareText3;
    int m_spareValue;
    long m_spareTime;
    long m_spareIndex;
    int m_runLevel;
    int m_bodyLevel;
    int m_runExp;
    int m_bodyExp;

    BOXVAULT_SAVE_FIELDS(m_reserved, m_scores, m_keys, m_reserved2, m_spareText1, m_spareText2, m_spareText3,
                         m_spareValue, m_spareTime, m_spareIndex, m_runLevel, m_bodyLevel, m_runExp,
                         m_bodyExp)
};
