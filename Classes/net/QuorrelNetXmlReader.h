#pragma once
#include <string>

#include "net/wire/RankingWire.h"

// Reads the ranking server's XML answers with libxml2's text reader in recover mode, with network access,
// DTD loading and entity substitution off, so an answer can never make the reader fetch anything.
class QuorrelNetXmlReader {
  public:
    // The text of <child> inside <data> (Login: "name", Register: "power"); "" when there is none.
    static std::string ReadDataValue(const std::string& xml, const char* child);

    // Where the rows of a ranking answer go.
    class RowSink {
      public:
        virtual ~RowSink() = default;
        virtual bool SetRanking(int index, long rank, long score, const std::string& name) = 0;
        virtual void SetMyIndex(int index) = 0;
    };
    // Reads <item> rows (rank, name, score; me = own position) into the sink, at most 100 rows.
    // false when a row has a negative rank or score or no name; rows stored before it stay.
    static bool ReadRanking(const std::string& xml, RowSink& sink);

    // The same into a ranking table (DB_Ranking or DB_MyRanking) for one kind.
    template <class Table> static bool ReadRanking(const std::string& xml, long kind, Table& table) {
        struct Sink : RowSink {
            Sink(Table& t, long k) : table(t), kind(k) {}
            bool SetRanking(int index, long rank, long score, const std::string& name) override {
                return table.SetRanking(index, rank, score, name, kind);
            }
            void SetMyIndex(int index) override { table.SetMyIndex(index, kind); }
            Table& table;
            long kind;
        } sink(table, kind);
        return ReadRanking(xml, sink);
    }

    static constexpr int kMaxRows = RankingWire::kListRows;
};
