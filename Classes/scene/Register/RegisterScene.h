#pragma once
#include "engine/input/Input.h"
#include "engine/scene/Layer.h"

namespace engine {
class Scene;
}

// PLACEHOLDER until the register scene lands: shows nothing and returns to the title after a moment.
class RegisterScene : public engine::Layer {
  public:
    static engine::Scene* scene();
    static RegisterScene* create();
    bool init() override;
    void updateGame(float dt);
    void onKeyPressed(engine::KeyCode keyCode, engine::Event* event);
    void replaceScene();
    const char* typeName() const override { return "RegisterScene"; }

    bool m_isReplace = false;
    float m_time = 0;
};
