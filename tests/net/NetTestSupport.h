#pragma once
// Shared parts of the ranking tests: a private save directory with the real file store, captured log
// lines, a scripted HTTP server on 127.0.0.1 and a real boxvault-rankd process.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace nettest {

// The save directory of this test process (created once, with the file store installed).
const std::string& saveDir();

// Log lines of the game while an instance lives.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;
    void clear();

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A request as the fault server saw it.
struct RawRequest {
    std::string method;
    std::string path;
    std::string headers; // the header block, one "Name: value\r\n" per line
    std::string body;
};

// An HTTP server that answers each connection with the next scripted reply (the last one repeats), and
// records every request. Replies are raw bytes, so broken answers are easy to script.
class FaultServer {
  public:
    struct Reply {
        std::string raw;   // written as is, then the connection is closed
        bool hang = false; // read the request, then answer nothing until the client gives up
    };
    static Reply http(int status, const std::string& body);
    static Reply hangs();

    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    void script(std::vector<Reply> replies);
    std::string base() const; // "http://127.0.0.1:PORT"
    int port() const { return m_port; }
    std::vector<RawRequest> requests() const;
    // Connections accepted so far (also those that sent no complete request).
    int connections() const { return m_connections.load(); }

  private:
    void run();
    void serve(int fd);

    int m_listen = -1;
    int m_stopPipe[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<Reply> m_replies;
    size_t m_next = 0;
    std::vector<RawRequest> m_requests;
    std::thread m_thread;
};

// boxvault-rankd started on a free loopback port with a fresh database; stopped with SIGTERM.
class RankdProcess {
  public:
    explicit RankdProcess(const std::vector<std::string>& extraArgs = {});
    ~RankdProcess();
    RankdProcess(const RankdProcess&) = delete;
    RankdProcess& operator=(const RankdProcess&) = delete;

    bool running() const { return m_port > 0; }
    pid_t pid() const { return m_pid; }
    int port() const { return m_port; }
    std::string base() const;
    const std::string& dbPath() const { return m_db; }
    // What the server wrote to stderr so far.
    std::string stderrText() const;
    // Stops the server; its exit status (0 for a clean stop).
    int stop();

  private:
    pid_t m_pid = -1;
    int m_port = 0;
    testsupport::TempDir m_dir{"rankd"};
    std::string m_db;
};

} // namespace nettest
