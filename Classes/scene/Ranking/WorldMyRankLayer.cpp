/*
 * Draws the rows already held in the shared table around the player; init reads the DPI scale, so
 * it must run before Load.
 */
#include "scene/Ranking/WorldMyRankLayer.h"

#include "common/ApplicationConfig.h"
#include "net/DB_MyRanking.h"
#include "scene/Ranking/RankingRows.h"

WorldMyRankLayer* WorldMyRankLayer::create() {
    return engine::createRef<WorldMyRankLayer>();
}

bool WorldMyRankLayer::init() {
    if (!Layer::init()) {
        return false;
    }
    m_dpiScale = ApplicationConfig::getInstance()->GetDpiScale();
    return true;
}

void WorldMyRankLayer::Load(DataRankingManager::Kind kind) {
    RankingRows::Draw(this, *DB_MyRanking::getInstance(), kind, m_dpiScale);
}
