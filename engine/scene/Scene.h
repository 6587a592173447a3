#pragma once
#include "engine/scene/Node.h"

namespace engine {

// The root of what the director shows.
class Scene : public Node {
  public:
    static Scene* create();
    bool init() override;
    const char* typeName() const override { return "Scene"; }

    // Public so createRef<T>() can build it; make nodes with create().
    Scene() = default;
};

} // namespace engine
