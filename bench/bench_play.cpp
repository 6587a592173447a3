// Cost of a headless play frame and of building a course, with heap allocations counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "backend/headless/HeadlessBackend.h"
#include "base/Log.h"
#include "common/ApplicationConfig.h"
#include "common/GameRandom.h"
#include "core/Director.h"
#include "platform/FileUtils.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Scene.h"

// Every allocation of the process goes through here, so a frame's allocations can be counted.
static std::atomic<long> g_allocations{0};
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct PlayBench {
    engine::HeadlessBackend backend;
    int start = 99;
    std::string dir;

    explicit PlayBench(int level) : start(level) {
        engine::setLogToStderr(false);
        char tmpl[] = "/tmp/boxvault-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        engine::FileUtils::instance().setResourceRoot(BOXVAULT_BINARY_DIR "/Resources");
        engine::FileUtils::instance().setWritablePath(dir);
        auto& d = engine::Director::instance();
        d.reset();
        d.setBackend(&backend);
        d.setDesignResolutionSize(320, 480);
        d.setContentScaleFactor(2.0f);
        ApplicationConfig::getInstance()->SetDpiScale(1, 1, 1);
        GameRandom::Seed(1);
        d.runWithScene(GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &start));
        d.runFrames(2);
    }
    ~PlayBench() {
        engine::Director::instance().reset();
        engine::Director::instance().setBackend(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    PlayLayer* play() { return dynamic_cast<PlayLayer*>(GameScene::m_g_GameSceneInstance->getPlayLayer()); }
};

// One frame of a built play at the last level: every node alive, the start pause running.
void BM_PlayFrameLevel99(benchmark::State& state) {
    PlayBench b(99);
    long before = g_allocations.load();
    long frames = 0;
    for (auto _ : state) {
        engine::Director::instance().step();
        ++frames;
    }
    state.counters["allocs_per_frame"] = static_cast<double>(g_allocations.load() - before) / frames;
    state.counters["budget_pct"] = benchmark::Counter(
        static_cast<double>(frames) / 6000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlayFrameLevel99);

// Building the last level's course again (100 tiers with labels, 83 obstacles, 50 clouds).
void BM_ReadyStageLevel99(benchmark::State& state) {
    PlayBench b(99);
    PlayLayer* p = b.play();
    for (auto _ : state) {
        p->readyStage();
        state.PauseTiming();
        engine::AutoreleasePool::instance().drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadyStageLevel99)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
