#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

namespace engine {

class Texture;

// A named rectangle of a texture.
class SpriteFrame : public Ref {
  public:
    static SpriteFrame* create(Texture* texture, const Rect& rectInPixels, bool rotated = false,
                               Vec2 offsetInPixels = {}, Size originalSizeInPixels = {});
    Texture* getTexture() const { return m_texture; }
    // Origin top left of the texture; the picture's own size (see PlistFrame::rect).
    const Rect& getRectInPixels() const { return m_rectInPixels; }
    // The rectangle in points (pixels / content scale factor).
    Rect getRect() const;
    bool isRotated() const { return m_rotated; }
    Vec2 getOffsetInPixels() const { return m_offsetInPixels; }
    Size getOriginalSizeInPixels() const { return m_originalSizeInPixels; }
    // The name it was first registered under in the cache ("" for a frame never registered).
    const std::string& getName() const { return m_name; }

  private:
    friend class SpriteFrameCache;
    SpriteFrame() = default;
    ~SpriteFrame() override;
    Texture* m_texture = nullptr; // retained
    Rect m_rectInPixels;
    bool m_rotated = false;
    Vec2 m_offsetInPixels;
    Size m_originalSizeInPixels;
    std::string m_name;
};

// Frames by name, loaded from ".plist" sheets.
class SpriteFrameCache {
  public:
    static SpriteFrameCache& instance();
    // Loads a sheet and its texture (the "metadata/textureFileName" beside the plist, or the
    // given texture). Logs and returns false when either is missing or the plist is damaged.
    bool addSpriteFramesWithFile(const std::string& plist);
    bool addSpriteFramesWithFile(const std::string& plist, const std::string& textureFile);
    // Null when unknown.
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;
    void addSpriteFrame(SpriteFrame* frame, const std::string& name);
    // Removes the frames a sheet added, except those a later sheet (or addSpriteFrame) replaced.
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeAllSpriteFrames();
    bool isSheetLoaded(const std::string& plist) const;
    size_t count() const { return m_frames.size(); }

  private:
    SpriteFrameCache() = default;
    std::unordered_map<std::string, SpriteFrame*> m_frames;
    std::unordered_map<std::string, std::vector<std::string>> m_sheets; // plist full path -> names
    std::unordered_map<std::string, std::string> m_owner; // frame name -> plist full path ("" by hand)
};

// One frame of a parsed plist sheet.
struct PlistFrame {
    std::string name;
    // Pixels, origin top left of the texture; the size is the picture's own (unrotated) size, so
    // a rotated frame covers rect.size.height x rect.size.width pixels of the texture.
    Rect rect;
    bool rotated = false;
    Vec2 offset;
    Size sourceSize;
};
struct PlistSheet {
    std::vector<PlistFrame> frames;
    std::string textureFileName; // may be empty
};
// Parses a sprite-sheet plist (XML). False when it is not a readable sheet.
bool parsePlistSheet(const std::string& xml, PlistSheet& out, std::string* error = nullptr);

} // namespace engine
