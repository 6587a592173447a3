#pragma once
#include <string>
#include <vector>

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
    // How a list answer was read.
    enum class ListRead {
        Rows,         // read to its end (or to the 100th row); every row good
        BadRow,       // a row with a negative rank or score or no name stopped the reading
        NotADocument, // empty, garbled or cut short: not a whole XML document
    };
    // Reads <item> rows (rank, name, score; me = own position) into the sink, at most 100 rows. Rows read
    // before a bad row, or before the document broke off, have been handed to the sink.
    static ListRead ReadRanking(const std::string& xml, RowSink& sink);

    // The same into a ranking table (DB_Ranking or DB_MyRanking) for one kind. An answer that is not a
    // whole document leaves the table as it was, like a failed transfer, so a garbled answer never wipes
    // a list that is shown; otherwise the table is emptied (FreeRanking) and gets the rows read, the rows
    // before a bad row included.
    template <class Table> static ListRead ReadRanking(const std::string& xml, long kind, Table& table) {
        struct Staged : RowSink {
            bool SetRanking(int index, long rank, long score, const std::string& name) override {
                rows.push_back({index, rank, score, name});
                return true;
            }
            void SetMyIndex(int index) override {
                hasMe = true;
                me = index;
            }
            struct Row {
                int index;
                long rank;
                long score;
                std::string name;
            };
            std::vector<Row> rows;
            bool hasMe = false;
            int me = -1;
        } staged;
        const ListRead read = ReadRanking(xml, staged);
        if (read == ListRead::NotADocument) {
            return read;
        }
        table.FreeRanking(kind);
        for (const auto& r : staged.rows) {
            table.SetRanking(r.index, r.rank, r.score, r.name, kind);
        }
        if (staged.hasMe) {
            table.SetMyIndex(staged.me, kind);
        }
        return read;
    }

    static constexpr int kMaxRows = RankingWire::kListRows;
};
