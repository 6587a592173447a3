/*
 * Builds positioned nodes for panels: sheet pictures, a dimming picture, filled boxes and text
 * labels. Dim goes through Picture, which loads the sheet itself, so callers need no set-up call
 * first. Nodes come back without a parent and may be null, so check before adding them.
 */
#include "platform/desktop/Widgets.h"

#include "engine/scene/SpriteFrame.h"

namespace Widgets {

void LoadSheet() {
    engine::SpriteFrameCache::instance().addSpriteFramesWithFile(kSheet, kSheetTexture);
}

engine::Sprite* Picture(const std::string& frame, engine::Vec2 centre, int tag) {
    LoadSheet();
    engine::Sprite* sprite = engine::Sprite::createWithSpriteFrameName(frame);
    if (sprite) {
        sprite->setPosition(centre);
        sprite->setTag(tag);
    }
    return sprite;
}

// A 40 by 20 picture centred at (100, 50) gives a rectangle with its origin at (80, 40).
engine::Rect Around(engine::Vec2 centre, engine::Size size) {
    return {centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height};
}

engine::Sprite* Dim(engine::Size area) {
    engine::Sprite* dim = Picture("dialog_dim.png", {area.width / 2, area.height / 2});
    if (dim) {
        // The size check keeps the division valid; a 32 by 32 picture over a 320 by 480 area is
        // scaled by 10 and 15.
        const engine::Size s = dim->getContentSize();
        if (s.width > 0 && s.height > 0) {
            dim->setScale(area.width / s.width, area.height / s.height);
        }
    }
    return dim;
}

engine::LayerColor* Box(const engine::Color4B& color, const engine::Rect& rect) {
    engine::LayerColor* box = engine::LayerColor::create(color, rect.size.width, rect.size.height);
    if (box) {
        box->setPosition(rect.origin);
    }
    return box;
}

engine::Label* Text(const std::string& text, float size, engine::Vec2 centre) {
    engine::Label* label = engine::Label::createWithSystemFont(text, "Helvetica", size);
    if (label) {
        label->setPosition(centre);
    }
    return label;
}

engine::Label* FittedText(const std::string& text, float size, const engine::Rect& box,
                          const engine::Color3B& color) {
    // Size 30 tries 30, 29.5 and so on down to 10; if 10 is still too tall, that last label is
    // kept and overflows.
    engine::Label* label = nullptr;
    // Half a point at a time: the first size at which the wrapped text is no taller than the box.
    for (float s = size; s >= size / 3; s -= 0.5f) {
        label = engine::Label::createWithSystemFont(text, kFont, s);
        if (!label) {
            return nullptr;
        }
        label->setDimensions(box.size.width, 0);
        if (label->getContentSize().height <= box.size.height) {
            break;
        }
    }
    label->setAlignment(1);
    label->setColor(color);
    label->setPosition(box.getMidX(), box.getMidY());
    return label;
}

} // namespace Widgets
