/*
 * Turns a string, a font name and a pixel size into measures or a white SDL texture. measure and
 * picture take the same path: Fonts::face picks a primary and a fallback face, then Fonts::layout
 * breaks the text into lines of single-font runs. From there measure scales the result back to
 * points, while picture has renderLayout draw the runs and makes a texture of them. Both share the
 * opened faces, whose size layout changes, so a layout must be drawn before the next one is made.
 * picture stamps its entries with the frame, and releaseIdle drops them by that stamp.
 */
#include "engine/backend/sdl/SdlText.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

#include "engine/backend/sdl/SdlWindow.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/Utf8.h"

namespace engine {
namespace {

// A system label's picture not drawn for this many frames is let go.
constexpr uint64_t kTextIdleFrames = 300;

// A system font name's face and the face for the glyphs it lacks (Japanese).
struct FontPair {
    // Both faces belong to Fonts::m_files; a pair only borrows them, and the two may be the same
    // face.
    TTF_Font* primary = nullptr;
    TTF_Font* fallback = nullptr;
};

// A stretch of one line drawn with one face, x pixels from the line's left edge. The pixel size is
// not kept here: it is whatever the face was last set to.
struct TextRun {
    TTF_Font* font = nullptr;
    std::string utf8;
    int x = 0;
};
struct TextLine {
    std::vector<TextRun> runs;
    int width = 0;
};
// Lines in pixels, as wide as the widest. lineSkip and ascent come from the primary face alone, so
// lines keep an even spacing whichever face their glyphs use.
struct TextLayout {
    std::vector<TextLine> lines;
    int width = 0;
    int lineSkip = 0;
    int ascent = 0;
    int height() const { return static_cast<int>(lines.size()) * lineSkip; }
};

} // namespace

// Owns each opened face until it is destroyed, so the pairs and runs it hands out must not outlive
// it.
class SdlText::Fonts {
  public:
    ~Fonts() {
        for (auto& [path, font] : m_files) {
            if (font) {
                TTF_CloseFont(font);
            }
        }
    }

    // Tries the name, then Helvetica, then the table's first name in sorted order. A built-in path
    // steps in for either face that is unnamed or does not open, and a missing primary is replaced
    // by the fallback. primary is null only when nothing opened, which layout reports as false.
    FontPair face(const std::string& name) {
        loadMap();
        auto it = m_map.find(name);
        if (it == m_map.end()) {
            it = m_map.find("Helvetica");
        }
        if (it == m_map.end() && !m_map.empty()) {
            it = m_map.begin();
        }
        FontPair pair;
        if (it != m_map.end()) {
            pair.primary = open(it->second.first);
            pair.fallback = it->second.second.empty() ? nullptr : open(it->second.second);
        }
        if (!pair.primary) {
            pair.primary = open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        }
        if (!pair.fallback) {
            pair.fallback = open("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf");
        }
        if (!pair.primary) {
            pair.primary = pair.fallback;
        }
        return pair;
    }

    // Lays the text out at the given pixel size; lines wrap at maxWidth pixels (0: no limit), at
    // the last space of the line or, without one, between characters.
    static bool layout(const FontPair& fonts, const std::string& text, int px, int maxWidth,
                       TextLayout& out) {
        out = TextLayout();
        if (!fonts.primary) {
            return false;
        }
        px = std::clamp(px, 1, 1000);
        // The faces are shared by all sizes, so the size is set anew on each layout, before
        // anything is measured.
        TTF_SetFontSize(fonts.primary, px);
        if (fonts.fallback && fonts.fallback != fonts.primary) {
            TTF_SetFontSize(fonts.fallback, px);
        }
        out.lineSkip = TTF_FontLineSkip(fonts.primary);
        out.ascent = TTF_FontAscent(fonts.primary);
        struct Glyph {
            uint32_t cp;
            TTF_Font* font;
            int advance;
        };
        // Starting with one line gives empty text a height of one lineSkip and a width of 0; a
        // newline at the end likewise adds an empty line.
        std::vector<std::vector<Glyph>> lines(1);
        std::vector<int> widths(1, 0);
        for (uint32_t cp : decodeUtf8(text)) {
            if (cp == '\n') {
                lines.emplace_back();
                widths.push_back(0);
                continue;
            }
            if (cp == '\r' || cp == '\t') {
                cp = ' ';
            }
            TTF_Font* font = fonts.primary;
            // A character neither face has stays with the primary, which then shows its own
            // missing-glyph picture.
            if (!TTF_GlyphIsProvided32(font, cp) && fonts.fallback &&
                TTF_GlyphIsProvided32(fonts.fallback, cp)) {
                font = fonts.fallback;
            }
            int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
            if (TTF_GlyphMetrics32(font, cp, &minx, &maxx, &miny, &maxy, &advance) != 0) {
                advance = 0;
            }
            // A space never starts a new line, it may hang past the edge. A line that is still
            // empty takes its glyph however wide, so even a tiny maxWidth moves forward. With
            // maxWidth 50 and advances of 10, "ab cdef" overflows at "e": the line is cut to "ab",
            // "cd" moves down, and the second line ends as "cdef".
            if (maxWidth > 0 && cp != ' ' && !lines.back().empty() && widths.back() + advance > maxWidth) {
                std::vector<Glyph>& cur = lines.back();
                // cur.size() stands for no space found.
                size_t space = cur.size();
                for (size_t i = cur.size(); i-- > 0;) {
                    if (cur[i].cp == ' ') {
                        space = i;
                        break;
                    }
                }
                std::vector<Glyph> rest;
                // A space at index 0 is not used, since cutting there would leave an empty line.
                // Without a usable space the whole line stays and only the new glyph goes to the
                // next one.
                if (space < cur.size() && space > 0) {
                    rest.assign(cur.begin() + static_cast<long>(space) + 1, cur.end());
                    cur.resize(space);
                }
                // Both widths are summed afresh because the space at the cut belongs to neither
                // line.
                int w = 0;
                for (const Glyph& g : cur) {
                    w += g.advance;
                }
                widths.back() = w;
                int rw = 0;
                for (const Glyph& g : rest) {
                    rw += g.advance;
                }
                // This may move the lines in memory, so cur must not be used after it.
                lines.push_back(std::move(rest));
                widths.push_back(rw);
            }
            lines.back().push_back({cp, font, advance});
            widths.back() += advance;
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            TextLine line;
            int x = 0;
            for (const Glyph& g : lines[i]) {
                // A new run starts where the face changes. With two primary glyphs of 10, a
                // fallback glyph of 20 and another primary glyph, the runs start at x 0, 20 and
                // 40.
                if (line.runs.empty() || line.runs.back().font != g.font) {
                    line.runs.push_back({g.font, {}, x});
                }
                utf8::append(line.runs.back().utf8, g.cp);
                x += g.advance;
            }
            line.width = x;
            out.width = std::max(out.width, x);
            out.lines.push_back(std::move(line));
        }
        return true;
    }

  private:
    // Names starting with a slash are taken as they are, others are resolved by FileUtils. The
    // size 16 is only a start, as layout sets the real one.
    TTF_Font* open(const std::string& name) {
        if (name.empty()) {
            return nullptr;
        }
        const std::string path = name[0] == '/' ? name : FileUtils::instance().fullPath(name);
        auto it = m_files.find(path);
        if (it != m_files.end()) {
            return it->second;
        }
        TTF_Font* font = FileUtils::instance().exists(path) ? TTF_OpenFont(path.c_str(), 16) : nullptr;
        if (font) {
            // Glyphs are placed by their advances alone, so the pictures match the measures.
            TTF_SetFontKerning(font, 0);
            TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
        } else {
            BV_LOG_WARN("render", "Font not loaded: %s", path.c_str());
        }
        // A failure is stored as null too, so a missing file is looked for and warned about once
        // per path.
        m_files.emplace(path, font);
        return font;
    }

    // The pack's table: system font name, its file, the file for the glyphs it lacks.
    void loadMap() {
        const std::string& root = FileUtils::instance().resourceRoot();
        // The table is read again only when the resource root changes. Faces already open stay,
        // being keyed by full path.
        if (m_mapLoaded && m_mapRoot == root) {
            return;
        }
        m_mapLoaded = true;
        m_mapRoot = root;
        m_map.clear();
        auto text =
            FileUtils::instance().readText(FileUtils::instance().fullPath("Fonts/fontmap.tsv"), 1 << 16);
        if (!text) {
            return;
        }
        std::istringstream in(*text);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::vector<std::string> cells;
            std::istringstream cellIn(line);
            for (std::string cell; std::getline(cellIn, cell, '\t');) {
                cells.push_back(cell);
            }
            if (cells.size() >= 2 && !cells[0].empty()) {
                // A later row of the same name replaces the earlier one. An empty third cell
                // leaves the fallback to face.
                m_map[cells[0]] = {cells[1], cells.size() >= 3 ? cells[2] : std::string()};
            }
        }
    }

    bool m_mapLoaded = false;
    std::string m_mapRoot;
    std::map<std::string, std::pair<std::string, std::string>> m_map;
    std::unordered_map<std::string, TTF_Font*> m_files;
};

namespace {

// The text of a layout as one white picture (the label's colour is applied when it is drawn).
SDL_Surface* renderLayout(const TextLayout& layout) {
    if (layout.width <= 0 || layout.lines.empty()) {
        return nullptr;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, layout.width, std::max(1, layout.height()), 32,
                                                          SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        return nullptr;
    }
    // Transparent white underneath, so the glyphs' soft edges blend to white, not to black.
    SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 255, 255, 255, 0));
    const SDL_Color white{255, 255, 255, 255};
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        const int top = static_cast<int>(i) * layout.lineSkip;
        for (const TextRun& run : layout.lines[i].runs) {
            SDL_Surface* glyphs = TTF_RenderUTF8_Blended(run.font, run.utf8.c_str(), white);
            if (!glyphs) {
                continue;
            }
            SDL_SetSurfaceBlendMode(glyphs, SDL_BLENDMODE_BLEND);
            // Puts both faces on one baseline: with a primary ascent of 20 and a run's ascent of
            // 17, the run is drawn 3 pixels lower.
            SDL_Rect dst{run.x, top + layout.ascent - TTF_FontAscent(run.font), glyphs->w, glyphs->h};
            SDL_BlitSurface(glyphs, nullptr, surface, &dst);
            SDL_FreeSurface(glyphs);
        }
    }
    return surface;
}

} // namespace

SdlText::SdlText(SdlWindow& window) : m_window(window), m_fonts(std::make_unique<Fonts>()) {}

// The textures belong to the window's renderer, so this must run before that renderer is
// destroyed.
SdlText::~SdlText() {
    for (auto& [key, e] : m_texts) {
        if (e.texture) {
            SDL_DestroyTexture(e.texture);
        }
    }
}

// System-font measures for layout, in points (measured at four times the size for precision).
Size SdlText::measure(const std::string& text, const std::string& fontName, float size, float maxWidth) {
    TextLayout layout;
    const float k = 4.0f;
    const int px = std::max(1, static_cast<int>(std::lround(size * k)));
    // A positive width is kept at 1 or more, since 0 would mean no wrapping. A size of 12 and a
    // maxWidth of 100 give px 48 and wrap 400; a layout 250 pixels wide then measures 62.5 points.
    const int wrap = maxWidth > 0 ? std::max(1, static_cast<int>(maxWidth * k)) : 0;
    if (!Fonts::layout(m_fonts->face(fontName), text, px, wrap, layout)) {
        // No face could be opened, so labels still get an estimate to lay out by.
        return Label::approximateSystemTextSize(text, size, maxWidth);
    }
    return {static_cast<float>(layout.width) / k, static_cast<float>(layout.height()) / k};
}

const SdlText::TextEntry* SdlText::picture(const void* key, const std::string& text, const std::string& font,
                                           float size, int px, int wrap, uint64_t frame,
                                           SdlBackend::FrameStats& stats) {
    // The key is only an address. If another label comes to use it, the comparison below notices
    // any difference in what is shown.
    TextEntry& e = m_texts[key];
    e.lastFrame = frame;
    if (e.texture && e.text == text && e.font == font && e.size == size && e.px == px && e.wrap == wrap) {
        return &e;
    }
    if (e.texture) {
        SDL_DestroyTexture(e.texture);
        e.texture = nullptr;
    }
    e.text = text;
    e.font = font;
    e.size = size;
    e.px = px;
    e.wrap = wrap;
    e.w = e.h = 0;
    TextLayout layout;
    if (Fonts::layout(m_fonts->face(font), text, px, wrap, layout)) {
        if (SDL_Surface* s = renderLayout(layout)) {
            e.texture = SDL_CreateTextureFromSurface(m_window.renderer(), s);
            e.w = s->w;
            e.h = s->h;
            SDL_FreeSurface(s);
            if (e.texture) {
                SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
                SDL_SetTextureScaleMode(e.texture, SDL_ScaleModeLinear);
            }
        }
    }
    // Counts each miss of the kept picture, also one that ends without a texture; callers must
    // check the entry's texture for null.
    ++stats.textRenders;
    return &e;
}

void SdlText::releaseIdle(uint64_t frame) {
    // Pictures of labels no longer shown are let go.
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        // A picture last drawn in frame 100 is kept through frame 400 and goes at 401. The
        // difference is unsigned, so frame must not be lower than a stamp given to picture.
        if (frame - it->second.lastFrame > kTextIdleFrames) {
            if (it->second.texture) {
                SDL_DestroyTexture(it->second.texture);
            }
            it = m_texts.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace engine
