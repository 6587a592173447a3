/*
 * Shows a sprite frame, or part of one, as a single textured quad. Whether a picture comes from a
 * frame, a name or an image file, it ends up in setSpriteFrame(), which takes a reference and
 * turns the frame's pixels into points: the shown rectangle, the quad's place in the content box
 * and the content size. setTextureRect() can then narrow the shown part, and has to come after the
 * frame, because setting a frame resets it. draw() converts the rectangle back to pixels for the
 * texture side and sends the quad's corners through the world transform.
 */
#include "engine/scene/Sprite.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/Texture.h"

namespace engine {
namespace {

// A factor of zero or less counts as 1, since the callers divide by it.
float contentScale() {
    float f = Director::instance().getContentScaleFactor();
    return f > 0 ? f : 1.0f;
}

} // namespace

Sprite* Sprite::createWithSpriteFrameName(const std::string& frameName) {
    SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName(frameName);
    if (!frame) {
        BV_LOG_WARN("scene", "Sprite: frame not found: %s", frameName.c_str());
        return nullptr;
    }
    Sprite* s = createWithSpriteFrame(frame);
    if (s) {
        // Set again after creation because the frame carries the name it was first registered
        // under, which differs from the lookup name when one frame is registered twice.
        s->m_frameName = frameName;
    }
    return s;
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    if (!frame) {
        BV_LOG_WARN("scene", "Sprite: no sprite frame given");
        return nullptr;
    }
    auto* s = new Sprite();
    // A sprite that fails to initialise has not been autoreleased yet, so it is deleted directly;
    // after autorelease() that would free it twice.
    if (!s->initWithSpriteFrame(frame)) {
        delete s;
        return nullptr;
    }
    s->autorelease();
    return s;
}

Sprite* Sprite::create(const std::string& imageFile) {
    auto* s = new Sprite();
    if (!s->initWithFile(imageFile)) {
        delete s;
        return nullptr;
    }
    s->autorelease();
    return s;
}

Sprite* Sprite::create() {
    return createRef<Sprite>();
}

Sprite::~Sprite() {
    if (m_frame) {
        m_frame->release();
    }
}

bool Sprite::init() {
    setAnchorPoint({0.5f, 0.5f});
    return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
    if (!frame || !init()) {
        return false;
    }
    setSpriteFrame(frame);
    return true;
}

bool Sprite::initWithFile(const std::string& imageFile) {
    Texture* texture = TextureCache::instance().addImage(imageFile);
    if (!texture) {
        BV_LOG_WARN("scene", "Sprite: cannot load image %s", imageFile.c_str());
        return false;
    }
    if (!init()) {
        return false;
    }
    // A file sprite gets a frame covering the whole image, so sizing, clipping and drawing need no
    // separate path for it. setSpriteFrame() takes the reference that keeps this autoreleased
    // frame alive.
    setSpriteFrame(SpriteFrame::create(texture, Rect(0, 0, static_cast<float>(texture->pixelsWide()),
                                                     static_cast<float>(texture->pixelsHigh()))));
    // Has to follow setSpriteFrame(), which clears the file name.
    m_fileName = imageFile;
    return true;
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) {
        return;
    }
    // Retain comes before release so that setting the frame already held cannot drop its last
    // reference in between.
    frame->retain();
    if (m_frame) {
        m_frame->release();
    }
    m_frame = frame;
    m_frameName = frame->getName();
    m_fileName.clear();

    const float f = contentScale();
    const Rect& r = frame->getRectInPixels();
    // Example with scale 2: an original of 100 x 80 pixels, a trimmed rectangle of 60 x 40 and an
    // offset of (10, -4) give a shown size of 30 x 20 points, a quad offset of ((40 / 2 + 10) / 2,
    // (40 / 2 - 4) / 2) = (15, 8) and a content size of 50 x 40.
    Size original = frame->getOriginalSizeInPixels();
    Vec2 offset = frame->getOffsetInPixels();
    m_textureRect = Rect(0, 0, r.size.width / f, r.size.height / f);
    // A trimmed picture sits in the box of its untrimmed size, centred and then moved by its
    // offset (y up), as the sheet packer cut it out.
    m_quadOffset = Vec2(((original.width - r.size.width) * 0.5f + offset.x) / f,
                        ((original.height - r.size.height) * 0.5f + offset.y) / f);
    Node::setContentSize(Size(original.width / f, original.height / f));
}

bool Sprite::setSpriteFrame(const std::string& frameName) {
    SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName(frameName);
    if (!frame) {
        BV_LOG_WARN("scene", "Sprite: frame not found: %s", frameName.c_str());
        return false;
    }
    setSpriteFrame(frame);
    m_frameName = frameName;
    return true;
}

void Sprite::setTextureRect(const Rect& rectInPoints) {
    Rect r = rectInPoints;
    if (m_frame) {
        // Keep to the frame: what lies beyond it belongs to other pictures of the sheet.
        const float f = contentScale();
        const Size full(m_frame->getRectInPixels().size.width / f,
                        m_frame->getRectInPixels().size.height / f);
        // Each far edge is clamped no lower than its near edge, so a rectangle outside the frame
        // or with a negative size shrinks to zero size, which draw() skips. Example for a frame of
        // 50 x 30 points: (40, 10, 20, 30) has its far corner cut from (60, 40) to (50, 30) and
        // becomes (40, 10, 10, 20).
        float x0 = std::clamp(r.origin.x, 0.0f, full.width);
        float y0 = std::clamp(r.origin.y, 0.0f, full.height);
        float x1 = std::clamp(r.origin.x + r.size.width, x0, full.width);
        float y1 = std::clamp(r.origin.y + r.size.height, y0, full.height);
        r = Rect(x0, y0, x1 - x0, y1 - y0);
    }
    m_textureRect = r;
    // The content box now fits the shown part exactly, so the offset of a trimmed frame no longer
    // applies.
    m_quadOffset = Vec2();
    Node::setContentSize(r.size);
}

Texture* Sprite::getTexture() const {
    return m_frame ? m_frame->getTexture() : nullptr;
}

void Sprite::draw(RenderQueue& queue, const Affine& world, uint8_t alpha) {
    Texture* texture = getTexture();
    // A texture implies a frame, so m_frame can be used without a check below this point. An empty
    // sprite also leaves here.
    if (!texture || alpha == 0 || m_textureRect.size.width <= 0 || m_textureRect.size.height <= 0) {
        return;
    }
    const float f = contentScale();
    const Rect& fr = m_frame->getRectInPixels();
    const Rect tp(m_textureRect.origin.x * f, m_textureRect.origin.y * f, m_textureRect.size.width * f,
                  m_textureRect.size.height * f);

    // The reference points into the queue's vector and holds only until the next push, so the
    // command is filled in before anything else is queued.
    DrawCommand& cmd = queue.push();
    cmd.kind = DrawCommand::Kind::TexturedQuad;
    cmd.texture = texture;
    cmd.texRotated = m_frame->isRotated();
    // Example for a rotated frame at (10, 20) with picture size 30 x 50, showing the part (5, 8,
    // 10, 12): x = 10 + (50 - 8 - 12) = 40, y = 20 + 5 = 25, and the size turns into 12 x 10.
    if (cmd.texRotated) {
        // Stored turned a quarter clockwise: the picture's column u is the texture's row y + u,
        // and its row v the texture's column x + h - 1 - v.
        cmd.texRect = Rect(fr.origin.x + (fr.size.height - tp.origin.y - tp.size.height),
                           fr.origin.y + tp.origin.x, tp.size.height, tp.size.width);
    } else {
        cmd.texRect =
            Rect(fr.origin.x + tp.origin.x, fr.origin.y + tp.origin.y, tp.size.width, tp.size.height);
    }

    const float w = m_textureRect.size.width;
    const float h = m_textureRect.size.height;
    float ox = m_quadOffset.x;
    // Mirrors the quad's place within the content box, which matters for trimmed frames: with
    // content width 40, offset 4 and picture width 30 the quad moves from 4..34 to 6..36. Swapping
    // the left and right corners afterwards mirrors the picture itself.
    if (m_flipX) {
        ox = getContentSize().width - ox - w;
    }
    const float oy = m_quadOffset.y;
    Vec2 bl = world.apply({ox, oy}), br = world.apply({ox + w, oy});
    Vec2 tl = world.apply({ox, oy + h}), tr = world.apply({ox + w, oy + h});
    if (m_flipX) {
        std::swap(bl, br);
        std::swap(tl, tr);
    }
    cmd.corners[0] = bl;
    cmd.corners[1] = br;
    cmd.corners[2] = tl;
    cmd.corners[3] = tr;
    // Opacity comes from the caller's alpha; the node's colour supplies just the tint.
    cmd.color = {getColor().r, getColor().g, getColor().b, alpha};
}

} // namespace engine
