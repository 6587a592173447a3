// The play's link to the player record: score table and powers.
#include "engine/base/Log.h"
#include "save/DataPlayerManager.h"
#include "scene/Game/Layer/PlayLayer.h"

void PlayLayer::loadData() {
    DataPlayer* r =
        DataPlayerManager::getInstance()->getData(static_cast<DataPlayerManager::DataKind>(GetMode()));
    for (int id = 0; id < _tBasePlayLayerScore::COUNT; ++id) {
        // The manager keeps at least 20 entries in both lists.
        m_scoreTable.entry[id].score = id < static_cast<int>(r->m_scores.size()) ? r->m_scores[id] : 0;
        m_scoreTable.entry[id].key = id < static_cast<int>(r->m_keys.size()) ? r->m_keys[id] : std::string();
        BV_LOG_DEBUG("play", "id:%d [%d]", id, m_scoreTable.entry[id].score);
    }
    m_saveExtra = r->m_spareValue;
    m_saveRunLevel = r->m_runLevel;
    m_saveRunExp = r->m_runExp;
    m_saveBodyLevel = r->m_bodyLevel;
    m_saveBodyExp = r->m_bodyExp;
}

void PlayLayer::saveData() {
    const auto kind = static_cast<DataPlayerManager::DataKind>(GetMode());
    DataPlayer* r = DataPlayerManager::getInstance()->getData(kind);
    if (r->m_scores.size() < _tBasePlayLayerScore::COUNT) {
        r->m_scores.resize(_tBasePlayLayerScore::COUNT, 0);
    }
    if (r->m_keys.size() < _tBasePlayLayerScore::COUNT) {
        r->m_keys.resize(_tBasePlayLayerScore::COUNT);
    }
    for (int id = 0; id < _tBasePlayLayerScore::COUNT; ++id) {
        r->m_scores[id] = m_scoreTable.entry[id].score;
        r->m_keys[id] = m_scoreTable.entry[id].key;
        BV_LOG_DEBUG("play", "id:%d [%d]", id, m_scoreTable.entry[id].score);
    }
    r->m_spareValue = m_saveExtra;
    r->m_runLevel = m_saveRunLevel;
    r->m_runExp = m_saveRunExp;
    r->m_bodyLevel = m_saveBodyLevel;
    r->m_bodyExp = m_saveBodyExp;
    DataPlayerManager::getInstance()->Save(kind);
}
