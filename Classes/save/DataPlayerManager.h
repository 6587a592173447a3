#pragma once
#include "common/Singleton.h"
#include "net/DataRankingManager.h"
#include "save/DataPlayer.h"

#include <string>

// Owner of the player's progress, kept in "PlayLayer_<kind>".
class DataPlayerManager : public Singleton<DataPlayerManager> {
  public:
    enum DataKind {
        KIND_LEVEL = 0, // the one kind with a record
        KIND_MAX,       // number of kinds; as a kind it means none
    };

    DataPlayerManager();
    virtual ~DataPlayerManager();

    // The kind's live record (valid for the life of the process); a kind without one yields kind 0's.
    DataPlayer* getData(DataKind kind);
    DataPlayer* getData(DataRankingManager::Kind kind);
    // Writes the kind's record; a kind without one writes nothing. Failures are not reported.
    void Save(DataKind kind);
    void Save(DataRankingManager::Kind kind);

    static DataKind getPlayerKindFromRankingKind(DataRankingManager::Kind kind);
    static DataRankingManager::Kind getRankingKindFromPlayerKind(DataKind kind);

    // The record's file name, "PlayLayer_<kind>".
    static std::string fileName(DataKind kind);

  private:
    void load(DataKind kind);
    void save(DataKind kind);
    static bool isValid(DataKind kind) { return kind >= KIND_LEVEL && kind < KIND_MAX; }

    DataPlayer m_data[KIND_MAX];
};
