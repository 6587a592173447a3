// Cost of drawing the heaviest play (level index 99: 100 tiers, 83 obstacles, 50 clouds, its
// labels) through the desktop backend, against the best plain SDL program for the same picture,
// on every render driver SDL offers here, in one run:
//
// - the engine: the director's frame (the scene visited into its render queue, drawn, shown);
// - the plain loop: a program written for this one picture, given the same render queue. Its
//   pictures are packed into one atlas at the start, so a frame is one SDL_RenderGeometry call
//   (upright quads in the index order SDL's software renderer takes as rectangle copies, turned
//   ones as plain triangles); it draws only the quads that show (none off the window, none below
//   the last opaque quad over the whole window), fills opaque rectangles without blending and
//   draws straight to the window, with no offscreen picture.
//
// Both draw into a shown 640 x 960 window of their own with the same driver, timed in
// alternating blocks; the figures are the mean time per frame and the ratio engine / plain loop,
// upright and with every sprite turned 10 degrees. Then the play steps on as the game runs:
// step + drawing P50 / P99.
//
// Runs its own Xvfb when DISPLAY is unset. Release build; the figures compare within the run.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/ApplicationConfig.h"
#include "common/GameRandom.h"
#include "engine/backend/sdl/SdlBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/Texture.h"
#include "scene/Game/GameScene.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 640, kHeight = 960;
constexpr int kBlocks = 12, kBlockFrames = 50; // per variant: 600 frames each, alternating blocks

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) {
        sum += x;
    }
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// The plain loop.
class PlainLoop {
  public:
    bool open(const std::string& driver) {
        m_window = SDL_CreateWindow("plain", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth,
                                    kHeight, SDL_WINDOW_SHOWN);
        int index = -1;
        for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && driver == info.name) {
                index = i;
            }
        }
        m_renderer = m_window && index >= 0 ? SDL_CreateRenderer(m_window, index, 0) : nullptr;
        return m_renderer != nullptr;
    }
    ~PlainLoop() {
        if (m_atlas) {
            SDL_DestroyTexture(m_atlas);
        }
        if (m_renderer) {
            SDL_DestroyRenderer(m_renderer);
        }
        if (m_window) {
            SDL_DestroyWindow(m_window);
        }
    }

    // Packs every picture the queue shows into one atlas (rows of pictures, 2 pixels apart).
    bool pack(const RenderQueue& queue) {
        std::map<std::string, SDL_Surface*> sheets;
        std::vector<std::pair<Key, SDL_Rect>> wanted;
        for (const DrawCommand& c : queue.commands()) {
            if (c.kind != DrawCommand::Kind::TexturedQuad || !c.texture) {
                continue;
            }
            const Key k = key(c);
            if (m_places.count(k)) {
                continue;
            }
            m_places[k] = {};
            wanted.push_back(
                {k,
                 {static_cast<int>(c.texRect.origin.x), static_cast<int>(c.texRect.origin.y),
                  static_cast<int>(c.texRect.size.width), static_cast<int>(c.texRect.size.height)}});
            if (!sheets.count(c.texture->path())) {
                SDL_Surface* s = IMG_Load(c.texture->path().c_str());
                sheets[c.texture->path()] =
                    s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
                SDL_FreeSurface(s);
            }
        }
        std::sort(wanted.begin(), wanted.end(),
                  [](const auto& a, const auto& b) { return a.second.h > b.second.h; });
        constexpr int kAtlasWidth = 2048, kGap = 2;
        int x = 0, y = 0, rowH = 0;
        for (auto& [k, r] : wanted) {
            if (x + r.w > kAtlasWidth) {
                x = 0;
                y += rowH + kGap;
                rowH = 0;
            }
            m_places[k] = {x, y, r.w, r.h};
            x += r.w + kGap;
            rowH = std::max(rowH, r.h);
        }
        m_atlasW = kAtlasWidth;
        m_atlasH = y + rowH;
        SDL_Surface* atlas =
            SDL_CreateRGBSurfaceWithFormat(0, m_atlasW, m_atlasH, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(atlas, nullptr, 0);
        for (auto& [k, r] : wanted) {
            SDL_Surface* sheet = sheets[std::get<0>(k)];
            if (!sheet) {
                continue;
            }
            SDL_SetSurfaceBlendMode(sheet, SDL_BLENDMODE_NONE);
            SDL_Rect to = m_places[k];
            SDL_BlitSurface(sheet, &r, atlas, &to);
            bool opaque = true;
            for (int row = 0; row < r.h && opaque; ++row) {
                const auto* pixels =
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(sheet->pixels) +
                                                      (r.y + row) * sheet->pitch) +
                    r.x;
                for (int col = 0; col < r.w && opaque; ++col) {
                    opaque = (pixels[col] >> 24) == 0xff;
                }
            }
            if (opaque) {
                m_opaque.insert(k);
            }
        }
        for (auto& [p, s] : sheets) {
            SDL_FreeSurface(s);
        }
        m_atlas = SDL_CreateTextureFromSurface(m_renderer, atlas);
        SDL_FreeSurface(atlas);
        if (!m_atlas) {
            return false;
        }
        SDL_SetTextureBlendMode(m_atlas, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(m_atlas, SDL_ScaleModeLinear);
        return true;
    }

    void draw(const RenderQueue& queue, float scale, Vec2 offset) {
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        m_vertices.clear();
        m_indices.clear();
        const auto& cmds = queue.commands();
        // Nothing below the last opaque upright quad over the whole window shows.
        size_t first = 0;
        for (size_t i = 0; i < cmds.size(); ++i) {
            const DrawCommand& c = cmds[i];
            SDL_FPoint px[4];
            const Box b = toPixels(c, scale, offset, px);
            const bool opaque =
                c.color.a == 255 && (c.kind == DrawCommand::Kind::ColorRect ||
                                     (c.kind == DrawCommand::Kind::TexturedQuad && m_opaque.count(key(c))));
            if (opaque && upright(px) && b.minX <= 0 && b.minY <= 0 && b.maxX >= kWidth &&
                b.maxY >= kHeight) {
                first = i;
            }
        }
        for (size_t i = first; i < cmds.size(); ++i) {
            const DrawCommand& c = cmds[i];
            if (c.kind != DrawCommand::Kind::TexturedQuad && c.kind != DrawCommand::Kind::ColorRect) {
                continue;
            }
            SDL_FPoint px[4];
            const Box b = toPixels(c, scale, offset, px);
            if (b.maxX <= 0 || b.minX >= kWidth || b.maxY <= 0 || b.minY >= kHeight || c.color.a == 0) {
                continue;
            }
            const bool isUpright = upright(px);
            if (c.kind == DrawCommand::Kind::ColorRect) {
                flush();
                SDL_SetRenderDrawBlendMode(m_renderer,
                                           c.color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
                SDL_SetRenderDrawColor(m_renderer, c.color.r, c.color.g, c.color.b, c.color.a);
                if (isUpright) {
                    const SDL_FRect r{px[2].x, px[2].y, px[1].x - px[0].x, px[0].y - px[2].y};
                    SDL_RenderFillRectF(m_renderer, &r);
                } else {
                    SDL_Vertex v[4];
                    for (int k = 0; k < 4; ++k) {
                        v[k] = {px[k], {c.color.r, c.color.g, c.color.b, c.color.a}, {0, 0}};
                    }
                    static constexpr int kTriangles[6] = {0, 1, 3, 0, 3, 2};
                    SDL_RenderGeometry(m_renderer, nullptr, v, 4, kTriangles, 6);
                }
                continue;
            }
            const SDL_Rect& at = m_places[key(c)];
            const float u0 = static_cast<float>(at.x) / static_cast<float>(m_atlasW);
            const float u1 = static_cast<float>(at.x + at.w) / static_cast<float>(m_atlasW);
            const float v0 = static_cast<float>(at.y) / static_cast<float>(m_atlasH);
            const float v1 = static_cast<float>(at.y + at.h) / static_cast<float>(m_atlasH);
            const SDL_FPoint uv[4] = {{u0, v1}, {u1, v1}, {u0, v0}, {u1, v0}};
            const int base = static_cast<int>(m_vertices.size());
            for (int k = 0; k < 4; ++k) {
                m_vertices.push_back({px[k], {c.color.r, c.color.g, c.color.b, c.color.a}, uv[k]});
            }
            static constexpr int kAsRect[6] = {2, 0, 1, 1, 3, 2};
            static constexpr int kTriangles[6] = {0, 1, 3, 0, 3, 2};
            for (int k : isUpright ? kAsRect : kTriangles) {
                m_indices.push_back(base + k);
            }
        }
        flush();
        SDL_RenderPresent(m_renderer);
    }

  private:
    using Key = std::tuple<std::string, int, int, int, int>;
    struct Box {
        float minX, minY, maxX, maxY;
    };
    static Box toPixels(const DrawCommand& c, float scale, Vec2 offset, SDL_FPoint px[4]) {
        Box b{1e9f, 1e9f, -1e9f, -1e9f};
        for (int i = 0; i < 4; ++i) {
            px[i] = {c.corners[i].x * scale + offset.x,
                     static_cast<float>(kHeight) - (c.corners[i].y * scale + offset.y)};
            b.minX = std::min(b.minX, px[i].x);
            b.maxX = std::max(b.maxX, px[i].x);
            b.minY = std::min(b.minY, px[i].y);
            b.maxY = std::max(b.maxY, px[i].y);
        }
        return b;
    }
    static bool upright(const SDL_FPoint px[4]) {
        return px[0].y == px[1].y && px[2].y == px[3].y && px[0].x == px[2].x && px[1].x == px[3].x &&
               px[0].x < px[1].x && px[2].y < px[0].y;
    }
    static Key key(const DrawCommand& c) {
        return {c.texture->path(), static_cast<int>(c.texRect.origin.x), static_cast<int>(c.texRect.origin.y),
                static_cast<int>(c.texRect.size.width), static_cast<int>(c.texRect.size.height)};
    }
    void flush() {
        if (!m_indices.empty()) {
            SDL_RenderGeometry(m_renderer, m_atlas, m_vertices.data(), static_cast<int>(m_vertices.size()),
                               m_indices.data(), static_cast<int>(m_indices.size()));
        }
        m_vertices.clear();
        m_indices.clear();
    }

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_atlas = nullptr;
    int m_atlasW = 0, m_atlasH = 0;
    std::map<Key, SDL_Rect> m_places;
    std::set<Key> m_opaque; // pictures with no pixel less than opaque
    std::vector<SDL_Vertex> m_vertices;
    std::vector<int> m_indices;
};

void turnEverySprite(Node* node, float degrees) {
    if (dynamic_cast<Sprite*>(node)) {
        node->setRotation(node->getRotation() + degrees);
    }
    for (Node* child : node->getChildren()) {
        turnEverySprite(child, degrees);
    }
}

struct Timing {
    double engine = 0, plain = 0;
};

// Mean ms per frame of the engine and of the plain loop drawing the engine's last frame, in
// alternating blocks.
Timing timeBoth(Director& d, PlainLoop& plain) {
    std::vector<double> engineMs, plainMs;
    for (int b = 0; b < kBlocks; ++b) {
        for (int i = 0; i < kBlockFrames; ++i) {
            const auto t0 = Clock::now();
            d.drawFrame();
            engineMs.push_back(ms(Clock::now() - t0));
        }
        for (int i = 0; i < kBlockFrames; ++i) {
            const auto t0 = Clock::now();
            plain.draw(d.lastFrame(), d.viewScale(), d.viewOffset());
            plainMs.push_back(ms(Clock::now() - t0));
        }
    }
    return {mean(engineMs), mean(plainMs)};
}

// One renderer; false when it cannot be made here.
bool benchDriver(const std::string& driver) {
    SdlBackend::Options options;
    options.width = kWidth;
    options.height = kHeight;
    options.renderDriver = driver;
    options.vsync = false;
    std::string error;
    auto backend = SdlBackend::create(options, error);
    // Under heavy load SDL's X11 driver has been seen to fail to open the display now and then when
    // video starts again in the same process: a second and third try.
    for (int tries = 1; !backend && tries < 3; ++tries) {
        fprintf(stderr, "bench_render: %s: %s; trying again\n", driver.c_str(), error.c_str());
        SDL_Delay(500);
        backend = SdlBackend::create(options, error);
    }
    if (!backend || backend->renderDriver() != driver) {
        printf("%-10s not available here%s%s\n", driver.c_str(), error.empty() ? "" : ": ", error.c_str());
        return false;
    }
    Director& d = Director::instance();
    d.setBackend(backend.get());
    d.setDesignResolutionSize(320, 480);
    d.setContentScaleFactor(2.0f);
    ApplicationConfig::getInstance()->SetDpiScale(1.0f, 1.0f, 1.0f);
    GameRandom::Seed(1);
    int level = 99;
    d.runWithScene(GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &level));
    d.runFrames(120); // the course is built and the run-in under way
    d.drawFrame();
    const SdlBackend::FrameStats stats = backend->lastFrameStats();
    const size_t commands = d.lastFrame().commands().size();

    bool ok = false;
    {
        PlainLoop plain;
        if (plain.open(driver) && plain.pack(d.lastFrame())) {
            plain.draw(d.lastFrame(), d.viewScale(), d.viewOffset());
            const Timing upright = timeBoth(d, plain);
            turnEverySprite(d.getRunningScene(), 10);
            d.drawFrame();
            const SdlBackend::FrameStats turnedStats = backend->lastFrameStats();
            const Timing turned = timeBoth(d, plain);
            turnEverySprite(d.getRunningScene(), -10);

            std::vector<double> stepMs;
            for (int i = 0; i < kBlocks * kBlockFrames; ++i) {
                const auto t0 = Clock::now();
                d.step();
                stepMs.push_back(ms(Clock::now() - t0));
            }
            printf("%-10s %7.3f %7.3f %5.2f   %7.3f %7.3f %5.2f   %6.3f / %6.3f (%.2f / %.2f)   %zu cmds, %d "
                   "drawn "
                   "(%d culled, %d hidden), %d calls; turned %d drawn, %d calls\n",
                   driver.c_str(), upright.engine, upright.plain, upright.engine / upright.plain,
                   turned.engine, turned.plain, turned.engine / turned.plain, percentile(stepMs, 0.5),
                   percentile(stepMs, 0.99), percentile(stepMs, 0.5) / 16.667,
                   percentile(stepMs, 0.99) / 16.667, commands, stats.quads, stats.culled, stats.hidden,
                   stats.drawCalls, turnedStats.quads, turnedStats.drawCalls);
            ok = true;
        } else {
            printf("%-10s the plain loop has no renderer: %s\n", driver.c_str(), SDL_GetError());
        }
    }
    d.reset();
    d.setBackend(nullptr);
    backend.reset();
    return ok;
}

} // namespace

int main() {
    testsupport::XvfbServer xvfb;
    if (!getenv("DISPLAY")) {
        if (!xvfb.start()) {
            fprintf(stderr, "bench_render: no DISPLAY and Xvfb did not start\n");
            return 1;
        }
        setenv("DISPLAY", xvfb.display().c_str(), 1);
    }
    unsetenv("SDL_RENDER_DRIVER");
    setenv("SDL_VIDEODRIVER", "x11", 1); // a display that fails says why, instead of SDL's offscreen stand-in
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setLogToStderr(false);
    testsupport::TempDir dir("bench-render");
    FileUtils::instance().setResourceRoot(BOXVAULT_BINARY_DIR "/Resources");
    FileUtils::instance().setWritablePath(dir.path());

    std::vector<std::string> drivers;
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0) {
            drivers.emplace_back(info.name);
        }
    }
    printf("bench_render: level index 99, %d x %d window, X11 (%s), %d frames a figure\n", kWidth, kHeight,
           getenv("DISPLAY"), kBlocks * kBlockFrames);
    printf("%-10s %-29s %-29s %s\n", "", "drawing ms: engine plain ratio", "every sprite turned 10 deg",
           "step + drawing P50 / P99 ms (of 16.67)");
    int ran = 0;
    for (const std::string& driver : drivers) {
        ran += benchDriver(driver) ? 1 : 0;
    }
    return ran > 0 ? 0 : 1;
}
