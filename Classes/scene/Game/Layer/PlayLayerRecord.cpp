// The play's link to the records: the best-20 table and the powers of the player record, and the
// ranking record's submit flag.
#include <algorithm>

#include "engine/base/Log.h"
#include "net/DB_Ranking.h"
#include "net/DataRankingManager.h"
#include "save/DataPlayerManager.h"
#include "scene/Game/Layer/PlayLayer.h"

namespace {
void logTable(const BasePlayLayer::_tBasePlayLayerScore& table) {
    for (int id = 0; id < BasePlayLayer::_tBasePlayLayerScore::COUNT; ++id) {
        BV_LOG_DEBUG("play", "id:%d [%d]", id, table.entry[id].score);
    }
}
} // namespace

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
    // Only the first 20 are the play's; longer lists read from a file keep their tail.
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

int PlayLayer::setScore() {
    const auto rankingKind = static_cast<DataRankingManager::Kind>(GetRankingKind());
    // The new result always takes the last slot, so a result below all twenty drops out again.
    _tBasePlayLayerScoreIce& last = m_scoreTable.entry[_tBasePlayLayerScore::COUNT - 1];
    last.score = m_level;
    // Without an account uuid no key can be made: the slot then holds no key rather than the key of
    // the result it replaces.
    last.key.clear();
    DataRankingManager::CreateSubmitKey(rankingKind, m_level, last.key);

    logTable(m_scoreTable);
    // Among equal scores a result with a key goes first: the first entry is the one sent to the ranking,
    // and a tie with a best filed without a key (the empty table's zeros, a play before registering)
    // would otherwise be sent keyless and fail at every try.
    std::sort(std::begin(m_scoreTable.entry), std::end(m_scoreTable.entry),
              [](const _tBasePlayLayerScoreIce& a, const _tBasePlayLayerScoreIce& b) {
                  const int order = comp(a, b);
                  return order != 0 ? order < 0 : !a.key.empty() && b.key.empty();
              });
    logTable(m_scoreTable);

    int place = 10;
    for (int i = 0; i < 10; ++i) {
        if (m_scoreTable.entry[i].score == m_level) {
            place = i;
            break;
        }
    }
    if (place == 0 && m_scoreTable.entry[1].score < m_scoreTable.entry[0].score) {
        // A new best (not a tie): the world list is stale.
        DB_Ranking::getInstance()->SetNeedLoadRanking(true, rankingKind);
        m_isNewRecord = true;
    }
    if (place == 0) {
        // The best, new or tied, waits for the next submission outside the play.
        if (DataRanking* ranking = DataRankingManager::getInstance()->getData(rankingKind)) {
            ranking->m_needSubmit = 1;
            DataRankingManager::getInstance()->Save(rankingKind);
        }
    }
    m_saveBodyLevel = static_cast<int>(m_bodyLevel);
    m_saveBodyExp = static_cast<int>(m_bodyExp);
    m_saveRunLevel = static_cast<int>(m_runLevel);
    m_saveRunExp = static_cast<int>(m_runExp);
    return place;
}
