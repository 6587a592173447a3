#pragma once
#include "engine/input/Input.h"
#include "engine/scene/Layer.h"

namespace engine {
class Scene;
}
class BasePlayLayer;

// The play scene: owns the scene-level duties (back key, leaving for the title) around one PlayLayer.
class GameScene : public engine::Layer {
  public:
    enum GameSceneMode : int { GAME_SCENE_MODE_NORMAL = 0 };

    // A new engine scene holding a new GameScene; arg points to the start level index.
    static engine::Scene* scene(GameSceneMode mode, void* arg);
    static GameScene* create();

    bool init() override;
    bool initWithMode(GameSceneMode mode, void* arg);
    BasePlayLayer* getPlayLayer();
    void update(float dt) override;
    void onKeyPressed(engine::KeyCode keyCode, engine::Event* event);

    ~GameScene() override;
    const char* typeName() const override { return "GameScene"; }

    float m_dpiScale = 0;
    float m_dpiScaleX = 0;
    float m_dpiScaleY = 0;
    bool m_isReplace = false;

    static GameScene* m_g_GameSceneInstance;

  private:
    bool m_isOwner = false; // this scene set m_g_GameSceneInstance
};
