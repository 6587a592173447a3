/*
 * Draws the shared top list, after fetching it again when needed. The time of the last successful
 * fetch lives in the kind's saved record, while the rows live in the table.
 */
#include "scene/Ranking/WorldRankLayer.h"

#include "common/ApplicationConfig.h"
#include "engine/base/WallClock.h"
#include "net/DB_Ranking.h"
#include "scene/Ranking/RankingRows.h"

WorldRankLayer* WorldRankLayer::create() {
    return engine::createRef<WorldRankLayer>();
}

bool WorldRankLayer::init() {
    if (!Layer::init()) {
        return false;
    }
    m_dpiScale = ApplicationConfig::getInstance()->GetDpiScale();
    return true;
}

void WorldRankLayer::Load(DataRankingManager::Kind kind) {
    DB_Ranking* table = DB_Ranking::getInstance();
    DataRankingManager* manager = DataRankingManager::getInstance();
    // Without a record there is no fetch, and whatever the table holds is drawn.
    if (DataRanking* record = manager->getData(kind)) {
        const long now = static_cast<long>(engine::wallClockSeconds());
        // Exactly 1800 seconds still counts as fresh; 1801 is stale.
        const bool stale = now - record->m_rankingTime > kRefreshSeconds;
        if (stale || !table->IsLoadRanking(kind) || table->GetNeedLoadRanking(kind)) {
            // A failed fetch keeps the list held before, and its time.
            if (table->LoadRanking(kind, DataRankingManager::GetRankingSort(kind))) {
                record->m_rankingTime = now;
                manager->Save(kind);
            }
        }
    }
    RankingRows::Draw(this, *table, kind, m_dpiScale);
}
