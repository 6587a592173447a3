#include "engine/backend/sdl/SdlRenderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/backend/sdl/SdlText.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/Texture.h"
#include "engine/ui/EditBox.h"

namespace engine {
namespace {

using FrameStats = SdlBackend::FrameStats;
using TextEntry = SdlText::TextEntry;

struct TextureRegistry;

// The SDL texture of one engine texture, made on first draw. The registry outlives the renderer
// so a texture released after the backend went frees nothing twice.
struct SdlTextureData : Texture::BackendData {
    std::shared_ptr<TextureRegistry> registry;
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND; // as last set on the texture
    // One bit a pixel, set where the picture is fully opaque (rows of whole 64-bit words).
    std::vector<uint64_t> opaqueBits;
    int wordsPerRow = 0;
    std::unordered_map<uint64_t, bool> opaqueRects; // answers given, by rectangle
    ~SdlTextureData() override;

    void setBlend(SDL_BlendMode mode) {
        if (mode != blend) {
            SDL_SetTextureBlendMode(texture, mode);
            blend = mode;
        }
    }

    // Whether every pixel of the source rectangle (texture pixels) is fully opaque.
    bool opaque(const Rect& r) {
        const int x0 = std::max(0, static_cast<int>(std::floor(r.origin.x)));
        const int y0 = std::max(0, static_cast<int>(std::floor(r.origin.y)));
        const int x1 = std::min(width, static_cast<int>(std::ceil(r.origin.x + r.size.width)));
        const int y1 = std::min(height, static_cast<int>(std::ceil(r.origin.y + r.size.height)));
        if (x1 <= x0 || y1 <= y0 || opaqueBits.empty()) {
            return false;
        }
        const uint64_t key = static_cast<uint64_t>(x0) | static_cast<uint64_t>(y0) << 16 |
                             static_cast<uint64_t>(x1) << 32 | static_cast<uint64_t>(y1) << 48;
        if (auto it = opaqueRects.find(key); it != opaqueRects.end()) {
            return it->second;
        }
        bool all = true;
        for (int y = y0; y < y1 && all; ++y) {
            const uint64_t* row =
                opaqueBits.data() + static_cast<size_t>(y) * static_cast<size_t>(wordsPerRow);
            for (int x = x0; x < x1 && all;) {
                const int bit = x & 63;
                const int n = std::min(64 - bit, x1 - x);
                const uint64_t want = (n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1)) << bit;
                all = (row[x >> 6] & want) == want;
                x += n;
            }
        }
        opaqueRects.emplace(key, all);
        return all;
    }
};

struct TextureRegistry {
    SDL_Renderer* renderer = nullptr;
    std::unordered_set<SdlTextureData*> live;
};

SdlTextureData::~SdlTextureData() {
    if (registry->renderer && texture) {
        SDL_DestroyTexture(texture);
    }
    registry->live.erase(this);
}

float dist(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

Vec2 lerp(Vec2 a, Vec2 b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Corners in window pixels (bottom-left, bottom-right, top-left, top-right of the picture) that
// make an upright, unmirrored rectangle, exactly: what SDL's software renderer takes as a
// rectangle copy, and a copy can show.
bool upright(const Vec2 px[4]) {
    return px[0].y == px[1].y && px[2].y == px[3].y && px[0].x == px[2].x && px[1].x == px[3].x &&
           px[0].x < px[1].x && px[2].y < px[0].y;
}

struct Bounds {
    float minX, minY, maxX, maxY;
};

Bounds bounds(const Vec2 px[4]) {
    Bounds b{px[0].x, px[0].y, px[0].x, px[0].y};
    for (int i = 1; i < 4; ++i) {
        b.minX = std::min(b.minX, px[i].x);
        b.maxX = std::max(b.maxX, px[i].x);
        b.minY = std::min(b.minY, px[i].y);
        b.maxY = std::max(b.maxY, px[i].y);
    }
    return b;
}

// Whether a quad of these bounds can touch a pixel of the clip.
bool touches(const Bounds& b, const SDL_Rect& clip) {
    return b.maxX > static_cast<float>(clip.x) && b.minX < static_cast<float>(clip.x + clip.w) &&
           b.maxY > static_cast<float>(clip.y) && b.minY < static_cast<float>(clip.y + clip.h);
}

// Two triangles of a quad (corners bottom-left 0, bottom-right 1, top-left 2, top-right 3).
// Sharing the top-left to bottom-right diagonal in this order, SDL's software renderer sees an
// upright quad as a rectangle copy (its fast path); it must not get that order for any other
// quad (SDL 2.26.5's software renderer then draws turned ones wrong, or crashes), which take the
// second order, drawn alike by every renderer.
constexpr int kAsRect[6] = {2, 0, 1, 1, 3, 2};
constexpr int kAsTriangles[6] = {0, 1, 3, 0, 3, 2};

} // namespace

struct SdlRenderer::State {
    State(SdlWindow& w, SdlText& t) : window(w), text(t) {}
    ~State() {
        for (SdlTextureData* d : registry->live) {
            if (d->texture) {
                SDL_DestroyTexture(d->texture);
                d->texture = nullptr;
            }
        }
        registry->renderer = nullptr;
    }

    SdlWindow& window;
    SdlText& text;
    SDL_Renderer* renderer = nullptr; // the window's
    std::shared_ptr<TextureRegistry> registry = std::make_shared<TextureRegistry>();
    bool copies = false; // one copy per upright quad (the software renderer), not batches
    uint64_t frameNo = 0;
    int outW = 0, outH = 0;  // output size of the frame being drawn
    float scale = 1;         // design points to pixels
    Vec2 offset;             // letterbox offset, pixels (y up)
    std::string composition; // of the last frame, for drawing it again

    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    SDL_Texture* batchTexture = nullptr;
    SDL_BlendMode batchBlend = SDL_BLENDMODE_BLEND;
    SdlTextureData* batchData = nullptr;
    SDL_BlendMode drawBlend = SDL_BLENDMODE_BLEND; // the renderer's, for fills
    std::vector<SDL_Rect> clips;

    std::vector<uint32_t> readback; // ARGB of the last frame, read on demand
    int readW = 0, readH = 0;
    bool readbackValid = false;

    Vec2 toPixels(Vec2 design) const {
        return {design.x * scale + offset.x, static_cast<float>(outH) - (design.y * scale + offset.y)};
    }
    void toPixels(const Vec2 corners[4], Vec2 px[4]) const {
        for (int i = 0; i < 4; ++i) {
            px[i] = toPixels(corners[i]);
        }
    }

    Area designArea() const {
        const Director& d = Director::instance();
        const Size design = d.getWinSize();
        const Size out = window.outputSize();
        const float s = d.viewScale();
        const Vec2 off = d.viewOffset();
        // Each edge rounded to the nearest pixel boundary: the area is the pixels whose centres lie
        // inside the design area.
        const auto left = static_cast<int>(std::lround(off.x));
        const auto right = static_cast<int>(std::lround(off.x + design.width * s));
        const auto top = static_cast<int>(std::lround(out.height - off.y - design.height * s));
        const auto bottom = static_cast<int>(std::lround(out.height - off.y));
        return {left, top, right - left, bottom - top};
    }

    SdlTextureData* textureFor(const Texture* t) {
        auto* data = dynamic_cast<SdlTextureData*>(t->backendData.get());
        if (data && data->registry == registry) {
            return data;
        }
        auto fresh = std::make_unique<SdlTextureData>();
        fresh->registry = registry;
        registry->live.insert(fresh.get());
        SDL_Surface* surface = IMG_Load(t->path().c_str());
        if (!surface) {
            BV_LOG_WARN("render", "Picture not decoded: %s (%s)", t->path().c_str(), IMG_GetError());
        } else {
            SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(surface);
            if (argb) {
                SDL_LockSurface(argb);
                const bool fourBits = t->pixelFormat() == PixelFormat::RGBA4444;
                fresh->wordsPerRow = (argb->w + 63) / 64;
                fresh->opaqueBits.assign(
                    static_cast<size_t>(fresh->wordsPerRow) * static_cast<size_t>(argb->h), 0);
                for (int y = 0; y < argb->h; ++y) {
                    auto* row =
                        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(argb->pixels) + y * argb->pitch);
                    uint64_t* bits = fresh->opaqueBits.data() +
                                     static_cast<size_t>(y) * static_cast<size_t>(fresh->wordsPerRow);
                    for (int x = 0; x < argb->w; ++x) {
                        if (fourBits) {
                            // Four bits a channel, as the texture was asked for.
                            const uint32_t p = row[x] & 0xf0f0f0f0u;
                            row[x] = p | (p >> 4);
                        }
                        if ((row[x] >> 24) == 0xff) {
                            bits[x >> 6] |= uint64_t{1} << (x & 63);
                        }
                    }
                }
                SDL_UnlockSurface(argb);
                fresh->texture = SDL_CreateTextureFromSurface(renderer, argb);
                fresh->width = argb->w;
                fresh->height = argb->h;
                SDL_FreeSurface(argb);
            }
            if (fresh->texture) {
                SDL_SetTextureBlendMode(fresh->texture, SDL_BLENDMODE_BLEND);
                SDL_SetTextureScaleMode(fresh->texture, SDL_ScaleModeLinear);
            } else {
                fresh->opaqueBits.clear();
            }
        }
        SdlTextureData* raw = fresh.get();
        t->backendData = std::move(fresh);
        return raw;
    }

    void setDrawBlend(SDL_BlendMode mode) {
        if (mode != drawBlend) {
            SDL_SetRenderDrawBlendMode(renderer, mode);
            drawBlend = mode;
        }
    }

    void flush(FrameStats& stats) {
        if (!indices.empty()) {
            if (batchData) {
                batchData->setBlend(batchBlend);
            } else if (!batchTexture) {
                setDrawBlend(batchBlend);
            }
            SDL_RenderGeometry(renderer, batchTexture, vertices.data(), static_cast<int>(vertices.size()),
                               indices.data(), static_cast<int>(indices.size()));
            ++stats.drawCalls;
        }
        vertices.clear();
        indices.clear();
    }

    // One quad into the batch: pixel corners bottom-left, bottom-right, top-left, top-right with
    // their texture coordinates (0..1). data: the texture's own (null for text and fills).
    // asRect: corners and texture coordinates agree on an upright rectangle (see kAsRect).
    void quad(SDL_Texture* texture, SdlTextureData* data, SDL_BlendMode blend, const Vec2 px[4],
              const SDL_FPoint uv[4], Color4B c, bool asRect, FrameStats& stats) {
        if (texture != batchTexture || blend != batchBlend) {
            flush(stats);
            batchTexture = texture;
            batchData = data;
            batchBlend = blend;
        }
        const int base = static_cast<int>(vertices.size());
        for (int i = 0; i < 4; ++i) {
            SDL_Vertex v;
            v.position = {px[i].x, px[i].y};
            v.color = {c.r, c.g, c.b, c.a};
            v.tex_coord = uv[i];
            vertices.push_back(v);
        }
        for (int i : asRect ? kAsRect : kAsTriangles) {
            indices.push_back(base + i);
        }
        ++stats.quads;
    }

    // An upright quad's rectangle with each edge on its nearest pixel boundary (the pixels whose
    // centres it covers, as geometry fills them). The software renderer cuts a rectangle's x, y,
    // width and height to integers one by one, which left a pixel's gap between quads that meet
    // between pixels (the slices of a nine-sliced frame at 1.25 pixels a point). False: no pixel.
    static bool snapped(const Vec2 px[4], SDL_FRect& out) {
        const float left = std::round(px[2].x), right = std::round(px[1].x);
        const float top = std::round(px[2].y), bottom = std::round(px[0].y);
        out = {left, top, right - left, bottom - top};
        return right > left && bottom > top;
    }

    // An upright picture as one copy (the software renderer's fastest way).
    void copyQuad(SdlTextureData& data, SDL_BlendMode blend, const Rect& src, const Vec2 px[4], Color4B c,
                  FrameStats& stats) {
        flush(stats);
        data.setBlend(blend);
        SDL_SetTextureColorMod(data.texture, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(data.texture, c.a);
        const SDL_Rect s{
            static_cast<int>(std::lround(src.origin.x)), static_cast<int>(std::lround(src.origin.y)),
            static_cast<int>(std::lround(src.size.width)), static_cast<int>(std::lround(src.size.height))};
        SDL_FRect dst;
        if (!snapped(px, dst)) {
            return;
        }
        SDL_RenderCopyF(renderer, data.texture, &s, &dst);
        ++stats.drawCalls;
        ++stats.quads;
    }

    // An upright coloured rectangle as one fill (the software renderer).
    void fillQuad(const Vec2 px[4], Color4B c, FrameStats& stats) {
        flush(stats);
        setDrawBlend(c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_FRect r;
        if (!snapped(px, r)) {
            return;
        }
        SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
        SDL_RenderFillRectF(renderer, &r);
        ++stats.drawCalls;
        ++stats.quads;
    }

    // The texture coordinates (0..1) of a quad's corners for a source rectangle in pixels.
    static void texCoords(const DrawCommand& cmd, float tw, float th, SDL_FPoint uv[4]) {
        const float x0 = cmd.texRect.origin.x / tw, x1 = (cmd.texRect.origin.x + cmd.texRect.size.width) / tw;
        const float y0 = cmd.texRect.origin.y / th,
                    y1 = (cmd.texRect.origin.y + cmd.texRect.size.height) / th;
        if (cmd.texRotated) {
            // Stored a quarter turn clockwise: the picture's top edge is the stored right edge.
            uv[0] = {x0, y0};
            uv[1] = {x0, y1};
            uv[2] = {x1, y0};
            uv[3] = {x1, y1};
        } else {
            uv[0] = {x0, y1};
            uv[1] = {x1, y1};
            uv[2] = {x0, y0};
            uv[3] = {x1, y0};
        }
    }

    void drawTextured(const DrawCommand& cmd, const Vec2 px[4], FrameStats& stats) {
        SdlTextureData* tex = textureFor(cmd.texture);
        if (!tex->texture || tex->width <= 0 || tex->height <= 0) {
            return;
        }
        const bool rect = upright(px) && !cmd.texRotated;
        if (copies && rect) {
            // An opaque picture is copied, not blended: on the processor that is several times
            // cheaper. (Batched on a GPU, all pictures blend: one more batch costs more there.)
            const bool opaque = cmd.color.a == 255 && tex->opaque(cmd.texRect);
            copyQuad(*tex, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND, cmd.texRect, px, cmd.color,
                     stats);
            return;
        }
        SDL_FPoint uv[4];
        texCoords(cmd, static_cast<float>(tex->width), static_cast<float>(tex->height), uv);
        quad(tex->texture, tex, SDL_BLENDMODE_BLEND, px, uv, cmd.color, rect, stats);
    }

    void drawFill(const DrawCommand& cmd, const Vec2 px[4], FrameStats& stats) {
        const bool rect = upright(px);
        if (copies && rect) {
            fillQuad(px, cmd.color, stats);
            return;
        }
        const SDL_FPoint none[4] = {};
        quad(nullptr, nullptr, cmd.color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND, px, none,
             cmd.color, rect, stats);
    }

    // A picture of text drawn into the box of corners (design points, a box of boxW x boxH label
    // points), at the top, aligned horizontally (0 left, 0.5 centre, 1 right).
    void drawText(const TextEntry& e, const Vec2 corners[4], float boxW, float boxH, float pxPerPoint,
                  float align, Color4B color, FrameStats& stats) {
        if (!e.texture || boxW <= 0 || boxH <= 0 || pxPerPoint <= 0) {
            return;
        }
        const float tw = std::min(1.0f, (static_cast<float>(e.w) / pxPerPoint) / boxW);
        const float th = std::min(1.0f, (static_cast<float>(e.h) / pxPerPoint) / boxH);
        const float u0 = (1.0f - tw) * align, u1 = u0 + tw;
        const float v1 = 1.0f, v0 = 1.0f - th;
        auto at = [&](float u, float v) {
            return lerp(lerp(corners[0], corners[1], u), lerp(corners[2], corners[3], u), v);
        };
        const Vec2 d[4] = {at(u0, v0), at(u1, v0), at(u0, v1), at(u1, v1)};
        Vec2 px[4];
        toPixels(d, px);
        // Cut, not squeezed, where the text is larger than its box.
        const float su = std::min(1.0f, boxW * pxPerPoint / static_cast<float>(e.w));
        const float sv = std::min(1.0f, boxH * pxPerPoint / static_cast<float>(e.h));
        const SDL_FPoint uv[4] = {{0, sv}, {su, sv}, {0, 0}, {su, 0}};
        quad(e.texture, nullptr, SDL_BLENDMODE_BLEND, px, uv, color, upright(px), stats);
    }

    void drawSystemText(const DrawCommand& cmd, FrameStats& stats) {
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
        const float realPxPerPoint =
            label->getSystemFontSize() > 0 ? static_cast<float>(px) / label->getSystemFontSize() : pxPerPoint;
        const float dimW = label->getDimensions().width;
        const int wrap = dimW > 0 ? std::max(1, static_cast<int>(dimW * realPxPerPoint)) : 0;
        const TextEntry* e = text.picture(label, label->getString(), label->getFontName(),
                                          label->getSystemFontSize(), px, wrap, frameNo, stats);
        const int a = label->getAlignment();
        drawText(*e, cmd.corners, box.width, box.height, realPxPerPoint,
                 a == 0   ? 0.0f
                 : a == 2 ? 1.0f
                          : 0.5f,
                 cmd.color, stats);
    }

    // What the input method is composing, after the edit box's text, underlined.
    void drawComposition(FrameStats& stats) {
        EditBox* box = EditBox::active();
        if (!box || composition.empty() || !box->getLabel()) {
            return;
        }
        const Label* label = box->getLabel();
        const Affine world = label->nodeToWorldTransform();
        const float textW = box->isShowingPlaceholder() ? 0.0f : label->getContentSize().width;
        const float h =
            label->getContentSize().height > 0 ? label->getContentSize().height : box->getFontSize() * 1.2f;
        const float size = box->getFontSize();
        const int px = std::clamp(static_cast<int>(std::lround(size * scale)), 1, 400);
        const float pxPerPoint = size > 0 ? static_cast<float>(px) / size : scale;
        const TextEntry* e =
            text.picture(&composition, composition, box->getFontName(), size, px, 0, frameNo, stats);
        if (!e->texture) {
            return;
        }
        const float w = static_cast<float>(e->w) / pxPerPoint;
        Vec2 c[4];
        Affine at = world;
        at.tx = world.apply({textW, 0}).x;
        at.ty = world.apply({textW, 0}).y;
        RenderQueue::boxCorners(at, w, h, c);
        const Color4B color = box->getFontColor();
        drawText(*e, c, w, h, pxPerPoint, 0.0f, color, stats);
        // The underline that marks text not yet committed.
        Vec2 u[4];
        RenderQueue::boxCorners(at, w, std::max(1.0f / scale, 1.0f), u);
        Vec2 px4[4];
        toPixels(u, px4);
        const SDL_FPoint none[4] = {};
        quad(nullptr, nullptr, SDL_BLENDMODE_BLEND, px4, none, color, upright(px4), stats);
    }

    void setClip(const SDL_Rect& r) { SDL_RenderSetClipRect(renderer, &r); }

    // Whether the command is an opaque upright quad over the whole of the area: nothing the
    // queue holds before it can show.
    bool covers(const DrawCommand& cmd, const SDL_Rect& area) {
        if ((cmd.kind != DrawCommand::Kind::ColorRect && cmd.kind != DrawCommand::Kind::TexturedQuad) ||
            cmd.color.a != 255) {
            return false;
        }
        Vec2 px[4];
        toPixels(cmd.corners, px);
        const Bounds b = bounds(px);
        // Its corners are its bounds' corners: upright, mirrored or turned by quarters.
        for (int i = 0; i < 4; ++i) {
            if ((px[i].x != b.minX && px[i].x != b.maxX) || (px[i].y != b.minY && px[i].y != b.maxY)) {
                return false;
            }
        }
        // Over the centre of every pixel of the area (the area's edges are rounded to pixels).
        if (b.minX > static_cast<float>(area.x) + 0.5f ||
            b.maxX < static_cast<float>(area.x + area.w) - 0.5f ||
            b.minY > static_cast<float>(area.y) + 0.5f ||
            b.maxY < static_cast<float>(area.y + area.h) - 0.5f) {
            return false;
        }
        if (cmd.kind == DrawCommand::Kind::ColorRect) {
            return true;
        }
        if (!cmd.texture) {
            return false;
        }
        SdlTextureData* tex = textureFor(cmd.texture);
        return tex->texture && tex->opaque(cmd.texRect);
    }

    // The first command that can show: the last one outside every clip that covers the area.
    size_t firstShown(const RenderQueue& queue, const SDL_Rect& area) {
        const auto& cmds = queue.commands();
        size_t first = 0;
        int depth = 0;
        for (size_t i = 0; i < cmds.size(); ++i) {
            const DrawCommand& cmd = cmds[i];
            if (cmd.kind == DrawCommand::Kind::ClipBegin) {
                ++depth;
            } else if (cmd.kind == DrawCommand::Kind::ClipEnd) {
                depth = std::max(0, depth - 1);
            } else if (depth == 0 && covers(cmd, area)) {
                first = i;
            }
        }
        return first;
    }

    void drawCommands(const RenderQueue& queue, size_t first, FrameStats& stats) {
        const auto& cmds = queue.commands();
        Vec2 px[4];
        for (size_t i = first; i < cmds.size(); ++i) {
            const DrawCommand& cmd = cmds[i];
            switch (cmd.kind) {
            case DrawCommand::Kind::TexturedQuad:
            case DrawCommand::Kind::ColorRect:
            case DrawCommand::Kind::SystemText: {
                if (cmd.color.a == 0 || (cmd.kind == DrawCommand::Kind::TexturedQuad && !cmd.texture)) {
                    break;
                }
                toPixels(cmd.corners, px);
                if (!touches(bounds(px), clips.back())) {
                    ++stats.culled;
                    break;
                }
                if (cmd.kind == DrawCommand::Kind::TexturedQuad) {
                    drawTextured(cmd, px, stats);
                } else if (cmd.kind == DrawCommand::Kind::ColorRect) {
                    drawFill(cmd, px, stats);
                } else {
                    drawSystemText(cmd, stats);
                }
                break;
            }
            case DrawCommand::Kind::ClipBegin: {
                flush(stats);
                toPixels(cmd.corners, px);
                const Bounds b = bounds(px);
                SDL_Rect r{static_cast<int>(std::lround(b.minX)), static_cast<int>(std::lround(b.minY)),
                           static_cast<int>(std::lround(b.maxX - b.minX)),
                           static_cast<int>(std::lround(b.maxY - b.minY))};
                SDL_Rect clipped{0, 0, 0, 0};
                if (!SDL_IntersectRect(&r, &clips.back(), &clipped)) {
                    clipped = {0, 0, 0, 0};
                }
                clips.push_back(clipped);
                if (clipped.w <= 0 || clipped.h <= 0) {
                    // SDL reads an empty clip as no clip at all: a one-pixel box off the area instead.
                    clipped = {-2, -2, 1, 1};
                }
                setClip(clipped);
                break;
            }
            case DrawCommand::Kind::ClipEnd:
                flush(stats);
                if (clips.size() > 1) {
                    clips.pop_back();
                }
                setClip(clips.back());
                break;
            }
        }
        flush(stats);
        // A clip the queue left open ends with it.
        clips.resize(1);
        setClip(clips.front());
    }

    // Draws a whole frame into the window's back buffer (not shown yet).
    void draw(const RenderQueue& queue, const RenderQueue* overlay, FrameStats& stats) {
        ++frameNo;
        const Size out = window.outputSize();
        outW = std::max(1, static_cast<int>(out.width));
        outH = std::max(1, static_cast<int>(out.height));
        const Director& d = Director::instance();
        scale = d.viewScale();
        offset = d.viewOffset();
        SDL_RenderSetClipRect(renderer, nullptr);
        setDrawBlend(SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        // Nothing reaches the bars: the design area is the outermost clip.
        const Area a = designArea();
        const SDL_Rect area{a.x, a.y, a.w, a.h};
        clips.assign(1, area);
        setClip(area);
        batchTexture = nullptr;
        batchData = nullptr;
        vertices.clear();
        indices.clear();
        const size_t first = firstShown(queue, area);
        stats.hidden = static_cast<int>(first);
        drawCommands(queue, first, stats);
        drawComposition(stats);
        if (overlay) {
            drawCommands(*overlay, 0, stats);
        }
        flush(stats);
        text.releaseIdle(frameNo);
        readbackValid = false;
    }

    // The last frame's pixels (the director's queue drawn again, not shown).
    void readBack() {
        if (readbackValid) {
            return;
        }
        FrameStats ignored;
        draw(Director::instance().lastFrame(), nullptr, ignored);
        readW = outW;
        readH = outH;
        readback.assign(static_cast<size_t>(readW) * static_cast<size_t>(readH), 0);
        if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, readback.data(), readW * 4) !=
            0) {
            BV_LOG_WARN("render", "pixels not read back: %s", SDL_GetError());
        }
        readbackValid = true;
    }
};

SdlRenderer::SdlRenderer(SdlWindow& window, SdlText& text) : m_state(std::make_unique<State>(window, text)) {}

SdlRenderer::~SdlRenderer() = default;

void SdlRenderer::attach(bool copies) {
    m_state->renderer = m_state->window.renderer();
    m_state->registry->renderer = m_state->renderer;
    m_state->copies = copies;
    SDL_SetRenderDrawBlendMode(m_state->renderer, m_state->drawBlend);
}

void SdlRenderer::render(const RenderQueue& queue, const std::string& composition, const RenderQueue* overlay,
                         FrameStats& stats) {
    State& im = *m_state;
    im.composition = composition;
    im.draw(queue, overlay, stats);
    SDL_RenderPresent(im.renderer);
}

SdlRenderer::Area SdlRenderer::designArea() const {
    return m_state->designArea();
}

bool SdlRenderer::saveScreenshot(const std::string& path) const {
    State& im = *m_state;
    im.readBack();
    if (im.readback.empty()) {
        BV_LOG_ERROR("window", "screenshot: no frame drawn yet");
        return false;
    }
    const Area a = im.designArea();
    const int x = std::clamp(a.x, 0, im.readW - 1), y = std::clamp(a.y, 0, im.readH - 1);
    const int w = std::clamp(a.w, 1, im.readW - x), h = std::clamp(a.h, 1, im.readH - y);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) {
        return false;
    }
    for (int row = 0; row < h; ++row) {
        std::memcpy(static_cast<uint8_t*>(s->pixels) + row * s->pitch,
                    im.readback.data() + static_cast<size_t>(y + row) * static_cast<size_t>(im.readW) +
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

Color4B SdlRenderer::pixelAt(int x, int y) const {
    State& im = *m_state;
    im.readBack();
    if (x < 0 || y < 0 || x >= im.readW || y >= im.readH || im.readback.empty()) {
        return {0, 0, 0, 255};
    }
    const uint32_t p =
        im.readback[static_cast<size_t>(y) * static_cast<size_t>(im.readW) + static_cast<size_t>(x)];
    return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
            static_cast<uint8_t>(p >> 24)};
}

} // namespace engine
