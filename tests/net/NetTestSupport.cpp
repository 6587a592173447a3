/*
 * Provides the surroundings the ranking tests run in: a save directory, a log collector, a
 * loopback HTTP server that plays back replies and a handle on a spawned server process. The HTTP
 * server has one background thread that takes connections one after another. That thread shares
 * the reply list and the recorded requests with the test under a mutex, and a pipe wakes it for
 * shutdown. The save directory is installed by a test environment before the first test starts. If
 * FaultServer or RankdProcess cannot start, it records a test failure and its port stays 0.
 */
#include "NetTestSupport.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "support/RankdSpawn.h"

namespace nettest {

const std::string& saveDir() {
    static const testsupport::TempDir s_dir("net-save");
    // Runs once, on the first call, and needs s_dir to exist already. Later calls just return the
    // stored path.
    static const std::string s_path = [] {
        engine::FileUtils::instance().setWritablePath(s_dir.path());
        engine::FileUtils::instance().setLegacyWritablePath("");
        FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
        return s_dir.pathWithSlash();
    }();
    return s_path;
}

// The save directory must be in place before any record manager is first used.
namespace {
class SaveDirEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { saveDir(); }
    void TearDown() override { std::filesystem::remove_all(saveDir()); }
};
// The initializer registers the environment before main runs, and googletest takes ownership of
// the object. The pointer only serves to make that call happen, hence maybe_unused.
[[maybe_unused]] const auto* const g_env = ::testing::AddGlobalTestEnvironment(new SaveDirEnvironment);
} // namespace

LogCapture::LogCapture() {
    // The sink holds this object's address, so it must be removed before the object goes, which
    // the destructor does. The lock lets lines arrive from a thread other than the one reading
    // them.
    engine::setLogSink([this](const std::string& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    });
}

LogCapture::~LogCapture() {
    // Clears the sink instead of restoring an earlier one, so captures do not nest.
    engine::setLogSink(nullptr);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(const std::string& text) const {
    // Walks the copy that lines() returns. Taking m_mutex here as well would deadlock, because
    // lines() locks it and std::mutex is not recursive.
    for (const std::string& line : lines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

// ---- FaultServer ----

FaultServer::Reply FaultServer::http(int status, const std::string& body) {
    Reply r;
    // Content-Length counts the bytes of the body, so UTF-8 text is announced correctly and an
    // empty body gives 0.
    r.raw = "HTTP/1.1 " + std::to_string(status) +
            " Scripted\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
    return r;
}

FaultServer::Reply FaultServer::hangs() {
    Reply r;
    r.hang = true;
    return r;
}

FaultServer::FaultServer() {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "fault server: " << strerror(errno);
        return;
    }
    m_port = ntohs(addr.sin_port);
    // Must come before the thread starts: serve() indexes with size() - 1, which would wrap around
    // on an empty list.
    m_replies.push_back(http(200, ""));
    m_thread = std::thread([this] { run(); });
}

FaultServer::~FaultServer() {
    // The byte is never read, so the pipe stays readable and whichever poll the thread is in, or
    // enters next, sees the stop. The descriptors are closed only after the join, when the thread
    // no longer uses them. After a failed start there is no thread, and descriptors still at -1
    // are skipped.
    if (m_thread.joinable()) {
        (void)!write(m_stopPipe[1], "x", 1);
        m_thread.join();
    }
    for (int fd : {m_listen, m_stopPipe[0], m_stopPipe[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void FaultServer::script(std::vector<Reply> replies) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies = std::move(replies);
    // Keeps the list from ever being empty, which serve() relies on.
    if (m_replies.empty()) {
        m_replies.push_back(http(200, ""));
    }
    // Only the position in the replies starts over. Recorded requests and the connection count
    // carry on across scripts.
    m_next = 0;
}

std::string FaultServer::base() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<RawRequest> FaultServer::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void FaultServer::run() {
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            ++m_connections;
            // Served on this same thread, so while a hanging reply is held no other connection is
            // accepted.
            serve(fd);
            close(fd);
        }
    }
}

void FaultServer::serve(int fd) {
    // Read the header block, then as many body bytes as Content-Length says (bounded waits throughout).
    std::string data;
    size_t headerEnd = std::string::npos;
    size_t need = 0;
    char buf[4096];
    for (;;) {
        // The 4 is the length of the blank-line marker. With headerEnd at 100 and a Content-Length
        // of 5, reading goes on until 109 bytes are there.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + need) {
            break;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        // A client silent for 5 seconds, or a stop, ends the connection without a recorded
        // request.
        if (poll(fds, 2, 5000) <= 0 || fds[1].revents != 0) {
            return;
        }
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return;
        }
        data.append(buf, static_cast<size_t>(n));
        if (headerEnd == std::string::npos) {
            // Searches everything received so far, so a marker split over two reads is still
            // found.
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                // Header names are case-insensitive, so the search runs on a lower-case copy. The
                // 15 skips "content-length:", and strtoul skips the blank after it.
                std::string lower = data.substr(0, headerEnd);
                for (char& c : lower) {
                    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                }
                const size_t cl = lower.find("content-length:");
                need = cl == std::string::npos ? 0 : strtoul(lower.c_str() + cl + 15, nullptr, 10);
            }
        }
    }
    RawRequest request;
    const size_t lineEnd = data.find("\r\n");
    const std::string line = data.substr(0, lineEnd);
    const size_t sp1 = line.find(' ');
    const size_t sp2 = line.find(' ', sp1 + 1);
    request.method = line.substr(0, sp1);
    // For "POST /x HTTP/1.1" the blanks are at 4 and 7, so two characters are taken from position
    // 5: "/x".
    request.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // Starts after the request line's line break and keeps the one that ends the last header, so
    // each header line is complete.
    request.headers = data.substr(lineEnd + 2, headerEnd - lineEnd);
    request.body = data.substr(headerEnd + 4, need);
    Reply reply;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the answer goes out, so a client that has its reply can rely on finding
        // the request in requests().
        m_requests.push_back(request);
        // With two replies scripted, the third request has m_next at 2 and is clamped to index 1,
        // the last reply.
        reply = m_replies[std::min(m_next, m_replies.size() - 1)];
        ++m_next;
    }
    if (reply.hang) {
        // Until the client closes or the server stops.
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
            if (poll(fds, 2, 30000) <= 0 || fds[1].revents != 0 || recv(fd, buf, sizeof buf, 0) <= 0) {
                return;
            }
        }
    }
    size_t sent = 0;
    while (sent < reply.raw.size()) {
        // MSG_NOSIGNAL turns a client that has already gone into an error return instead of a
        // SIGPIPE that would end the test process. send may take only part of the data, hence the
        // loop.
        const ssize_t n = send(fd, reply.raw.data() + sent, reply.raw.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
}

// ---- RankdProcess ----

RankdProcess::RankdProcess(const std::vector<std::string>& extraArgs) {
    m_db = m_dir.file("rank.sqlite");
    // With port 0 the port in use is known only once the process runs, so it is taken from the
    // spawn result.
    std::vector<std::string> args = {BOXVAULT_RANKD_PATH, "--db", m_db, "--port", "0", "--threads", "2"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    const testsupport::RankdSpawn spawned = testsupport::spawnRankd(args, m_dir.file("stderr.txt"));
    if (!spawned.error.empty()) {
        ADD_FAILURE() << spawned.error;
        return;
    }
    m_pid = spawned.pid;
    m_port = spawned.port;
}

RankdProcess::~RankdProcess() {
    stop();
}

int RankdProcess::stop() {
    // After an explicit stop() the destructor calls this again, then with m_pid at -1. Setting
    // m_port to 0 makes running() false.
    const int status = testsupport::stopRankd(m_pid);
    m_pid = -1;
    m_port = 0;
    return status;
}

std::string RankdProcess::stderrText() const {
    std::ifstream in(m_dir.file("stderr.txt"));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RankdProcess::base() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

} // namespace nettest
