#pragma once
// Connections that other hosts hold open on a server without sending anything: opened from consecutive
// loopback addresses (perAddress from each), and opened again as soon as the server closes or refuses
// one, for as long as the object lives. For tests and benchmarks that measure honest requests while a
// server is crowded by idle sockets.

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

class IdleConnections {
  public:
    // count connections to 127.0.0.1:port, perAddress from each source address, the first from
    // firstAddress (host order; 127.2.0.1 by default, the next from 127.2.0.2 and so on).
    IdleConnections(int port, int count, int perAddress = 100, uint32_t firstAddress = 0x7f020001u)
        : m_port(port), m_perAddress(perAddress), m_firstAddress(firstAddress) {
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        m_fds.assign(static_cast<size_t>(count), -1);
        refill();
        m_thread = std::thread([this] {
            while (!m_stop) {
                refill();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~IdleConnections() {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

    // Connections the server closed and that were opened again.
    long Reopened() const { return m_reopened.load(); }

  private:
    void refill() {
        for (size_t i = 0; i < m_fds.size(); ++i) {
            if (m_fds[i] >= 0 && closedByPeer(m_fds[i])) {
                close(m_fds[i]);
                m_fds[i] = -1;
                ++m_reopened;
            }
            if (m_fds[i] < 0) {
                m_fds[i] = open(static_cast<int>(i) / m_perAddress);
            }
        }
    }
    int open(int addressIndex) const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return -1;
        }
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(m_firstAddress + static_cast<uint32_t>(addressIndex));
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(static_cast<uint16_t>(m_port));
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 && errno != EINPROGRESS)) {
            close(fd);
            return -1;
        }
        return fd;
    }
    static bool closedByPeer(int fd) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            return false;
        }
        char buf[256];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    int m_port;
    int m_perAddress;
    uint32_t m_firstAddress;
    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_reopened{0};
    std::thread m_thread;
};

} // namespace testsupport
