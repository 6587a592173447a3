/*
 * Reads the size of PNG pictures and keeps one shared Texture per full path. addImage resolves the
 * name, looks in the map, and on a miss has readPngSize check the file's header before it makes a
 * Texture. Lookup and removal resolve names the same way, so two names for one file meet at one
 * entry. The map holds a counted reference, which the remove methods release.
 */
#include "engine/scene/Texture.h"

#include <array>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"

namespace engine {
namespace {

// The PNG signature, then the IHDR chunk: length (13), "IHDR", width, height, depth, colour type,
// compression, filter, interlace, CRC. 33 bytes in all; nothing beyond them is read here.
constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kHeaderBytes = 33;
// The PNG format's own limit on either side.
constexpr uint32_t kMaxPngSide = 0x7fffffffu;

// Each byte is widened before the shift; a plain int would overflow for a first byte of 0x80 or
// more.
uint32_t readBE32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint32_t crc32(const unsigned char* data, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in without a branch.
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
    }
    return c ^ 0xffffffffu;
}

} // namespace

Size Texture::contentSize() const {
    float f = Director::instance().getContentScaleFactor();
    if (f <= 0) {
        f = 1;
    }
    // With a scale factor of 2, a picture 200 pixels wide is 100 points wide.
    return {static_cast<float>(m_pixelsWide) / f, static_cast<float>(m_pixelsHigh) / f};
}

// width and height are written only on success; after false the caller's values are unchanged.
bool readPngSize(const std::string& path, int& width, int& height) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    unsigned char h[kHeaderBytes];
    size_t n = fread(h, 1, sizeof h, f);
    fclose(f);
    if (n != sizeof h) {
        return false;
    }
    for (size_t i = 0; i < kPngSignature.size(); ++i) {
        if (h[i] != kPngSignature[i]) {
            return false;
        }
    }
    if (readBE32(h + 8) != 13 || h[12] != 'I' || h[13] != 'H' || h[14] != 'D' || h[15] != 'R') {
        return false;
    }
    // The CRC covers the chunk type and data; a damaged header is not trusted for its size.
    if (crc32(h + 12, 17) != readBE32(h + 29)) {
        return false;
    }
    uint32_t w = readBE32(h + 16);
    uint32_t hh = readBE32(h + 20);
    if (w == 0 || hh == 0 || w > kMaxPngSide || hh > kMaxPngSide) {
        return false;
    }
    // The limit checked above is the largest 32-bit int, so neither cast can overflow.
    width = static_cast<int>(w);
    height = static_cast<int>(hh);
    return true;
}

TextureCache& TextureCache::instance() {
    static TextureCache c;
    return c;
}

Texture* TextureCache::addImage(const std::string& name) {
    std::string path = FileUtils::instance().fullPath(name);
    if (path.empty()) {
        BV_LOG_WARN("scene", "TextureCache: no image name given");
        return nullptr;
    }
    // A hit returns before m_defaultFormat is read, so a cached texture keeps the format it was
    // loaded with.
    if (auto it = m_textures.find(path); it != m_textures.end()) {
        return it->second;
    }
    int w = 0, h = 0;
    // Failures are not cached: a later call for the same path looks at the disk again.
    if (!FileUtils::instance().exists(path)) {
        BV_LOG_WARN("files", "TextureCache: image not found: %s", path.c_str());
        return nullptr;
    }
    if (!readPngSize(path, w, h)) {
        BV_LOG_ERROR("files", "TextureCache: not a readable PNG: %s", path.c_str());
        return nullptr;
    }
    auto* t = new Texture(); // the cache holds its one reference
    t->m_path = path;
    t->m_pixelsWide = w;
    t->m_pixelsHigh = h;
    t->m_format = m_defaultFormat;
    m_textures.emplace(path, t);
    return t;
}

Texture* TextureCache::getTextureForKey(const std::string& name) const {
    auto it = m_textures.find(FileUtils::instance().fullPath(name));
    return it == m_textures.end() ? nullptr : it->second;
}

void TextureCache::removeTextureForKey(const std::string& name) {
    auto it = m_textures.find(FileUtils::instance().fullPath(name));
    if (it == m_textures.end()) {
        return;
    }
    Texture* t = it->second;
    m_textures.erase(it);
    t->release(); // sprites that still show it keep their own reference
}

void TextureCache::removeAllTextures() {
    // The map is emptied before the first release, so code that runs while a texture is destroyed
    // finds an empty cache and cannot disturb this loop.
    auto textures = std::move(m_textures);
    m_textures.clear();
    for (auto& [path, t] : textures) {
        t->release();
    }
}

} // namespace engine
