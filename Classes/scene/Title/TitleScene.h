#pragma once
#include "engine/scene/Layer.h"

namespace engine {
class Scene;
}

// The title hub. For now only the scene the play returns to; its buttons, demo runners and
// menus come with the title work.
class TitleScene : public engine::Layer {
  public:
    static engine::Scene* scene();
    static TitleScene* create();
    bool init() override;
    const char* typeName() const override { return "TitleScene"; }
};
