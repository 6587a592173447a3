#pragma once
#include "engine/scene/Layer.h"
#include "net/DataRankingManager.h"

// The list around the player of one ranking kind, drawn once by Load from what the title or the logo
// loaded; it never fetches.
class WorldMyRankLayer : public engine::Layer {
  public:
    static WorldMyRankLayer* create();
    bool init() override;
    void Load(DataRankingManager::Kind kind);
    const char* typeName() const override { return "WorldMyRankLayer"; }

    float m_dpiScale = 1;
};
