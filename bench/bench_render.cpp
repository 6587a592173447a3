// Cost of drawing the heaviest play (level index 99: 100 tiers, 83 obstacles, 50 clouds, its
// labels) through the desktop backend, against a plain SDL loop that draws the same pictures with
// one SDL_RenderCopyEx each, both into an offscreen picture of the window's size that is then
// shown, in the same run with the same renderer kind. Reports the time per frame of both and their
// ratio, the frame-time P50 and P99 of the engine, the draw calls per frame, the time from start
// to the first drawn frame and the resident memory of the running play.
//
// Run under Xvfb (DISPLAY set) for the X11 software path; without a display SDL's dummy driver is
// used. Release build, one run; the figures are for comparison within the run.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "common/ApplicationConfig.h"
#include "common/GameRandom.h"
#include "engine/backend/sdl/SdlBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"
#include "scene/Game/GameScene.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 640, kHeight = 960;
constexpr int kFrames = 600;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

long residentKiB() {
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// The plain loop: its own hidden window and renderer of the same kind, the same pictures, one
// SDL_RenderCopyEx (or fill) per draw command, into an offscreen picture that is then shown.
struct RawLoop {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* target = nullptr;
    std::map<std::string, SDL_Texture*> textures;

    bool open() {
        window = SDL_CreateWindow("raw", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
        renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE)
                          : nullptr;
        target = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                              kWidth, kHeight)
                          : nullptr;
        return target != nullptr;
    }
    ~RawLoop() {
        for (auto& [p, t] : textures) {
            SDL_DestroyTexture(t);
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
    SDL_Texture* texture(const Texture* t) {
        auto it = textures.find(t->path());
        if (it != textures.end()) {
            return it->second;
        }
        SDL_Texture* tex = IMG_LoadTexture(renderer, t->path().c_str());
        if (tex) {
            SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        }
        textures.emplace(t->path(), tex);
        return tex;
    }
    void draw(const RenderQueue& queue, float scale, Vec2 offset) {
        SDL_SetRenderTarget(renderer, target);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        auto px = [&](Vec2 d) {
            return Vec2{d.x * scale + offset.x, static_cast<float>(kHeight) - (d.y * scale + offset.y)};
        };
        for (const DrawCommand& c : queue.commands()) {
            const Vec2 bl = px(c.corners[0]), br = px(c.corners[1]), tl = px(c.corners[2]);
            const float w = std::hypot(br.x - bl.x, br.y - bl.y), h = std::hypot(tl.x - bl.x, tl.y - bl.y);
            const Vec2 centre{(tl.x + br.x) / 2, (tl.y + br.y) / 2};
            if (c.kind == DrawCommand::Kind::ColorRect) {
                SDL_SetRenderDrawColor(renderer, c.color.r, c.color.g, c.color.b, c.color.a);
                SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
                const SDL_FRect r{centre.x - w / 2, centre.y - h / 2, w, h};
                SDL_RenderFillRectF(renderer, &r);
                continue;
            }
            if (c.kind != DrawCommand::Kind::TexturedQuad || !c.texture) {
                continue;
            }
            SDL_Texture* tex = texture(c.texture);
            if (!tex) {
                continue;
            }
            SDL_SetTextureColorMod(tex, c.color.r, c.color.g, c.color.b);
            SDL_SetTextureAlphaMod(tex, c.color.a);
            const SDL_Rect src{static_cast<int>(c.texRect.origin.x), static_cast<int>(c.texRect.origin.y),
                               static_cast<int>(c.texRect.size.width),
                               static_cast<int>(c.texRect.size.height)};
            double angle = std::atan2(br.y - bl.y, br.x - bl.x) * 180.0 / std::numbers::pi;
            float dw = w, dh = h;
            if (c.texRotated) {
                angle -= 90;
                std::swap(dw, dh);
            }
            const SDL_FRect dst{centre.x - dw / 2, centre.y - dh / 2, dw, dh};
            SDL_RenderCopyExF(renderer, tex, &src, &dst, angle, nullptr, SDL_FLIP_NONE);
        }
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderCopy(renderer, target, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
};

} // namespace

int main() {
    const auto start = Clock::now();
    if (!getenv("DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    setLogToStderr(false);
    char tmpl[] = "/tmp/boxvault-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    FileUtils::instance().setResourceRoot(BOXVAULT_BINARY_DIR "/Resources");
    FileUtils::instance().setWritablePath(dir);

    SdlBackend::Options options;
    options.width = kWidth;
    options.height = kHeight;
    options.software = true;
    options.vsync = false;
    options.hidden = true;
    std::string error;
    auto backend = SdlBackend::create(options, error);
    if (!backend) {
        fprintf(stderr, "bench_render: %s\n", error.c_str());
        return 1;
    }
    Director& d = Director::instance();
    d.setBackend(backend.get());
    d.setDesignResolutionSize(320, 480);
    d.setContentScaleFactor(2.0f);
    ApplicationConfig::getInstance()->SetDpiScale(1.0f, 1.0f, 1.0f);
    GameRandom::Seed(1);
    int level = 99;
    d.runWithScene(GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &level));
    d.step();
    const double firstFrameMs = ms(Clock::now() - start);
    d.runFrames(120); // the course is built and the run-in under way

    // The engine: the same frame drawn again and again.
    std::vector<double> engineMs;
    for (int i = 0; i < kFrames; ++i) {
        const auto t0 = Clock::now();
        d.drawFrame();
        engineMs.push_back(ms(Clock::now() - t0));
    }
    const SdlBackend::FrameStats stats = backend->lastFrameStats();
    // The scene visit alone (building the draw commands), for the share of it in the engine's time.
    std::vector<double> visitMs;
    {
        RenderQueue q;
        for (int i = 0; i < kFrames; ++i) {
            const auto t0 = Clock::now();
            q.clear();
            d.getRunningScene()->visit(q, Affine{}, 255);
            visitMs.push_back(ms(Clock::now() - t0));
        }
    }
    const size_t commands = d.lastFrame().commands().size();

    RawLoop raw;
    if (!raw.open()) {
        fprintf(stderr, "bench_render: no renderer for the plain loop: %s\n", SDL_GetError());
        return 1;
    }
    raw.draw(d.lastFrame(), d.viewScale(), d.viewOffset()); // loads its pictures
    std::vector<double> rawMs;
    for (int i = 0; i < kFrames; ++i) {
        const auto t0 = Clock::now();
        raw.draw(d.lastFrame(), d.viewScale(), d.viewOffset());
        rawMs.push_back(ms(Clock::now() - t0));
    }
    // Stepping and drawing, as the game runs.
    std::vector<double> stepMs;
    for (int i = 0; i < kFrames; ++i) {
        const auto t0 = Clock::now();
        d.step();
        stepMs.push_back(ms(Clock::now() - t0));
    }
    const long rss = residentKiB();

    double engineSum = 0, rawSum = 0;
    for (double v : engineMs) {
        engineSum += v;
    }
    for (double v : rawMs) {
        rawSum += v;
    }
    const double engineMean = engineSum / kFrames, rawMean = rawSum / kFrames;
    printf("bench_render: level index 99, %d x %d, %s video, software renderer, %d frames each\n", kWidth,
           kHeight, getenv("DISPLAY") ? "X11" : "dummy", kFrames);
    printf("  draw commands per frame     %zu (%d quads, %d system labels)\n", commands, stats.quads,
           stats.texts);
    printf("  draw calls per frame        engine %d, plain loop %zu\n", stats.drawCalls, commands);
    printf("  drawing, mean ms per frame  engine %.3f, plain loop %.3f, ratio %.2f\n", engineMean, rawMean,
           engineMean / rawMean);
    printf("  of it the scene visit, P50  %.3f ms\n", percentile(visitMs, 0.5));
    printf("  engine drawing P50 / P99    %.3f / %.3f ms\n", percentile(engineMs, 0.5),
           percentile(engineMs, 0.99));
    printf("  step + drawing P50 / P99    %.3f / %.3f ms (%.2f / %.2f of the 16.67 ms budget)\n",
           percentile(stepMs, 0.5), percentile(stepMs, 0.99), percentile(stepMs, 0.5) / 16.667,
           percentile(stepMs, 0.99) / 16.667);
    printf("  start to first drawn frame  %.1f ms\n", firstFrameMs);
    printf("  resident memory             %.1f MiB\n", static_cast<double>(rss) / 1024.0);

    d.reset();
    d.setBackend(nullptr);
    backend.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
