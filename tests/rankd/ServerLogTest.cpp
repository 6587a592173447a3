// The server's log: lines escaped so no client text can start a line of its own, a queue that never
// makes its callers wait for a reader, drops counted and told once the reader is back, and a real
// boxvault-rankd that keeps answering while nobody reads its stderr.

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ServerLog.h"
#include "net/wire/RankingWire.h"
#include "net/wire/SubmitKey.h"
#include "support/RankdSpawn.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ServerLog, EscapingLeavesPrintableAsciiAlone) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"POST /zembrio/login.php 200", "POST /zembrio/login.php 200"},
        {"line\nforged", "line\\x0aforged"},
        {"cr\rtab\tnul" + std::string(1, '\0') + "end", "cr\\x0dtab\\x09nul\\x00end"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},           // so "\x0a" in a path cannot pass for an escape
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},           // bytes beyond ASCII too
        {"%0a stays as sent", "%0a stays as sent"}, // paths are logged undecoded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rankd::EscapeLogText(c.text), c.escaped);
    }
    engine::LogLevel level{};
    EXPECT_TRUE(rankd::ParseLogLevel("debug", level));
    EXPECT_EQ(level, engine::LogLevel::Debug);
    EXPECT_TRUE(rankd::ParseLogLevel("warn", level));
    EXPECT_EQ(level, engine::LogLevel::Warning);
    EXPECT_FALSE(rankd::ParseLogLevel("verbose", level));
    EXPECT_FALSE(rankd::ParseLogLevel("", level));
}

// Everything readable from fd within the time, or until text contains the marker.
std::string readUntil(int fd, const std::string& marker, std::chrono::milliseconds time) {
    std::string text;
    char buf[4096];
    const auto until = Clock::now() + time;
    while (text.find(marker) == std::string::npos && Clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

TEST(ServerLog, AQueueNobodyReadsDropsAndCountsAndTellsOnceReadAgain) {
    signal(SIGPIPE, SIG_IGN);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    fcntl(p[0], F_SETPIPE_SZ, 4096); // the smallest pipe: full after a few lines
    auto queue = std::make_unique<rankd::LogQueue>(p[1], 8 * 1024);
    // Far more than the pipe and the queue hold, while nobody reads: no push waits.
    std::atomic<bool> pushed{false};
    std::thread logger([&] {
        for (int i = 0; i < 2000; ++i) {
            queue->Push("line " + std::to_string(i) + " " + std::string(80, 'x'));
        }
        pushed = true;
    });
    for (int i = 0; i < 500 && !pushed; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(pushed) << "a push waited for the reader";
    logger.join();
    const size_t dropped = queue->Dropped();
    EXPECT_GT(dropped, 1000u);
    // Read again, to the end: the lines kept, in order, each loss told after the lines kept before it.
    std::string text;
    std::thread reader([&] { text = readUntil(p[0], "\x01 (to the end)", 30s); });
    EXPECT_TRUE(queue->Drain(10s));
    EXPECT_TRUE(queue->Push("after")); // there is room again
    queue.reset();                     // writes everything still queued
    close(p[1]);
    reader.join();
    EXPECT_EQ(text.compare(0, 7, "line 0 "), 0);
    size_t told = 0;
    size_t kept = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "a line without its end";
        const std::string line = text.substr(start, end - start);
        std::smatch m;
        if (std::regex_match(
                line, m, std::regex(R"(\[warning\] log: (\d+) lines dropped \(the log was not read\))"))) {
            told += std::stoul(m[1]);
        } else if (line.rfind("line ", 0) == 0) {
            ++kept;
        } else {
            EXPECT_EQ(line, "after");
        }
        start = end + 1;
    }
    EXPECT_EQ(told, dropped);
    EXPECT_EQ(kept + dropped, 2000u);
    EXPECT_NE(text.find("\nafter\n"), std::string::npos);
    close(p[0]);
}

TEST(ServerLog, StoppingWithAReaderThatNeverReadsDoesNotHang) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    fcntl(p[0], F_SETPIPE_SZ, 4096);
    auto queue = std::make_unique<rankd::LogQueue>(p[1], 64 * 1024);
    for (int i = 0; i < 400; ++i) {
        queue->Push(std::string(100, 'y'));
    }
    // It gives up on what it cannot write once nothing has gone for a second.
    const auto before = Clock::now();
    queue.reset();
    EXPECT_LT(Clock::now() - before, 10s);
    close(p[0]);
    close(p[1]);
}

// boxvault-rankd with the given arguments, its stderr into a FIFO that this test opens for reading
// (and may never read).
struct LoggedServer {
    testsupport::TempDir dir{"rankd-log"};
    std::string fifo = dir.file("stderr");
    int reader = -1;
    testsupport::RankdSpawn spawn;

    explicit LoggedServer(std::vector<std::string> extra) {
        mkfifo(fifo.c_str(), 0600);
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        fcntl(reader, F_SETPIPE_SZ, 4096);
        std::vector<std::string> args = {
            BOXVAULT_RANKD_PATH,   "--db", dir.file("rank.sqlite"), "--port", "0",
            "--pbkdf2-iterations", "1000"};
        args.insert(args.end(), extra.begin(), extra.end());
        spawn = testsupport::spawnRankd(args, fifo);
    }
    ~LoggedServer() {
        // Stopped while its log may still be full: it must not hang on it.
        testsupport::stopRankd(spawn.pid);
        close(reader);
    }
};

TEST(ServerLog, ServerKeepsAnsweringWhileNobodyReadsItsLog) {
    LoggedServer server({"--log"});
    ASSERT_GT(server.spawn.pid, 0) << server.spawn.error;
    // Long targets make long lines, so the pipe and the server's queue fill after a few hundred.
    const std::string pad(1500, 'p');
    int answered = 0;
    Clock::duration slowest{};
    for (int i = 0; i < 600; ++i) {
        httplib::Client client("127.0.0.1", server.spawn.port);
        client.set_read_timeout(5, 0);
        const auto start = Clock::now();
        auto r = i % 2 == 0
                     ? client.Post(std::string(RankingWire::kPathTop) + "?pad=" + pad,
                                   "kvs=Quindlemark&mode=0&reverse=1", "application/x-www-form-urlencoded")
                     : client.Post("/zembrio/missing%0a[error]%20forged?" + pad, "a=1",
                                   "application/x-www-form-urlencoded");
        slowest = std::max(slowest, Clock::now() - start);
        answered += r && (r->status == 200 || r->status == 404) ? 1 : 0;
    }
    EXPECT_EQ(answered, 600);
    EXPECT_LT(slowest, 3s);
    // Read at last: the lines that fitted, the count of the others, and every line one of ours.
    const std::string text = readUntil(server.reader, "lines dropped", 10s);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(\[warning\] log: (\d+) lines dropped)")))
        << text.size();
    EXPECT_GT(std::stoul(m[1]), 0u);
    size_t lines = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        EXPECT_TRUE(line.rfind("[info] http: POST /zembrio/", 0) == 0 ||
                    line.rfind("[warning] log: ", 0) == 0)
            << line.substr(0, 120);
        ++lines;
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    EXPECT_GT(lines, 2u);
    EXPECT_NE(text.find("/zembrio/missing%0a[error]%20forged?"), std::string::npos);
}

TEST(ServerLog, LevelsChooseWhatIsWritten) {
    const struct {
        std::vector<std::string> args;
        bool requestLines;
    } cases[] = {
        {{}, false},
        {{"--log"}, true},
        {{"--log-level", "info"}, true},
        {{"--log-level", "debug"}, true},
        {{"--log", "--log-level", "warning"}, false},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) {
            label += a + " ";
        }
        SCOPED_TRACE(label);
        LoggedServer server(c.args);
        ASSERT_GT(server.spawn.pid, 0) << server.spawn.error;
        httplib::Client client("127.0.0.1", server.spawn.port);
        auto r = client.Post(RankingWire::kPathTop, "kvs=Quindlemark&mode=0&reverse=1",
                             "application/x-www-form-urlencoded");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        const std::string text = readUntil(server.reader, "\n", 1s);
        EXPECT_EQ(text.find("[info] http: POST /zembrio/kvs_top100_2_0.php 200") != std::string::npos,
                  c.requestLines)
            << text;
    }
    // An unknown level is a usage error.
    LoggedServer wrong({"--log-level", "verbose"});
    EXPECT_LT(wrong.spawn.pid, 0);
}

// At the most talkative level, through every kind of answer (a registration, right and wrong passwords,
// refusals for the limits, lists and a submit with credentials, a broken request), no password, submit key
// or request body reaches the log.
TEST(ServerLog, NoSecretOrBodyIsEverLogged) {
    LoggedServer server(
        {"--log-level", "debug", "--failed-logins-per-address", "2/60", "--refusal-delay-ms", "0"});
    ASSERT_GT(server.spawn.pid, 0) << server.spawn.error;
    std::string text;
    std::thread reader([&] { text = readUntil(server.reader, "\x01", 60s); }); // to the end of the log
    httplib::Client client("127.0.0.1", server.spawn.port);
    const char* form = "application/x-www-form-urlencoded";
    auto r = client.Post(RankingWire::kPathRegister, "uuid=keeper-1&name=Keeper", form);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const size_t at = r->body.find("<power>");
    ASSERT_NE(at, std::string::npos);
    const std::string password = r->body.substr(at + 7, r->body.find("</power>") - at - 7);
    ASSERT_EQ(password.size(), 32u);
    std::string key;
    ASSERT_TRUE(SubmitKey::Build(42, password, "keeper-1", key));
    const std::string account = "uuid=keeper-1&password=" + password;
    const std::string board = "&kvs=Quindlemark&mode=0&reverse=1";
    const struct {
        const char* path;
        std::string body;
    } requests[] = {
        {RankingWire::kPathLogin, account},
        {RankingWire::kPathLogin, "uuid=keeper-1&password=wrongpassword0001"},
        {RankingWire::kPathLogin, "uuid=keeper-1&password=wrongpassword0002"},
        {RankingWire::kPathLogin, "uuid=keeper-1&password=wrongpassword0003"}, // refused for the limit
        {RankingWire::kPathTop, account + board},
        {RankingWire::kPathAround, account + board},
        {RankingWire::kPathSubmit, account + board + "&score=42&point=" + key},
        {"/zembrio/missing.php", account},
        {RankingWire::kPathLogin, account + "&%zz"},
    };
    for (const auto& q : requests) {
        EXPECT_TRUE(client.Post(q.path, q.body, form)) << q.path;
    }
    EXPECT_EQ(testsupport::stopRankd(server.spawn.pid), 0);
    server.spawn.pid = -1;
    reader.join();
    EXPECT_NE(text.find("[info] http: POST /zembrio/kvs_score_2_1.php 200"), std::string::npos) << text;
    for (const std::string& secret : {password, key, std::string("wrongpassword"), std::string("password="),
                                      std::string("uuid="), std::string("Keeper")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
    }
}

} // namespace
