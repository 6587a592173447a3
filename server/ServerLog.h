#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/base/Log.h"

namespace rankd {

// Text made fit for one log line: every byte outside printable ASCII becomes \xNN and a backslash \\,
// so nothing a client sends (a path with %0a decoded, a terminal escape) can start a line of its own or
// pass for another.
std::string EscapeLogText(std::string_view text);

// Lines on their way to a descriptor, written by a thread of their own, so whoever logs never waits for
// the reader: at most capacityBytes of lines wait; when they would not fit, the line is dropped and
// counted, and once the writer has got rid of what it held, a line says how many were dropped.
class LogQueue {
  public:
    explicit LogQueue(int fd, size_t capacityBytes = 256 * 1024);
    ~LogQueue(); // Stop()
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    // Queues one line (without its newline; longer ones are cut at kMaxLine bytes). false when it was
    // dropped.
    bool Push(std::string line);
    // Lines dropped so far for want of room.
    size_t Dropped() const;
    // Waits at most timeout until every line queued so far has been written; true if they were.
    bool Drain(std::chrono::milliseconds timeout);
    // Writes what it can of the lines still queued (giving up after a second in which the descriptor
    // takes nothing) and ends the writer. Lines pushed afterwards are dropped.
    void Stop();

    static constexpr size_t kMaxLine = 2048;

  private:
    void run();
    bool writeAll(const std::string& text);

    int m_fd;
    size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<std::string> m_lines;
    size_t m_bytes = 0;
    size_t m_pushed = 0;
    size_t m_done = 0; // lines written (or given up on)
    size_t m_dropped = 0;
    size_t m_droppedUntold = 0;
    bool m_stop = false;
    std::thread m_thread;
};

// "debug", "info", "warning" (or "warn"), "error".
bool ParseLogLevel(const std::string& text, engine::LogLevel& level);

// The server's log: every engine::log line at or above the minimum level, as
// "[level] subsystem: text" with the text escaped (EscapeLogText), through a LogQueue on the
// descriptor (stderr). Installed for as long as it lives; threads that log must be done before it goes.
class ServerLog {
  public:
    ServerLog(int fd, engine::LogLevel minimum);
    ~ServerLog();
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    LogQueue& Queue() { return m_queue; }
    engine::LogLevel Minimum() const { return m_minimum; }

  private:
    LogQueue m_queue;
    engine::LogLevel m_minimum;
    engine::LogEntrySink m_previous;
};

} // namespace rankd
