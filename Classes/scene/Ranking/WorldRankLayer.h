#pragma once
#include "engine/scene/Layer.h"
#include "net/DataRankingManager.h"

// The world top list of one ranking kind, drawn once by Load; it fetches the list first when the one
// held is stale (older than 30 minutes, not loaded, or flagged after a new best).
class WorldRankLayer : public engine::Layer {
  public:
    // Seconds after which a top list held in memory is fetched again.
    static constexpr long kRefreshSeconds = 1800;

    static WorldRankLayer* create();
    bool init() override;
    void Load(DataRankingManager::Kind kind);
    const char* typeName() const override { return "WorldRankLayer"; }

    float m_dpiScale = 1;
};
