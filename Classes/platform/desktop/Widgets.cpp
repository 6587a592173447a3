/*
 * Creates layers and labels already placed in their parent's space, which the caller then adds to
 * a node; a failed creation comes back as null.
 */
#include "platform/desktop/Widgets.h"

namespace Widgets {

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

engine::LayerColor* Button(const std::string& text, const engine::Rect& rect, int tag) {
    engine::LayerColor* box = Box({70, 70, 80, 255}, rect);
    if (!box) {
        return nullptr;
    }
    box->setTag(tag);
    // The centre is in the box's own space: a 200 by 40 button gets its label at (100, 20)
    // wherever it stands. Without a label the bare box is still returned.
    if (engine::Label* label = Text(text, 16, {rect.size.width / 2, rect.size.height / 2})) {
        box->addChild(label);
    }
    return box;
}

} // namespace Widgets
