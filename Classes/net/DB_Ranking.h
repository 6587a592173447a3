#pragma once
#include <string>

#include "net/RankingLists.h"

// The world top list of each ranking kind, as the server last sent it.
class DB_Ranking {
  public:
    struct _tDB_Ranking {
        bool valid = false;
        long rank = 0;
        long score = 0;
        std::string name;
    };

    static DB_Ranking* getInstance();
    virtual ~DB_Ranking() = default;

    bool SetRanking(int index, long rank, long score, const std::string& name, long kind) {
        return m_lists.SetRanking(index, rank, score, name, kind);
    }
    int GetRankingNr(long kind) const { return m_lists.GetRankingNr(kind); }
    bool GetRanking(int index, _tDB_Ranking& row, long kind) const {
        return m_lists.GetRanking(index, row, kind);
    }
    // Fetches the list from the server; on success the table is loaded and no longer needs loading.
    bool LoadRanking(long kind, bool reverse);
    bool IsLoadRanking(long kind) const { return m_lists.IsLoadRanking(kind); }
    void FreeRanking(long kind) { m_lists.FreeRanking(kind); }
    void SetNeedLoadRanking(bool flag, long kind) { m_lists.SetNeedLoadRanking(flag, kind); }
    bool GetNeedLoadRanking(long kind) const { return m_lists.GetNeedLoadRanking(kind); }
    void SetMyIndex(int index, long kind) { m_lists.SetMyIndex(index, kind); }
    bool GetMyIndex(int& out, long kind) const { return m_lists.GetMyIndex(out, kind); }
    bool GetMyRank(long& out, long kind) const { return m_lists.GetMyRank(out, kind); }

  private:
    DB_Ranking() = default;
    DB_Ranking(const DB_Ranking&) = delete;
    DB_Ranking& operator=(const DB_Ranking&) = delete;

    RankingLists<_tDB_Ranking> m_lists;
};
