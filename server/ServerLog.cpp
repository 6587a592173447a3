/*
 * Carries log entries from the threads that produce them to a descriptor without making those
 * threads wait for its reader. The sink installed by ServerLog filters and escapes an entry, then
 * Push queues it under the mutex; the writer thread in run() takes the whole queue at once and
 * writes it with the mutex released. Counters under that same mutex connect the two sides: Drain
 * compares lines accepted with lines finished, and drops are tallied until the writer reports
 * them. The sink must be replaced before the queue is stopped and destroyed.
 */
#include "ServerLog.h"

#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace rankd {

std::string EscapeLogText(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Plain char may be signed, so without the cast a byte such as 0xe9 could be negative and
        // break the range test and the index into kHex.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += ch;
        } else {
            out += "\\x";
            // High half first: a newline, 0x0a, gives digits 0 and a, hence \x0a.
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

LogQueue::LogQueue(int fd, size_t capacityBytes) : m_fd(fd), m_capacity(capacityBytes) {
    m_thread = std::thread([this] { run(); });
}

LogQueue::~LogQueue() {
    Stop();
}

bool LogQueue::Push(std::string line) {
    if (line.size() > kMaxLine) {
        // Leaves room for the dots, so a cut line is exactly 2048 bytes, or 2049 with its newline.
        line.resize(kMaxLine - 3);
        line += "...";
    }
    line += '\n';
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The newline counts too: with the default 262144 bytes, 127 lines of the longest size fit
        // and the 128th is dropped. Bytes the writer has already taken no longer count.
        if (m_stop || m_bytes + line.size() > m_capacity) {
            ++m_dropped;
            ++m_droppedUntold;
            return false;
        }
        m_bytes += line.size();
        m_lines.push_back(std::move(line));
        ++m_pushed;
    }
    m_wake.notify_one();
    return true;
}

size_t LogQueue::Dropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

bool LogQueue::Drain(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The target is fixed on entry, so lines pushed during the wait don't prolong it.
    const size_t target = m_pushed;
    return m_written.wait_for(lock, timeout, [&] { return m_done >= target; });
}

void LogQueue::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Makes a second call harmless, as when the destructor follows an explicit Stop.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Writes in pieces the descriptor takes without blocking (a pipe takes PIPE_BUF bytes at once when poll
// says it is writable), so the writer can give up on a reader that never reads once it is told to stop.
bool LogQueue::writeAll(const std::string& text) {
    size_t sent = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (sent < text.size()) {
        pollfd p{m_fd, POLLOUT, 0};
        // The 200 ms timeout lets the loop look at m_stop regularly even while the reader is
        // stuck.
        const int ready = poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready <= 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The second runs from the last progress, not from Stop: a reader already stalled for
            // ten seconds is given up at the next timeout.
            if (m_stop && std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(1)) {
                return false;
            }
            continue;
        }
        if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return false;
        }
        const size_t piece = std::min<size_t>(text.size() - sent, PIPE_BUF);
        const ssize_t n = write(m_fd, text.data() + sent, piece);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            lastProgress = std::chrono::steady_clock::now();
        } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
    }
    return true;
}

void LogQueue::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_lines.empty() || m_droppedUntold > 0; });
        if (m_lines.empty() && m_droppedUntold == 0) {
            break; // stopping, and nothing left
        }
        // Taking the lines makes room again: the lines lost meanwhile (after those taken, since only a
        // full queue drops) are told after them.
        std::deque<std::string> batch;
        batch.swap(m_lines);
        m_bytes = 0;
        const size_t dropped = m_droppedUntold;
        m_droppedUntold = 0;
        lock.unlock();
        std::string text;
        for (const std::string& line : batch) {
            text += line;
        }
        if (dropped > 0) {
            text += "[warning] log: " + std::to_string(dropped) + " lines dropped (the log was not read)\n";
        }
        const bool ok = writeAll(text);
        lock.lock();
        // Advanced only after the write attempt, so Drain doesn't count a batch that is merely
        // taken off the queue.
        m_done += batch.size();
        m_written.notify_all();
        // A failed write while running loses that batch and the loop goes on; when stopping, the
        // remaining lines are counted as done so that a waiting Drain is released.
        if (!ok && m_stop) {
            m_done += m_lines.size();
            m_lines.clear();
            m_droppedUntold = 0;
            m_written.notify_all();
            break;
        }
    }
}

// Matches whole names, case included; level is left untouched when nothing matches.
bool ParseLogLevel(const std::string& text, engine::LogLevel& level) {
    const struct {
        const char* name;
        engine::LogLevel level;
    } names[] = {{"debug", engine::LogLevel::Debug},
                 {"info", engine::LogLevel::Info},
                 {"warning", engine::LogLevel::Warning},
                 {"warn", engine::LogLevel::Warning},
                 {"error", engine::LogLevel::Error}};
    for (const auto& n : names) {
        if (text == n.name) {
            level = n.level;
            return true;
        }
    }
    return false;
}

ServerLog::ServerLog(int fd, engine::LogLevel minimum) : m_queue(fd), m_minimum(minimum) {
    // The engine's own stderr output would write from the caller's thread; everything goes through the
    // queue instead.
    engine::setLogLevel(minimum); // also reads the environment's settings now, before other threads log
    engine::setLogToStderr(false);
    m_previous = engine::setLogEntrySink([this](const engine::LogEntry& entry) {
        if (entry.level < m_minimum) {
            return;
        }
        m_queue.Push(std::string("[") + engine::logLevelName(entry.level) + "] " +
                     EscapeLogText(entry.subsystem) + ": " + EscapeLogText(entry.text));
    });
}

ServerLog::~ServerLog() {
    // Comes first because the installed sink captures this and pushes into m_queue.
    engine::setLogEntrySink(std::move(m_previous));
    engine::setLogToStderr(true);
    m_queue.Stop();
}

} // namespace rankd
