#pragma once
#include "engine/base/WallClock.h"
#include "save/SaveRecordFields.h"

// The ranking-service state of one ranking kind.
class DataRanking {
  public:
    DataRanking()
        : m_needSubmit(1), m_myRank(-1), m_rankingTime(static_cast<long>(engine::wallClockSeconds())) {}
    DataRanking(const DataRanking&) = default;
    DataRanking& operator=(const DataRanking&) = default;
    virtual ~DataRanking() = default;

    // 1 while the best result has not been accepted by the ranking server.
    int m_needSubmit;
    // The world rank last shown to the player; -1 = none yet.
    long m_myRank;
    // Seconds since 1970 of the last successful world-list download.
    long m_rankingTime;

    BOXVAULT_SAVE_FIELDS(m_needSubmit, m_myRank, m_rankingTime)
};
