// The ranking client's two answer readers over arbitrary bytes: never a crash, never more than 100 rows,
// only rows with a rank, a score and a name, and a held list untouched by an answer that is no document.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/DB_Ranking.h"
#include "net/DataRankingManager.h"
#include "net/QuorrelNetXmlReader.h"

namespace {

class CheckingSink : public QuorrelNetXmlReader::RowSink {
  public:
    bool SetRanking(int index, long rank, long score, const std::string& name) override {
        if (index != m_rows || index >= QuorrelNetXmlReader::kMaxRows || rank < 0 || score < 0 ||
            name.empty()) {
            abort();
        }
        ++m_rows;
        return true;
    }
    void SetMyIndex(int) override {}

  private:
    int m_rows = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    QuorrelNetXmlReader::ReadDataValue(xml, "name");
    QuorrelNetXmlReader::ReadDataValue(xml, "power");
    CheckingSink sink;
    QuorrelNetXmlReader::ReadRanking(xml, sink);

    DB_Ranking* table = DB_Ranking::getInstance();
    table->FreeRanking(DataRankingManager::KIND_LEVEL);
    table->SetRanking(0, 1, 1, "held", DataRankingManager::KIND_LEVEL);
    const auto read = QuorrelNetXmlReader::ReadRanking(xml, DataRankingManager::KIND_LEVEL, *table);
    if (table->GetRankingNr(DataRankingManager::KIND_LEVEL) > QuorrelNetXmlReader::kMaxRows) {
        abort();
    }
    // An answer that is not a whole document leaves the list held before.
    if (read == QuorrelNetXmlReader::ListRead::NotADocument &&
        table->GetRankingNr(DataRankingManager::KIND_LEVEL) != 1) {
        abort();
    }
    return 0;
}
