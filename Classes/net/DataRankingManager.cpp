/*
 * Loads the saved ranking records at construction, writes them back on request, and prepares
 * scores and keys for submission. Public entry points check the kind before using it as an array
 * index. Account details come from DB_Login, and key building is left to SubmitKey.
 */
#include "net/DataRankingManager.h"

#include "net/DB_Login.h"
#include "net/wire/SubmitKey.h"
#include "save/DataPlayerManager.h"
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
    // Kind 0 becomes "RankingData_0"; renumbering a kind would point it at a different file.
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
    // Saving works on a copy, so the live record stays as it is whatever saveRecord does to its
    // argument.
    DataRanking copy(m_data[kind]);
    saverecord::saveRecord(fileName(kind), copy);
}

// ---- Ranking kinds, submit score and submit key ----
bool DataRankingManager::GetSubmitScore(Kind kind, long& score, std::string& key) {
    if (!isValid(kind)) {
        return false;
    }
    const DataPlayer* player = DataPlayerManager::getInstance()->getData(kind);
    if (player == nullptr || player->m_scores.empty() || player->m_keys.empty()) {
        return false;
    }
    // Index 0 is used for both lists, because the key must belong to the score it is sent with.
    key = player->m_keys[0];
    return ConvertSubmitScore(kind, player->m_scores[0], score);
}

void DataRankingManager::readAccount(std::string& uuid, std::string& password) {
    // The results can be ignored: a missing value leaves its string empty, and CreateSubmitKey
    // rejects an empty uuid.
    DB_Login::getInstance()->GetUUID(uuid);
    DB_Login::getInstance()->GetPassword(password);
}

bool DataRankingManager::buildSubmitKey(long score, const std::string& uuid, const std::string& password,
                                        std::string& key) {
    return SubmitKey::Build(score, password, uuid, key);
}
// ---- end of ranking kinds ----
