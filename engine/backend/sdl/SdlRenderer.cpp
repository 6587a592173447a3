#include "engine/backend/sdl/SdlRenderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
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
    ~SdlTextureData() override;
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
        if (target) {
            SDL_DestroyTexture(target);
        }
    }

    SdlWindow& window;
    SdlText& text;
    SDL_Renderer* renderer = nullptr; // the window's
    SDL_Texture* target = nullptr;    // the last frame, at the output size
    int targetW = 0, targetH = 0;
    std::shared_ptr<TextureRegistry> registry = std::make_shared<TextureRegistry>();
    bool copies = false; // one copy per quad (the software renderer), not batches
    uint64_t frameNo = 0;

    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    SDL_Texture* batchTexture = nullptr;
    std::vector<SDL_Rect> clips;

    mutable std::vector<uint32_t> readback; // ARGB of the target, read on demand
    mutable bool readbackValid = false;

    Vec2 toPixels(Vec2 design, float scale, Vec2 offset) const {
        return {design.x * scale + offset.x, static_cast<float>(targetH) - (design.y * scale + offset.y)};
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
        t->backendData = std::move(fresh);
        return raw;
    }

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
            flush(stats);
            batchTexture = texture;
        }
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
        const Vec2 ex = px[1] - px[0], ey = px[2] - px[0];
        const float w = std::hypot(ex.x, ex.y), h = std::hypot(ey.x, ey.y);
        if (w <= 0 || h <= 0 || std::fabs(ex.x * ey.x + ex.y * ey.y) > 0.01f * w * h) {
            return false;
        }
        flush(stats);
        batchTexture = nullptr;
        // Window y grows downwards: an unmirrored quad turns from x to y clockwise.
        const bool mirrored = ex.x * ey.y - ex.y * ey.x > 0;
        const Vec2 axis = mirrored ? Vec2{-ex.x, -ex.y} : ex;
        double angle = std::atan2(axis.y, axis.x) * 180.0 / std::numbers::pi;
        float dw = w, dh = h;
        SDL_RendererFlip flip = mirrored ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE;
        if (srcRotated) {
            // Stored a quarter turn clockwise: drawn as stored, turned back, mirrored along its rows.
            angle -= 90;
            std::swap(dw, dh);
            flip = mirrored ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
        }
        const Vec2 centre{(px[1].x + px[2].x) / 2, (px[1].y + px[2].y) / 2};
        const SDL_FRect dst{centre.x - dw / 2, centre.y - dh / 2, dw, dh};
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
        if (std::fabs(px[1].y - px[0].y) > 0.01f || std::fabs(px[2].x - px[0].x) > 0.01f) {
            return false;
        }
        flush(stats);
        batchTexture = nullptr;
        const float x0 = std::min(px[0].x, px[1].x), x1 = std::max(px[0].x, px[1].x);
        const float y0 = std::min(px[0].y, px[2].y), y1 = std::max(px[0].y, px[2].y);
        const SDL_FRect r{x0, y0, x1 - x0, y1 - y0};
        SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
        SDL_RenderFillRectF(renderer, &r);
        ++stats.drawCalls;
        ++stats.quads;
        return true;
    }

    // A picture of text drawn into the box of corners (design points, a box of boxW x boxH label
    // points), at the top, aligned horizontally (0 left, 0.5 centre, 1 right).
    void drawText(const TextEntry& e, const Vec2 corners[4], float boxW, float boxH, float pxPerPoint,
                  float align, Color4B color, float scale, Vec2 offset, FrameStats& stats) {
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
                 cmd.color, scale, offset, stats);
    }

    // What the input method is composing, after the edit box's text, underlined.
    void drawComposition(const std::string& composition, float scale, Vec2 offset, FrameStats& stats) {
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
        drawText(*e, c, w, h, pxPerPoint, 0.0f, color, scale, offset, stats);
        // The underline that marks text not yet committed.
        Vec2 u[4];
        RenderQueue::boxCorners(at, w, std::max(1.0f / scale, 1.0f), u);
        Vec2 px4[4];
        for (int i = 0; i < 4; ++i) {
            px4[i] = toPixels(u[i], scale, offset);
        }
        const SDL_FPoint none[4] = {};
        quad(nullptr, px4, none, color, stats);
    }

    void ensureTarget() {
        const Size out = window.outputSize();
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
            SDL_SetRenderTarget(renderer, target);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_SetRenderTarget(renderer, nullptr);
        }
    }

    // Shows the last frame (scaled when the window changed size since).
    void present() {
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderSetClipRect(renderer, nullptr);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (target) {
            SDL_RenderCopy(renderer, target, nullptr, nullptr);
        }
        SDL_RenderPresent(renderer);
    }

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
};

SdlRenderer::SdlRenderer(SdlWindow& window, SdlText& text) : m_state(std::make_unique<State>(window, text)) {}

SdlRenderer::~SdlRenderer() = default;

void SdlRenderer::attach(bool copies) {
    m_state->renderer = m_state->window.renderer();
    m_state->registry->renderer = m_state->renderer;
    m_state->copies = copies;
}

void SdlRenderer::render(const RenderQueue& queue, const std::string& composition, FrameStats& stats) {
    State& im = *m_state;
    im.ensureTarget();
    ++im.frameNo;
    const Director& d = Director::instance();
    const float scale = d.viewScale();
    const Vec2 offset = d.viewOffset();
    SDL_SetRenderTarget(im.renderer, im.target);
    SDL_RenderSetClipRect(im.renderer, nullptr);
    SDL_SetRenderDrawColor(im.renderer, 0, 0, 0, 255);
    SDL_RenderClear(im.renderer);
    // Nothing reaches the bars: the design area is the outermost clip.
    const Size design = d.getWinSize();
    const SDL_Rect area{
        static_cast<int>(std::lround(offset.x)),
        static_cast<int>(std::lround(static_cast<float>(im.targetH) - offset.y - design.height * scale)),
        static_cast<int>(std::lround(design.width * scale)),
        static_cast<int>(std::lround(design.height * scale))};
    im.clips.clear();
    im.clips.push_back(area);
    im.setClip(area);
    im.batchTexture = nullptr;
    im.vertices.clear();
    im.indices.clear();

    Vec2 px[4];
    for (const DrawCommand& cmd : queue.commands()) {
        switch (cmd.kind) {
        case DrawCommand::Kind::TexturedQuad: {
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
                uv[0] = {x0, y1};
                uv[1] = {x1, y1};
                uv[2] = {x0, y0};
                uv[3] = {x1, y0};
            }
            if (!im.copies || !im.copyQuad(tex->texture, cmd.texRect, cmd.texRotated, px, cmd.color, stats)) {
                im.quad(tex->texture, px, uv, cmd.color, stats, cmd.texRotated);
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
            if (!im.copies || !im.fillQuad(px, cmd.color, stats)) {
                im.quad(nullptr, px, none, cmd.color, stats);
            }
            break;
        }
        case DrawCommand::Kind::SystemText:
            im.drawSystemText(cmd, scale, offset, stats);
            break;
        case DrawCommand::Kind::ClipBegin: {
            im.flush(stats);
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
            im.clips.push_back(clipped);
            if (clipped.w <= 0 || clipped.h <= 0) {
                // SDL reads an empty clip as no clip at all: a one-pixel box off the area instead.
                clipped = {-2, -2, 1, 1};
            }
            im.setClip(clipped);
            break;
        }
        case DrawCommand::Kind::ClipEnd:
            im.flush(stats);
            if (im.clips.size() > 1) {
                im.clips.pop_back();
            }
            im.setClip(im.clips.back());
            break;
        }
    }
    im.drawComposition(composition, scale, offset, stats);
    im.flush(stats);
    im.text.releaseIdle(im.frameNo);
    im.readbackValid = false;
    im.present();
}

void SdlRenderer::ensureTarget() {
    m_state->ensureTarget();
}

void SdlRenderer::present() {
    m_state->present();
}

bool SdlRenderer::saveScreenshot(const std::string& path) const {
    const State& im = *m_state;
    im.readTarget();
    if (!im.target || im.readback.empty()) {
        BV_LOG_ERROR("window", "screenshot: no frame drawn yet");
        return false;
    }
    const Director& d = Director::instance();
    const float scale = d.viewScale();
    const Vec2 offset = d.viewOffset();
    const Size design = d.getWinSize();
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

Color4B SdlRenderer::pixelAt(int x, int y) const {
    const State& im = *m_state;
    im.readTarget();
    if (x < 0 || y < 0 || x >= im.targetW || y >= im.targetH || im.readback.empty()) {
        return {0, 0, 0, 255};
    }
    const uint32_t p =
        im.readback[static_cast<size_t>(y) * static_cast<size_t>(im.targetW) + static_cast<size_t>(x)];
    return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
            static_cast<uint8_t>(p >> 24)};
}

} // namespace engine
