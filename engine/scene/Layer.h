#pragma once
#include "engine/scene/Node.h"

namespace engine {

// A full-screen node (the design size) that scenes are made of.
class Layer : public Node {
  public:
    static Layer* create();
    bool init() override;
    const char* typeName() const override { return "Layer"; }

    // Public so createRef<T>() can build it; make nodes with create().
    Layer() = default;
};

// A layer filled with one colour.
class LayerColor : public Layer {
  public:
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);
    bool init() override { return initWithColor({0, 0, 0, 0}); }
    bool initWithColor(const Color4B& color);
    bool initWithColor(const Color4B& color, float width, float height);
    void draw(RenderQueue& queue, const Affine& world, uint8_t alpha) override;
    const char* typeName() const override { return "LayerColor"; }

    // Public so createRef<T>() can build it; make nodes with create().
    LayerColor() = default;
};

} // namespace engine
