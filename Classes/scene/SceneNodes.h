#pragma once
#include <utility>
#include <vector>

#include "engine/base/Types.h"
#include "engine/input/Input.h"

namespace engine {
class Node;
class Sprite;
} // namespace engine

// Building blocks the scenes share (the play's own ones build on them): every node is added with its
// tag as its z-order too, and found again by that tag.
namespace SceneNodes {

// A sprite of a sheet frame at (x, y); null (logged by the engine) when the frame is missing.
engine::Sprite* addSprite(engine::Node* parent, const char* frame, float x, float y, float scale, int tag);

// Whether the point lies in the bounding box of the parent's child with that tag (false without one).
bool hits(engine::Node* parent, int tag, engine::Vec2 at);

// Registers the screen's all-at-once touch handler (began) and its key handler with the event dispatcher.
template <class Screen> void listen(Screen* screen) {
    engine::TouchAllAtOnceListener touch;
    touch.onTouchesBegan = [screen](const std::vector<engine::Touch*>& t, engine::Event* e) {
        screen->onTouchesBegan(t, e);
    };
    engine::EventDispatcher::instance().addTouchListener(screen, std::move(touch));
    engine::KeyboardListener keys;
    keys.onKeyPressed = [screen](engine::KeyCode code, engine::Event* e) { screen->onKeyPressed(code, e); };
    engine::EventDispatcher::instance().addKeyboardListener(screen, std::move(keys));
}

} // namespace SceneNodes
