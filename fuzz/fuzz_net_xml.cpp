// The ranking client's two answer readers over arbitrary bytes: never a crash, never more than 100 rows,
// and only rows with a rank, a score and a name.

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
    QuorrelNetXmlReader::ReadRanking(xml, DataRankingManager::KIND_LEVEL, *table);
    if (table->GetRankingNr(DataRankingManager::KIND_LEVEL) > QuorrelNetXmlReader::kMaxRows) {
        abort();
    }
    return 0;
}
