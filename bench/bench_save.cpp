// Saving and loading the player record with a full best-20 table through the real file store.
// A save includes the temporary file, fsync and rename; a load reads, deciphers and converts.

#include "engine/platform/FileUtils.h"
#include "save/DataPlayer.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "save/MessagepackUtil.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

DataPlayer fullRecord() {
    DataPlayer p;
    for (int i = 0; i < DataPlayer::kScoreCount; ++i) {
        p.m_scores[i] = 100 - i;
        // Submit keys are two uuid characters and 30 hex digits.
        p.m_keys[i] = "ab" + std::string(30, static_cast<char>('0' + i % 10));
    }
    p.m_runLevel = 42;
    p.m_bodyLevel = 37;
    p.m_runExp = 123456;
    p.m_bodyExp = 654321;
    return p;
}

struct BenchDir {
    BenchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "boxvault-bench-XXXXXX").string();
        dir = mkdtemp(pattern.data()) ? pattern + "/" : std::string();
        FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
};

BenchDir& benchDir() {
    static BenchDir d;
    return d;
}

void BM_SavePlayer(benchmark::State& state) {
    const std::string path = benchDir().dir + "PlayLayer_0";
    const DataPlayer record = fullRecord();
    MessagepackUtil<DataPlayer> util;
    for (auto _ : state) {
        if (!util.Save(record, path.c_str())) {
            state.SkipWithError("save failed");
            break;
        }
    }
}
BENCHMARK(BM_SavePlayer)->Unit(benchmark::kMicrosecond);

void BM_LoadPlayer(benchmark::State& state) {
    const std::string path = benchDir().dir + "PlayLayer_0";
    MessagepackUtil<DataPlayer> util;
    util.Save(fullRecord(), path.c_str());
    for (auto _ : state) {
        DataPlayer record;
        if (!util.Load(path.c_str(), record)) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(record.m_scores.data());
    }
}
BENCHMARK(BM_LoadPlayer)->Unit(benchmark::kMicrosecond);

// The in-memory part of a save: pack and encipher, no file system.
void BM_EncodePlayer(benchmark::State& state) {
    const DataPlayer record = fullRecord();
    MessagepackUtil<DataPlayer> util;
    for (auto _ : state) {
        msgpack::sbuffer buffer(MessagepackUtil<DataPlayer>::kInitialBufferSize);
        util.Pack(record, buffer);
        auto file = FileInterfaceEngine::Encode(reinterpret_cast<const unsigned char*>(buffer.data()),
                                                static_cast<unsigned int>(buffer.size()));
        benchmark::DoNotOptimize(file.data());
    }
}
BENCHMARK(BM_EncodePlayer)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
