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
    // How a kind's score is kept and sorted.
    struct _tRankingInfo {
        // 0: a plain integer; 1: already in thousandths; 2: whole units, submitted times 1000.
        int scoreType;
        // 1: the kind's requests carry "&reverse=1" (higher scores rank first).
        int sortFlag;
    };
    static constexpr _tRankingInfo m_info[KIND_MAX] = {
        {0, 1}, // KIND_LEVEL: levels cleared in one run
    };

    // Lookups clamp the kind to the kind table.
    static bool GetRankingSort(Kind kind) { return GetRankingInfo(kind).sortFlag == 1; }
    static const _tRankingInfo& GetRankingInfo(Kind kind) { return m_info[clampKind(kind)]; }

    // The score as it is submitted for the kind; false for no kind or an unknown score type.
    template <typename T> static bool ConvertSubmitScore(Kind kind, T value, long& out) {
        if (!isValid(kind)) {
            return false;
        }
        switch (m_info[kind].scoreType) {
        case 0:
        case 1:
            out = static_cast<long>(value);
            return true;
        case 2:
            out = static_cast<long>(value) * 1000;
            return true;
        default:
            return false;
        }
    }

    // The best stored result of the kind's player record as it is submitted, with the key stored with it.
    static bool GetSubmitScore(Kind kind, long& score, std::string& key);

    // The submit key of a result, for the stored account (uuid and password; an empty password makes a
    // key that must be rebuilt after registration). False for no kind or no uuid.
    template <typename T> static bool CreateSubmitKey(Kind kind, T value, std::string& key) {
        std::string uuid;
        std::string password;
        readAccount(uuid, password);
        return CreateSubmitKey(kind, value, uuid, password, key);
    }
    template <typename T>
    static bool CreateSubmitKey(Kind kind, T value, const std::string& uuid, const std::string& password,
                                std::string& key) {
        long score = 0;
        if (!ConvertSubmitScore(kind, value, score) || uuid.empty()) {
            return false;
        }
        return buildSubmitKey(score, uuid, password, key);
    }
    // ---- end of ranking kinds ----

  private:
    void load(Kind kind);
    void save(Kind kind);
    static bool isValid(Kind kind) { return kind >= KIND_LEVEL && kind < KIND_MAX; }
    static int clampKind(Kind kind) {
        return kind < KIND_LEVEL ? KIND_LEVEL : (kind >= KIND_MAX ? KIND_MAX - 1 : kind);
    }
    static void readAccount(std::string& uuid, std::string& password);
    static bool buildSubmitKey(long score, const std::string& uuid, const std::string& password,
                               std::string& key);

    DataRanking m_data[KIND_MAX];
};
