/*
 * Makes tagged sprites and hit-tests them by tag; the point is compared unconverted, so it must be
 * in the parent's coordinates, and a hidden child still counts as hit.
 */
#include "scene/SceneNodes.h"

#include "engine/scene/Sprite.h"

using namespace engine;

namespace SceneNodes {

Sprite* addSprite(Node* parent, const char* frame, float x, float y, float scale, int tag) {
    Sprite* s = Sprite::createWithSpriteFrameName(frame);
    if (!s) {
        return nullptr;
    }
    s->setPosition(x, y);
    s->setScale(scale);
    parent->addChild(s, tag, tag);
    return s;
}

bool hits(Node* parent, int tag, Vec2 at) {
    Node* n = parent->getChildByTag(tag);
    return n && n->getBoundingBox().containsPoint(at);
}

} // namespace SceneNodes
