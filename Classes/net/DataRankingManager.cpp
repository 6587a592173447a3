#include "net/DataRankingManager.h"

#include "save/RecordFiles.h"

#include <cstdio>

DataRankingManager::DataRankingManager() {
    for (int kind = KIND_LEVEL; kind < KIND_MAX; ++kind) {
        load(static_cast<Kind>(kind));
    }
}

DataRankingManager::~DataRankingManager() = default;

std::string DataRankingManager::fileName(Kind kind) {
    char name[32];
    std::snprintf(name, sizeof name, "RankingData_%d", static_cast<int>(kind));
    return name;
}

DataRanking* DataRankingManager::getData(Kind kind) {
    return isValid(kind) ? &m_data[kind] : nullptr;
}

void DataRankingManager::Save(Kind kind) {
    save(kind);
}

void DataRankingManager::load(Kind kind) {
    if (!isValid(kind)) {
        return;
    }
    saverecord::loadRecord(fileName(kind), m_data[kind]);
}

void DataRankingManager::save(Kind kind) {
    if (!isValid(kind)) {
        return;
    }
    DataRanking copy(m_data[kind]);
    saverecord::saveRecord(fileName(kind), copy);
}

// ---- Ranking kinds, submit score and submit key ----
// ---- end of ranking kinds ----
