// boxvault-rankd: the ranking server of the game, for one machine or a player's own host.
//
//   boxvault-rankd --db FILE|POSTGRES [--port N] [--bind ADDR] [--threads N] [--max-score N]
//                  [--pbkdf2-iterations N] [--tls-cert FILE --tls-key FILE]
//                  [--max-connections N] [--max-per-address N] [--event-threads N]
//                  [--log] [--log-level LEVEL] [--web-root DIR] [--demo-accounts N]
//                  [--boards KVS:MODE:REVERSE,...] [--hash-threads N] [--hash-queue N]
//                  [--hash-queue-per-address N] [--hash-niceness N] [--failed-logins-per-address B/S]
//                  [--failed-logins-per-account B/S] [--registrations-per-address B/S]
//                  [--refusal-delay-ms N]
//
// --db takes a SQLite file, or a PostgreSQL database as a postgresql:// URI or a libpq "keyword=value"
// string; several processes may serve one PostgreSQL database. Prints "listening on ADDR:PORT" once it
// accepts connections (--port 0 picks a free port). Stops on SIGINT or SIGTERM. Its log goes to stderr
// through a queue of its own (ServerLog), so a reader that stalls never stalls the server.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "DemoAccounts.h"
#include "HttpFront.h"
#include "RankService.h"
#include "RankStore.h"
#include "ServerLog.h"

namespace {

void usage() {
    fprintf(
        stderr,
        "usage: boxvault-rankd --db FILE|POSTGRES [--port N] [--bind ADDR] [--threads N] [--max-score N]\n"
        "                      [--pbkdf2-iterations N] [--tls-cert FILE --tls-key FILE]\n"
        "                      [--max-connections N] [--max-per-address N] [--event-threads N]\n"
        "                      [--log] [--log-level debug|info|warning|error] [--web-root DIR]\n"
        "                      [--demo-accounts N] [--boards KVS:MODE:REVERSE,...]\n"
        "                      [--hash-threads N] [--hash-queue N] [--hash-queue-per-address N]\n"
        "                      [--hash-niceness N]\n"
        "                      [--failed-logins-per-address B/S] [--failed-logins-per-account B/S]\n"
        "                      [--registrations-per-address B/S] [--refusal-delay-ms N]\n");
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

// Every connection is a descriptor: take the whole allowance the system grants, and keep the connection
// limit within it (with room for the database and the rest of the process).
unsigned fitConnectionLimit(unsigned wanted) {
    constexpr rlim_t kReserve = 64;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) {
        return wanted;
    }
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= wanted + kReserve) {
        return wanted;
    }
    const unsigned fitted =
        files.rlim_cur > 2 * kReserve ? static_cast<unsigned>(files.rlim_cur - kReserve) : 64;
    fprintf(stderr, "boxvault-rankd: at most %u connections (open-file limit %llu)\n", fitted,
            static_cast<unsigned long long>(files.rlim_cur));
    return fitted;
}

} // namespace

int main(int argc, char** argv) {
    std::string db;
    std::string bind = "127.0.0.1";
    std::string cert;
    std::string key;
    long port = 8080;
    bool log = false;
    bool levelGiven = false;
    engine::LogLevel level = engine::LogLevel::Warning;
    std::string webRoot;
    long demoAccounts = 0; // --demo-accounts: seed a new database
    rankd::ServiceOptions options;
    rankd::HttpLimits limits;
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
        } else if (arg == "--threads" && hasValue && parseNumber(argv[i + 1], 1, 256, n)) {
            limits.workers = static_cast<unsigned>(n);
            ++i;
        } else if (arg == "--max-connections" && hasValue && parseNumber(argv[i + 1], 16, 1000000, n)) {
            limits.maxConnections = static_cast<unsigned>(n);
            ++i;
        } else if (arg == "--max-per-address" && hasValue && parseNumber(argv[i + 1], 1, 1000000, n)) {
            limits.maxPerAddress = static_cast<unsigned>(n);
            ++i;
        } else if (arg == "--event-threads" && hasValue && parseNumber(argv[i + 1], 1, 64, n)) {
            limits.eventThreads = static_cast<unsigned>(n);
            ++i;
        } else if (arg == "--log-level" && hasValue && rankd::ParseLogLevel(argv[i + 1], level)) {
            levelGiven = true;
            ++i;
        } else if (arg == "--web-root" && hasValue) {
            webRoot = argv[++i];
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
        } else if (arg == "--demo-accounts" && hasValue &&
                   parseNumber(argv[i + 1], 1, 100000, demoAccounts)) {
            ++i;
        } else if (arg == "--boards" && hasValue && rankd::ParseBoards(argv[i + 1], options.boards)) {
            ++i;
        } else if (arg == "--hash-threads" && hasValue && parseNumber(argv[i + 1], 1, 256, n)) {
            options.auth.pool.threads = static_cast<unsigned>(n);
            ++i;
        } else if (arg == "--hash-niceness" && hasValue && parseNumber(argv[i + 1], 0, 19, n)) {
            options.auth.pool.niceness = static_cast<int>(n);
            ++i;
        } else if (arg == "--hash-queue" && hasValue && parseNumber(argv[i + 1], 1, 1000000, n)) {
            options.auth.pool.queue = static_cast<size_t>(n);
            ++i;
        } else if (arg == "--hash-queue-per-address" && hasValue && parseNumber(argv[i + 1], 1, 1000000, n)) {
            options.auth.pool.perAddress = static_cast<size_t>(n);
            ++i;
        } else if (arg == "--failed-logins-per-address" && hasValue &&
                   rankd::BucketRate::Parse(argv[i + 1], options.auth.failedLoginsPerAddress)) {
            ++i;
        } else if (arg == "--failed-logins-per-account" && hasValue &&
                   rankd::BucketRate::Parse(argv[i + 1], options.auth.failedLoginsPerAccount)) {
            ++i;
        } else if (arg == "--registrations-per-address" && hasValue &&
                   rankd::BucketRate::Parse(argv[i + 1], options.auth.registrationsPerAddress)) {
            ++i;
        } else if (arg == "--refusal-delay-ms" && hasValue && parseNumber(argv[i + 1], 0, 10000, n)) {
            options.auth.refusalDelay = std::chrono::milliseconds(n);
            ++i;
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
    limits.maxConnections = fitConnectionLimit(limits.maxConnections);

    // Demo players go only into a database made now, never among real ones (a PostgreSQL database may hold
    // them already, so it takes none).
    if (demoAccounts > 0 && rankd::RankStore::IsPostgres(db)) {
        fprintf(stderr, "boxvault-rankd: --demo-accounts needs a new SQLite file\n");
        return 2;
    }
    if (demoAccounts > 0 && access(db.c_str(), F_OK) == 0) {
        fprintf(stderr, "boxvault-rankd: --demo-accounts needs a new database; %s exists\n", db.c_str());
        return 2;
    }
    std::string error;
    std::unique_ptr<rankd::RankStore> store =
        rankd::RankStore::Open(db, error, rankd::StoreOptions{static_cast<int>(limits.workers)});
    if (!store) {
        // A connection string may hold a password: it is not echoed.
        fprintf(stderr, "boxvault-rankd: cannot open the database: %s\n", error.c_str());
        return 1;
    }
    if (demoAccounts > 0 && !rankd::SeedDemoAccounts(*store, demoAccounts, options.maxScore, error)) {
        fprintf(stderr, "boxvault-rankd: %s\n", error.c_str());
        return 1;
    }

    // Signals are blocked before any thread starts (the log's writer is the first), and taken by
    // this thread with sigwait, so stopping the server never runs in a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // --log is the per-request lines, at level info; --log-level sets the level itself.
    if (log && !levelGiven) {
        level = engine::LogLevel::Info;
    }
    // The log's writer first, so what the service logs as it starts goes through it; it goes last.
    rankd::ServerLog serverLog(STDERR_FILENO, level);
    rankd::RankService service(*store, options);

    rankd::HttpFront front(
        rankd::AsyncRequestHandler([&service](rankd::Request request, rankd::Responder done) {
            service.Handle(std::move(request), std::move(done));
        }),
        limits);
    front.SetLog(level <= engine::LogLevel::Info);
    if (!webRoot.empty() && !front.SetWebRoot(webRoot, error)) {
        fprintf(stderr, "boxvault-rankd: cannot serve the web root %s\n", error.c_str());
        return 1;
    }
    if (!cert.empty() && !front.LoadTls(cert, key)) {
        fprintf(stderr, "boxvault-rankd: cannot load the TLS certificate or key\n");
        return 1;
    }
    if (!front.Start(bind, static_cast<int>(port), error)) {
        fprintf(stderr, "boxvault-rankd: cannot listen on %s:%ld: %s\n", bind.c_str(), port, error.c_str());
        return 1;
    }
    printf("listening on %s:%d\n", bind.c_str(), front.Port());
    fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    // Requests held back as refusals would keep the front waiting for their pause.
    service.AnswerRefusalsNow();
    front.Stop();
    return 0;
}
