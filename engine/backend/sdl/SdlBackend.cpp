/*
 * Draws the engine's render queue through SDL into an offscreen target, shows that target in the
 * window, and turns SDL events into engine input. A frame runs from render through textureFor,
 * quad or the copy paths into the target, then present; repaint shows the same target again
 * without running a step. Events pass through handle into the pending list, which pollInput
 * empties. Text is laid out by Fonts, drawn to a surface, and cached as a texture per label. The
 * backend must come from create, which sets up the video system, the window and the renderer in
 * that order.
 */
#include "engine/backend/sdl/SdlBackend.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "engine/base/Log.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Label.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/Texture.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/Utf8.h"

namespace engine {
namespace {

// Touch ids of the keyboard's and the controllers' taps: above any finger's.
constexpr int kKeyTouchBase = 100;
// Each controller gets 32 ids from here, by instance id and button: controller 1, button 1 is 200
// + 32 + 1 = 233. Ids have to stay distinct, because the held-touch set tells taps apart by id
// alone.
constexpr int kPadTouchBase = 200;
// A system label's picture not drawn for this many frames is let go.
constexpr uint64_t kTextIdleFrames = 300;

// --- textures ---------------------------------------------------------------------------------

struct TextureRegistry;

// The SDL texture of one engine texture, made on first draw. The registry outlives the renderer
// so a texture released after the backend went frees nothing twice.
struct SdlTextureData : Texture::BackendData {
    // Shared, so the registry lives as long as the last engine texture that refers to it, even
    // when the backend is long gone.
    std::shared_ptr<TextureRegistry> registry;
    // Null when the picture could not be loaded, or once the backend has destroyed it; drawing
    // skips such a texture.
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    ~SdlTextureData() override;
};

// Links the backend to the textures it made, without owning them. A null renderer means the
// backend has gone and its SDL textures with it. The set holds raw pointers, so an entry must
// leave it before its object dies.
struct TextureRegistry {
    SDL_Renderer* renderer = nullptr;
    std::unordered_set<SdlTextureData*> live;
};

// Runs whenever the engine drops a texture, before or after the backend's end. In the second case
// Impl's destructor has already cleared both the renderer and the texture pointer, so only the
// erase is left to do.
SdlTextureData::~SdlTextureData() {
    if (registry->renderer && texture) {
        SDL_DestroyTexture(texture);
    }
    registry->live.erase(this);
}

// --- text ---------------------------------------------------------------------------------------

// A system font name's face and the face for the glyphs it lacks (Japanese).
struct FontPair {
    // Neither pointer owns its font: Fonts keeps and closes them. Both may be the same font when
    // just one of the two could be opened.
    TTF_Font* primary = nullptr;
    TTF_Font* fallback = nullptr;
};

// A stretch of one line set in a single font, with x as its left edge in pixels from the line's
// start. A line splits into runs wherever the font changes between primary and fallback.
struct TextRun {
    TTF_Font* font = nullptr;
    std::string utf8;
    int x = 0;
};
struct TextLine {
    std::vector<TextRun> runs;
    int width = 0;
};
// The result of Fonts::layout, in pixels. It holds font pointers but not their size, so it must be
// drawn before the same fonts are set to another size.
struct TextLayout {
    std::vector<TextLine> lines;
    int width = 0;
    // Line distance and baseline come from the primary font alone, so a line with fallback glyphs
    // is no taller than the others.
    int lineSkip = 0;
    int ascent = 0;
    // Empty text still has one empty line, so its height is one lineSkip while its width is 0.
    int height() const { return static_cast<int>(lines.size()) * lineSkip; }
};

// Finds, opens and keeps the fonts, and breaks text into lines and runs. An opened font is shared
// by all sizes: layout sets the size on the font itself, and that size holds until the next layout
// call. Whoever draws a layout must do so straight after making it.
class Fonts {
  public:
    // A path that failed to open is kept as a null font, hence the test.
    ~Fonts() {
        for (auto& [path, font] : m_files) {
            if (font) {
                TTF_CloseFont(font);
            }
        }
    }

    // Tries the name in the pack's table, then "Helvetica", then the table's first entry, and
    // fills what is still missing from fixed system paths. Primary is null only when none of these
    // opens, and layout then returns false.
    FontPair face(const std::string& name) {
        loadMap();
        auto it = m_map.find(name);
        if (it == m_map.end()) {
            it = m_map.find("Helvetica");
        }
        // The map is sorted, so the first entry is the alphabetically first name and the choice is
        // the same on each run.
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
        // With no primary font at all, the fallback serves as both, so text is still drawn.
        if (!pair.primary) {
            pair.primary = pair.fallback;
        }
        return pair;
    }

    // Lays the text out at the given pixel size; lines wrap at maxWidth pixels (0: no limit), at
    // the last space of the line or, without one, between characters.
    static bool layout(const FontPair& fonts, const std::string& text, int px, int maxWidth,
                       TextLayout& out) {
        // Cleared first, so a caller that gets false holds an empty layout and not the previous
        // one.
        out = TextLayout();
        if (!fonts.primary) {
            return false;
        }
        // Size 0 or a negative size becomes 1 pixel, so the font is never asked for a size it
        // cannot have.
        px = std::clamp(px, 1, 1000);
        TTF_SetFontSize(fonts.primary, px);
        // The size is state of the font, so both faces must be set before any glyph is measured.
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
        // Lines are collected glyph by glyph with widths kept in step: widths[i] is the sum of the
        // advances in lines[i]. Both start with one empty line, so back() is valid from the first
        // character on.
        std::vector<std::vector<Glyph>> lines(1);
        std::vector<int> widths(1, 0);
        for (uint32_t cp : decodeUtf8(text)) {
            // A newline always opens a new line, even at the end of the text, so "a\n" has two
            // lines.
            if (cp == '\n') {
                lines.emplace_back();
                widths.push_back(0);
                continue;
            }
            // Both become plain spaces, so a tab is one space wide and also a place to break the
            // line.
            if (cp == '\r' || cp == '\t') {
                cp = ' ';
            }
            // The fallback is used only when the primary lacks the glyph and the fallback has it.
            // A glyph missing from both stays with the primary, which draws its own mark for a
            // missing glyph.
            TTF_Font* font = fonts.primary;
            if (!TTF_GlyphIsProvided32(font, cp) && fonts.fallback &&
                TTF_GlyphIsProvided32(fonts.fallback, cp)) {
                font = fonts.fallback;
            }
            int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
            // A glyph that cannot be measured takes no width but stays in the text.
            if (TTF_GlyphMetrics32(font, cp, &minx, &maxx, &miny, &maxy, &advance) != 0) {
                advance = 0;
            }
            // Spaces never start a new line, so they may hang over the limit and still count in
            // the width. A line also keeps its first glyph however wide that is; without this test
            // a narrow limit would produce empty lines.
            if (maxWidth > 0 && cp != ' ' && !lines.back().empty() && widths.back() + advance > maxWidth) {
                std::vector<Glyph>& cur = lines.back();
                // The line's size stands for "no space found"; a real index is always smaller.
                size_t space = cur.size();
                for (size_t i = cur.size(); i-- > 0;) {
                    if (cur[i].cp == ' ') {
                        space = i;
                        break;
                    }
                }
                std::vector<Glyph> rest;
                // With advances of 10 and a limit of 40, "ab cd" reaches 40 at the c, and the d
                // would make 50. The space at index 2 is dropped, "ab" stays with width 20, and
                // "c" moves to the new line, where the d joins it. A space at index 0 is no break,
                // since it would leave an empty line behind. Without a usable space nothing moves,
                // and the new glyph starts the next line alone.
                if (space < cur.size() && space > 0) {
                    rest.assign(cur.begin() + static_cast<long>(space) + 1, cur.end());
                    cur.resize(space);
                }
                int w = 0;
                for (const Glyph& g : cur) {
                    w += g.advance;
                }
                // Both widths are summed again, because the dropped space belongs to neither line.
                widths.back() = w;
                int rw = 0;
                for (const Glyph& g : rest) {
                    rw += g.advance;
                }
                lines.push_back(std::move(rest));
                widths.push_back(rw);
            }
            lines.back().push_back({cp, font, advance});
            widths.back() += advance;
        }
        // Neighbouring glyphs in the same font are joined into one run, so each run is drawn with
        // a single font call. A run starts at the sum of the advances before it.
        for (size_t i = 0; i < lines.size(); ++i) {
            TextLine line;
            int x = 0;
            for (const Glyph& g : lines[i]) {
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
    // Opens a font once per path and returns the kept one afterwards. An absolute name is used as
    // it is, any other is resolved through FileUtils. Null for an empty name or a font that will
    // not open.
    TTF_Font* open(const std::string& name) {
        if (name.empty()) {
            return nullptr;
        }
        const std::string path = name[0] == '/' ? name : FileUtils::instance().fullPath(name);
        auto it = m_files.find(path);
        if (it != m_files.end()) {
            return it->second;
        }
        // The size given here is only a start: layout sets the real one before each use.
        TTF_Font* font = FileUtils::instance().exists(path) ? TTF_OpenFont(path.c_str(), 16) : nullptr;
        if (font) {
            // Glyphs are placed by their advances alone, so the pictures match the measures.
            TTF_SetFontKerning(font, 0);
            TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
        } else {
            BV_LOG_WARN("render", "Font not loaded: %s", path.c_str());
        }
        // Failures are kept as well, so a missing font is looked for and warned about once, not on
        // every call.
        m_files.emplace(path, font);
        return font;
    }

    // The pack's table: system font name, its file, the file for the glyphs it lacks.
    void loadMap() {
        // The table is read again only when the resource root changes. Opened fonts are kept
        // across that, as they are filed under their path and not under the table's names.
        const std::string& root = FileUtils::instance().resourceRoot();
        if (m_mapLoaded && m_mapRoot == root) {
            return;
        }
        // Marked as loaded before reading, so a pack without a table leaves the map empty and is
        // not read again on every lookup.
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
            // A row needs a name and a file; the third cell is optional and stays empty without
            // one. When a name appears twice, the later row wins.
            if (cells.size() >= 2 && !cells[0].empty()) {
                m_map[cells[0]] = {cells[1], cells.size() >= 3 ? cells[2] : std::string()};
            }
        }
    }

    bool m_mapLoaded = false;
    std::string m_mapRoot;
    // System font name to its file and its fallback file, as written in the table and not yet
    // resolved to paths.
    std::map<std::string, std::pair<std::string, std::string>> m_map;
    // Owns the fonts, by path. Null marks a path that failed.
    std::unordered_map<std::string, TTF_Font*> m_files;
};

// The text of a layout as one white picture (the label's colour is applied when it is drawn).
SDL_Surface* renderLayout(const TextLayout& layout) {
    // Null for text without width, such as an empty string. The caller frees the surface
    // otherwise.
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
            // A run that cannot be drawn leaves a gap of its own width, since the other runs have
            // fixed positions.
            if (!glyphs) {
                continue;
            }
            SDL_SetSurfaceBlendMode(glyphs, SDL_BLENDMODE_BLEND);
            // Runs are lined up on the baseline, not on their tops: with a layout ascent of 20 and
            // a fallback ascent of 17, the fallback run sits 3 pixels lower.
            SDL_Rect dst{run.x, top + layout.ascent - TTF_FontAscent(run.font), glyphs->w, glyphs->h};
            SDL_BlitSurface(glyphs, nullptr, surface, &dst);
            SDL_FreeSurface(glyphs);
        }
    }
    return surface;
}

float dist(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

Vec2 lerp(Vec2 a, Vec2 b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

} // namespace

// --- the backend's state ------------------------------------------------------------------------

struct SdlBackend::Impl : Label::SystemFontMetrics {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    // Drawing goes here and not straight to the window, so the last frame can be shown again,
    // scaled or read back without running the game.
    SDL_Texture* target = nullptr; // the last frame, at the output size
    int targetW = 0, targetH = 0;
    // Shared with each texture's backend data, and so may outlive this object.
    std::shared_ptr<TextureRegistry> registry = std::make_shared<TextureRegistry>();
    Fonts fonts;
    // Not owned. Set by the backend's constructor, for the repaint count and the fullscreen
    // switch.
    SdlBackend* owner = nullptr;
    bool copies = false; // one copy per quad (the software renderer), not batches

    // Input taken in, not yet handed to a step.
    std::vector<InputEvent> pending;
    // Window events that came while a blocking call ran: handled at the next poll.
    std::vector<SDL_Event> deferred;
    // True from the left button's press to its release. Motion counts as a touch only meanwhile.
    bool mouseDown = false;
    // Fingers now on the screen, from SDL's id to the small touch id given out by fingerId.
    std::map<SDL_FingerID, int> fingers;
    // Touch ids begun by a key or button and not yet ended. It makes sure that each began gets one
    // ended, and no ended comes without a began.
    std::unordered_set<int> heldKeyTouches;
    // Opened controllers by instance id, closed on removal or in the destructor.
    std::map<SDL_JoystickID, SDL_GameController*> pads;
    // Design coordinates, used only once tapPointSet is true for the same index.
    Vec2 tapPoints[2] = {{-1, -1}, {-1, -1}};
    bool tapPointSet[2] = {false, false};

    // The first three are what the window reports; background is derived from them in
    // updateBackground and remembers what the application was last told.
    bool minimized = false, hidden = false, unfocused = false, background = false;
    bool textInput = false;
    // The input method's uncommitted text. Its address also serves as the key of its cached
    // picture in texts.
    std::string composition;

    // A cached picture of text with everything that shaped it. When any of these values differs,
    // the picture is made anew.
    struct TextEntry {
        std::string text, font;
        float size = 0;
        int px = 0, wrap = 0;
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        uint64_t lastFrame = 0;
    };
    // Keyed by the label's address, which is compared but never followed. A new label at an old
    // address is caught by the comparison of text, font and sizes.
    std::unordered_map<const void*, TextEntry> texts;
    uint64_t frameNo = 0;

    // Quads gathered for the next draw call, which all share batchTexture; null there means plain
    // colour.
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    SDL_Texture* batchTexture = nullptr;
    // Nested clips in output pixels, the innermost last. During a frame the first is the design
    // area and is never popped.
    std::vector<SDL_Rect> clips;

    // Mutable because the const readers, saveScreenshot and pixelAt, fill it on first use after a
    // frame.
    mutable std::vector<uint32_t> readback; // ARGB of the target, read on demand
    mutable bool readbackValid = false;

    // Textures go before the renderer that made them, and the renderer before its window. The
    // renderer's pointer in the registry is cleared so that engine textures released later leave
    // SDL alone. The fonts close after this body, with the members.
    ~Impl() override {
        for (auto& [key, e] : texts) {
            if (e.texture) {
                SDL_DestroyTexture(e.texture);
            }
        }
        for (SdlTextureData* d : registry->live) {
            if (d->texture) {
                SDL_DestroyTexture(d->texture);
                // The engine texture still owns this data, so the pointer is cleared here to keep
                // its destructor from using it.
                d->texture = nullptr;
            }
        }
        registry->renderer = nullptr;
        for (auto& [id, pad] : pads) {
            SDL_GameControllerClose(pad);
        }
        if (target) {
            SDL_DestroyTexture(target);
        }
        if (renderer) {
            SDL_DestroyRenderer(renderer);
        }
        if (window) {
            SDL_DestroyWindow(window);
        }
    }

    // System-font measures for layout, in points (measured at four times the size for precision).
    Size measure(const std::string& text, const std::string& fontName, float size, float maxWidth) override {
        TextLayout layout;
        const float k = 4.0f;
        // Size 12 is measured at 48 pixels, and a width of 100 pixels comes back as 25 points. The
        // larger size reduces the error from advances being whole pixels. The wrap width is scaled
        // the same way, or lines would break in the wrong places.
        const int px = std::max(1, static_cast<int>(std::lround(size * k)));
        const int wrap = maxWidth > 0 ? std::max(1, static_cast<int>(maxWidth * k)) : 0;
        // Without any font the label's own estimate is used, so layout still gets a size.
        if (!Fonts::layout(fonts.face(fontName), text, px, wrap, layout)) {
            return Label::approximateSystemTextSize(text, size, maxWidth);
        }
        return {static_cast<float>(layout.width) / k, static_cast<float>(layout.height()) / k};
    }

    // In physical pixels, which on a high-density display may be more than the window's size.
    Size outputSize() const {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        return {static_cast<float>(w), static_cast<float>(h)};
    }

    // Design y grows upwards and pixel y downwards, so y is taken from the target's height. With a
    // height of 960, scale 2 and no offset, design y 0 becomes 960 and 480 becomes 0.
    Vec2 toPixels(Vec2 design, float scale, Vec2 offset) const {
        return {design.x * scale + offset.x, static_cast<float>(targetH) - (design.y * scale + offset.y)};
    }

    // --- drawing ----------------------------------------------------------------------------------

    SdlTextureData* textureFor(const Texture* t) {
        auto* data = dynamic_cast<SdlTextureData*>(t->backendData.get());
        // Data made by an earlier backend has another registry, and its SDL texture belonged to a
        // renderer that is gone. It is replaced by a fresh one.
        if (data && data->registry == registry) {
            return data;
        }
        auto fresh = std::make_unique<SdlTextureData>();
        fresh->registry = registry;
        // Registered before loading, so the destructor's erase matches on every path.
        registry->live.insert(fresh.get());
        SDL_Surface* surface = IMG_Load(t->path().c_str());
        if (!surface) {
            BV_LOG_WARN("render", "Picture not decoded: %s (%s)", t->path().c_str(), IMG_GetError());
        } else {
            SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(surface);
            // Each channel keeps its upper four bits, which are copied into the lower four so that
            // full stays full: 0x1234ABCD is masked to 0x1030A0C0 and becomes 0x1133AACC.
            if (argb && t->pixelFormat() == PixelFormat::RGBA4444) {
                // Four bits a channel, as the texture was asked for.
                SDL_LockSurface(argb);
                for (int y = 0; y < argb->h; ++y) {
                    auto* row =
                        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(argb->pixels) + y * argb->pitch);
                    for (int x = 0; x < argb->w; ++x) {
                        const uint32_t p = row[x] & 0xf0f0f0f0u;
                        row[x] = p | (p >> 4);
                    }
                }
                SDL_UnlockSurface(argb);
            }
            if (argb) {
                fresh->texture = SDL_CreateTextureFromSurface(renderer, argb);
                fresh->width = argb->w;
                fresh->height = argb->h;
                SDL_FreeSurface(argb);
            }
            if (fresh->texture) {
                SDL_SetTextureBlendMode(fresh->texture, SDL_BLENDMODE_BLEND);
                SDL_SetTextureScaleMode(fresh->texture, SDL_ScaleModeLinear);
            }
        }
        SdlTextureData* raw = fresh.get();
        // Stored even when loading failed, with a null texture, so a broken picture is not decoded
        // and warned about again on each frame. The engine texture owns the data from here on; the
        // raw pointer lives as long as it does.
        t->backendData = std::move(fresh);
        return raw;
    }

    // Sends the gathered quads as one draw call. It must run before anything that changes texture
    // or clip or draws directly, otherwise earlier quads would be drawn later, with the wrong
    // state. With nothing gathered it costs no draw call.
    void flush(FrameStats& stats) {
        if (!indices.empty()) {
            SDL_RenderGeometry(renderer, batchTexture, vertices.data(), static_cast<int>(vertices.size()),
                               indices.data(), static_cast<int>(indices.size()));
            ++stats.drawCalls;
        }
        vertices.clear();
        indices.clear();
    }

    // One quad: pixel corners bottom-left, bottom-right, top-left, top-right with their texture
    // coordinates (0..1).
    // srcTurned: the texture coordinates turn a quarter against the corners (a frame stored turned).
    void quad(SDL_Texture* texture, const Vec2 px[4], const SDL_FPoint uv[4], Color4B c, FrameStats& stats,
              bool srcTurned = false) {
        if (texture != batchTexture) {
            // Flushed before the switch, since flush draws with batchTexture as it stands.
            flush(stats);
            batchTexture = texture;
        }
        // Indices count from the start of the batch, so each quad adds the number of vertices
        // already there.
        const int base = static_cast<int>(vertices.size());
        for (int i = 0; i < 4; ++i) {
            SDL_Vertex v;
            v.position = {px[i].x, px[i].y};
            v.color = {c.r, c.g, c.b, c.a};
            v.tex_coord = uv[i];
            vertices.push_back(v);
        }
        // This order lets the software renderer see each quad as a rectangle copy (its fast path);
        // other orders send it through triangle filling, several times slower. That copy cannot
        // turn the picture, so turned frames take the triangle order.
        static constexpr int kAsRect[6] = {2, 0, 1, 1, 3, 2};
        static constexpr int kAsTriangles[6] = {0, 1, 3, 0, 3, 2};
        for (int i : srcTurned ? kAsTriangles : kAsRect) {
            indices.push_back(base + i);
        }
        ++stats.quads;
    }

    void setClip(const SDL_Rect& r) { SDL_RenderSetClipRect(renderer, &r); }

    // The software renderer's fastest way: one rectangle copy, turned and mirrored as the quad's
    // corners give. False for a quad that is not a rectangle (skewed), left to the geometry.
    bool copyQuad(SDL_Texture* texture, const Rect& src, bool srcRotated, const Vec2 px[4], Color4B c,
                  FrameStats& stats) {
        // The sides from the bottom-left corner: ex along the bottom, ey up the left. Their dot
        // product is 0 at a right angle; up to 1% of w times h is allowed for rounding.
        const Vec2 ex = px[1] - px[0], ey = px[2] - px[0];
        const float w = std::hypot(ex.x, ex.y), h = std::hypot(ey.x, ey.y);
        if (w <= 0 || h <= 0 || std::fabs(ex.x * ey.x + ex.y * ey.y) > 0.01f * w * h) {
            return false;
        }
        // Drawn at once and not gathered, so whatever was gathered before must go first to stay
        // underneath.
        flush(stats);
        batchTexture = nullptr;
        // Window y grows downwards: an unmirrored quad turns from x to y clockwise.
        const bool mirrored = ex.x * ey.y - ex.y * ey.x > 0;
        // An upright quad has ex (w, 0) and ey (0, -h): a negative cross product, angle 0, no
        // flip. With ey (0, h), upside down, the product is positive, the axis becomes (-w, 0),
        // and a turn of 180 degrees with a horizontal flip gives exactly the vertical mirror.
        const Vec2 axis = mirrored ? Vec2{-ex.x, -ex.y} : ex;
        double angle = std::atan2(axis.y, axis.x) * 180.0 / std::numbers::pi;
        float dw = w, dh = h;
        SDL_RendererFlip flip = mirrored ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE;
        if (srcRotated) {
            // Stored a quarter turn clockwise: drawn as stored, turned back, mirrored along its rows.
            angle -= 90;
            // The destination is given before turning, so it takes the stored shape: a quad of 30
            // x 50 is copied as 50 x 30 and turned by -90 degrees about its centre.
            std::swap(dw, dh);
            flip = mirrored ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
        }
        const Vec2 centre{(px[1].x + px[2].x) / 2, (px[1].y + px[2].y) / 2};
        const SDL_FRect dst{centre.x - dw / 2, centre.y - dh / 2, dw, dh};
        // The tint is state of the texture, so it is set for every copy; the last user's colour
        // would stay otherwise.
        SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(texture, c.a);
        const SDL_Rect s{
            static_cast<int>(std::lround(src.origin.x)), static_cast<int>(std::lround(src.origin.y)),
            static_cast<int>(std::lround(src.size.width)), static_cast<int>(std::lround(src.size.height))};
        SDL_RenderCopyExF(renderer, texture, &s, &dst, angle, nullptr, flip);
        ++stats.drawCalls;
        ++stats.quads;
        return true;
    }

    // An upright coloured rectangle as one fill (the software renderer).
    bool fillQuad(const Vec2 px[4], Color4B c, FrameStats& stats) {
        // Only a bottom edge that is level and a left edge that is upright can be filled directly.
        // Anything turned returns false and goes through quad.
        if (std::fabs(px[1].y - px[0].y) > 0.01f || std::fabs(px[2].x - px[0].x) > 0.01f) {
            return false;
        }
        flush(stats);
        batchTexture = nullptr;
        // Sorted, as a mirrored node gives its corners in the opposite order and a fill needs a
        // positive size.
        const float x0 = std::min(px[0].x, px[1].x), x1 = std::max(px[0].x, px[1].x);
        const float y0 = std::min(px[0].y, px[2].y), y1 = std::max(px[0].y, px[2].y);
        const SDL_FRect r{x0, y0, x1 - x0, y1 - y0};
        SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
        SDL_RenderFillRectF(renderer, &r);
        ++stats.drawCalls;
        ++stats.quads;
        return true;
    }

    // Returns the cached picture for key, redrawn when text, font or sizes changed. The entry is
    // never null but its texture may be, as for empty text, and such an entry is tried again on
    // each call. The pointer stays valid while other entries are added, until render drops the
    // entry.
    TextEntry* textPicture(const void* key, const std::string& text, const std::string& font, float size,
                           int px, int wrap, FrameStats& stats) {
        TextEntry& e = texts[key];
        // Marked on hits as well as misses; this keeps shown text from being dropped as idle.
        e.lastFrame = frameNo;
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
        // Layout and drawing must follow each other directly, because the layout relies on the
        // font size just set.
        if (Fonts::layout(fonts.face(font), text, px, wrap, layout)) {
            if (SDL_Surface* s = renderLayout(layout)) {
                e.texture = SDL_CreateTextureFromSurface(renderer, s);
                e.w = s->w;
                e.h = s->h;
                SDL_FreeSurface(s);
                if (e.texture) {
                    SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
                    SDL_SetTextureScaleMode(e.texture, SDL_ScaleModeLinear);
                }
            }
        }
        // Counts redraws and not hits, so it shows how often text misses the cache.
        ++stats.textRenders;
        return &e;
    }

    // A picture of text drawn into the box of corners (design points, a box of boxW x boxH label
    // points), at the top, aligned horizontally (0 left, 0.5 centre, 1 right).
    void drawText(const TextEntry& e, const Vec2 corners[4], float boxW, float boxH, float pxPerPoint,
                  float align, Color4B color, float scale, Vec2 offset, FrameStats& stats) {
        if (!e.texture || boxW <= 0 || boxH <= 0 || pxPerPoint <= 0) {
            return;
        }
        // The share of the box the picture covers. 200 pixels at 2 per point are 100 points; in a
        // box of 400 that is 0.25, and centred it spans u from 0.375 to 0.625.
        const float tw = std::min(1.0f, (static_cast<float>(e.w) / pxPerPoint) / boxW);
        const float th = std::min(1.0f, (static_cast<float>(e.h) / pxPerPoint) / boxH);
        const float u0 = (1.0f - tw) * align, u1 = u0 + tw;
        // v runs from the bottom edge at 0 to the top at 1, so the text hangs from the top of the
        // box.
        const float v1 = 1.0f, v0 = 1.0f - th;
        // Interpolates between the box's corners, so the picture follows a turned or skewed label.
        auto at = [&](float u, float v) {
            return lerp(lerp(corners[0], corners[1], u), lerp(corners[2], corners[3], u), v);
        };
        const Vec2 d[4] = {at(u0, v0), at(u1, v0), at(u0, v1), at(u1, v1)};
        Vec2 px[4];
        for (int i = 0; i < 4; ++i) {
            px[i] = toPixels(d[i], scale, offset);
        }
        // Cut, not squeezed, where the text is larger than its box.
        const float su = std::min(1.0f, boxW * pxPerPoint / static_cast<float>(e.w));
        const float sv = std::min(1.0f, boxH * pxPerPoint / static_cast<float>(e.h));
        const SDL_FPoint uv[4] = {{0, sv}, {su, sv}, {0, 0}, {su, 0}};
        quad(e.texture, px, uv, color, stats);
    }

    void drawSystemText(const DrawCommand& cmd, float scale, Vec2 offset, FrameStats& stats) {
        const auto* label = dynamic_cast<const Label*>(cmd.source);
        if (!label) {
            return;
        }
        const Size box = label->getContentSize();
        if (box.width <= 0 || box.height <= 0) {
            return;
        }
        ++stats.texts;
        // Drawn at the pixel size it covers on screen, so it stays sharp when scaled.
        const float pointsToDesign = dist(cmd.corners[0], cmd.corners[1]) / box.width;
        const float pxPerPoint = pointsToDesign * scale;
        const int px =
            std::clamp(static_cast<int>(std::lround(label->getSystemFontSize() * pxPerPoint)), 1, 400);
        // Rounding and clamping change the real scale: size 12 at 1.3 pixels per point is 15.6,
        // drawn at 16, so 1.333. Wrapping and placing use this value, to match the picture
        // actually made.
        const float realPxPerPoint =
            label->getSystemFontSize() > 0 ? static_cast<float>(px) / label->getSystemFontSize() : pxPerPoint;
        const float dimW = label->getDimensions().width;
        // Wraps only when the label was given a width; 0 means no limit to layout.
        const int wrap = dimW > 0 ? std::max(1, static_cast<int>(dimW * realPxPerPoint)) : 0;
        const TextEntry* e = textPicture(label, label->getString(), label->getFontName(),
                                         label->getSystemFontSize(), px, wrap, stats);
        const int a = label->getAlignment();
        // 0 is left, 2 is right, and every other value is centred.
        drawText(*e, cmd.corners, box.width, box.height, realPxPerPoint,
                 a == 0   ? 0.0f
                 : a == 2 ? 1.0f
                          : 0.5f,
                 cmd.color, scale, offset, stats);
    }

    // What the input method is composing, after the edit box's text, underlined.
    void drawComposition(float scale, Vec2 offset, FrameStats& stats) {
        EditBox* box = EditBox::active();
        if (!box || composition.empty() || !box->getLabel()) {
            return;
        }
        const Label* label = box->getLabel();
        const Affine world = label->nodeToWorldTransform();
        // A placeholder is not typed text, so the composition starts at the label's left edge
        // while one is shown.
        const float textW = box->isShowingPlaceholder() ? 0.0f : label->getContentSize().width;
        // An empty label may have no height, so one line is estimated from the font size.
        const float h =
            label->getContentSize().height > 0 ? label->getContentSize().height : box->getFontSize() * 1.2f;
        const float size = box->getFontSize();
        const int px = std::clamp(static_cast<int>(std::lround(size * scale)), 1, 400);
        const float pxPerPoint = size > 0 ? static_cast<float>(px) / size : scale;
        const TextEntry* e = textPicture(&composition, composition, box->getFontName(), size, px, 0, stats);
        if (!e->texture) {
            return;
        }
        const float w = static_cast<float>(e->w) / pxPerPoint;
        Vec2 c[4];
        Affine at = world;
        // Keeps the label's turn and scale and moves only the origin, to the end of the text along
        // the label's own x axis.
        at.tx = world.apply({textW, 0}).x;
        at.ty = world.apply({textW, 0}).y;
        RenderQueue::boxCorners(at, w, h, c);
        const Color4B color = box->getFontColor();
        drawText(*e, c, w, h, pxPerPoint, 0.0f, color, scale, offset, stats);
        // The underline that marks text not yet committed.
        Vec2 u[4];
        // At a scale of 0.5 the line is 2 units thick, so it still covers a pixel if the label
        // itself is not scaled.
        RenderQueue::boxCorners(at, w, std::max(1.0f / scale, 1.0f), u);
        Vec2 px4[4];
        for (int i = 0; i < 4; ++i) {
            px4[i] = toPixels(u[i], scale, offset);
        }
        const SDL_FPoint none[4] = {};
        quad(nullptr, px4, none, color, stats);
    }

    // Replaces the target when the output size has changed. render calls it before drawing; until
    // then present stretches the old frame to the new size.
    void ensureTarget() {
        const Size out = outputSize();
        const int w = std::max(1, static_cast<int>(out.width));
        const int h = std::max(1, static_cast<int>(out.height));
        if (target && w == targetW && h == targetH) {
            return;
        }
        if (target) {
            SDL_DestroyTexture(target);
        }
        target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        targetW = w;
        targetH = h;
        if (target) {
            // A new target's content is undefined, so it is made black before it can be shown.
            SDL_SetRenderTarget(renderer, target);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_SetRenderTarget(renderer, nullptr);
        }
    }

    // Shows the last frame (scaled when the window changed size since).
    void present() {
        // render leaves the target and a clip set; both must be undone, or the copy would go to
        // the target itself or be cut.
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderSetClipRect(renderer, nullptr);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (target) {
            SDL_RenderCopy(renderer, target, nullptr, nullptr);
        }
        SDL_RenderPresent(renderer);
    }

    // Copies the target from the renderer at most once per frame, and only when a pixel or a
    // screenshot is asked for, as reading back is slow. Rows are packed without padding, so pixel
    // (x, y) is at y * targetW + x.
    void readTarget() const {
        if (readbackValid || !target) {
            return;
        }
        readback.assign(static_cast<size_t>(targetW) * static_cast<size_t>(targetH), 0);
        SDL_SetRenderTarget(renderer, target);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, readback.data(), targetW * 4);
        SDL_SetRenderTarget(renderer, nullptr);
        readbackValid = true;
    }

    // --- input --------------------------------------------------------------------------------

    Vec2 mousePixels(int x, int y) const {
        // SDL gives the mouse in window units, while input events are in output pixels. With a
        // window 640 wide and an output of 1280, x 100 becomes 200.
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        const Size out = outputSize();
        const float sx = ww > 0 ? out.width / static_cast<float>(ww) : 1.0f;
        const float sy = wh > 0 ? out.height / static_cast<float>(wh) : 1.0f;
        return {static_cast<float>(x) * sx, static_cast<float>(y) * sy};
    }

    void push(InputEvent::Kind kind, int id, Vec2 location) {
        InputEvent ev;
        ev.kind = kind;
        ev.id = id;
        ev.location = location;
        pending.push_back(ev);
    }

    void pushKey(InputEvent::Kind kind, KeyCode key) {
        InputEvent ev;
        ev.kind = kind;
        ev.key = key;
        pending.push_back(ev);
    }

    // A key or a controller button held on one of the tap points: began on press, ended on release.
    void tap(int point, int touchId, bool down) {
        // Until the game has set this tap point, its keys and buttons do nothing.
        if (point < 0 || point > 1 || !tapPointSet[point]) {
            return;
        }
        // Converted at the time of the press or release, so the tap lands right after the window
        // has changed size.
        const Vec2 at = Director::instance().designToWindow(tapPoints[point]);
        if (down) {
            // A second press of a held id adds nothing, and a release without a press sends
            // nothing. Two keys on one point have different ids and so make separate touches.
            if (heldKeyTouches.insert(touchId).second) {
                push(InputEvent::Kind::TouchBegan, touchId, at);
            }
        } else if (heldKeyTouches.erase(touchId) > 0) {
            push(InputEvent::Kind::TouchEnded, touchId, at);
        }
    }

    // Returns the touch id of a finger, giving it one when allocate is true. Without that an
    // unknown finger gives -1, and its motion or release is dropped by handle.
    int fingerId(SDL_FingerID finger, bool allocate) {
        auto it = fingers.find(finger);
        if (it != fingers.end()) {
            return it->second;
        }
        if (!allocate) {
            return -1;
        }
        // The smallest id no finger holds, from 1 (0 is the mouse).
        int id = 1;
        for (bool taken = true; taken; ++id) {
            taken = false;
            for (auto& [f, i] : fingers) {
                if (i == id) {
                    taken = true;
                    break;
                }
            }
            if (!taken) {
                break;
            }
        }
        fingers[finger] = id;
        return id;
    }

    void updateBackground() {
        const bool bg = minimized || hidden || unfocused;
        // One minimise can bring both a focus loss and a minimised event. Only the first changes
        // the result, so the application is told once each way.
        if (bg == background) {
            return;
        }
        // Updated before the application is called, so a nested call sees the new state and does
        // not tell it twice.
        background = bg;
        const auto frame = static_cast<unsigned long long>(Director::instance().frameCount());
        if (bg) {
            BV_LOG_INFO("window", "background at frame %llu", frame);
            Application::instance().enterBackground();
        } else {
            BV_LOG_INFO("window", "foreground at frame %llu", frame);
            Application::instance().enterForeground();
        }
    }

    void windowEvent(const SDL_WindowEvent& w) {
        BV_LOG_DEBUG("window", "window event %d", static_cast<int>(w.event));
        switch (w.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            unfocused = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            unfocused = false;
            break;
        // X11 reports focus losses that no gain follows (without a window manager a window
        // mapped again is not given the focus back): the window coming back, or a click in it
        // (handle), counts as the player's return as well.
        case SDL_WINDOWEVENT_MINIMIZED:
            minimized = true;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            minimized = false;
            unfocused = false;
            break;
        case SDL_WINDOWEVENT_HIDDEN:
            hidden = true;
            break;
        case SDL_WINDOWEVENT_SHOWN:
            hidden = false;
            unfocused = false;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            repaint();
            break;
        default:
            break;
        }
        updateBackground();
    }

    // Counted apart from rendered frames, since no game state was drawn anew.
    void repaint() {
        present();
        ++owner->m_repainted;
    }

    void keyEvent(const SDL_KeyboardEvent& k, bool down) {
        const SDL_Keycode sym = k.keysym.sym;
        // Auto-repeat would otherwise begin again what is already held.
        if (k.repeat) {
            return;
        }
        if (down && sym == SDLK_F11) {
            owner->toggleFullscreen();
            return;
        }
        // While a box is edited, presses belong to it and none reaches the game. Releases pass on,
        // so a key held when editing began still ends its touch. Typed characters arrive
        // separately, as SDL_TEXTINPUT.
        if (EditBox* box = EditBox::active(); box && down) {
            if (sym == SDLK_BACKSPACE) {
                // While something is being composed, Backspace and Return belong to the input
                // method: they change or commit its text and must not also act on the box.
                if (composition.empty()) {
                    box->deleteBackward();
                }
            } else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
                if (composition.empty()) {
                    box->finishEditing();
                }
            } else if (sym == SDLK_ESCAPE) {
                box->stopEditing();
            }
            return;
        }
        switch (sym) {
        case SDLK_SPACE:
            tap(0, kKeyTouchBase + 0, down);
            break;
        case SDLK_UP:
            tap(0, kKeyTouchBase + 1, down);
            break;
        case SDLK_RETURN:
            tap(1, kKeyTouchBase + 2, down);
            break;
        case SDLK_KP_ENTER:
            tap(1, kKeyTouchBase + 3, down);
            break;
        case SDLK_RIGHT:
            tap(1, kKeyTouchBase + 4, down);
            break;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            pushKey(down ? InputEvent::Kind::KeyPressed : InputEvent::Kind::KeyReleased, KeyCode::Back);
            break;
        default:
            break;
        }
    }

    void padButton(const SDL_ControllerButtonEvent& b, bool down) {
        const int touchId = kPadTouchBase + static_cast<int>(b.which) * 32 + b.button;
        switch (b.button) {
        case SDL_CONTROLLER_BUTTON_A:
        case SDL_CONTROLLER_BUTTON_X:
            tap(0, touchId, down);
            break;
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_Y:
            tap(1, touchId, down);
            break;
        case SDL_CONTROLLER_BUTTON_BACK:
            pushKey(down ? InputEvent::Kind::KeyPressed : InputEvent::Kind::KeyReleased, KeyCode::Back);
            break;
        default:
            break;
        }
    }

    void handle(const SDL_Event& ev) {
        switch (ev.type) {
        case SDL_QUIT:
            pushKey(InputEvent::Kind::Quit, KeyCode::None);
            break;
        case SDL_WINDOWEVENT:
            windowEvent(ev.window);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (unfocused) {
                // Clicked while it had no focus: the player is back (the click itself, taken
                // while the loop is stopped, is no tap).
                unfocused = false;
                updateBackground();
            }
            // SDL also reports a finger as a mouse, under SDL_TOUCH_MOUSEID. Those are left out
            // here since the finger events carry the same touch. The focus test above comes first
            // on purpose of order: a finger's press ends the unfocused state too.
            if (ev.button.which != SDL_TOUCH_MOUSEID && ev.button.button == SDL_BUTTON_LEFT && !mouseDown) {
                mouseDown = true;
                push(InputEvent::Kind::TouchBegan, 0, mousePixels(ev.button.x, ev.button.y));
            }
            break;
        case SDL_MOUSEMOTION:
            if (ev.motion.which != SDL_TOUCH_MOUSEID && mouseDown) {
                push(InputEvent::Kind::TouchMoved, 0, mousePixels(ev.motion.x, ev.motion.y));
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (ev.button.which != SDL_TOUCH_MOUSEID && ev.button.button == SDL_BUTTON_LEFT && mouseDown) {
                mouseDown = false;
                push(InputEvent::Kind::TouchEnded, 0, mousePixels(ev.button.x, ev.button.y));
            }
            break;
        case SDL_MOUSEWHEEL:
            if (ev.wheel.which != SDL_TOUCH_MOUSEID) {
                InputEvent w;
                w.kind = InputEvent::Kind::MouseScroll;
                w.location = mousePixels(ev.wheel.mouseX, ev.wheel.mouseY);
                // With the system's reversed scrolling SDL reports opposite signs; this brings
                // both settings to one direction.
                const float flip = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                w.scroll = {ev.wheel.preciseX * flip, ev.wheel.preciseY * flip};
                pending.push_back(w);
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            const Size out = outputSize();
            // Finger positions are fractions of the window from 0 to 1, so 0.5 on an output 1280
            // wide is 640.
            const Vec2 at{ev.tfinger.x * out.width, ev.tfinger.y * out.height};
            if (ev.type == SDL_FINGERDOWN) {
                push(InputEvent::Kind::TouchBegan, fingerId(ev.tfinger.fingerId, true), at);
            } else if (const int id = fingerId(ev.tfinger.fingerId, false); id >= 0) {
                push(ev.type == SDL_FINGERUP ? InputEvent::Kind::TouchEnded : InputEvent::Kind::TouchMoved,
                     id, at);
                if (ev.type == SDL_FINGERUP) {
                    // Forgotten only after its end was sent, which frees the id for the next
                    // finger.
                    fingers.erase(ev.tfinger.fingerId);
                }
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            keyEvent(ev.key, ev.type == SDL_KEYDOWN);
            break;
        case SDL_TEXTINPUT:
            // Committed text replaces what was being composed, so that must no longer be drawn.
            composition.clear();
            if (EditBox* box = EditBox::active()) {
                box->insertText(ev.text.text);
            }
            break;
        case SDL_TEXTEDITING:
            composition = ev.edit.text;
            break;
        case SDL_CONTROLLERDEVICEADDED:
            if (SDL_GameController* pad = SDL_GameControllerOpen(ev.cdevice.which)) {
                // On arrival the event carries a device index, on removal and for buttons an
                // instance id. The map is keyed by the instance id, which stays the same while the
                // controller is connected.
                const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
                if (pads.count(id) == 0) {
                    pads[id] = pad;
                    BV_LOG_INFO("input", "controller connected: %s", SDL_GameControllerName(pad));
                } else {
                    // A controller may be announced twice. SDL counts the openings, so the extra
                    // one is closed and the first stays usable.
                    SDL_GameControllerClose(pad);
                }
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (auto it = pads.find(ev.cdevice.which); it != pads.end()) {
                SDL_GameControllerClose(it->second);
                pads.erase(it);
                // Its held buttons let go.
                const int base = kPadTouchBase + static_cast<int>(ev.cdevice.which) * 32;
                // A removed controller may not report its releases. The held set knows ids but not
                // points, so both are tried; the first that ends an id removes it, and the second
                // then does nothing.
                for (int b = 0; b < 32; ++b) {
                    tap(0, base + b, false);
                    tap(1, base + b, false);
                }
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            padButton(ev.cbutton, ev.type == SDL_CONTROLLERBUTTONDOWN);
            break;
        default:
            break;
        }
    }

    // Typed text goes to the edit box being edited; the input method's window sits by it.
    void syncTextInput() {
        EditBox* box = EditBox::active();
        const bool want = box != nullptr;
        // Acts only when editing starts or stops. It runs after the events of a poll, so a box
        // opened by the game takes text from the next poll on.
        if (want == textInput) {
            return;
        }
        textInput = want;
        composition.clear();
        if (want) {
            const Director& d = Director::instance();
            const Rect r = box->getBoundingBox();
            const Vec2 tl = d.designToWindow({r.getMinX(), r.getMaxY()});
            const Vec2 br = d.designToWindow({r.getMaxX(), r.getMinY()});
            const Size out = outputSize();
            int ww = 0, wh = 0;
            SDL_GetWindowSize(window, &ww, &wh);
            // The rectangle is wanted in window units while designToWindow gives output pixels: a
            // window of 640 with an output of 1280 gives 0.5.
            const float k = out.width > 0 ? static_cast<float>(ww) / out.width : 1.0f;
            SDL_Rect rect{static_cast<int>(tl.x * k), static_cast<int>(tl.y * k),
                          static_cast<int>((br.x - tl.x) * k), static_cast<int>((br.y - tl.y) * k)};
            SDL_SetTextInputRect(&rect);
            SDL_StartTextInput();
        } else {
            SDL_StopTextInput();
        }
    }

    void takeEvents() {
        // Deferred events came first and so are handled first. They are swapped out beforehand, so
        // the loop holds its own list whatever a handler sets off.
        std::vector<SDL_Event> later;
        later.swap(deferred);
        for (const SDL_Event& ev : later) {
            handle(ev);
        }
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            handle(ev);
        }
        syncTextInput();
    }
};

// --- SdlBackend ---------------------------------------------------------------------------------

SdlBackend::SdlBackend() : m_impl(std::make_unique<Impl>()) {
    // Needed before any event is handled, since repaint and F11 go through the owner.
    m_impl->owner = this;
}

// Returns null and fills error when the display, fonts, window or renderer fail. Up to the
// backend's creation each failure undoes the SDL set-up itself; after it, the backend's destructor
// does.
std::unique_ptr<SdlBackend> SdlBackend::create(const Options& options, std::string& error) {
    // A touch then also comes as a mouse press, which handle uses only to see that the player is
    // back. The reverse is switched off, or each click would count twice, as mouse and as finger.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (options.software || (driver && std::strcmp(driver, "software") == 0)) {
        // Drawn by the processor all the way: no GL context behind the window's pixels either.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("no display: ") + SDL_GetError();
        return nullptr;
    }
    // Without a display SDL falls back to a driver that shows nothing: that is no display,
    // unless that driver was asked for by name (tests, benchmarks).
    const char* current = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // Searched for within the hint, since that may list several drivers separated by commas.
    if (current && (std::strcmp(current, "offscreen") == 0 || std::strcmp(current, "dummy") == 0) &&
        !(asked && std::strstr(asked, current))) {
        error = "no display: neither DISPLAY nor WAYLAND_DISPLAY names one";
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER); // no controllers is fine
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
        error = std::string("no font engine: ") + TTF_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
        return nullptr;
    }
    IMG_Init(IMG_INIT_PNG);

    std::unique_ptr<SdlBackend> backend(new SdlBackend());
    Impl& im = *backend->m_impl;
    int w = options.width, h = options.height;
    // The default shape is 2:3, shrunk to the screen. On 400 x 800 usable, the height becomes 800
    // and the width 533, which is still too wide, so it ends as 400 x 600.
    if (w <= 0 || h <= 0) {
        w = 640;
        h = 960;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            if (h > usable.h) {
                h = usable.h;
                w = h * 2 / 3;
            }
            if (w > usable.w) {
                w = usable.w;
                h = w * 3 / 2;
            }
        }
    }
    // High density is allowed, so output pixels and window units can differ; this is why sizes are
    // asked of the renderer and the mouse is scaled.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (options.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    im.window =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!im.window) {
        error = std::string("the window cannot open: ") + SDL_GetError();
        // The destructor shuts down the SDL subsystems, so they must not be quit here as well.
        backend.reset();
        return nullptr;
    }
    SDL_SetWindowMinimumSize(im.window, 160, 240);
    const Uint32 rflags =
        SDL_RENDERER_TARGETTEXTURE | (options.vsync ? Uint32{SDL_RENDERER_PRESENTVSYNC} : 0u);
    if (!options.software) {
        im.renderer = SDL_CreateRenderer(im.window, -1, rflags | SDL_RENDERER_ACCELERATED);
    }
    // Reached when software was asked for, and also when no accelerated renderer could be made.
    if (!im.renderer) {
        im.renderer = SDL_CreateRenderer(im.window, -1, rflags | SDL_RENDERER_SOFTWARE);
    }
    if (!im.renderer) {
        error = std::string("no renderer for the window: ") + SDL_GetError();
        backend.reset();
        return nullptr;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(im.renderer, &info) == 0) {
        BV_LOG_INFO("window", "window %d x %d, renderer %s", w, h, info.name);
        // Decided by the renderer actually obtained, so the fallback to software gets the
        // rectangle copies too. geometryOnly turns them off.
        im.copies = (info.flags & SDL_RENDERER_SOFTWARE) != 0 && !options.geometryOnly;
    }
    // Direct fills use this mode; without it translucent rectangles would be drawn opaque.
    SDL_SetRenderDrawBlendMode(im.renderer, SDL_BLENDMODE_BLEND);
    // From here on a released engine texture may destroy its SDL texture.
    im.registry->renderer = im.renderer;
    // Typing is taken only while an edit box is being edited.
    SDL_StopTextInput();
    // Labels keep a plain pointer to Impl, so the destructor has to take it back before Impl goes.
    Label::setSystemFontMetrics(&im);
    // Making the renderer may have hidden and shown the window again: that is no background.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_WINDOWEVENT);
    // Puts up a black frame at once, so the window has defined content before the first render.
    im.ensureTarget();
    im.present();
    return backend;
}

SdlBackend::~SdlBackend() {
    // First the labels lose their pointer to Impl, then Impl frees its SDL objects, and the
    // subsystems those need quit last.
    Label::setSystemFontMetrics(nullptr);
    if (m_impl->textInput) {
        SDL_StopTextInput();
    }
    m_impl.reset();
    IMG_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
}

Size SdlBackend::frameSize() const {
    return m_impl->outputSize();
}

void SdlBackend::pollInput(uint64_t frame, std::vector<InputEvent>& out) {
    (void)frame;
    m_impl->takeEvents();
    // Appended to whatever out already holds. Clearing the list afterwards ensures each event is
    // handed over once.
    out.insert(out.end(), m_impl->pending.begin(), m_impl->pending.end());
    m_impl->pending.clear();
}

// Draws the whole queue into the target in order, later commands on top, and shows it. The
// target's size must be settled first, since toPixels turns y around with targetH.
void SdlBackend::render(const RenderQueue& queue) {
    Impl& im = *m_impl;
    im.ensureTarget();
    ++im.frameNo;
    m_stats = FrameStats();
    const Director& d = Director::instance();
    const float scale = d.viewScale();
    const Vec2 offset = d.viewOffset();
    SDL_SetRenderTarget(im.renderer, im.target);
    SDL_RenderSetClipRect(im.renderer, nullptr);
    SDL_SetRenderDrawColor(im.renderer, 0, 0, 0, 255);
    SDL_RenderClear(im.renderer);
    // Nothing reaches the bars: the design area is the outermost clip.
    const Size design = d.getWinSize();
    // The top edge is the target's height less the offset and the scaled height. A design of 320 x
    // 480 at scale 2, centred in 700 x 960, gives x 30, y 0, 640 x 960.
    const SDL_Rect area{
        static_cast<int>(std::lround(offset.x)),
        static_cast<int>(std::lround(static_cast<float>(im.targetH) - offset.y - design.height * scale)),
        static_cast<int>(std::lround(design.width * scale)),
        static_cast<int>(std::lround(design.height * scale))};
    im.clips.clear();
    im.clips.push_back(area);
    im.setClip(area);
    // Each frame starts with an empty batch and no texture, whatever the last one left behind.
    im.batchTexture = nullptr;
    im.vertices.clear();
    im.indices.clear();

    Vec2 px[4];
    for (const DrawCommand& cmd : queue.commands()) {
        switch (cmd.kind) {
        case DrawCommand::Kind::TexturedQuad: {
            // Fully transparent quads are skipped before textureFor, so an invisible picture is
            // not even loaded.
            if (!cmd.texture || cmd.color.a == 0) {
                break;
            }
            SdlTextureData* tex = im.textureFor(cmd.texture);
            if (!tex->texture || tex->width <= 0 || tex->height <= 0) {
                break;
            }
            for (int i = 0; i < 4; ++i) {
                px[i] = im.toPixels(cmd.corners[i], scale, offset);
            }
            const float tw = static_cast<float>(tex->width), th = static_cast<float>(tex->height);
            const float x0 = cmd.texRect.origin.x / tw,
                        x1 = (cmd.texRect.origin.x + cmd.texRect.size.width) / tw;
            const float y0 = cmd.texRect.origin.y / th,
                        y1 = (cmd.texRect.origin.y + cmd.texRect.size.height) / th;
            SDL_FPoint uv[4];
            if (cmd.texRotated) {
                // Stored a quarter turn clockwise: the picture's top edge is the stored right edge.
                uv[0] = {x0, y0};
                uv[1] = {x0, y1};
                uv[2] = {x1, y0};
                uv[3] = {x1, y1};
            } else {
                // Picture rows count from the top while the corners start at the bottom, so the
                // bottom corners take the larger y.
                uv[0] = {x0, y1};
                uv[1] = {x1, y1};
                uv[2] = {x0, y0};
                uv[3] = {x1, y0};
            }
            if (!im.copies ||
                !im.copyQuad(tex->texture, cmd.texRect, cmd.texRotated, px, cmd.color, m_stats)) {
                im.quad(tex->texture, px, uv, cmd.color, m_stats, cmd.texRotated);
            }
            break;
        }
        case DrawCommand::Kind::ColorRect: {
            if (cmd.color.a == 0) {
                break;
            }
            for (int i = 0; i < 4; ++i) {
                px[i] = im.toPixels(cmd.corners[i], scale, offset);
            }
            const SDL_FPoint none[4] = {};
            if (!im.copies || !im.fillQuad(px, cmd.color, m_stats)) {
                im.quad(nullptr, px, none, cmd.color, m_stats);
            }
            break;
        }
        case DrawCommand::Kind::SystemText:
            im.drawSystemText(cmd, scale, offset, m_stats);
            break;
        case DrawCommand::Kind::ClipBegin: {
            // Quads gathered so far belong to the outer clip and must be drawn before it changes.
            im.flush(m_stats);
            // SDL clips only to upright rectangles, so a turned clip becomes the box around its
            // four corners.
            float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
            for (int i = 0; i < 4; ++i) {
                const Vec2 p = im.toPixels(cmd.corners[i], scale, offset);
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
            SDL_Rect r{static_cast<int>(std::lround(minX)), static_cast<int>(std::lround(minY)),
                       static_cast<int>(std::lround(maxX - minX)),
                       static_cast<int>(std::lround(maxY - minY))};
            SDL_Rect clipped{0, 0, 0, 0};
            if (!SDL_IntersectRect(&r, &im.clips.back(), &clipped)) {
                clipped = {0, 0, 0, 0};
            }
            // The true result is pushed, even when empty, so clips nested inside an empty one stay
            // empty. The replacement below is only for SDL.
            im.clips.push_back(clipped);
            if (clipped.w <= 0 || clipped.h <= 0) {
                // SDL reads an empty clip as no clip at all: a one-pixel box off the area instead.
                clipped = {-2, -2, 1, 1};
            }
            im.setClip(clipped);
            break;
        }
        case DrawCommand::Kind::ClipEnd:
            im.flush(m_stats);
            // The design area always remains, so back() is valid and drawing never reaches the
            // bars, even after an end without a begin.
            if (im.clips.size() > 1) {
                im.clips.pop_back();
            }
            im.setClip(im.clips.back());
            break;
        }
    }
    // Drawn after the queue, so the uncommitted text lies on top of the scene.
    im.drawComposition(scale, offset, m_stats);
    im.flush(m_stats);
    // Pictures of labels no longer shown are let go.
    for (auto it = im.texts.begin(); it != im.texts.end();) {
        // An entry last used in frame 100 goes in frame 401, when the difference first exceeds
        // 300. erase returns the next entry, so the loop advances only when nothing was erased.
        if (im.frameNo - it->second.lastFrame > kTextIdleFrames) {
            if (it->second.texture) {
                SDL_DestroyTexture(it->second.texture);
            }
            it = im.texts.erase(it);
        } else {
            ++it;
        }
    }
    // The stored pixels belong to the previous frame; the next reader fetches them again.
    im.readbackValid = false;
    im.present();
    ++m_presented;
}

// Counted from an arbitrary start, so only differences between two calls mean something.
double SdlBackend::nowSeconds() {
    return static_cast<double>(SDL_GetPerformanceCounter()) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

// Sleeps until an event comes or the time is up; a negative time waits without limit. Whatever
// arrived is handled at once, but reaches the game through the next pollInput.
void SdlBackend::waitForEvents(double seconds) {
    Impl& im = *m_impl;
    // Deferred events have already left SDL's queue and could not wake the wait, so they are
    // handled without sleeping.
    if (!im.deferred.empty()) {
        im.takeEvents();
        return;
    }
    SDL_Event ev;
    int got = 0;
    if (seconds < 0) {
        got = SDL_WaitEvent(&ev);
    } else {
        // Cut to whole milliseconds: 0.0005 seconds becomes 0 and returns immediately.
        got = SDL_WaitEventTimeout(&ev, static_cast<int>(seconds * 1000.0));
    }
    if (got) {
        // The wait removes its event from the queue, so takeEvents would not see it.
        im.handle(ev);
    }
    im.takeEvents();
}

// Keeps the window painted during long work, from the stored frame alone.
void SdlBackend::answerWhileBlocked() {
    Impl& im = *m_impl;
    // SDL_PeepEvents does not collect events from the system by itself, so they are pumped in
    // first.
    SDL_PumpEvents();
    // Only the window's own events are taken now, and of them only repaints act at once: the
    // rest (a minimise, a close) wait for the next step, since no game code may run meanwhile.
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0) {
        if (ev.window.event != SDL_WINDOWEVENT_EXPOSED && ev.window.event != SDL_WINDOWEVENT_SIZE_CHANGED) {
            im.deferred.push_back(ev);
        }
    }
    // One repaint answers however many exposures were taken, and runs even when there were none.
    im.repaint();
}

void SdlBackend::setTapPoint(TapTarget target, Vec2 designPoint) {
    const int i = target == TapTarget::Primary ? 0 : 1;
    m_impl->tapPoints[i] = designPoint;
    m_impl->tapPointSet[i] = true;
}

void SdlBackend::toggleFullscreen() {
    const bool on = isFullscreen();
    // The desktop kind of fullscreen keeps the display's mode; the output size changes, and the
    // next render makes a target to match.
    SDL_SetWindowFullscreen(m_impl->window, on ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

bool SdlBackend::isFullscreen() const {
    return (SDL_GetWindowFlags(m_impl->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

Size SdlBackend::windowSize() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_impl->window, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

void SdlBackend::setWindowSize(int width, int height) {
    SDL_SetWindowSize(m_impl->window, width, height);
}

// Saves the design area of the last frame as PNG, without the bars around it. False when there is
// no frame, no memory for the picture, or the file cannot be written.
bool SdlBackend::saveScreenshot(const std::string& path) const {
    const Impl& im = *m_impl;
    im.readTarget();
    if (!im.target || im.readback.empty()) {
        BV_LOG_ERROR("window", "screenshot: no frame drawn yet");
        return false;
    }
    const Director& d = Director::instance();
    const float scale = d.viewScale();
    const Vec2 offset = d.viewOffset();
    const Size design = d.getWinSize();
    // Rounding can put the area's edge a pixel outside the target, so position and size are
    // limited to what was read back.
    int x = std::clamp(static_cast<int>(std::lround(offset.x)), 0, im.targetW);
    int y = std::clamp(
        static_cast<int>(std::lround(static_cast<float>(im.targetH) - offset.y - design.height * scale)), 0,
        im.targetH);
    int w = std::clamp(static_cast<int>(std::lround(design.width * scale)), 1, im.targetW - x);
    int h = std::clamp(static_cast<int>(std::lround(design.height * scale)), 1, im.targetH - y);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) {
        return false;
    }
    for (int row = 0; row < h; ++row) {
        // Copied row by row, since the surface's rows may be padded while those of readback are
        // not.
        std::memcpy(static_cast<uint8_t*>(s->pixels) + row * s->pitch,
                    im.readback.data() + static_cast<size_t>(y + row) * static_cast<size_t>(im.targetW) +
                        static_cast<size_t>(x),
                    static_cast<size_t>(w) * 4);
    }
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    if (!ok) {
        BV_LOG_ERROR("window", "screenshot not written to %s: %s", path.c_str(), IMG_GetError());
    }
    return ok;
}

// Coordinates are output pixels from the top left, bars included. Outside the frame the answer is
// opaque black.
Color4B SdlBackend::pixelAt(int x, int y) const {
    const Impl& im = *m_impl;
    im.readTarget();
    if (x < 0 || y < 0 || x >= im.targetW || y >= im.targetH || im.readback.empty()) {
        return {0, 0, 0, 255};
    }
    const uint32_t p =
        im.readback[static_cast<size_t>(y) * static_cast<size_t>(im.targetW) + static_cast<size_t>(x)];
    // Pixels are packed as ARGB: 0xFF112233 gives red 0x11, green 0x22, blue 0x33 and alpha 0xFF.
    return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
            static_cast<uint8_t>(p >> 24)};
}

} // namespace engine
