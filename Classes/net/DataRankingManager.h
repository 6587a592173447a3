#pragma once
#include "common/Singleton.h"
#include "save/DataRanking.h"

#include <string>

// Owner of the saved ranking state, one record per ranking kind, kept in "RankingData_<kind>".
class DataRankingManager : public Singleton<DataRankingManager> {
  public:
    enum Kind {
        KIND_LEVEL = 0, // the level ranking, the only kind
        KIND_MAX,       // number of kinds; as a kind it means none
    };

    DataRankingManager();
    virtual ~DataRankingManager();

    // The kind's live record (valid for the life of the process); null for a kind without one.
    DataRanking* getData(Kind kind);
    // Writes the kind's record; a kind without one writes nothing. Failures are not reported.
    void Save(Kind kind);

    // The record's file name, "RankingData_<kind>".
    static std::string fileName(Kind kind);

    // ---- Ranking kinds, submit score and submit key ----
    // The ranking helper's kind table and score-submission operations belong here.
    // ---- end of ranking kinds ----

  private:
    void load(Kind kind);
    void save(Kind kind);
    static bool isValid(Kind kind) { return kind >= KIND_LEVEL && kind < KIND_MAX; }

    DataRanking m_data[KIND_MAX];
};
