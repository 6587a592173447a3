#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Types.h"

namespace engine {

class Texture;
class Node;

// One frame's drawing, in world space (design points), built by visiting the running scene.
// Backends that draw turn it into pixels; the headless backend only counts it.
struct DrawCommand {
    // ClipBegin/ClipEnd bracket commands drawn only inside the axis-aligned box of `corners`.
    enum class Kind : uint8_t { TexturedQuad, ColorRect, SystemText, ClipBegin, ClipEnd };
    Kind kind = Kind::ColorRect;
    // Quad corners in world space: bottom-left, bottom-right, top-left, top-right.
    Vec2 corners[4];
    Color4B color;                    // tint and alpha
    const Texture* texture = nullptr; // TexturedQuad
    Rect texRect;                     // TexturedQuad: source rectangle in texture pixels
    bool texRotated = false;          // source stored rotated 90 degrees clockwise in the sheet
    const Node* source = nullptr;     // SystemText: the label to render
};

class RenderQueue {
  public:
    RenderQueue() { m_commands.reserve(4096); }
    void clear() { m_commands.clear(); }
    DrawCommand& push() { return m_commands.emplace_back(); }
    const std::vector<DrawCommand>& commands() const { return m_commands; }
    // When false, nodes skip emitting commands (a backend with nothing to draw).
    bool enabled = true;

    // Quad of a w x h box in node space under the given transform.
    static void boxCorners(const Affine& world, float w, float h, Vec2 out[4]) {
        out[0] = world.apply({0, 0});
        out[1] = world.apply({w, 0});
        out[2] = world.apply({0, h});
        out[3] = world.apply({w, h});
    }

  private:
    std::vector<DrawCommand> m_commands;
};

} // namespace engine
