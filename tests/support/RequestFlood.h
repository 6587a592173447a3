#pragma once
// HTTP clients for the ranking server's tests and benchmarks, on raw sockets over loopback:
// - postOnce: one POST on a connection of its own from a chosen 127.x.y.z address, as the game's client
//   makes them;
// - RequestFlood: many kept-alive connections from several source addresses, each sending the next
//   request as soon as the answer to the last one is in (or reconnecting when the server closes it), on one
//   thread, for as long as the object lives; it counts the answers by status.
// No gtest here (the benchmarks use it too).
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

// 127.a.b.c as a host-order address.
constexpr uint32_t loopback(uint32_t a, uint32_t b, uint32_t c) {
    return 0x7f000000u | a << 16 | b << 8 | c;
}

struct HttpAnswer {
    int status = 0; // 0: no answer
    std::string body;
};

// A non-blocking socket connecting from `from` (host order) to 127.0.0.1:port, or -1.
inline int connectFrom(uint32_t from, int port, bool blocking = false) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The port is picked at connect, which may reuse one in TIME_WAIT towards another peer: many short
    // connections from one address would otherwise make each bind search longer for a free port.
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 && errno != EINPROGRESS)) {
        close(fd);
        return -1;
    }
    return fd;
}

inline std::string postRequest(const std::string& path, const std::string& body, bool keepAlive) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (keepAlive ? "" : "Connection: close\r\n") +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Length of the first whole answer in data (head and body), 0 while it is incomplete; its status.
inline size_t wholeAnswer(const std::string& data, int& status, bool& closes) {
    const size_t headEnd = data.find("\r\n\r\n");
    if (headEnd == std::string::npos || data.compare(0, 9, "HTTP/1.1 ") != 0) {
        return 0;
    }
    status = std::atoi(data.c_str() + 9);
    size_t length = 0;
    const std::string head = data.substr(0, headEnd);
    for (const char* name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
        const size_t at = head.find(name);
        if (at != std::string::npos) {
            length = static_cast<size_t>(std::strtoul(head.c_str() + at + 18, nullptr, 10));
        }
    }
    closes = head.find("\r\nConnection: close") != std::string::npos ||
             head.find("\r\nconnection: close") != std::string::npos;
    return data.size() >= headEnd + 4 + length ? headEnd + 4 + length : 0;
}

// One POST on a fresh connection from `from`, waiting at most timeoutMs for the whole answer.
inline HttpAnswer postOnce(int port, const std::string& path, const std::string& body,
                           uint32_t from = loopback(0, 0, 1), int timeoutMs = 10000) {
    HttpAnswer answer;
    const int fd = connectFrom(from, port, true);
    if (fd < 0) {
        return answer;
    }
    const std::string request = postRequest(path, body, false);
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return answer;
    }
    std::string data;
    char buf[8192];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        bool closes = false;
        if (const size_t n = wholeAnswer(data, status, closes); n > 0) {
            answer.status = status;
            answer.body = data.substr(data.find("\r\n\r\n") + 4, n - data.find("\r\n\r\n") - 4);
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        const ssize_t got = recv(fd, buf, sizeof buf, 0);
        if (got <= 0) {
            break;
        }
        data.append(buf, static_cast<size_t>(got));
    }
    close(fd);
    return answer;
}

class RequestFlood {
  public:
    struct Options {
        int port = 0;
        int connections = 16;
        // Connections are spread over this many source addresses, from firstAddress on.
        int addresses = 1;
        uint32_t firstAddress = loopback(3, 0, 1);
        std::string path;
        // Request bodies, sent in turn by each connection (connection i starts at body i).
        std::vector<std::string> bodies;
    };

    explicit RequestFlood(Options options) : m_options(std::move(options)) {
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        for (int i = 0; i < m_options.connections; ++i) {
            m_conns.push_back(Conn{-1, static_cast<size_t>(i), {}, {}, 0});
        }
        m_thread = std::thread([this] { run(); });
    }
    ~RequestFlood() {
        m_stop = true;
        m_thread.join();
        for (Conn& c : m_conns) {
            if (c.fd >= 0) {
                close(c.fd);
            }
        }
    }
    RequestFlood(const RequestFlood&) = delete;
    RequestFlood& operator=(const RequestFlood&) = delete;

    // Answers so far by status.
    std::map<int, long> Statuses() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_statuses;
    }
    long Answers() const {
        long n = 0;
        for (const auto& [status, count] : Statuses()) {
            n += count;
        }
        return n;
    }
    // Connections opened (the first ones included).
    long Connects() const { return m_connects.load(); }

  private:
    struct Conn {
        int fd;
        size_t next; // the body to send next
        std::string out;
        std::string in;
        size_t sent;
    };

    void open(Conn& c, size_t index) {
        const uint32_t from =
            m_options.firstAddress + static_cast<uint32_t>(index % static_cast<size_t>(m_options.addresses));
        c.fd = connectFrom(from, m_options.port);
        c.in.clear();
        if (c.fd >= 0) {
            ++m_connects;
            queue(c);
        }
    }
    void queue(Conn& c) {
        c.out = postRequest(m_options.path, m_options.bodies[c.next % m_options.bodies.size()], true);
        ++c.next;
        c.sent = 0;
    }
    void drop(Conn& c) {
        close(c.fd);
        c.fd = -1;
    }

    void run() {
        std::vector<pollfd> fds(m_conns.size());
        char buf[16384];
        while (!m_stop) {
            for (size_t i = 0; i < m_conns.size(); ++i) {
                Conn& c = m_conns[i];
                if (c.fd < 0) {
                    open(c, i);
                }
                fds[i] = pollfd{c.fd, static_cast<short>(c.sent < c.out.size() ? POLLOUT : POLLIN), 0};
            }
            if (poll(fds.data(), fds.size(), 20) <= 0) {
                continue;
            }
            for (size_t i = 0; i < m_conns.size(); ++i) {
                Conn& c = m_conns[i];
                if (c.fd < 0 || fds[i].revents == 0) {
                    continue;
                }
                if (c.sent < c.out.size()) {
                    const ssize_t n =
                        send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0) {
                        c.sent += static_cast<size_t>(n);
                    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                        drop(c);
                    }
                    continue;
                }
                const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    drop(c);
                    continue;
                }
                if (n < 0) {
                    continue;
                }
                c.in.append(buf, static_cast<size_t>(n));
                int status = 0;
                bool closes = false;
                if (const size_t whole = wholeAnswer(c.in, status, closes); whole > 0) {
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        ++m_statuses[status];
                    }
                    c.in.erase(0, whole);
                    if (closes) {
                        drop(c);
                    } else {
                        queue(c);
                    }
                }
            }
        }
    }

    Options m_options;
    std::vector<Conn> m_conns;
    mutable std::mutex m_mutex;
    std::map<int, long> m_statuses;
    std::atomic<long> m_connects{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace testsupport
