#pragma once
// A render queue drawn the plain way, to compare the backend's picture with: its own window and
// renderer of a given driver, every picture loaded whole, every quad blended on its own, nothing
// left out (no culling, nothing skipped below an opaque quad), no batching; the design area and
// the queue's clips as clip rectangles. Quads are two triangles each, except on the software
// renderer, where upright ones are a rectangle copy or fill at their nearest pixel edges, as SDL
// draws them there (its triangles land up to a pixel away from its rectangles). Pixels read back
// as ARGB.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/scene/RenderQueue.h"
#include "engine/scene/Texture.h"

namespace sdltest {

class ReferenceDrawing {
  public:
    ReferenceDrawing() = default;
    ReferenceDrawing(const ReferenceDrawing&) = delete;
    ReferenceDrawing& operator=(const ReferenceDrawing&) = delete;
    ~ReferenceDrawing() {
        for (auto& [path, t] : m_textures) {
            if (t) {
                SDL_DestroyTexture(t);
            }
        }
        if (m_renderer) {
            SDL_DestroyRenderer(m_renderer);
        }
        if (m_window) {
            SDL_DestroyWindow(m_window);
        }
    }

    // False with SDL's reason when the window or that driver's renderer cannot be made.
    bool open(const std::string& driver, int width, int height, std::string& error) {
        m_w = width;
        m_h = height;
        m_window = SDL_CreateWindow("reference", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                    height, SDL_WINDOW_SHOWN);
        int index = -1;
        for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && driver == info.name) {
                index = i;
            }
        }
        m_renderer = m_window && index >= 0 ? SDL_CreateRenderer(m_window, index, 0) : nullptr;
        if (!m_renderer) {
            error = SDL_GetError();
        }
        m_rectangles = driver == "software";
        return m_renderer != nullptr;
    }

    // The queue drawn with design points at scale pixels a point from offset (pixels, y up), clipped
    // to the area (x, y from the top left).
    std::vector<uint32_t> draw(const engine::RenderQueue& queue, float scale, engine::Vec2 offset,
                               const SDL_Rect& area) {
        SDL_RenderSetClipRect(m_renderer, nullptr);
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
        std::vector<SDL_Rect> clips{area};
        SDL_RenderSetClipRect(m_renderer, &area);
        for (const engine::DrawCommand& c : queue.commands()) {
            SDL_Vertex v[4];
            float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
            for (int i = 0; i < 4; ++i) {
                v[i].position = {c.corners[i].x * scale + offset.x,
                                 static_cast<float>(m_h) - (c.corners[i].y * scale + offset.y)};
                v[i].color = {c.color.r, c.color.g, c.color.b, c.color.a};
                v[i].tex_coord = {0, 0};
                minX = std::min(minX, v[i].position.x);
                maxX = std::max(maxX, v[i].position.x);
                minY = std::min(minY, v[i].position.y);
                maxY = std::max(maxY, v[i].position.y);
            }
            static constexpr int kTriangles[6] = {0, 1, 3, 0, 3, 2};
            const bool upright = m_rectangles && v[0].position.y == v[1].position.y &&
                                 v[2].position.y == v[3].position.y && v[0].position.x == v[2].position.x &&
                                 v[1].position.x == v[3].position.x && v[0].position.x < v[1].position.x &&
                                 v[2].position.y < v[0].position.y;
            // Each edge on its nearest pixel boundary: SDL cuts a rectangle's x, y, width and height
            // to integers one by one, which would leave gaps where quads meet between pixels.
            const float left = std::round(v[2].position.x), right = std::round(v[1].position.x);
            const float top = std::round(v[2].position.y), bottom = std::round(v[0].position.y);
            const SDL_FRect rect{left, top, right - left, bottom - top};
            const bool quad = c.kind == engine::DrawCommand::Kind::ColorRect ||
                              c.kind == engine::DrawCommand::Kind::TexturedQuad;
            if (quad && upright && (rect.w <= 0 || rect.h <= 0)) {
                continue; // covers no pixel's centre
            }
            switch (c.kind) {
            case engine::DrawCommand::Kind::ColorRect:
                if (upright) {
                    SDL_SetRenderDrawColor(m_renderer, c.color.r, c.color.g, c.color.b, c.color.a);
                    SDL_RenderFillRectF(m_renderer, &rect);
                } else {
                    SDL_RenderGeometry(m_renderer, nullptr, v, 4, kTriangles, 6);
                }
                break;
            case engine::DrawCommand::Kind::TexturedQuad: {
                int tw = 0, th = 0;
                SDL_Texture* t = c.texture ? texture(c.texture->path(), tw, th) : nullptr;
                if (!t) {
                    break;
                }
                const float x0 = c.texRect.origin.x / static_cast<float>(tw);
                const float x1 = (c.texRect.origin.x + c.texRect.size.width) / static_cast<float>(tw);
                const float y0 = c.texRect.origin.y / static_cast<float>(th);
                const float y1 = (c.texRect.origin.y + c.texRect.size.height) / static_cast<float>(th);
                if (upright && !c.texRotated) {
                    const SDL_Rect src{static_cast<int>(std::lround(c.texRect.origin.x)),
                                       static_cast<int>(std::lround(c.texRect.origin.y)),
                                       static_cast<int>(std::lround(c.texRect.size.width)),
                                       static_cast<int>(std::lround(c.texRect.size.height))};
                    SDL_SetTextureColorMod(t, c.color.r, c.color.g, c.color.b);
                    SDL_SetTextureAlphaMod(t, c.color.a);
                    SDL_RenderCopyF(m_renderer, t, &src, &rect);
                    break;
                }
                if (c.texRotated) {
                    v[0].tex_coord = {x0, y0};
                    v[1].tex_coord = {x0, y1};
                    v[2].tex_coord = {x1, y0};
                    v[3].tex_coord = {x1, y1};
                } else {
                    v[0].tex_coord = {x0, y1};
                    v[1].tex_coord = {x1, y1};
                    v[2].tex_coord = {x0, y0};
                    v[3].tex_coord = {x1, y0};
                }
                SDL_RenderGeometry(m_renderer, t, v, 4, kTriangles, 6);
                break;
            }
            case engine::DrawCommand::Kind::ClipBegin: {
                SDL_Rect r{static_cast<int>(std::lround(minX)), static_cast<int>(std::lround(minY)),
                           static_cast<int>(std::lround(maxX - minX)),
                           static_cast<int>(std::lround(maxY - minY))};
                SDL_Rect clipped{-2, -2, 1, 1};
                if (SDL_IntersectRect(&r, &clips.back(), &clipped) != SDL_TRUE) {
                    clipped = {-2, -2, 1, 1};
                }
                clips.push_back(clipped);
                SDL_RenderSetClipRect(m_renderer, &clipped);
                break;
            }
            case engine::DrawCommand::Kind::ClipEnd:
                if (clips.size() > 1) {
                    clips.pop_back();
                }
                SDL_RenderSetClipRect(m_renderer, &clips.back());
                break;
            case engine::DrawCommand::Kind::SystemText:
                break; // the backend's own text layout: not drawn here
            }
        }
        std::vector<uint32_t> pixels(static_cast<size_t>(m_w) * static_cast<size_t>(m_h));
        SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), m_w * 4);
        SDL_RenderPresent(m_renderer);
        return pixels;
    }

  private:
    SDL_Texture* texture(const std::string& path, int& w, int& h) {
        auto it = m_textures.find(path);
        if (it == m_textures.end()) {
            SDL_Texture* t = IMG_LoadTexture(m_renderer, path.c_str());
            if (t) {
                SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
                SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
            }
            it = m_textures.emplace(path, t).first;
        }
        if (it->second) {
            SDL_QueryTexture(it->second, nullptr, nullptr, &w, &h);
        }
        return it->second;
    }

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    int m_w = 0, m_h = 0;
    bool m_rectangles = false; // upright quads as rectangle copies and fills
    std::map<std::string, SDL_Texture*> m_textures;
};

} // namespace sdltest
