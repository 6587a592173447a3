// boxvault-rankd under floods of wrong-password logins, measured from outside: the latency of honest
// requests with verified credentials (top list, list around the player and submit in turn, each on a fresh
// connection as the game makes them) quiet and under each flood, side by side in one run, and what the
// flood's requests got. Each flood comes from addresses of its own and names unknown uuids of its own
// besides the known accounts it attacks, so the limits an earlier flood emptied do not make a later one
// lighter: every flood keeps the hashing pool full. Also the time of each request that checks a password,
// with a wrong one, and of a registration, for a known and for an unknown uuid.
//
//   bench_rankd_auth [--seconds S] [--only sqlite|postgresql] [--rankd PATH] [-- SERVER-ARGS...]
//
// Each condition runs three times for S seconds (default 2), quiet and flooded in turn. The server runs
// with its defaults (10 000 PBKDF2 iterations) plus SERVER-ARGS; --rankd runs another build of it (one
// that takes the same arguments), for a before-and-after.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PasswordHash.h"
#include "RankService.h"
#include "RankStore.h"
#include "net/wire/RankingWire.h"
#include "net/wire/SubmitKey.h"
#include "support/PgCluster.h"
#include "support/RankdSpawn.h"
#include "support/RequestFlood.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::loopback;

constexpr int kAccounts = 10000;
constexpr int kActive = 200;  // players who play during the run; their credentials get verified
constexpr int kVictims = 200; // accounts the flood sends wrong passwords for
constexpr int kGhosts = 2000; // unknown uuids each flood sends wrong passwords for

struct Account {
    std::string uuid;
    std::string password;
};

struct Figures {
    std::vector<double> micros;
    int failed = 0;
    std::map<int, int> failures; // by status (0: no answer)

    void sort() { std::sort(micros.begin(), micros.end()); }
    double at(double q) const {
        return micros.empty() ? 0
                              : micros[std::min(micros.size() - 1, static_cast<size_t>(micros.size() * q))];
    }
};

// Honest requests one after another for the given time: kinds "top" alone, or all three in turn.
void honest(int port, const std::vector<Account>& players, bool topOnly, double seconds, Figures& f) {
    std::mt19937 rng(11);
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    for (size_t i = 0; Clock::now() < until; ++i) {
        const Account& p = players[i % players.size()];
        const std::string account = "kvs=Quindlemark&uuid=" + p.uuid + "&password=" + p.password + "&mode=0";
        const char* path = RankingWire::kPathTop;
        std::string body = account + "&reverse=1";
        if (!topOnly && i % 3 == 1) {
            path = RankingWire::kPathAround;
        } else if (!topOnly && i % 3 == 2) {
            const long score = static_cast<long>(rng() % 101);
            std::string key;
            SubmitKey::Build(score, p.password, p.uuid, key);
            path = RankingWire::kPathSubmit;
            body = account + "&score=" + std::to_string(score) + "&point=" + key + "&reverse=1";
        }
        const auto start = Clock::now();
        const testsupport::HttpAnswer answer = testsupport::postOnce(port, path, body);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (answer.status != 200) {
            ++f.failed;
            ++f.failures[answer.status];
            continue;
        }
        f.micros.push_back(us);
    }
}

struct Flood {
    const char* label;
    int connections;
    int addresses;
};

std::string statusList(const std::map<int, long>& statuses) {
    std::string out;
    for (const auto& [status, n] : statuses) {
        out += (out.empty() ? "" : ", ") + std::to_string(status) + ": " + std::to_string(n);
    }
    return out.empty() ? "none" : out;
}

void runStore(const std::string& rankd, const std::string& db, const std::string& label,
              const std::vector<std::string>& serverArgs, double seconds) {
    // The board: kAccounts players; kActive of them play, kVictims are the flood's targets.
    std::vector<Account> players;
    std::vector<Account> victims;
    {
        std::string error;
        auto store = rankd::RankStore::Open(db, error);
        if (!store) {
            fprintf(stderr, "bench_rankd_auth: %s\n", error.c_str());
            return;
        }
        const rankd::ServiceOptions defaults;
        std::mt19937 rng(2024);
        const std::string filler = rankd::HashPassword(rankd::NewPassword(), defaults.pbkdf2Iterations);
        std::vector<rankd::RankStore::SeedAccount> seeds;
        for (int i = 0; i < kAccounts; ++i) {
            const std::string number = std::to_string(i);
            rankd::RankStore::SeedAccount a{"auth-bench-" + number, "Player" + number, filler,
                                            static_cast<long>(rng() % 101)};
            if (i < kActive + kVictims) {
                // The players hold the top score, so their submits never beat it: what is measured is the
                // request and its account check, not a commit's sync to disk.
                a.score = i < kActive ? 100 : a.score;
                Account known{a.uuid, rankd::NewPassword()};
                a.pwHash = rankd::HashPassword(known.password, defaults.pbkdf2Iterations);
                (i < kActive ? players : victims).push_back(known);
            }
            seeds.push_back(std::move(a));
        }
        if (!store->Seed(rankd::Board{RankingWire::kStoreName, 0, true}, seeds)) {
            fprintf(stderr, "bench_rankd_auth: cannot seed the %s database\n", label.c_str());
            return;
        }
    }
    std::vector<std::string> args = {rankd, "--db", db, "--port", "0"};
    args.insert(args.end(), serverArgs.begin(), serverArgs.end());
    const testsupport::RankdSpawn server = testsupport::spawnRankd(args);
    if (!server.error.empty()) {
        fprintf(stderr, "bench_rankd_auth: %s\n", server.error.c_str());
        return;
    }
    const int port = server.port;
    // Every player logs in once, as the game does at start-up: their pairs are verified from now on.
    for (const Account& p : players) {
        if (testsupport::postOnce(port, RankingWire::kPathLogin, "uuid=" + p.uuid + "&password=" + p.password)
                .status != 200) {
            fprintf(stderr, "bench_rankd_auth: a login failed\n");
            testsupport::stopRankd(server.pid);
            return;
        }
    }

    printf("\n%s, %d accounts; honest requests each on a fresh connection from 127.0.0.1, 3 x %.1f s per "
           "condition\n",
           label.c_str(), kAccounts, seconds);
    printf("%-44s %-8s %8s %8s %8s %8s  %-26s %s\n", "condition", "requests", "answered", "p50 us", "p99 us",
           "p99 x", "honest failures", "flood answers (per s)");
    const Flood floods[] = {{"16 connections, 1 address", 16, 1}, {"512 connections, 64 addresses", 512, 64}};
    uint32_t condition = 0;
    for (bool topOnly : {true, false}) {
        for (const Flood& flood : floods) {
            ++condition;
            testsupport::RequestFlood::Options options;
            options.port = port;
            options.connections = flood.connections;
            options.addresses = flood.addresses;
            options.firstAddress = loopback(2 + condition, 0, 1);
            options.path = RankingWire::kPathLogin;
            for (int i = 0; i < kGhosts; ++i) {
                const Account& v = victims[static_cast<size_t>(i) % victims.size()];
                options.bodies.push_back("uuid=" + v.uuid + "&password=0123456789abcdef0123456789abcdef");
                options.bodies.push_back("uuid=ghost-" + std::to_string(condition) + "-" + std::to_string(i) +
                                         "&password=0123456789abcdef0123456789abcdef");
            }
            Figures quiet;
            Figures flooded;
            std::map<int, long> statuses;
            long answers = 0;
            double floodSeconds = 0;
            for (int round = 0; round < 3; ++round) {
                honest(port, players, topOnly, seconds, quiet);
                const auto start = Clock::now();
                testsupport::RequestFlood attack(options);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                honest(port, players, topOnly, seconds, flooded);
                floodSeconds += std::chrono::duration<double>(Clock::now() - start).count();
                for (const auto& [status, n] : attack.Statuses()) {
                    statuses[status] += n;
                    answers += n;
                }
            }
            quiet.sort();
            flooded.sort();
            const char* kinds = topOnly ? "top list" : "top, around, submit";
            const std::string quietLabel = std::string(kinds) + ", quiet";
            const std::string floodLabel = std::string(kinds) + ", " + flood.label;
            for (const Figures* f : {&quiet, &flooded}) {
                std::string failures;
                for (const auto& [status, n] : f->failures) {
                    failures +=
                        (failures.empty() ? "" : ", ") + std::to_string(n) + " x " + std::to_string(status);
                }
                const bool isFlood = f == &flooded;
                printf("%-44s %-8zu %8s %8.0f %8.0f %8s  %-26s %s\n",
                       (isFlood ? floodLabel : quietLabel).c_str(),
                       f->micros.size() + static_cast<size_t>(f->failed),
                       (std::to_string(f->micros.size())).c_str(), f->at(0.5), f->at(0.99),
                       isFlood
                           ? (std::to_string(f->at(0.99) / std::max(1.0, quiet.at(0.99))).substr(0, 4) + "x")
                                 .c_str()
                           : "",
                       failures.empty() ? "none" : failures.c_str(),
                       isFlood
                           ? (statusList(statuses) + " (" +
                              std::to_string(static_cast<long>(static_cast<double>(answers) / floodSeconds)) +
                              "/s)")
                                 .c_str()
                           : "");
            }
        }
    }

    // A wrong password for a known uuid (the players', whose limits the floods have not touched) and for an
    // unknown one, in turn, each from an address of its own; the registrations last, as they give the
    // players new passwords.
    printf("wrong password (registration: none), median of 60 each, in turn:\n");
    const std::string board = "kvs=Quindlemark&mode=0&reverse=1&";
    const struct {
        const char* label;
        const char* path;
        std::function<std::string(const std::string&)> body;
        int status;
    } checks[] = {
        {"login", RankingWire::kPathLogin,
         [](const std::string& u) { return "uuid=" + u + "&password=wrong"; }, 401},
        {"top list with an account", RankingWire::kPathTop,
         [&](const std::string& u) { return board + "uuid=" + u + "&password=wrong"; }, 200},
        {"list around", RankingWire::kPathAround,
         [&](const std::string& u) { return board + "uuid=" + u + "&password=wrong"; }, 401},
        {"submit", RankingWire::kPathSubmit,
         [&](const std::string& u) {
             std::string key;
             SubmitKey::Build(5, "wrong", u, key);
             return board + "uuid=" + u + "&password=wrong&score=5&point=" + key;
         },
         401},
        {"registration", RankingWire::kPathRegister,
         [](const std::string& u) { return "uuid=" + u + "&name=Again"; }, 200},
    };
    uint32_t from = 0;
    for (const auto& check : checks) {
        Figures known;
        Figures unknown;
        int unexpected = 0;
        for (int i = 0; i < 60; ++i) {
            for (bool isKnown : {true, false}) {
                const std::string uuid = isKnown ? players[static_cast<size_t>(i) % players.size()].uuid
                                                 : "nobody-" + std::to_string(i);
                ++from;
                const auto start = Clock::now();
                const int status = testsupport::postOnce(port, check.path, check.body(uuid),
                                                         loopback(9, from >> 8 & 0xff, from & 0xff))
                                       .status;
                const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                unexpected += status == check.status ? 0 : 1;
                (isKnown ? known : unknown).micros.push_back(us);
            }
        }
        known.sort();
        unknown.sort();
        printf("  %-26s known uuid %6.0f us, unknown uuid %6.0f us (%.2fx)%s\n", check.label, known.at(0.5),
               unknown.at(0.5), unknown.at(0.5) / std::max(1.0, known.at(0.5)),
               unexpected > 0 ? (" " + std::to_string(unexpected) + " unexpected answers").c_str() : "");
    }
    testsupport::stopRankd(server.pid);
}

} // namespace

int main(int argc, char** argv) {
    std::string rankd = BOXVAULT_BINARY_DIR "/server/boxvault-rankd";
    std::string only;
    double seconds = 2;
    std::vector<std::string> serverArgs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            serverArgs.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "usage: bench_rankd_auth [--seconds S] [--only sqlite|postgresql] [--rankd PATH] "
                            "[-- SERVER-ARGS...]\n");
            return 2;
        }
        if (arg == "--seconds") {
            seconds = std::max(0.2, atof(argv[++i]));
        } else if (arg == "--rankd") {
            rankd = argv[++i];
        } else if (arg == "--only") {
            only = argv[++i];
        }
    }
    signal(SIGPIPE, SIG_IGN);
    testsupport::TempDir dir;
    if (only.empty() || only == "sqlite") {
        runStore(rankd, dir.file("rank.sqlite"), "SQLite", serverArgs, seconds);
    }
    if (only.empty() || only == "postgresql") {
        testsupport::PgCluster pg;
        std::string error;
        if (!pg.start(error, true) || !pg.createDatabase("rank", error)) {
            fprintf(stderr, "bench_rankd_auth: %s\n", error.c_str());
            return 1;
        }
        runStore(rankd, pg.conninfo("rank"), "PostgreSQL", serverArgs, seconds);
    }
    return 0;
}
