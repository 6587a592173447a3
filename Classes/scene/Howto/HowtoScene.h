#pragma once
#include "engine/input/Input.h"
#include "engine/scene/Layer.h"

namespace engine {
class Scene;
}

// PLACEHOLDER until the tutorial lands: shows nothing, then leaves after a moment. Kind 1 (the
// title's button) goes back to the title; kind 2 (before the first game) ends the first-run tutorial
// the way the tutorial does and starts the first game at level 1.
class HowtoScene : public engine::Layer {
  public:
    enum Kind : int { KIND_TITLE = 1, KIND_FIRST_GAME = 2 };
    static engine::Scene* scene(Kind kind);
    static HowtoScene* create();
    bool init() override;
    void updateGame(float dt);
    void onKeyPressed(engine::KeyCode keyCode, engine::Event* event);
    const char* typeName() const override { return "HowtoScene"; }

    Kind m_kind = KIND_TITLE;
    bool m_isReplace = false;
    float m_time = 0;
};
