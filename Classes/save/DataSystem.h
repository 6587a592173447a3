#pragma once
#include "save/SaveRecordFields.h"

// The settings.
class DataSystem {
  public:
    DataSystem()
        : m_reserved(0), m_effectVolume(1.0f), m_bgmVolume(1.0f), m_reviewDone(0), m_needTutorial(1) {}
    DataSystem(const DataSystem&) = default;
    DataSystem& operator=(const DataSystem&) = default;
    virtual ~DataSystem() = default;

    int m_reserved;
    // 0.0 to 1.0 in steps of 0.1.
    float m_effectVolume;
    float m_bgmVolume;
    // 1 once the player accepted the store-review prompt.
    int m_reviewDone;
    // 1 until the tutorial has led into a first game.
    int m_needTutorial;

    BOXVAULT_SAVE_FIELDS(m_reserved, m_effectVolume, m_bgmVolume, m_reviewDone, m_needTutorial)
};
