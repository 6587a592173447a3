#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <microhttpd.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RankService.h"

namespace rankd {

// Limits of the HTTP front. Every wait of a connection on its client has a deadline, so a client that
// sends nothing, trickles bytes or never reads its answer loses its connection within seconds, and no
// thread ever waits for one: connections live in one event loop (epoll), requests are handled on a
// small pool of worker threads.
struct HttpLimits {
    // From accept (TLS handshake included) until the request line of the first request has arrived.
    std::chrono::milliseconds firstRequest{3000};
    // From the end of an answer on a kept-alive connection until the next request line has arrived.
    std::chrono::milliseconds keepAliveIdle{3000};
    // From the same moments until the whole request (headers and body) has arrived.
    std::chrono::milliseconds wholeRequest{6000};
    // From the moment an answer is ready until the client has taken all of it.
    std::chrono::milliseconds answer{5000};
    // Longest life of a connection: the first answer after it carries "Connection: close". The number of
    // requests on a connection is not limited.
    std::chrono::milliseconds connection{60000};

    // Request line and headers must fit the connection's buffer of this size (larger ones get 431 or
    // 414); bodies may bring at most maxBodyBytes (413).
    size_t maxHeadBytes = 32 * 1024;
    size_t maxBodyBytes = 8 * 1024;

    // Connections open at once. Near the limit the oldest connection that is still waiting for its
    // request is closed to make room, so idle sockets cannot lock honest clients out.
    unsigned maxConnections = 4096;
    // Connections open at once from one client address: generous, since many phones behind a carrier's
    // NAT share one address, but it keeps one host from taking every slot.
    unsigned maxPerAddress = 128;

    // Threads that run requests (PBKDF2, database); requests waiting for one beyond maxQueued get 503.
    unsigned workers = 4;
    size_t maxQueued = 256;
};

// The answer for one request: the status and XML body of the ranking service.
using RequestHandler = std::function<Reply(const std::string& path, const std::string& body)>;
// The same, answered through done (exactly once), at once or later from another thread; the request
// carries the client's address.
using AsyncRequestHandler = std::function<void(Request request, Responder done)>;

// boxvault-rankd's HTTP(S) front on GNU libmicrohttpd in epoll mode: the five POST paths of the ranking
// API, the limits above, 415 for compressed bodies and, on request, one line per request on stderr
// (method, path, status; never a body).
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
    void SetLog(bool on) { m_log = on; }

    // Listens on the address and port (0 = a free one) and starts serving. false and the reason otherwise.
    bool Start(const std::string& bindAddress, int port, std::string& error);
    int Port() const { return m_port; }
    // Stops taking connections, lets the requests in hand finish, closes everything. Also run by the
    // destructor.
    void Stop();

    const HttpLimits& Limits() const { return m_limits; }
    // Connections open now, and connections closed so far for missing a deadline or to make room.
    size_t OpenConnections() const;
    size_t DeadlineCuts() const { return m_deadlineCuts.load(); }
    // Requests that have arrived whole and wait for a worker.
    size_t QueuedRequests() const;
    size_t Evictions() const { return m_evictions.load(); }

    struct Connection; // one client connection (defined in HttpFront.cpp)

  private:
    using Clock = std::chrono::steady_clock;

    // libmicrohttpd call-backs.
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
    MHD_Result dispatch(Connection& c, MHD_Connection* mhd);
    void work();
    void sweep();

    // Deadline bookkeeping (under m_mutex).
    void wait(Connection& c, bool kept, Clock::time_point now);
    void time(Connection& c, Clock::time_point deadline);
    void untrack(Connection& c);
    void cut(Connection& c);

    AsyncRequestHandler m_handler;
    HttpLimits m_limits;
    bool m_log = false;
    std::string m_tlsCert;
    std::string m_tlsKey;
    MHD_Daemon* m_daemon = nullptr;
    int m_listen = -1;
    int m_port = 0;

    mutable std::mutex m_mutex;
    size_t m_open = 0;
    // Connections waiting for a request line, oldest first: new ones and kept-alive ones (each list has
    // one time limit, so each stays in deadline order).
    std::list<Connection*> m_waitingNew;
    std::list<Connection*> m_waitingKept;
    // Connections reading a request or writing an answer, by deadline.
    std::multimap<Clock::time_point, Connection*> m_timed;
    std::atomic<size_t> m_deadlineCuts{0};
    std::atomic<size_t> m_evictions{0};

    mutable std::mutex m_jobsMutex;
    std::condition_variable m_jobsReady;
    std::condition_variable m_jobsDone;
    std::deque<std::pair<Connection*, MHD_Connection*>> m_jobs;
    size_t m_suspended = 0; // requests handed to the workers and not yet resumed
    bool m_stopping = false;
    std::vector<std::thread> m_workers;

    std::mutex m_sweepMutex;
    std::condition_variable m_sweepWake;
    bool m_sweepStop = false;
    std::thread m_sweeper;
};

} // namespace rankd
