// boxvault-rankd's front while idle sockets crowd it: the latency of honest requests (top list, list
// around the player and submit in turn, each on a fresh connection from 127.0.0.1 as the game makes them)
// with no idle connection, with 10,000 held open from 100 other addresses, and with 128 (the whole
// per-address share) held from the honest client's own address, side by side in one run; the figures that
// matter are the ratios of the p99s. Then the requests per second the front sustains on kept-alive
// connections with one event loop and with several: top lists, and a fixed answer (the front alone).
//
//   bench_rankd_idle [milliseconds-per-phase]   (default 3000; three phases of each condition)

#include <algorithm>
#include <atomic>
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

// Top-list requests on kept-alive connections from `clients` threads for the given time: requests per
// second, and the latencies.
double throughput(int port, int clients, std::chrono::milliseconds time, Figures& f) {
    std::vector<std::thread> threads;
    std::vector<Figures> each(static_cast<size_t>(clients));
    const auto start = Clock::now();
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(10, 0);
            const auto until = start + time;
            while (Clock::now() < until) {
                const auto sent = Clock::now();
                auto r = client.Post(RankingWire::kPathTop, "kvs=Quindlemark&mode=0&reverse=1",
                                     "application/x-www-form-urlencoded");
                if (!r || r->status != 200) {
                    ++each[static_cast<size_t>(t)].failed;
                    continue;
                }
                each[static_cast<size_t>(t)].micros.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    size_t n = 0;
    for (Figures& e : each) {
        n += e.micros.size();
        f.failed += e.failed;
        f.micros.insert(f.micros.end(), e.micros.begin(), e.micros.end());
    }
    return static_cast<double>(n) / seconds;
}

void printRow(const char* label, Figures& f) {
    std::sort(f.micros.begin(), f.micros.end());
    printf("%-44s %9zu %9.0f %9.0f %9.0f %7d\n", label, f.micros.size(), f.at(0.5), f.at(0.99), f.at(1),
           f.failed);
}

int main(int argc, char** argv) {
    const std::chrono::milliseconds phase(argc > 1 ? std::max(500, atoi(argv[1])) : 3000);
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
        // (Appended rather than added: gcc 12 warns falsely on "literal" + std::string, -Wrestrict.)
        std::string uuid = "idle-bench-";
        uuid += std::to_string(i);
        std::string name = "p";
        name += std::to_string(i);
        rankd::RankStore::SeedAccount a{uuid, name, filler, static_cast<long>(rng() % 101)};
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
    // As boxvault-rankd hands requests over: the answer may come later from the hashing pool.
    const rankd::AsyncRequestHandler handler = [&service](rankd::Request request, rankd::Responder done) {
        service.Handle(std::move(request), std::move(done));
    };
    // The front alone: a fixed answer at once, so what limits it is the event loops and their table.
    const rankd::AsyncRequestHandler fixed = [](rankd::Request, rankd::Responder done) {
        done(rankd::Reply{
            200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><items></items></response>\n"});
    };
    int failures = 0;
    {
        rankd::HttpFront front(handler); // the server's default limits
        if (!front.Start("127.0.0.1", 0, error)) {
            fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        Figures warm;
        // Every player logs in once: the login cache is warm.
        measure(front.Port(), players, {}, warm, kActive * 3);

        // Three rounds of each, taken in turn, so drift of the machine or the database hits them alike. A
        // crowded phase lasts as long as the server's first-request deadline, so idle sockets are cut and
        // reopened in it.
        Figures quiet;
        Figures flood;
        Figures same;
        long floodReopened = 0;
        long sameReopened = 0;
        size_t floodOpen = 0;
        for (int round = 0; round < 3; ++round) {
            measure(front.Port(), players, phase, quiet);
            {
                testsupport::IdleConnections idle(front.Port(), 10000, 100, 0x7f020001u);
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                floodOpen = std::max(floodOpen, front.OpenConnections());
                measure(front.Port(), players, phase, flood);
                floodReopened += idle.Reopened();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the server closes the rest
            {
                testsupport::IdleConnections idle(front.Port(), 128, 128, 0x7f000001u);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                measure(front.Port(), players, phase, same);
                sameReopened += idle.Reopened();
            }
        }
        const size_t refusals = front.Refusals();
        const size_t evictions = front.Evictions();
        front.Stop();
        printf(
            "honest requests (top, around, submit in turn; a fresh connection each from 127.0.0.1), 3 x %lld "
            "ms per condition, %u event loops\n",
            static_cast<long long>(phase.count()), front.Limits().eventThreads);
        printf("%-44s %9s %9s %9s %9s %7s\n", "idle connections", "requests", "p50 us", "p99 us", "max us",
               "failed");
        const double quiet99 = (std::sort(quiet.micros.begin(), quiet.micros.end()), quiet.at(0.99));
        printRow("0", quiet);
        printRow("10000 from 100 other addresses (reopened)", flood);
        printRow("128 from the honest address (reopened)", same);
        printf("p99 ratio to quiet: flood %.2f, same address %.2f\n",
               quiet99 > 0 ? flood.at(0.99) / quiet99 : 0.0, quiet99 > 0 ? same.at(0.99) / quiet99 : 0.0);
        printf(
            "(flood: up to %zu open on the server, %ld cut or refused and reopened; same address: %ld; the "
            "server refused %zu and closed %zu to make room)\n",
            floodOpen, floodReopened, sameReopened, refusals, evictions);
        failures += quiet.failed + flood.failed + same.failed;
    }

    // The front's throughput on a simple load: one event loop against several, in turn, with the service's
    // top list and with the fixed answer.
    const int clients = 32;
    const unsigned pools[] = {1, 4, 8};
    const struct {
        const char* label;
        const rankd::AsyncRequestHandler* handler;
    } loads[] = {{"top list", &handler}, {"fixed answer (the front alone)", &fixed}};
    for (const auto& kind : loads) {
        std::vector<Figures> load(std::size(pools));
        std::vector<double> rates(std::size(pools), 0);
        for (int round = 0; round < 2; ++round) {
            for (size_t k = 0; k < std::size(pools); ++k) {
                rankd::HttpLimits limits;
                limits.eventThreads = pools[k];
                limits.workers = 8;
                rankd::HttpFront front(*kind.handler, limits);
                if (!front.Start("127.0.0.1", 0, error)) {
                    fprintf(stderr, "%s\n", error.c_str());
                    return 1;
                }
                rates[k] += throughput(front.Port(), clients, phase, load[k]) / 2;
                front.Stop();
            }
        }
        printf("\n%s on %d kept-alive connections, 8 workers, 2 x %lld ms each\n", kind.label, clients,
               static_cast<long long>(phase.count()));
        printf("%-14s %12s %9s %9s %7s\n", "event loops", "requests/s", "p50 us", "p99 us", "failed");
        for (size_t k = 0; k < std::size(pools); ++k) {
            std::sort(load[k].micros.begin(), load[k].micros.end());
            printf("%-14u %12.0f %9.0f %9.0f %7d\n", pools[k], rates[k], load[k].at(0.5), load[k].at(0.99),
                   load[k].failed);
            failures += load[k].failed;
        }
    }
    std::filesystem::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
