#pragma once
#include <chrono>
#include <httplib.h>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace rankd {

// Bounds on one connection, so that slow or endless clients cannot hold a worker thread or grow memory
// without end (the library's own read time-out restarts with every byte that trickles in).
struct ConnectionLimits {
    // Longest wait for the first byte of a request (the first one and each kept-alive one).
    std::chrono::milliseconds idle{2000};
    // From its first byte, a request must be read whole and answered within this time; one that is not
    // ends the connection. (The game's requests are a few hundred bytes.)
    std::chrono::milliseconds request{5000};
    // Longest life of a connection, however many requests it carries.
    std::chrono::milliseconds connection{30000};
    // Request line, headers and body of one request together; more closes the connection.
    size_t maxRequestBytes = 32 * 1024;
};

// httplib's server with our own connection handling: every read and write waits only until the request's
// deadline, each request may bring at most maxRequestBytes, and TLS (when loaded) is handled here too.
// Request parsing, routing and answers stay the library's.
class GuardedServer : public httplib::Server {
  public:
    explicit GuardedServer(ConnectionLimits limits = {});
    ~GuardedServer() override;
    GuardedServer(const GuardedServer&) = delete;
    GuardedServer& operator=(const GuardedServer&) = delete;

    // Serve TLS (1.2 or later) with a PEM certificate chain and its PEM key; false if they do not load.
    bool LoadTls(const std::string& certFile, const std::string& keyFile);

    const ConnectionLimits& Limits() const { return m_limits; }

  private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits m_limits;
    SSL_CTX* m_tls = nullptr;
};

} // namespace rankd
