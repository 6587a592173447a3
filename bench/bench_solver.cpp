// The solver through the whole game: the CPU time of boxvault-sim --bot solve from the first level to
// the all clear, and of the replay of its own journal (the same frames and touches, without the
// search). The iteration time is the solver's run; the counters give both, their ratio (the search's
// cost on top of playing), the search's nodes (in all, and a level's least, median and most) and the
// frames played. Each run is a new process, its CPU time as the kernel counts it for the child.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

struct ChildRun {
    bool ok = false;
    double cpuSeconds = 0;
    std::string out;
};

// Runs the sim with these arguments, its standard output into a file; the child's CPU time.
ChildRun runSim(const std::vector<std::string>& args, const std::string& outFile) {
    ChildRun r;
    std::vector<std::string> all = {BOXVAULT_SIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return r;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return r;
    }
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::ifstream f(outFile);
    std::stringstream text;
    text << f.rdbuf();
    r.out = text.str();
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

nlohmann::json summaryOf(const std::string& out) {
    std::istringstream in(out);
    nlohmann::json last;
    for (std::string line; std::getline(in, line);) {
        last = nlohmann::json::parse(line, nullptr, false);
    }
    return last;
}

void BM_SolveTheWholeGame(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "boxvault-bench-solver-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string dir = pattern;
    const std::string journal = dir + "/journal.txt";
    double solveCpu = 0, replayCpu = 0;
    nlohmann::json summary;
    for (auto _ : state) {
        const ChildRun solved = runSim(
            {"--start-level", "0", "--bot", "solve", "--levels", "101", "--record", journal}, dir + "/out");
        const ChildRun replayed = runSim({"--start-level", "0", "--replay", journal}, dir + "/replay");
        summary = summaryOf(solved.out);
        if (!solved.ok || !replayed.ok || summary.value("allClear", false) != true) {
            state.SkipWithError("the solver did not reach the all clear");
            break;
        }
        state.SetIterationTime(solved.cpuSeconds);
        solveCpu += solved.cpuSeconds;
        replayCpu += replayed.cpuSeconds;
    }
    std::filesystem::remove_all(dir);
    if (summary.is_null() || !summary.contains("search")) {
        return;
    }
    const double runs = static_cast<double>(state.iterations());
    const auto& search = summary["search"];
    state.counters["solveCpuSeconds"] = solveCpu / runs;
    state.counters["replayCpuSeconds"] = replayCpu / runs;
    state.counters["solveOverReplay"] = replayCpu > 0 ? solveCpu / replayCpu : 0;
    state.counters["frames"] = summary["frames"].get<double>();
    state.counters["nodes"] = search["nodes"].get<double>();
    state.counters["nodesMin"] = search["nodesMin"].get<double>();
    state.counters["nodesMedian"] = search["nodesMedian"].get<double>();
    state.counters["nodesMax"] = search["nodesMax"].get<double>();
    state.counters["modelFrames"] = search["modelFrames"].get<double>();
}
BENCHMARK(BM_SolveTheWholeGame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
