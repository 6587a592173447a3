// Cost of a headless play frame and of building a course, with heap allocations counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "common/ApplicationConfig.h"
#include "common/GameRandom.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Scene.h"
#include "net/DB_Login.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Game/Layer/ResultLayer.h"

// Every allocation of the process goes through here, so a frame's allocations can be counted.
// The nothrow and array forms are replaced as well: the library's temporary buffers (stable_sort)
// come from the nothrow form and go back through the plain delete, and under a sanitizer an
// unreplaced form would hand out memory that our delete then frees with the wrong allocator.
static std::atomic<long> g_allocations{0};
static void* countedAlloc(std::size_t n) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n) {
    if (void* p = countedAlloc(n)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = countedAlloc(n)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return countedAlloc(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return countedAlloc(n);
}
// gcc 12 inlines these into callers and then reports free() of memory from operator new, which is how the
// replacement pairs them on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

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

// --- running phases ------------------------------------------------------------------------

// Runs a built play until its run-in has begun (the start signal takes about 3.6 s).
void runToRunIn(PlayLayer* p) {
    for (int i = 0; i < 600 && p->m_state != PlayLayer::PLAY_RUN_IN; ++i) {
        engine::Director::instance().step();
    }
}

// The heaviest running frame: the last level scrolling at speed with all 83 obstacles tested for
// collision and for rising/sinking, the speed label and gauge redrawn each frame, the run cycle
// animating. The course is put back into the gap between two obstacle groups every 300 frames
// (outside the timing). Args: 1 builds the frame's draw commands too; 1 keeps the shown speed
// changing (a tapping player), 0 holds it at the target (no label redraw).
void BM_RunFrameLevel99(benchmark::State& state) {
    PlayBench b(99);
    b.backend.setKeepFrames(state.range(0) != 0);
    const bool tapping = state.range(1) != 0;
    PlayLayer* p = b.play();
    runToRunIn(p);
    p->pushRun(); // starts the run cycle
    p->m_lv = 60;
    p->m_now = p->m_speed = 50; // 5 points a frame
    p->m_state = PlayLayer::PLAY_RUN_OPEN;
    engine::Node* course = p->getChildByTag(PlayLayer::TAG_COURSE);
    engine::Node* runner = p->getChildByTag(PlayLayer::TAG_PLAYER);
    runner->setPositionX(PlayLayer::BEGIN_SCROLL_X);
    const float gapStart = 18000 - 1520; // the runner stands at course x 1600, between 1480 and 3530
    course->setPositionX(gapStart);
    // The target alternates a little above and at 50, so the shown speed changes every frame.
    bool up = false;
    auto nudge = [p, &up, tapping] {
        up = tapping && !up;
        p->m_now = up ? 50.5f : 50.0f;
    };
    for (int i = 0; i < 300; ++i) { // warm up: rises, sinks and their sounds are done once
        nudge();
        engine::Director::instance().step();
    }
    course->setPositionX(gapStart);
    long allocs = 0;
    long frames = 0;
    int sinceReset = 0;
    for (auto _ : state) {
        if (sinceReset == 300) {
            state.PauseTiming();
            course->setPositionX(gapStart);
            sinceReset = 0;
            state.ResumeTiming();
        }
        nudge();
        const long before = g_allocations.load(std::memory_order_relaxed);
        engine::Director::instance().step();
        allocs += g_allocations.load(std::memory_order_relaxed) - before;
        ++frames;
        ++sinceReset;
    }
    if (p->m_state != PlayLayer::PLAY_RUN) {
        state.SkipWithError(
            ("the run did not stay in its running phase: " + std::to_string(p->m_state)).c_str());
    }
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_RunFrameLevel99)->ArgNames({"draw", "tapping"})->Args({0, 0})->Args({0, 1})->Args({1, 1});

// A frame of the experience award: both bars filling a step a frame with the point sound looping.
// The award is restarted every 50 frames (outside the timing) so that no level-up falls inside.
void BM_ExpFrame(benchmark::State& state) {
    PlayBench b(1);
    PlayLayer* p = b.play();
    runToRunIn(p);
    p->m_overTiers = 0;
    p->m_jumpResult = 0;
    p->m_state = PlayLayer::PLAY_CLEAR_OPEN;
    for (int i = 0; i < 600 && p->m_state != PlayLayer::PLAY_EXP; ++i) {
        engine::Director::instance().step();
    }
    auto restart = [p] {
        p->m_runExp = p->m_bodyExp = 0;
        p->m_runExpAward = p->m_bodyExpAward = 1e9f; // never done while measured
        p->m_runExpStep = 50;
        p->m_bodyExpStep = 2000.0f / 60;
        p->m_state = PlayLayer::PLAY_EXP;
    };
    restart();
    for (int i = 0; i < 10; ++i) {
        engine::Director::instance().step();
    }
    long allocs = 0;
    long frames = 0;
    int sinceReset = 0;
    for (auto _ : state) {
        if (sinceReset == 50) {
            state.PauseTiming();
            restart();
            sinceReset = 0;
            state.ResumeTiming();
        }
        const long before = g_allocations.load(std::memory_order_relaxed);
        engine::Director::instance().step();
        allocs += g_allocations.load(std::memory_order_relaxed) - before;
        ++frames;
        ++sinceReset;
    }
    if (p->m_state != PlayLayer::PLAY_EXP) {
        state.SkipWithError("the award left its phase");
    }
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
}
BENCHMARK(BM_ExpFrame);

// --- result --------------------------------------------------------------------------------

constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// The frame of PLAY_RESULT_OPEN at its dearest: a new best every time, so the result is keyed
// (MD5), sorted into the table, and both the player record and the ranking record are written
// through the file store (enciphered, fsync'd, renamed) before the result layer is set up.
// Reported against the 16.67 ms frame budget.
void BM_ResultOpenFrame(benchmark::State& state) {
    PlayBench b(0);
    FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    DB_Login::getInstance()->SetUUID("0f3c9a52-7d1e-4b6a-9c2f-5e8d1a7b3c40");
    PlayLayer* p = b.play();
    auto* result = dynamic_cast<ResultLayer*>(p->getChildByTag(PlayLayer::TAG_RESULT));
    int level = 0;
    double totalMs = 0;
    double worstMs = 0;
    long frames = 0;
    for (auto _ : state) {
        p->m_level = ++level; // above every stored result
        p->m_state = PlayLayer::PLAY_RESULT_OPEN;
        result->setPosition(0, 480);
        const auto start = std::chrono::steady_clock::now();
        engine::Director::instance().step();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        worstMs = std::max(worstMs, ms);
        ++frames;
    }
    if (p->m_state != PlayLayer::PLAY_RESULT || !p->m_isNewRecord) {
        state.SkipWithError("the frame did not file a new best");
    }
    const double mean = totalMs / static_cast<double>(frames);
    state.counters["mean_ms"] = mean;
    state.counters["worst_ms"] = worstMs;
    state.counters["of_budget"] = mean / kFrameBudgetMs;
    state.counters["worst_of_budget"] = worstMs / kFrameBudgetMs;
}
BENCHMARK(BM_ResultOpenFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// A steady frame with the result layer on screen (the game-over picture rocking behind it).
void BM_ResultSteadyFrame(benchmark::State& state) {
    PlayBench b(0);
    FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    PlayLayer* p = b.play();
    p->m_state = PlayLayer::PLAY_GAME_OVER_OPEN;
    auto* result = dynamic_cast<ResultLayer*>(p->getChildByTag(PlayLayer::TAG_RESULT));
    for (int i = 0; i < 600 && !(result->m_state == ResultLayer::RESULT_READY && result->m_time > 1); ++i) {
        engine::Director::instance().step();
    }
    long allocs = 0;
    long frames = 0;
    for (auto _ : state) {
        const long before = g_allocations.load(std::memory_order_relaxed);
        engine::Director::instance().step();
        allocs += g_allocations.load(std::memory_order_relaxed) - before;
        ++frames;
    }
    if (result->m_state != ResultLayer::RESULT_READY) {
        state.SkipWithError("the result layer was not on screen");
    }
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
}
BENCHMARK(BM_ResultSteadyFrame);

} // namespace

BENCHMARK_MAIN();
