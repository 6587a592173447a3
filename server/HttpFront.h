#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <microhttpd.h>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ConnectionTable.h"
#include "RankService.h"
#include "WebRoot.h"

namespace rankd {

// Limits of the HTTP front. Every wait of a connection on its client has a deadline, so a client that
// sends nothing, trickles bytes or never reads its answer loses its connection within seconds, and no
// thread ever waits for one: connections live in a few event loops (epoll), requests are handled on a
// small pool of worker threads.
struct HttpLimits {
    // From accept (TLS handshake included) until the request line of the first request has arrived.
    std::chrono::milliseconds firstRequest{3000};
    // From the end of an answer on a kept-alive connection until the next request line has arrived.
    std::chrono::milliseconds keepAliveIdle{3000};
    // From the same moments until the whole request (headers and body) has arrived.
    std::chrono::milliseconds wholeRequest{6000};
    // From the moment an answer is ready until the client has taken all of it; for a file, until it
    // has taken the next part of it.
    std::chrono::milliseconds answer{5000};
    // Longest life of a connection: the first answer after it carries "Connection: close". The number of
    // requests on a connection is not limited.
    std::chrono::milliseconds connection{60000};

    // Request line and headers must fit the connection's buffer of this size (larger ones get 431 or
    // 414); bodies may bring at most maxBodyBytes (413).
    size_t maxHeadBytes = 32 * 1024;
    size_t maxBodyBytes = 8 * 1024;

    // Connections open at once, and from one client address (an IPv4 address or an IPv6 /64). When
    // either is reached, the idlest connection makes room for a newcomer (ConnectionTable has the
    // rules), so idle sockets cannot lock honest clients out, and many phones behind one carrier NAT
    // address can share it.
    unsigned maxConnections = 4096;
    unsigned maxPerAddress = 128;
    // No connection is closed to make room before this share of time since its accept: all of it for
    // a lone connection of its address, handshakeGrace / n for each of n connections of one address.
    std::chrono::milliseconds handshakeGrace{3000};
    // A request whose answer the service has held this long may make room too (answered 503 at once);
    // see ConnectionTable.
    std::chrono::milliseconds heldGrace{500};

    // Event loops that serve the connections (1: a single loop).
    unsigned eventThreads = 4;
    // Threads that run requests (PBKDF2, database); requests waiting for one beyond maxQueued get 503.
    unsigned workers = 4;
    size_t maxQueued = 256;
};

// The answer for one request: the status and XML body of the ranking service.
using RequestHandler = std::function<Reply(const std::string& path, const std::string& body)>;
// The same, answered through done (exactly once), at once on the worker's thread or later from another
// thread; the request carries the client's address group (AddressGroup).
using AsyncRequestHandler = std::function<void(Request request, Responder done)>;

// boxvault-rankd's HTTP(S) front on GNU libmicrohttpd in epoll mode: the five POST paths of the ranking
// API, the limits above, 415 for compressed bodies, optionally the files of a web root for GET and
// HEAD, and on request one log line per request (method, path as it was sent, status; never a body).
class HttpFront {
  public:
    HttpFront(RequestHandler handler, HttpLimits limits = {});
    HttpFront(AsyncRequestHandler handler, HttpLimits limits = {});
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Serve TLS 1.2 or later with a PEM certificate chain and its PEM private key. false when either does
    // not load, they do not belong together, or this build of libmicrohttpd has no TLS.
    bool LoadTls(const std::string& certFile, const std::string& keyFile);
    // One line per request through engine::log (level info, subsystem "http").
    void SetLog(bool on) { m_log = on; }
    // Serve the files of dir (WebRoot) for GET and HEAD on every path but the API's. Before Start.
    bool SetWebRoot(const std::string& dir, std::string& error);

    // Listens on the address and port (0 = a free one) and starts serving. false and the reason otherwise.
    bool Start(const std::string& bindAddress, int port, std::string& error);
    int Port() const { return m_port; }
    // Stops taking connections, lets the requests in hand finish, closes everything. Also run by the
    // destructor.
    void Stop();

    const HttpLimits& Limits() const { return m_limits; }
    // Connections open now; closed so far for missing a deadline; closed to make room; refused.
    size_t OpenConnections() const;
    size_t DeadlineCuts() const;
    size_t Evictions() const;
    size_t Refusals() const;
    // Requests that have arrived whole and wait for a worker.
    size_t QueuedRequests() const;

    struct Connection; // one client connection (defined in HttpFront.cpp)
    struct Held;       // a request in the service's hands (defined in HttpFront.cpp)

  private:
    using Clock = std::chrono::steady_clock;

    // libmicrohttpd call-backs.
    static MHD_Result onAccept(void* self, const sockaddr* address, socklen_t length);
    static void onConnection(void* self, MHD_Connection* mhd, void** socketContext,
                             MHD_ConnectionNotificationCode what);
    static void* onRequestLine(void* self, const char* uri, MHD_Connection* mhd);
    static MHD_Result onRequest(void* self, MHD_Connection* mhd, const char* url, const char* method,
                                const char* version, const char* data, size_t* size, void** requestContext);
    static void onCompleted(void* self, MHD_Connection* mhd, void** requestContext,
                            MHD_RequestTerminationCode why);

    MHD_Result request(Connection& c, MHD_Connection* mhd, const char* url, const char* method,
                       const char* data, size_t* size);
    MHD_Result answer(Connection& c, MHD_Connection* mhd, int status, const std::string& body, bool close);
    MHD_Result answerFile(Connection& c, MHD_Connection* mhd);
    MHD_Result dispatch(Connection& c, MHD_Connection* mhd);
    void work();
    void sweep();
    // The table's cut, under m_mutex; and the answers of held requests it took, after the lock.
    void cut(int fd, bool held);
    void answerEvicted();
    // A request handed over is done with: its answer has gone out, or its connection has closed.
    void finished(Connection& c);
    // The body of a file answer, read as the client takes it.
    static ssize_t onFileRead(void* body, uint64_t position, char* buffer, size_t max);
    static void onFileDone(void* body);

    AsyncRequestHandler m_handler;
    HttpLimits m_limits;
    bool m_log = false;
    std::string m_tlsCert;
    std::string m_tlsKey;
    WebRoot m_webRoot;
    MHD_Daemon* m_daemon = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_closing{false}; // stopping: connections are refused as they are accepted

    // Every connection's wait, deadline and address (under m_mutex).
    mutable std::mutex m_mutex;
    ConnectionTable m_table;
    // The requests in the service's hands, by descriptor; and those the table took to make room, to be
    // answered once the lock is let go (both under m_mutex).
    std::unordered_map<int, std::shared_ptr<Held>> m_held;
    std::vector<std::shared_ptr<Held>> m_evicted;

    mutable std::mutex m_jobsMutex;
    std::condition_variable m_jobsReady;
    std::condition_variable m_jobsDone;
    std::deque<std::shared_ptr<Held>> m_jobs;
    size_t m_suspended = 0;  // requests handed over and not yet resumed
    size_t m_unfinished = 0; // requests handed over whose answer has not gone out (nor their connection)
    bool m_stopping = false;
    std::vector<std::thread> m_workers;

    std::mutex m_sweepMutex;
    std::condition_variable m_sweepWake;
    bool m_sweepStop = false;
    std::thread m_sweeper;
};

} // namespace rankd
