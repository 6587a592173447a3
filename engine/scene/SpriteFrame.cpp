/*
 * Turns sprite-sheet plists into named, reference-counted frames and keeps them for lookup.
 * Loading resolves the sheet's path, parses it, finds its texture and registers each frame that
 * fits inside that texture. Three maps have to agree: frames by name, the names each sheet added,
 * and the sheet that currently owns each name. Ownership lets a sheet be removed without taking
 * away frames that something else has since registered under the same names. The cache holds one
 * reference per registered name, and each frame holds one on its texture.
 */
#include "engine/scene/SpriteFrame.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Texture.h"

namespace engine {
namespace {

// Sheets are a few kilobytes; a file far larger than this is not one of ours.
constexpr size_t kMaxPlistBytes = 16u << 20;

// Keeps the trailing slash so a file name can be appended directly: "ui/main.plist" gives "ui/",
// and a path without a slash gives "".
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The texture beside a plist that names none: the plist's name with ".png".
std::string defaultTextureName(const std::string& plistPath) {
    size_t slash = plistPath.find_last_of('/');
    size_t dot = plistPath.find_last_of('.');
    // A dot before the last slash belongs to a folder, not to an extension: "ui.v2/hero" becomes
    // "ui.v2/hero.png", while "ui/hero.plist" becomes "ui/hero.png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return plistPath + ".png";
    }
    return plistPath.substr(0, dot) + ".png";
}

// The texture pixels a frame covers.
Rect storedRect(const Rect& r, bool rotated) {
    // A rotated 30 x 50 picture takes up 50 x 30 pixels of the texture from the same origin.
    return rotated ? Rect(r.origin.x, r.origin.y, r.size.height, r.size.width) : r;
}

// Negative sizes need their own test, as they would pass the far-edge checks. A frame may touch
// the texture's right or bottom edge.
bool insideTexture(const Rect& stored, const Texture* t) {
    return stored.origin.x >= 0 && stored.origin.y >= 0 && stored.size.width >= 0 &&
           stored.size.height >= 0 && stored.getMaxX() <= static_cast<float>(t->pixelsWide()) &&
           stored.getMaxY() <= static_cast<float>(t->pixelsHigh());
}

} // namespace

// --- SpriteFrame ---------------------------------------------------------------------------

SpriteFrame* SpriteFrame::create(Texture* texture, const Rect& rectInPixels, bool rotated,
                                 Vec2 offsetInPixels, Size originalSizeInPixels) {
    // The result is autoreleased, so whoever keeps it must retain it. A null texture is accepted;
    // a sprite with such a frame draws nothing.
    auto* f = new SpriteFrame();
    f->m_texture = texture;
    if (texture) {
        texture->retain();
    }
    f->m_rectInPixels = rectInPixels;
    f->m_rotated = rotated;
    f->m_offsetInPixels = offsetInPixels;
    // Unless both original dimensions are positive the frame counts as untrimmed, and its own size
    // stands in for the original.
    f->m_originalSizeInPixels = (originalSizeInPixels.width > 0 && originalSizeInPixels.height > 0)
                                    ? originalSizeInPixels
                                    : rectInPixels.size;
    f->autorelease();
    return f;
}

SpriteFrame::~SpriteFrame() {
    if (m_texture) {
        m_texture->release();
    }
}

Rect SpriteFrame::getRect() const {
    float f = Director::instance().getContentScaleFactor();
    if (f <= 0) {
        f = 1;
    }
    return {m_rectInPixels.origin.x / f, m_rectInPixels.origin.y / f, m_rectInPixels.size.width / f,
            m_rectInPixels.size.height / f};
}

// --- SpriteFrameCache ----------------------------------------------------------------------

SpriteFrameCache& SpriteFrameCache::instance() {
    static SpriteFrameCache c;
    return c;
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
    return addSpriteFramesWithFile(plist, std::string());
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFile) {
    // The resolved path is the sheet's key in m_sheets; removal and isSheetLoaded() resolve their
    // argument the same way to find it.
    std::string path = FileUtils::instance().fullPath(plist);
    if (path.empty()) {
        BV_LOG_WARN("scene", "SpriteFrameCache: no sheet name given");
        return false;
    }
    std::optional<std::string> text = FileUtils::instance().readText(path, kMaxPlistBytes);
    if (!text) {
        BV_LOG_WARN("files", "SpriteFrameCache: cannot read sheet %s", path.c_str());
        return false;
    }
    PlistSheet sheet;
    std::string error;
    if (!parsePlistSheet(*text, sheet, &error)) {
        BV_LOG_ERROR("files", "SpriteFrameCache: damaged sheet %s: %s", path.c_str(), error.c_str());
        return false;
    }
    std::string texturePath;
    // The caller's texture wins, then the one the sheet names, then the default. A name from the
    // sheet is taken relative to the sheet's folder unless it starts with '/':
    // "/data/ui/main.plist" naming "main.png" gives "/data/ui/main.png".
    if (!textureFile.empty()) {
        texturePath = FileUtils::instance().fullPath(textureFile);
    } else if (!sheet.textureFileName.empty()) {
        texturePath = sheet.textureFileName.front() == '/' ? sheet.textureFileName
                                                           : folderOf(path) + sheet.textureFileName;
    } else {
        texturePath = defaultTextureName(path);
    }
    // The last step that can make the load return false. No map has changed yet, so a failed
    // reload leaves the sheet's earlier frames in place.
    Texture* texture = TextureCache::instance().addImage(texturePath);
    if (!texture) {
        BV_LOG_WARN("scene", "SpriteFrameCache: sheet %s: texture %s could not be loaded", path.c_str(),
                    texturePath.c_str());
        return false;
    }

    // Loading a sheet again replaces what it added before.
    if (m_sheets.count(path)) {
        removeSpriteFramesFromFile(path);
    }
    // The entry exists even if each frame is skipped below, so such a sheet still counts as
    // loaded.
    std::vector<std::string>& names = m_sheets[path];
    names.reserve(sheet.frames.size());
    for (const PlistFrame& pf : sheet.frames) {
        if (!insideTexture(storedRect(pf.rect, pf.rotated), texture)) {
            BV_LOG_WARN(
                "scene",
                "SpriteFrameCache: sheet %s: frame %s {{%g,%g},{%g,%g}} lies outside its %dx%d texture",
                path.c_str(), pf.name.c_str(), pf.rect.origin.x, pf.rect.origin.y, pf.rect.size.width,
                pf.rect.size.height, texture->pixelsWide(), texture->pixelsHigh());
            // One bad frame costs only itself; the rest of the sheet still loads.
            continue;
        }
        SpriteFrame* frame = SpriteFrame::create(texture, pf.rect, pf.rotated, pf.offset, pf.sourceSize);
        addSpriteFrame(frame, pf.name);
        // Must follow addSpriteFrame(), which marks the name as added by hand. With that mark left
        // in place, removing the sheet would not remove the frame.
        m_owner[pf.name] = path;
        names.push_back(pf.name);
    }
    return true;
}

// The pointer is borrowed: removing or replacing the frame drops the cache's reference, so a
// caller that keeps it must retain it, as Sprite::setSpriteFrame() does.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
    auto it = m_frames.find(name);
    return it == m_frames.end() ? nullptr : it->second;
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
    if (!frame) {
        return;
    }
    if (frame->m_name.empty()) {
        frame->m_name = name;
    }
    // Retained before the old entry is released, so registering the same frame again under its
    // name cannot destroy it.
    frame->retain();
    auto [it, inserted] = m_frames.try_emplace(name, frame);
    if (!inserted) {
        it->second->release();
        it->second = frame;
    }
    // An empty owner matches no sheet, because loading refuses an empty path.
    m_owner[name] = std::string();
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
    auto sheet = m_sheets.find(FileUtils::instance().fullPath(plist));
    if (sheet == m_sheets.end()) {
        return;
    }
    for (const std::string& name : sheet->second) {
        auto owner = m_owner.find(name);
        // If sheets A and B both define "hero" and B loads last, removing A leaves B's frame
        // alone. Removing B erases the name, and A's earlier frame does not come back. A name
        // listed twice in one sheet is skipped the second time, its owner being gone.
        if (owner == m_owner.end() || owner->second != sheet->first) {
            continue; // replaced by a later sheet, or already gone
        }
        m_owner.erase(owner);
        auto it = m_frames.find(name);
        if (it != m_frames.end()) {
            it->second->release();
            m_frames.erase(it);
        }
    }
    // Erased last because the loop reads both the name list and the key from this entry.
    m_sheets.erase(sheet);
}

void SpriteFrameCache::removeAllSpriteFrames() {
    // The frames move to a local map first, so the cache is already empty and consistent while
    // they are released. The clear() that follows is needed because a moved-from map has no
    // guaranteed content. Frames that sprites have retained live on.
    auto frames = std::move(m_frames);
    m_frames.clear();
    m_sheets.clear();
    m_owner.clear();
    for (auto& [name, frame] : frames) {
        frame->release();
    }
}

bool SpriteFrameCache::isSheetLoaded(const std::string& plist) const {
    return m_sheets.count(FileUtils::instance().fullPath(plist)) != 0;
}

} // namespace engine
