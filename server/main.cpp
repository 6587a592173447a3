// boxvault-rankd: the ranking server of the game, for one machine or a player's own host.
//
//   boxvault-rankd --db FILE|POSTGRES [--port N] [--bind ADDR] [--threads N] [--max-score N]
//                  [--pbkdf2-iterations N] [--tls-cert FILE --tls-key FILE] [--log]
//
// --db takes a SQLite file, or a PostgreSQL database as a postgresql:// URI or a libpq "keyword=value"
// string; several processes may serve one PostgreSQL database. Prints "listening on ADDR:PORT" once it
// accepts connections (--port 0 picks a free port). Stops on SIGINT or SIGTERM.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>

#include "GuardedServer.h"
#include "RankHttp.h"
#include "RankService.h"
#include "RankStore.h"

namespace {

void usage() {
    fprintf(
        stderr,
        "usage: boxvault-rankd --db FILE|POSTGRES [--port N] [--bind ADDR] [--threads N] [--max-score N]\n"
        "                      [--pbkdf2-iterations N] [--tls-cert FILE --tls-key FILE] [--log]\n");
}

bool parseNumber(const char* text, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) {
        return false;
    }
    out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string db;
    std::string bind = "127.0.0.1";
    std::string cert;
    std::string key;
    long port = 8080;
    long threads = 4;
    bool log = false;
    rankd::ServiceOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        long n = 0;
        if (arg == "--db" && hasValue) {
            db = argv[++i];
        } else if (arg == "--bind" && hasValue) {
            bind = argv[++i];
        } else if (arg == "--port" && hasValue && parseNumber(argv[i + 1], 0, 65535, port)) {
            ++i;
        } else if (arg == "--threads" && hasValue && parseNumber(argv[i + 1], 1, 256, threads)) {
            ++i;
        } else if (arg == "--max-score" && hasValue && parseNumber(argv[i + 1], 0, 1000000000, n)) {
            options.maxScore = n;
            ++i;
        } else if (arg == "--pbkdf2-iterations" && hasValue && parseNumber(argv[i + 1], 1000, 10000000, n)) {
            options.pbkdf2Iterations = static_cast<int>(n);
            ++i;
        } else if (arg == "--tls-cert" && hasValue) {
            cert = argv[++i];
        } else if (arg == "--tls-key" && hasValue) {
            key = argv[++i];
        } else if (arg == "--log") {
            log = true;
        } else {
            usage();
            return 2;
        }
    }
    if (db.empty() || cert.empty() != key.empty()) {
        usage();
        return 2;
    }

    std::string error;
    std::unique_ptr<rankd::RankStore> store =
        rankd::RankStore::Open(db, error, rankd::StoreOptions{static_cast<int>(threads)});
    if (!store) {
        // A connection string may hold a password: it is not echoed.
        fprintf(stderr, "boxvault-rankd: cannot open the database: %s\n", error.c_str());
        return 1;
    }
    rankd::RankService service(*store, options);

    // Signals are taken by one thread with sigwait, so stopping the server never runs in a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    auto server = std::make_unique<rankd::GuardedServer>();
    if (!cert.empty() && !server->LoadTls(cert, key)) {
        fprintf(stderr, "boxvault-rankd: cannot load the TLS certificate or key\n");
        return 1;
    }
    rankd::InstallRoutes(*server, service, static_cast<int>(threads), log);
    int bound = -1;
    if (port == 0) {
        bound = server->bind_to_any_port(bind.c_str());
    } else if (server->bind_to_port(bind.c_str(), static_cast<int>(port))) {
        bound = static_cast<int>(port);
    }
    if (bound <= 0) {
        fprintf(stderr, "boxvault-rankd: cannot listen on %s:%ld\n", bind.c_str(), port);
        return 1;
    }
    printf("listening on %s:%d\n", bind.c_str(), bound);
    fflush(stdout);

    std::thread stopper([&server, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server->stop();
    });
    const bool ok = server->listen_after_bind();
    // A listen that ended on its own leaves the stopper waiting; wake it.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return ok ? 0 : 1;
}
