#pragma once
#include "engine/input/Input.h"
#include "engine/scene/Layer.h"
#include "net/DataRankingManager.h"

namespace engine {
class Scene;
}

// PLACEHOLDER until the information scene lands: there is never any information; opened anyway it
// shows nothing and returns to the title after a moment.
class InformationScene : public engine::Layer {
  public:
    static bool IsExistInformation(bool startup);
    static bool isExistInformation(bool startup, DataRankingManager::Kind kind);
    static engine::Scene* scene();
    static InformationScene* create();
    bool init() override;
    void updateGame(float dt);
    void onKeyPressed(engine::KeyCode keyCode, engine::Event* event);
    void replaceScene();
    const char* typeName() const override { return "InformationScene"; }

    bool m_isReplace = false;
    float m_time = 0;
};
