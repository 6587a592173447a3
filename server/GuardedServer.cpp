#include "GuardedServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rankd {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the socket until `until`. Slices of at most 100 ms let a stopping server end idle waits soon.
bool waitFor(int fd, short events, Clock::time_point until, const std::atomic<socket_t>* listening) {
    for (;;) {
        if (listening != nullptr && *listening == INVALID_SOCKET) {
            return false;
        }
        const auto now = Clock::now();
        if (now >= until) {
            return false;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (r > 0) {
            return true; // ready, or an error or hang-up that the next read or write reports
        }
        if (r < 0 && errno != EINTR) {
            return false;
        }
    }
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    auto* sa = reinterpret_cast<sockaddr*>(&addr);
    ip.clear();
    port = 0;
    if ((peer ? getpeername(fd, sa, &len) : getsockname(fd, sa, &len)) != 0) {
        return;
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

// One connection's byte stream (plain or TLS) on a non-blocking socket. Every wait ends at the current
// request's deadline, and each request may consume at most its byte budget.
class GuardedStream final : public httplib::Stream {
  public:
    GuardedStream(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}

    void beginRequest(Clock::time_point deadline, size_t budget) {
        m_deadline = deadline;
        m_budget = budget;
    }
    // The request ran out of time or bytes, or the connection failed: nothing more is read from it.
    bool broken() const { return m_broken; }
    // The first byte of the next request, waited for until `until` (or until the server stops).
    bool awaitRequest(Clock::time_point until, const std::atomic<socket_t>& listening) {
        return buffered() || waitFor(m_fd, POLLIN, until, &listening);
    }

    bool is_readable() const override { return buffered() || waitFor(m_fd, POLLIN, m_deadline, nullptr); }
    bool is_writable() const override { return waitFor(m_fd, POLLOUT, m_deadline, nullptr); }

    ssize_t read(char* ptr, size_t size) override {
        if (size == 0) {
            return 0;
        }
        if (m_budget == 0) {
            m_broken = true; // the request is larger than any this server takes
            return -1;
        }
        if (m_off == m_len) {
            const ssize_t n = fill();
            if (n <= 0) {
                m_broken = true;
                return n;
            }
        }
        const size_t n = std::min({size, m_len - m_off, m_budget});
        memcpy(ptr, m_buf + m_off, n);
        m_off += n;
        m_budget -= n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        size_t done = 0;
        while (done < size) {
            if (m_ssl != nullptr) {
                const int chunk = static_cast<int>(std::min<size_t>(size - done, 1 << 20));
                ERR_clear_error(); // SSL_get_error reads this thread's queue
                const int r = SSL_write(m_ssl, ptr + done, chunk);
                if (r > 0) {
                    done += static_cast<size_t>(r);
                } else if (!waitForTls(r)) {
                    m_broken = true;
                    return -1;
                }
                continue;
            }
            const ssize_t r = send(m_fd, ptr + done, size - done, MSG_NOSIGNAL);
            if (r >= 0) {
                done += static_cast<size_t>(r);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!waitFor(m_fd, POLLOUT, m_deadline, nullptr)) {
                    m_broken = true;
                    return -1;
                }
            } else if (errno != EINTR) {
                m_broken = true;
                return -1;
            }
        }
        return static_cast<ssize_t>(done);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(m_fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(m_fd, false, ip, port);
    }
    socket_t socket() const override { return m_fd; }

    // TLS handshake, bounded by the deadline.
    bool accept() {
        for (;;) {
            ERR_clear_error();
            const int r = SSL_accept(m_ssl);
            if (r == 1) {
                return true;
            }
            if (!waitForTls(r)) {
                return false;
            }
        }
    }

  private:
    bool buffered() const { return m_off < m_len || (m_ssl != nullptr && SSL_pending(m_ssl) > 0); }

    // After a TLS call that did not complete: wait for what it needs; false for a real error or time-out.
    bool waitForTls(int result) const {
        switch (SSL_get_error(m_ssl, result)) {
        case SSL_ERROR_WANT_READ:
            return waitFor(m_fd, POLLIN, m_deadline, nullptr);
        case SSL_ERROR_WANT_WRITE:
            return waitFor(m_fd, POLLOUT, m_deadline, nullptr);
        default:
            return false;
        }
    }

    // One read from the connection into the buffer: its byte count, 0 at the end, -1 on error or time-out.
    ssize_t fill() {
        m_off = 0;
        m_len = 0;
        for (;;) {
            if (m_ssl != nullptr) {
                ERR_clear_error();
                const int r = SSL_read(m_ssl, m_buf, sizeof m_buf);
                if (r > 0) {
                    m_len = static_cast<size_t>(r);
                    return r;
                }
                if (SSL_get_error(m_ssl, r) == SSL_ERROR_ZERO_RETURN) {
                    return 0;
                }
                if (!waitForTls(r)) {
                    return -1;
                }
                continue;
            }
            const ssize_t r = recv(m_fd, m_buf, sizeof m_buf, 0);
            if (r >= 0) {
                m_len = static_cast<size_t>(r);
                return r;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!waitFor(m_fd, POLLIN, m_deadline, nullptr)) {
                    return -1;
                }
            } else if (errno != EINTR) {
                return -1;
            }
        }
    }

    int m_fd;
    SSL* m_ssl;
    Clock::time_point m_deadline{};
    size_t m_budget = 0;
    bool m_broken = false;
    char m_buf[4096];
    size_t m_off = 0;
    size_t m_len = 0;
};

} // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : m_limits(limits) {}

GuardedServer::~GuardedServer() {
    SSL_CTX_free(m_tls);
}

bool GuardedServer::LoadTls(const std::string& certFile, const std::string& keyFile) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) {
        return false;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        SSL_CTX_free(ctx);
        return false;
    }
    SSL_CTX_free(m_tls);
    m_tls = ctx;
    return true;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    const auto start = Clock::now();
    const auto end = start + m_limits.connection;
    auto deadlineFrom = [&](Clock::time_point t) { return std::min(t + m_limits.request, end); };
    bool ok = false;
    SSL* ssl = nullptr;
    const int flags = fcntl(sock, F_GETFL, 0);
    if (flags >= 0 && fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0) {
        if (m_tls != nullptr && (ssl = SSL_new(m_tls)) != nullptr && SSL_set_fd(ssl, sock) != 1) {
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (m_tls == nullptr || ssl != nullptr) {
            GuardedStream stream(sock, ssl);
            stream.beginRequest(deadlineFrom(start), m_limits.maxRequestBytes);
            if (ssl == nullptr || stream.accept()) {
                for (size_t left = keep_alive_max_count_; left > 0; --left) {
                    if (!stream.awaitRequest(std::min(Clock::now() + m_limits.idle, end), svr_sock_)) {
                        break;
                    }
                    stream.beginRequest(deadlineFrom(Clock::now()), m_limits.maxRequestBytes);
                    bool closed = false;
                    // The last request allowed on the connection is answered with "Connection: close".
                    ok = process_request(stream, left == 1 || Clock::now() >= end, closed, nullptr);
                    if (!ok || closed || stream.broken()) {
                        break;
                    }
                }
            }
        }
    }
    if (ssl != nullptr) {
        SSL_shutdown(ssl); // one attempt; the socket is non-blocking and closed right after
        SSL_free(ssl);
        ERR_clear_error();
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
}

} // namespace rankd
