#pragma once
#include <string>

#include "engine/scene/Node.h"

namespace engine {

class SpriteFrame;
class Texture;

// A picture: a sprite frame or a whole image file. Anchor (0.5, 0.5) by default.
class Sprite : public Node {
  public:
    // Null (and a log line) when the frame is not in any loaded sheet.
    static Sprite* createWithSpriteFrameName(const std::string& frameName);
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);
    // Null (and a log line) when the file is missing.
    static Sprite* create(const std::string& imageFile);
    // An empty sprite (no picture, zero size).
    static Sprite* create();

    bool initWithSpriteFrame(SpriteFrame* frame);
    bool initWithFile(const std::string& imageFile);
    bool init() override;

    void setSpriteFrame(SpriteFrame* frame);
    // False (frame kept) when the name is unknown.
    bool setSpriteFrame(const std::string& frameName);
    SpriteFrame* getSpriteFrame() const { return m_frame; }
    // The frame name it was made from or last set by name ("" otherwise); the image file for file sprites.
    const std::string& getFrameName() const { return m_frameName; }
    const std::string& getFileName() const { return m_fileName; }
    // The part of the frame shown, in points, relative to the frame's top-left corner (x right,
    // y down, as in the texture): (0, 0, w, h) for a whole frame of w x h points.
    const Rect& getTextureRect() const { return m_textureRect; }
    // Shows only part of the frame (same space as getTextureRect, clipped to the frame); the
    // content size becomes the rectangle's size.
    void setTextureRect(const Rect& rectInPoints);
    Texture* getTexture() const;
    void setFlippedX(bool f) { m_flipX = f; }
    bool isFlippedX() const { return m_flipX; }

    void draw(RenderQueue& queue, const Affine& world, uint8_t alpha) override;
    const char* typeName() const override { return "Sprite"; }

    // Public so createRef<T>() can build it; make nodes with create().
    Sprite() = default;
    ~Sprite() override;

  private:
    SpriteFrame* m_frame = nullptr; // retained; file sprites hold a frame over the whole image
    std::string m_frameName;
    std::string m_fileName;
    Rect m_textureRect;
    // Where the picture lies in the content box (points): a trimmed frame is drawn inside the
    // box of its untrimmed size.
    Vec2 m_quadOffset;
    bool m_flipX = false;
};

} // namespace engine
