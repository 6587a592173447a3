#pragma once
#include <vector>

#include "engine/input/Input.h"
#include "engine/scene/Layer.h"
#include "net/DataRankingManager.h"

namespace engine {
class Scene;
}

// The ranking of the level kind on three tabs: the list around the player (selected on opening), the
// world top list and the player's own ten best. Everything is built once when the scene opens; the tabs
// only change what is visible. The back button returns to the title.
class RankingScene : public engine::Layer {
  public:
    enum RankingSceneKind : int {
        RANKING_MERANK = 0, // own ten best results (local)
        RANKING_WORLD = 1,  // list around the player
        RANKING_TOP = 2,    // top list
        RANKING_NONE = 3,   // before the first selection
    };
    // Child tags (also their z-order). Per-kind nodes add the kind to their tag.
    static constexpr int TAG_MERANK_PANEL = 0;
    static constexpr int TAG_LIST_FRAME = 5;
    static constexpr int TAG_NAME = 7;
    static constexpr int TAG_MY_RANK = 10;
    static constexpr int TAG_MY_SCORE = 12;
    static constexpr int TAG_MY_RANK_VIEW = 14;
    static constexpr int TAG_WORLD_VIEW = 16;
    static constexpr int TAG_TAB_ON = 18; // + RankingSceneKind: merank 18, world 19, top 20
    static constexpr int TAG_TAB_OFF = 22;
    static constexpr int TAG_BACK = 26;
    static constexpr int TAG_NO_CONNECTION = 29;
    // The list viewport and the height of a row.
    static constexpr float kViewWidth = 314;
    static constexpr float kViewHeight = 265;
    static constexpr float kRowHeight = 33;

    static engine::Scene* scene();
    static RankingScene* create();
    ~RankingScene() override;
    bool init() override;
    void UpdateRanking(RankingSceneKind sceneKind, DataRankingManager::Kind kind);
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);
    void onKeyPressed(engine::KeyCode keyCode, engine::Event* event);
    void replaceScene();
    const char* typeName() const override { return "RankingScene"; }

    float m_dpiScale = 1;
    bool m_isReplace = false;
    RankingSceneKind m_sceneKind = RANKING_NONE;
    DataRankingManager::Kind m_kind = DataRankingManager::KIND_MAX;

  private:
    void addListView(engine::Node* list, int rows, int tag);
    void addOwnResults(DataRankingManager::Kind kind);
    void showIf(int tag, bool visible);
};
