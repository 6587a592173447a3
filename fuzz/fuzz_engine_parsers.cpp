// The engine's text parsers over arbitrary bytes: every input is read as a sprite-sheet plist, as
// a BMFont description and as UTF-8 text (with the system-font measure on top), so one corpus
// reaches all three. Whatever they accept must hold together.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/scene/Label.h"
#include "engine/scene/SpriteFrame.h"

namespace {

void checkSheet(const std::string& text) {
    engine::PlistSheet sheet;
    std::string error;
    if (!engine::parsePlistSheet(text, sheet, &error)) {
        if (error.empty() || !sheet.frames.empty()) {
            abort();
        }
        return;
    }
    for (const engine::PlistFrame& f : sheet.frames) {
        if (f.name.empty() || !std::isfinite(f.rect.origin.x) || !std::isfinite(f.rect.origin.y) ||
            !(f.rect.size.width >= 0) || !(f.rect.size.height >= 0)) {
            abort();
        }
    }
}

void checkFont(const std::string& text) {
    engine::BMFont font;
    std::string error;
    if (!engine::parseBMFont(text, font, &error)) {
        if (!font.glyphs.empty()) {
            abort();
        }
        return;
    }
    if (font.lineHeight <= 0 || font.pages.empty() || font.glyphs.empty()) {
        abort();
    }
    for (const auto& [id, g] : font.glyphs) {
        if (id > 0x10ffff || g.page < 0 || static_cast<size_t>(g.page) >= font.pages.size() || g.width < 0 ||
            g.height < 0) {
            abort();
        }
    }
}

void checkUtf8(const std::string& text) {
    std::vector<uint32_t> cps = engine::decodeUtf8(text);
    if (cps.size() > text.size()) {
        abort();
    }
    for (uint32_t c : cps) {
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
            abort();
        }
    }
    engine::Size s = engine::Label::approximateSystemTextSize(text, 12, text.size() % 2 ? 40.0f : 0.0f);
    if (!std::isfinite(s.width) || !std::isfinite(s.height) || s.width < 0 || s.height < 12 * 1.2f - 1e-3f) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkSheet(text);
    checkFont(text);
    checkUtf8(text);
    return 0;
}
