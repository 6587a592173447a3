#pragma once
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/base/Ref.h"
#include "engine/base/Types.h"

namespace engine {

enum class PixelFormat { RGBA8888, RGBA4444 };

// A picture file known to the engine. Only its size is read here (from the PNG header); a
// drawing backend decodes the pixels when it first draws it and keeps them in `backendData`.
class Texture : public Ref {
  public:
    const std::string& path() const { return m_path; }
    int pixelsWide() const { return m_pixelsWide; }
    int pixelsHigh() const { return m_pixelsHigh; }
    // Size in points (pixels / content scale factor).
    Size contentSize() const;
    PixelFormat pixelFormat() const { return m_format; }

    // Owned by the backend that set it; released with the texture.
    struct BackendData {
        virtual ~BackendData() = default;
    };
    mutable std::unique_ptr<BackendData> backendData;

  private:
    friend class TextureCache;
    Texture() = default;
    std::string m_path;
    int m_pixelsWide = 0;
    int m_pixelsHigh = 0;
    PixelFormat m_format = PixelFormat::RGBA8888;
};

class TextureCache {
  public:
    static TextureCache& instance();
    // Loads (reads the size of) a PNG by asset name or absolute path; null when missing or not a PNG.
    Texture* addImage(const std::string& name);
    Texture* getTextureForKey(const std::string& name) const;
    void removeTextureForKey(const std::string& name);
    void removeAllTextures();
    size_t count() const { return m_textures.size(); }

    // The pixel format recorded on textures loaded from now on.
    void setDefaultPixelFormat(PixelFormat f) { m_defaultFormat = f; }
    PixelFormat defaultPixelFormat() const { return m_defaultFormat; }

  private:
    TextureCache() = default;
    std::unordered_map<std::string, Texture*> m_textures; // key: full path
    PixelFormat m_defaultFormat = PixelFormat::RGBA8888;
};

// Reads width and height from a PNG file's header; false when it is not a PNG.
bool readPngSize(const std::string& path, int& width, int& height);

} // namespace engine
