#pragma once
#include <string>

#include "net/DataRankingManager.h"

// Storage and accessors shared by the two ranking tables (world top list, list around the player): per
// ranking kind, up to 100 rows as the server sent them. Positions outside 0..99 and kinds outside the
// kind table are refused by every accessor.
template <class Row> class RankingLists {
  public:
    static constexpr int kRows = 100;

    RankingLists() {
        for (int kind = 0; kind < DataRankingManager::KIND_MAX; ++kind) {
            FreeRanking(kind);
            m_needLoad[kind] = false;
        }
    }

    bool SetRanking(int index, long rank, long score, const std::string& name, long kind) {
        if (!isKind(kind) || index < 0 || index >= kRows) {
            return false;
        }
        Row& row = m_ranking[kind][index];
        row.valid = true;
        row.rank = rank;
        row.score = score;
        row.name = name;
        if (m_rankingNr[kind] < index + 1) {
            m_rankingNr[kind] = index + 1;
        }
        return true;
    }
    int GetRankingNr(long kind) const { return isKind(kind) ? m_rankingNr[kind] : 0; }
    bool GetRanking(int index, Row& row, long kind) const {
        if (!isKind(kind) || index < 0 || index >= kRows || !m_isLoad[kind]) {
            return false;
        }
        row = m_ranking[kind][index];
        return true;
    }
    bool IsLoadRanking(long kind) const { return isKind(kind) && m_isLoad[kind]; }
    // Names and numbers stay in the rows; only the valid flags, the count and the loaded state go.
    void FreeRanking(long kind) {
        if (!isKind(kind)) {
            return;
        }
        for (Row& row : m_ranking[kind]) {
            row.valid = false;
        }
        m_rankingNr[kind] = 0;
        m_isLoad[kind] = false;
        m_myIndex[kind] = -1;
    }
    void SetLoaded(long kind) {
        if (isKind(kind)) {
            m_needLoad[kind] = false;
            m_isLoad[kind] = true;
        }
    }
    void SetNeedLoadRanking(bool flag, long kind) {
        if (isKind(kind)) {
            m_needLoad[kind] = flag;
        }
    }
    bool GetNeedLoadRanking(long kind) const { return isKind(kind) && m_needLoad[kind]; }
    void SetMyIndex(int index, long kind) {
        if (isKind(kind)) {
            m_myIndex[kind] = index;
        }
    }
    bool GetMyIndex(int& out, long kind) const {
        if (!hasMyIndex(kind)) {
            return false;
        }
        out = m_myIndex[kind];
        return true;
    }
    bool GetMyRank(long& out, long kind) const {
        if (!hasMyIndex(kind) || !m_ranking[kind][m_myIndex[kind]].valid) {
            return false;
        }
        out = m_ranking[kind][m_myIndex[kind]].rank;
        return true;
    }
    // The row's valid flag is not looked at.
    bool GetMyScore(long& out, long kind) const {
        if (!hasMyIndex(kind)) {
            return false;
        }
        out = m_ranking[kind][m_myIndex[kind]].score;
        return true;
    }

  private:
    static bool isKind(long kind) { return kind >= 0 && kind < DataRankingManager::KIND_MAX; }
    bool hasMyIndex(long kind) const {
        return isKind(kind) && m_isLoad[kind] && m_myIndex[kind] >= 0 && m_myIndex[kind] < kRows;
    }

    bool m_isLoad[DataRankingManager::KIND_MAX];
    bool m_needLoad[DataRankingManager::KIND_MAX];
    int m_myIndex[DataRankingManager::KIND_MAX];
    int m_rankingNr[DataRankingManager::KIND_MAX];
    Row m_ranking[DataRankingManager::KIND_MAX][kRows];
};
