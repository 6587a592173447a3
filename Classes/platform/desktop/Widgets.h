#pragma once
#include <string>

#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"

// The pieces the desktop's own panels are drawn with: the pictures of the desktop sheet (dialogs and
// buttons in the game's look), text fitted into a box, and plain filled rectangles.
namespace Widgets {
constexpr const char* kSheet = "Image/desktop/desktop1@2x.plist";
constexpr const char* kSheetTexture = "Image/desktop/desktop1@2x.png";
// The dialogs' texts: the game's bold system font.
constexpr const char* kFont = "Arial-BoldMT";

// Loads the desktop sheet (once; again after a reset of the caches).
void LoadSheet();
// A picture of the desktop sheet centred at the point (design points, in the parent's space), tag
// given; null (logged) when the frame is missing.
engine::Sprite* Picture(const std::string& frame, engine::Vec2 centre, int tag = -1);
// The rectangle of a picture of that size centred at the point: where a touch presses it.
engine::Rect Around(engine::Vec2 centre, engine::Size size);
// The whole design area dimmed, the game showing through.
engine::Sprite* Dim(engine::Size area);

// A filled rectangle at rect (design points, in the parent's space).
engine::LayerColor* Box(const engine::Color4B& color, const engine::Rect& rect);
// Text centred at the point; may be null if the engine has no font.
engine::Label* Text(const std::string& text, float size, engine::Vec2 centre);
// Text centred in box, wrapped at its width, at the largest size up to size (down to a third of it)
// at which all of it fits in the box; colour given.
engine::Label* FittedText(const std::string& text, float size, const engine::Rect& box,
                          const engine::Color3B& color);
} // namespace Widgets
