// boxvault-rankd under load: requests per second and p99 latency for score submission, the top list and
// the list around the player, on a board of 100 000 accounts. The server handles requests on one worker
// thread; one keep-alive client sends them one after another.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "HttpFront.h"
#include "PasswordHash.h"
#include "RankService.h"
#include "RankStore.h"
#include "net/wire/RankingWire.h"
#include "net/wire/SubmitKey.h"

namespace {

constexpr int kAccounts = 100000;
// Accounts that log in and play during the run; the rest only fill the board.
constexpr int kActive = 500;
const rankd::Board kBoard{"Quindlemark", 0, true};

struct Player {
    std::string uuid;
    std::string password;
};

class World {
  public:
    World() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "boxvault-bench-rankd-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            abort();
        }
        m_dir = pattern;
        std::string error;
        m_store = rankd::RankStore::Open(m_dir + "/rank.sqlite", error);
        if (!m_store) {
            abort();
        }
        rankd::ServiceOptions options; // the server's defaults, PBKDF2 count included
        std::mt19937 rng(2024);
        std::vector<rankd::RankStore::SeedAccount> seeds;
        seeds.reserve(kAccounts);
        const std::string filler = rankd::HashPassword(rankd::NewPassword(), options.pbkdf2Iterations);
        for (int i = 0; i < kAccounts; ++i) {
            rankd::RankStore::SeedAccount a;
            a.uuid = "bench-device-" + std::to_string(i);
            a.name = "player" + std::to_string(i);
            a.score = static_cast<long>(rng() % 101);
            if (i < kActive) {
                Player p{a.uuid, rankd::NewPassword()};
                a.pwHash = rankd::HashPassword(p.password, options.pbkdf2Iterations);
                players.push_back(p);
            } else {
                a.pwHash = filler;
            }
            seeds.push_back(std::move(a));
        }
        if (!m_store->Seed(kBoard, seeds)) {
            abort();
        }
        m_service = std::make_unique<rankd::RankService>(*m_store, options);
        rankd::HttpLimits limits;
        limits.workers = 1;
        m_server = std::make_unique<rankd::HttpFront>(
            [this](const std::string& path, const std::string& body) {
                return m_service->Handle(path, body);
            },
            limits);
        if (!m_server->Start("127.0.0.1", 0, error)) {
            abort();
        }
        port = m_server->Port();
        // Every active player logs in once, as the game does at start-up.
        httplib::Client client("127.0.0.1", port);
        for (const Player& p : players) {
            auto r = client.Post(RankingWire::kPathLogin, "uuid=" + p.uuid + "&password=" + p.password,
                                 "application/x-www-form-urlencoded");
            if (!r || r->status != 200) {
                abort();
            }
        }
    }
    ~World() {
        m_server->Stop();
        m_service.reset();
        m_store.reset();
        std::filesystem::remove_all(m_dir);
    }

    std::vector<Player> players;
    int port = 0;

  private:
    std::string m_dir;
    std::unique_ptr<rankd::RankStore> m_store;
    std::unique_ptr<rankd::RankService> m_service;
    std::unique_ptr<rankd::HttpFront> m_server;
};

World& world() {
    static World w;
    return w;
}

// Sends body(i) to path each iteration and reports requests per second and the p99 latency.
template <class MakeBody>
void run(benchmark::State& state, const char* path, int expectStatus, MakeBody body) {
    World& w = world();
    httplib::Client client("127.0.0.1", w.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    std::vector<double> micros;
    micros.reserve(1 << 16);
    size_t i = 0;
    for (auto _ : state) {
        const std::string b = body(i++);
        const auto start = std::chrono::steady_clock::now();
        auto r = client.Post(path, b, "application/x-www-form-urlencoded");
        const auto end = std::chrono::steady_clock::now();
        if (!r || r->status != expectStatus) {
            state.SkipWithError("unexpected answer");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}

void BM_Submit(benchmark::State& state) {
    World& w = world();
    std::mt19937 rng(7);
    run(state, RankingWire::kPathSubmit, 200, [&](size_t i) {
        const Player& p = w.players[i % w.players.size()];
        const long score = static_cast<long>(rng() % 101);
        std::string key;
        SubmitKey::Build(score, p.password, p.uuid, key);
        return "kvs=Quindlemark&uuid=" + p.uuid + "&password=" + p.password +
               "&score=" + std::to_string(score) + "&mode=0&point=" + key + "&reverse=1";
    });
}

void BM_TopList(benchmark::State& state) {
    run(state, RankingWire::kPathTop, 200,
        [](size_t) { return std::string("kvs=Quindlemark&mode=0&reverse=1"); });
}

void BM_TopListLoggedIn(benchmark::State& state) {
    World& w = world();
    run(state, RankingWire::kPathTop, 200, [&](size_t i) {
        const Player& p = w.players[i % w.players.size()];
        return "kvs=Quindlemark&uuid=" + p.uuid + "&password=" + p.password + "&mode=0&reverse=1";
    });
}

void BM_AroundList(benchmark::State& state) {
    World& w = world();
    run(state, RankingWire::kPathAround, 200, [&](size_t i) {
        const Player& p = w.players[i % w.players.size()];
        return "kvs=Quindlemark&uuid=" + p.uuid + "&password=" + p.password + "&mode=0&reverse=1";
    });
}

// A password that is not cached costs one PBKDF2 run: what a first login (or a wrong password) costs.
void BM_LoginUncached(benchmark::State& state) {
    World& w = world();
    run(state, RankingWire::kPathLogin, 401, [&](size_t i) {
        const Player& p = w.players[i % w.players.size()];
        return "uuid=" + p.uuid + "&password=0" + p.password.substr(1) + "x";
    });
}

} // namespace

// The lists first, while the active players still sit at random places on the board (their submissions
// later move most of them towards the top).
BENCHMARK(BM_TopList)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TopListLoggedIn)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_AroundList)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Submit)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LoginUncached)->UseRealTime()->MinTime(1.0);

BENCHMARK_MAIN();
