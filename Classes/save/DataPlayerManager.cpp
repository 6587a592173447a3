/*
 * Loads each kind's progress record at construction and writes it back on request. The overloads
 * for ranking kinds translate to a player kind first and then take the same path, and KIND_MAX
 * stands for no record throughout.
 */
#include "save/DataPlayerManager.h"

#include "save/RecordFiles.h"

#include <cstdio>

DataPlayerManager::DataPlayerManager() {
    for (int kind = KIND_LEVEL; kind < KIND_MAX; ++kind) {
        load(static_cast<DataKind>(kind));
    }
}

DataPlayerManager::~DataPlayerManager() = default;

std::string DataPlayerManager::fileName(DataKind kind) {
    char name[32];
    std::snprintf(name, sizeof name, "PlayLayer_%d", static_cast<int>(kind));
    return name;
}

DataPlayer* DataPlayerManager::getData(DataKind kind) {
    // The fallback means callers get a usable pointer for an invalid kind too, but changes made
    // through it land in kind 0's record.
    return &m_data[isValid(kind) ? kind : KIND_LEVEL];
}

DataPlayer* DataPlayerManager::getData(DataRankingManager::Kind kind) {
    return getData(getPlayerKindFromRankingKind(kind));
}

void DataPlayerManager::Save(DataKind kind) {
    save(kind);
}

void DataPlayerManager::Save(DataRankingManager::Kind kind) {
    save(getPlayerKindFromRankingKind(kind));
}

DataPlayerManager::DataKind DataPlayerManager::getPlayerKindFromRankingKind(DataRankingManager::Kind kind) {
    // Other ranking kinds become KIND_MAX, for which Save writes nothing while getData falls back
    // to kind 0.
    return kind == DataRankingManager::KIND_LEVEL ? KIND_LEVEL : KIND_MAX;
}

DataRankingManager::Kind DataPlayerManager::getRankingKindFromPlayerKind(DataKind kind) {
    return kind == KIND_LEVEL ? DataRankingManager::KIND_LEVEL : DataRankingManager::KIND_MAX;
}

void DataPlayerManager::load(DataKind kind) {
    if (!isValid(kind)) {
        return;
    }
    DataPlayer& record = m_data[kind];
    saverecord::loadRecord(fileName(kind), record);
    // The play layer copies exactly 20 (result, key) pairs in and out, whatever the file held.
    if (record.m_scores.size() < static_cast<size_t>(DataPlayer::kScoreCount)) {
        // Only short lists are padded: 5 stored results gain 15 zeros, while a longer list keeps
        // its extra entries.
        record.m_scores.resize(DataPlayer::kScoreCount, 0);
    }
    if (record.m_keys.size() < static_cast<size_t>(DataPlayer::kScoreCount)) {
        record.m_keys.resize(DataPlayer::kScoreCount);
    }
}

void DataPlayerManager::save(DataKind kind) {
    if (!isValid(kind)) {
        return;
    }
    // The writer gets a copy, so the live record is not passed to it.
    DataPlayer copy(m_data[kind]);
    saverecord::saveRecord(fileName(kind), copy);
}
