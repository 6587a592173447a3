/*
 * Supplies a node as large as the window and a variant that paints its box in one colour. The
 * colour-only forms take the size from the director and pass it to the sized initWithColor, which
 * stores size, colour and opacity in the inherited node fields. draw reads size and colour back to
 * queue one rectangle per call.
 */
#include "engine/scene/Layer.h"

#include "engine/core/Director.h"
#include "engine/scene/RenderQueue.h"

namespace engine {

Layer* Layer::create() {
    return createRef<Layer>();
}

bool Layer::init() {
    setContentSize(Director::instance().getWinSize());
    return true;
}

LayerColor* LayerColor::create(const Color4B& color) {
    auto* l = new LayerColor();
    if (!l->initWithColor(color)) {
        delete l;
        return nullptr;
    }
    l->autorelease();
    return l;
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
    auto* l = new LayerColor();
    if (!l->initWithColor(color, width, height)) {
        delete l;
        return nullptr;
    }
    l->autorelease();
    return l;
}

bool LayerColor::initWithColor(const Color4B& color) {
    Size s = Director::instance().getWinSize();
    return initWithColor(color, s.width, s.height);
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height) {
    setContentSize({width, height});
    setColor({color.r, color.g, color.b});
    setOpacity(color.a);
    return true;
}

void LayerColor::draw(RenderQueue& queue, const Affine& world, uint8_t alpha) {
    if (alpha == 0) {
        return;
    }
    DrawCommand& cmd = queue.push();
    cmd.kind = DrawCommand::Kind::ColorRect;
    RenderQueue::boxCorners(world, getContentSize().width, getContentSize().height, cmd.corners);
    // Uses the alpha handed in, not getOpacity(): visit() has already multiplied this node's
    // opacity with what its parent passes down.
    cmd.color = {getColor().r, getColor().g, getColor().b, alpha};
}

} // namespace engine
