#pragma once
#include <string>

#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"

// The few plain pieces the desktop's own panels are drawn with: filled rectangles and text.
namespace Widgets {
// A filled rectangle at rect (design points, in the parent's space).
engine::LayerColor* Box(const engine::Color4B& color, const engine::Rect& rect);
// Text centred at the point; may be null if the engine has no font.
engine::Label* Text(const std::string& text, float size, engine::Vec2 centre);
// A box with its text centred; tag given so tests can find it.
engine::LayerColor* Button(const std::string& text, const engine::Rect& rect, int tag);
} // namespace Widgets
