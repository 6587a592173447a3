#pragma once
#include "engine/base/Types.h"
#include "scene/SceneNodes.h"

namespace engine {
class Label;
class Node;
} // namespace engine

// Building blocks of the play's screens: every node is added with its tag as z-order too.
namespace PlayNodes {

constexpr const char* kGameFont = "Image/font/game_font.fnt";
constexpr const char* kScoreFont = "Image/font/score.fnt";

// A sprite of a sheet frame at (x, y); null (logged by the engine) when the frame is missing.
using SceneNodes::addSprite;

// "%d" of value in a bitmap font, centred at (x, y) unless another anchor is given.
engine::Label* addNumber(engine::Node* parent, const char* font, int value, float x, float y, float scale,
                         engine::Color3B color, int tag, engine::Vec2 anchor = {0.5f, 0.5f});

} // namespace PlayNodes
