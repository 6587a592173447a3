/*
 * Builds the number labels of the play's screens, handing back null and adding nothing when the
 * font yields no label.
 */
#include "scene/Game/Layer/PlayNodes.h"

#include <cstdio>

#include "engine/scene/Label.h"

using namespace engine;

namespace PlayNodes {

Label* addNumber(Node* parent, const char* font, int value, float x, float y, float scale, Color3B color,
                 int tag, Vec2 anchor) {
    // Enough for a 32-bit int: -2147483648 needs 12 bytes with its terminator.
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    Label* l = Label::createWithBMFont(font, text);
    if (!l) {
        return nullptr;
    }
    l->setPosition(x, y);
    l->setScale(scale);
    l->setColor(color);
    l->setAnchorPoint(anchor);
    parent->addChild(l, tag, tag);
    return l;
}

} // namespace PlayNodes
