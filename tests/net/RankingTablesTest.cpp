// The two ranking tables: positions, counts, the own row and the loaded state.

#include <gtest/gtest.h>

#include "net/DB_MyRanking.h"
#include "net/DB_Ranking.h"
#include "net/DataRankingManager.h"
#include "net/QuorrelNetXmlReader.h"

namespace {

// Both tables are reached through getInstance, so rows stored under this kind are shared between
// tests; a test that counts rows frees the kind first.
constexpr long kKind = DataRankingManager::KIND_LEVEL;

// Rows as the client stores them from an answer (the loaded state comes only from LoadRanking).
template <class Table> void loadFrom(Table& table, const std::string& xml) {
    // GetRankingNr follows the highest position stored, so a longer earlier list would otherwise
    // inflate the count.
    table.FreeRanking(kKind);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(QuorrelNetXmlReader::ReadRanking(xml, kKind, table), QuorrelNetXmlReader::ListRead::Rows);
}

TEST(RankingTables, PositionsAndCount) {
    DB_Ranking* t = DB_Ranking::getInstance();
    t->FreeRanking(kKind);
    // Positions run from 0 to 99. Storing at 99 makes the count 99 + 1 = 100, and the refused
    // positions 100 and -1 leave it there.
    EXPECT_TRUE(t->SetRanking(99, 100, 1, "last", kKind));
    EXPECT_FALSE(t->SetRanking(100, 101, 1, "beyond", kKind));
    EXPECT_FALSE(t->SetRanking(-1, 1, 1, "before", kKind));
    EXPECT_EQ(t->GetRankingNr(kKind), 100);
    t->FreeRanking(kKind);
    EXPECT_TRUE(t->SetRanking(5, 6, 1, "a", kKind));
    EXPECT_TRUE(t->SetRanking(2, 3, 1, "b", kKind));
    EXPECT_TRUE(t->SetRanking(5, 6, 1, "c", kKind));
    // The highest position stored, not the number of calls.
    EXPECT_EQ(t->GetRankingNr(kKind), 6);
    // Not loaded: nothing is handed out.
    DB_Ranking::_tDB_Ranking row;
    // Position 5 does hold a row, but SetRanking alone does not mark the kind as loaded.
    EXPECT_FALSE(t->GetRanking(5, row, kKind));
    EXPECT_FALSE(t->IsLoadRanking(kKind));
}

TEST(RankingTables, KindsOutsideTheTableAreRefused) {
    DB_Ranking* t = DB_Ranking::getInstance();
    for (long kind : {-1L, static_cast<long>(DataRankingManager::KIND_MAX), 1000L}) {
        EXPECT_FALSE(t->SetRanking(0, 1, 1, "x", kind));
        EXPECT_EQ(t->GetRankingNr(kind), 0);
        EXPECT_FALSE(t->IsLoadRanking(kind));
        // SetMyIndex returns nothing, so the getter after it shows that the bad kind was ignored.
        t->SetMyIndex(3, kind);
        int index = 0;
        EXPECT_FALSE(t->GetMyIndex(index, kind));
        t->FreeRanking(kind);
        t->SetNeedLoadRanking(true, kind);
        EXPECT_FALSE(t->GetNeedLoadRanking(kind));
    }
}

TEST(RankingTables, NeedLoadFlag) {
    DB_MyRanking* t = DB_MyRanking::getInstance();
    t->SetNeedLoadRanking(true, kKind);
    EXPECT_TRUE(t->GetNeedLoadRanking(kKind));
    t->FreeRanking(kKind);
    EXPECT_TRUE(t->GetNeedLoadRanking(kKind)); // freeing keeps it
    t->SetNeedLoadRanking(false, kKind);
    EXPECT_FALSE(t->GetNeedLoadRanking(kKind));
}

TEST(RankingTables, FreeDropsRowsAndOwnIndex) {
    DB_MyRanking* t = DB_MyRanking::getInstance();
    // The item has rank 4 yet the count becomes 1: rows are placed by their order in the answer,
    // not by rank.
    loadFrom(*t, "<item><me>0</me><rank>4</rank><name>Aki</name><score>9</score></item>");
    EXPECT_EQ(t->GetRankingNr(kKind), 1);
    t->FreeRanking(kKind);
    EXPECT_EQ(t->GetRankingNr(kKind), 0);
    int index = 0;
    EXPECT_FALSE(t->GetMyIndex(index, kKind));
}

} // namespace
