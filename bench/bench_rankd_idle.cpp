// boxvault-rankd's front while idle sockets crowd it: the latency of honest requests (top list, list
// around the player and submit in turn, each on a fresh connection as the game makes them) with no idle
// connection and with 1,000 held open by other hosts, side by side in one run. The figure that matters is
// the ratio of the two p99s.
//
//   bench_rankd_idle [milliseconds-per-phase]   (default 4000; three phases of each condition)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HttpFront.h"
#include "PasswordHash.h"
#include "RankService.h"
#include "RankStore.h"
#include "net/wire/RankingWire.h"
#include "net/wire/SubmitKey.h"
#include "support/IdleConnections.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAccounts = 10000;
constexpr int kActive = 200;
const rankd::Board kBoard{RankingWire::kStoreName, 0, true};

struct Player {
    std::string uuid;
    std::string password;
};

struct Figures {
    std::vector<double> micros;
    int failed = 0;

    double at(double q) const {
        return micros.empty() ? 0
                              : micros[std::min(micros.size() - 1, static_cast<size_t>(micros.size() * q))];
    }
};

// Requests one after another for the given time (or, with a count, that many).
void measure(int port, const std::vector<Player>& players, std::chrono::milliseconds time, Figures& f,
             int count = 0) {
    std::mt19937 rng(11);
    const auto until = Clock::now() + time;
    for (int i = 0; count > 0 ? i < count : Clock::now() < until; ++i) {
        const Player& p = players[static_cast<size_t>(i) % players.size()];
        const std::string account = "&uuid=" + p.uuid + "&password=" + p.password;
        const char* path = nullptr;
        std::string body;
        switch (i % 3) {
        case 0:
            path = RankingWire::kPathTop;
            body = "kvs=Quindlemark" + account + "&mode=0&reverse=1";
            break;
        case 1:
            path = RankingWire::kPathAround;
            body = "kvs=Quindlemark" + account + "&mode=0&reverse=1";
            break;
        default: {
            const long score = static_cast<long>(rng() % 101);
            std::string key;
            SubmitKey::Build(score, p.password, p.uuid, key);
            path = RankingWire::kPathSubmit;
            body = "kvs=Quindlemark" + account + "&score=" + std::to_string(score) + "&mode=0&point=" + key +
                   "&reverse=1";
        }
        }
        httplib::Client client("127.0.0.1", port); // a fresh connection, as the game's client makes
        client.set_tcp_nodelay(true);
        client.set_read_timeout(10, 0);
        const auto start = Clock::now();
        auto r = client.Post(path, body, "application/x-www-form-urlencoded");
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (!r || r->status != 200) {
            ++f.failed;
            continue;
        }
        f.micros.push_back(us);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::chrono::milliseconds phase(argc > 1 ? std::max(500, atoi(argv[1])) : 4000);
    std::string dir = (std::filesystem::temp_directory_path() / "boxvault-bench-idle-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        return 1;
    }
    std::string error;
    auto store = rankd::RankStore::Open(dir + "/rank.sqlite", error);
    if (!store) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    rankd::ServiceOptions options; // the server's defaults
    std::vector<Player> players;
    std::vector<rankd::RankStore::SeedAccount> seeds;
    std::mt19937 rng(2024);
    const std::string filler = rankd::HashPassword(rankd::NewPassword(), options.pbkdf2Iterations);
    for (int i = 0; i < kAccounts; ++i) {
        rankd::RankStore::SeedAccount a{"idle-bench-" + std::to_string(i), "p" + std::to_string(i), filler,
                                        static_cast<long>(rng() % 101)};
        if (i < kActive) {
            players.push_back({a.uuid, rankd::NewPassword()});
            a.pwHash = rankd::HashPassword(players.back().password, options.pbkdf2Iterations);
        }
        seeds.push_back(std::move(a));
    }
    if (!store->Seed(kBoard, seeds)) {
        return 1;
    }
    rankd::RankService service(*store, options);
    rankd::HttpFront front(
        [&service](const std::string& path, const std::string& body) { return service.Handle(path, body); });
    if (!front.Start("127.0.0.1", 0, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Figures warm;
    // Every player logs in once: the login cache is warm.
    measure(front.Port(), players, {}, warm, kActive * 3);

    // Three rounds of each, taken in turn, so drift of the machine or the database hits both alike. A crowded
    // phase lasts longer than the server's first-request deadline, so idle sockets are cut and reopened in
    // it.
    Figures quiet;
    Figures crowded;
    long reopened = 0;
    size_t open = 0;
    for (int round = 0; round < 3; ++round) {
        measure(front.Port(), players, phase, quiet);
        testsupport::IdleConnections idle(front.Port(), 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        open = std::max(open, front.OpenConnections());
        measure(front.Port(), players, phase, crowded);
        reopened += idle.Reopened();
    }
    front.Stop();
    std::filesystem::remove_all(dir);

    std::sort(quiet.micros.begin(), quiet.micros.end());
    std::sort(crowded.micros.begin(), crowded.micros.end());
    printf(
        "honest requests (top, around, submit in turn; a fresh connection each), 3 x %lld ms per condition\n",
        static_cast<long long>(phase.count()));
    printf("%-28s %9s %9s %9s %9s %7s\n", "idle connections", "requests", "p50 us", "p99 us", "max us",
           "failed");
    printf("%-28s %9zu %9.0f %9.0f %9.0f %7d\n", "0", quiet.micros.size(), quiet.at(0.5), quiet.at(0.99),
           quiet.at(1), quiet.failed);
    printf("%-28s %9zu %9.0f %9.0f %9.0f %7d\n", "1000 (held open, reopened)", crowded.micros.size(),
           crowded.at(0.5), crowded.at(0.99), crowded.at(1), crowded.failed);
    printf("p99 ratio crowded/quiet: %.2f (open on the server: up to %zu; idle ones cut and reopened: %ld)\n",
           quiet.at(0.99) > 0 ? crowded.at(0.99) / quiet.at(0.99) : 0.0, open, reopened);
    return quiet.failed + crowded.failed == 0 ? 0 : 1;
}
