#include "HttpFront.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <netdb.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sstream>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/wire/RankingWire.h"

namespace rankd {

struct HttpFront::Connection {
    enum class Phase { WaitingNew, WaitingKept, Timed, Handling, Cut };
    // Where the current request stands.
    enum class Step { New, Body, Dispatched, Answered };

    int fd = -1;
    sockaddr_storage peer{};
    Clock::time_point opened;
    Clock::time_point waitStart;
    Phase phase = Phase::WaitingNew;
    std::list<Connection*>::iterator waiting;
    std::multimap<Clock::time_point, Connection*>::iterator timed;

    // The request in hand: touched by the event loop, and by one worker while the connection is
    // suspended (the job queue and the resume hand it over).
    Step step = Step::New;
    std::string method;
    std::string path;
    std::string body;
    Reply reply;
    int status = 0;
};

namespace {

const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string xmlError(const char* text) {
    return std::string(kXmlHead) + "<response><error>" + text + "</error></response>\n";
}

bool isServicePath(const char* url) {
    for (const char* path : {RankingWire::kPathLogin, RankingWire::kPathRegister, RankingWire::kPathTop,
                             RankingWire::kPathAround, RankingWire::kPathSubmit}) {
        if (strcmp(url, path) == 0) {
            return true;
        }
    }
    return false;
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return in.good() || in.eof();
}

// The PEM texts hold a certificate and the private key that belongs to it.
bool tlsPairMatches(const std::string& certPem, const std::string& keyPem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
        BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size())), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())), BIO_free);
    if (!certBio || !keyBio) {
        return false;
    }
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    return cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
}

HttpFront::Connection* connectionOf(MHD_Connection* mhd) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<HttpFront::Connection*>(info->socket_context) : nullptr;
}

} // namespace

HttpFront::HttpFront(RequestHandler handler, HttpLimits limits)
    : HttpFront(AsyncRequestHandler([handler = std::move(handler)](Request request, Responder done) {
                    done(handler(request.path, request.body));
                }),
                limits) {}

HttpFront::HttpFront(AsyncRequestHandler handler, HttpLimits limits)
    : m_handler(std::move(handler)), m_limits(limits) {
    if (m_limits.workers == 0) {
        m_limits.workers = 1;
    }
    if (m_limits.maxConnections == 0) {
        m_limits.maxConnections = 1;
    }
}

HttpFront::~HttpFront() {
    Stop();
}

bool HttpFront::LoadTls(const std::string& certFile, const std::string& keyFile) {
    std::string cert;
    std::string key;
    if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES || !readFile(certFile, cert) ||
        !readFile(keyFile, key) || !tlsPairMatches(cert, key)) {
        return false;
    }
    m_tlsCert = std::move(cert);
    m_tlsKey = std::move(key);
    return true;
}

bool HttpFront::Start(const std::string& bindAddress, int port, std::string& error) {
    if (m_daemon != nullptr) {
        error = "already started";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(bindAddress.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = gai_strerror(rc);
        return false;
    }
    const int family = found->ai_family;
    m_listen = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    if (m_listen < 0 || setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(m_listen, found->ai_addr, found->ai_addrlen) != 0 || listen(m_listen, SOMAXCONN) != 0) {
        error = strerror(errno);
        freeaddrinfo(found);
        if (m_listen >= 0) {
            close(m_listen);
            m_listen = -1;
        }
        return false;
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&bound), &length);
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    m_stopping = false;
    for (unsigned i = 0; i < m_limits.workers; ++i) {
        m_workers.emplace_back([this] { work(); });
    }
    m_sweepStop = false;
    m_sweeper = std::thread([this] { sweep(); });

    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (family == AF_INET6) {
        flags |= MHD_USE_IPv6;
    }
    MHD_OptionItem tls[] = {{MHD_OPTION_END, 0, nullptr},
                            {MHD_OPTION_END, 0, nullptr},
                            {MHD_OPTION_END, 0, nullptr},
                            {MHD_OPTION_END, 0, nullptr}};
    if (!m_tlsCert.empty()) {
        flags |= MHD_USE_TLS;
        tls[0] = {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_tlsCert.c_str())};
        tls[1] = {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_tlsKey.c_str())};
        tls[2] = {MHD_OPTION_HTTPS_PRIORITIES, 0,
                  const_cast<char*>("NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2")};
    }
    // libmicrohttpd's own idle time-out stays as a backstop behind the deadlines kept here.
    const auto longest =
        std::max({m_limits.firstRequest, m_limits.keepAliveIdle, m_limits.wholeRequest, m_limits.answer});
    const unsigned backstopSeconds = static_cast<unsigned>(longest.count() / 1000 + 2);
    m_daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &HttpFront::onRequest, this, MHD_OPTION_LISTEN_SOCKET, m_listen,
        MHD_OPTION_CONNECTION_LIMIT, m_limits.maxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        m_limits.maxPerAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT, m_limits.maxHeadBytes,
        MHD_OPTION_CONNECTION_TIMEOUT, backstopSeconds, MHD_OPTION_NOTIFY_CONNECTION,
        &HttpFront::onConnection, this, MHD_OPTION_URI_LOG_CALLBACK, &HttpFront::onRequestLine, this,
        MHD_OPTION_NOTIFY_COMPLETED, &HttpFront::onCompleted, this, MHD_OPTION_ARRAY, tls, MHD_OPTION_END);
    if (m_daemon == nullptr) {
        error = "libmicrohttpd did not start";
        m_listen = -1; // it may have closed the socket already; never close it twice
        Stop();
        return false;
    }
    return true;
}

void HttpFront::Stop() {
    if (m_daemon != nullptr) {
        // No new connections; the listening socket comes back to us.
        // (If that fails, the daemon keeps it and closes it when it stops.)
        if (MHD_quiesce_daemon(m_daemon) == MHD_INVALID_SOCKET) {
            m_listen = -1;
        }
        // Requests in the workers' hands finish and are resumed; the daemon may not stop with one suspended.
        {
            std::unique_lock<std::mutex> lock(m_jobsMutex);
            m_stopping = true;
            m_jobsReady.notify_all();
            m_jobsDone.wait(lock, [this] { return m_suspended == 0; });
        }
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        m_stopping = true;
    }
    m_jobsReady.notify_all();
    for (std::thread& t : m_workers) {
        t.join();
    }
    m_workers.clear();
    {
        std::lock_guard<std::mutex> lock(m_sweepMutex);
        m_sweepStop = true;
    }
    m_sweepWake.notify_all();
    if (m_sweeper.joinable()) {
        m_sweeper.join();
    }
    if (m_listen >= 0) {
        close(m_listen);
        m_listen = -1;
    }
}

size_t HttpFront::OpenConnections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

size_t HttpFront::QueuedRequests() const {
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    return m_jobs.size();
}

// ---- deadlines ----

void HttpFront::untrack(Connection& c) {
    switch (c.phase) {
    case Connection::Phase::WaitingNew:
        m_waitingNew.erase(c.waiting);
        break;
    case Connection::Phase::WaitingKept:
        m_waitingKept.erase(c.waiting);
        break;
    case Connection::Phase::Timed:
        m_timed.erase(c.timed);
        break;
    case Connection::Phase::Handling:
    case Connection::Phase::Cut:
        break;
    }
}

void HttpFront::wait(Connection& c, bool kept, Clock::time_point now) {
    if (c.phase == Connection::Phase::Cut) {
        return;
    }
    untrack(c);
    c.waitStart = now;
    std::list<Connection*>& list = kept ? m_waitingKept : m_waitingNew;
    c.waiting = list.insert(list.end(), &c);
    c.phase = kept ? Connection::Phase::WaitingKept : Connection::Phase::WaitingNew;
}

void HttpFront::time(Connection& c, Clock::time_point deadline) {
    if (c.phase == Connection::Phase::Cut) {
        return;
    }
    untrack(c);
    c.timed = m_timed.emplace(deadline, &c);
    c.phase = Connection::Phase::Timed;
}

// Ends the connection from outside the event loop: the loop sees the socket shut and closes it. The
// descriptor is still ours here, since libmicrohttpd closes it only after telling us the connection ended.
void HttpFront::cut(Connection& c) {
    untrack(c);
    c.phase = Connection::Phase::Cut;
    shutdown(c.fd, SHUT_RDWR);
}

void HttpFront::sweep() {
    std::unique_lock<std::mutex> sweepLock(m_sweepMutex);
    while (!m_sweepStop) {
        m_sweepWake.wait_for(sweepLock, std::chrono::milliseconds(50));
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto* list : {&m_waitingNew, &m_waitingKept}) {
            const auto limit = list == &m_waitingNew ? m_limits.firstRequest : m_limits.keepAliveIdle;
            while (!list->empty() && list->front()->waitStart + limit <= now) {
                cut(*list->front());
                ++m_deadlineCuts;
            }
        }
        while (!m_timed.empty() && m_timed.begin()->first <= now) {
            cut(*m_timed.begin()->second);
            ++m_deadlineCuts;
        }
    }
}

// ---- libmicrohttpd call-backs (all on the event loop's thread) ----

void HttpFront::onConnection(void* self, MHD_Connection* mhd, void** socketContext,
                             MHD_ConnectionNotificationCode what) {
    auto* front = static_cast<HttpFront*>(self);
    const auto now = Clock::now();
    if (what == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info == nullptr) {
            return;
        }
        auto* c = new Connection;
        c->fd = info->connect_fd;
        const MHD_ConnectionInfo* peer = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (peer != nullptr && peer->client_addr != nullptr) {
            const sa_family_t family = peer->client_addr->sa_family;
            if (family == AF_INET || family == AF_INET6) {
                memcpy(&c->peer, peer->client_addr,
                       family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
            }
        }
        c->opened = now;
        *socketContext = c;
        std::lock_guard<std::mutex> lock(front->m_mutex);
        ++front->m_open;
        c->phase = Connection::Phase::Handling; // untracked until wait() files it
        front->wait(*c, false, now);
        // Near the limit, the connection that has waited longest without a request makes room.
        const unsigned limit = front->m_limits.maxConnections;
        const size_t evictAt = limit - limit / 16;
        if (front->m_open > evictAt) {
            Connection* oldest = nullptr;
            for (auto* list : {&front->m_waitingNew, &front->m_waitingKept}) {
                if (!list->empty() && list->front() != c &&
                    (oldest == nullptr || list->front()->waitStart < oldest->waitStart)) {
                    oldest = list->front();
                }
            }
            if (oldest != nullptr) {
                front->cut(*oldest);
                ++front->m_evictions;
            }
        }
        return;
    }
    auto* c = static_cast<Connection*>(*socketContext);
    if (c == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(front->m_mutex);
        front->untrack(*c);
        --front->m_open;
    }
    *socketContext = nullptr;
    delete c;
}

void* HttpFront::onRequestLine(void* self, const char*, MHD_Connection* mhd) {
    auto* front = static_cast<HttpFront*>(self);
    Connection* c = connectionOf(mhd);
    if (c == nullptr) {
        return nullptr;
    }
    c->step = Connection::Step::New;
    c->method.clear();
    c->path.clear();
    c->body.clear();
    c->status = 0;
    std::lock_guard<std::mutex> lock(front->m_mutex);
    front->time(*c, c->waitStart + front->m_limits.wholeRequest);
    return c;
}

MHD_Result HttpFront::onRequest(void* self, MHD_Connection* mhd, const char* url, const char* method,
                                const char*, const char* data, size_t* size, void** requestContext) {
    auto* c = static_cast<Connection*>(*requestContext);
    if (c == nullptr) {
        c = connectionOf(mhd);
        *requestContext = c;
    }
    if (c == nullptr) {
        return MHD_NO;
    }
    return static_cast<HttpFront*>(self)->request(*c, mhd, url, method, data, size);
}

void HttpFront::onCompleted(void* self, MHD_Connection* mhd, void**, MHD_RequestTerminationCode) {
    auto* front = static_cast<HttpFront*>(self);
    Connection* c = connectionOf(mhd);
    if (c == nullptr) {
        return;
    }
    if (front->m_log && c->status != 0) {
        fprintf(stderr, "%s %s %d\n", c->method.c_str(), c->path.c_str(), c->status);
    }
    c->step = Connection::Step::New;
    c->body.clear();
    c->body.shrink_to_fit();
    std::lock_guard<std::mutex> lock(front->m_mutex);
    front->wait(*c, true, Clock::now());
}

// ---- requests ----

MHD_Result HttpFront::request(Connection& c, MHD_Connection* mhd, const char* url, const char* method,
                              const char* data, size_t* size) {
    switch (c.step) {
    case Connection::Step::New: {
        c.step = Connection::Step::Body;
        c.method = method;
        c.path = url;
        if (!isServicePath(url)) {
            return answer(c, mhd, 404, xmlError("not found"), true);
        }
        if (strcmp(method, MHD_HTTP_METHOD_POST) != 0) {
            return answer(c, mhd, 405, xmlError("method not allowed"), true);
        }
        // The game never compresses its forms; a compressed body is refused before it is read.
        const char* encoding =
            MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_ENCODING);
        if (encoding != nullptr && strcasecmp(encoding, "identity") != 0) {
            return answer(c, mhd, 415, xmlError("unsupported media type"), true);
        }
        const char* length =
            MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (length != nullptr && strtoull(length, nullptr, 10) > m_limits.maxBodyBytes) {
            return answer(c, mhd, 413, xmlError("request too large"), true);
        }
        return MHD_YES;
    }
    case Connection::Step::Body:
        if (*size > 0) {
            if (c.body.size() + *size > m_limits.maxBodyBytes) {
                *size = 0;
                return answer(c, mhd, 413, xmlError("request too large"), true);
            }
            c.body.append(data, *size);
            *size = 0;
            return MHD_YES;
        }
        return dispatch(c, mhd);
    case Connection::Step::Dispatched:
        // Back from a worker.
        return answer(c, mhd, c.reply.status, c.reply.body, false);
    case Connection::Step::Answered:
        *size = 0;
        return MHD_YES;
    }
    return MHD_NO;
}

MHD_Result HttpFront::dispatch(Connection& c, MHD_Connection* mhd) {
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        if (!m_stopping && m_jobs.size() < m_limits.maxQueued) {
            {
                std::lock_guard<std::mutex> deadlines(m_mutex);
                untrack(c);
                if (c.phase != Connection::Phase::Cut) {
                    c.phase = Connection::Phase::Handling;
                }
            }
            c.step = Connection::Step::Dispatched;
            MHD_suspend_connection(mhd);
            ++m_suspended;
            m_jobs.emplace_back(&c, mhd);
            m_jobsReady.notify_one();
            return MHD_YES;
        }
    }
    return answer(c, mhd, 503, xmlError("busy"), true);
}

MHD_Result HttpFront::answer(Connection& c, MHD_Connection* mhd, int status, const std::string& body,
                             bool close) {
    const auto now = Clock::now();
    c.step = Connection::Step::Answered;
    c.status = status;
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/xml; charset=UTF-8");
    if (status == 405) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, MHD_HTTP_METHOD_POST);
    }
    if (close || now - c.opened >= m_limits.connection) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    const MHD_Result queued = MHD_queue_response(mhd, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    std::lock_guard<std::mutex> lock(m_mutex);
    time(c, now + m_limits.answer);
    return queued;
}

void HttpFront::work() {
    for (;;) {
        std::pair<Connection*, MHD_Connection*> job;
        {
            std::unique_lock<std::mutex> lock(m_jobsMutex);
            m_jobsReady.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                return;
            }
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        Connection& c = *job.first;
        MHD_Connection* mhd = job.second;
        // The answer may come later from another thread (a password check on the service's hashing pool);
        // the connection stays suspended until it does.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        Responder done = [this, &c, mhd, answered](Reply reply) {
            if (answered->exchange(true)) {
                return;
            }
            c.reply = std::move(reply);
            // The connection may end as soon as it is resumed: nothing of it is touched after this.
            MHD_resume_connection(mhd);
            // Told under the lock: Stop may return (and the front go) as soon as the count reaches zero,
            // and this may run on a thread the front does not join.
            std::lock_guard<std::mutex> lock(m_jobsMutex);
            --m_suspended;
            m_jobsDone.notify_all();
        };
        try {
            m_handler(Request{c.path, c.body, c.peer}, done);
        } catch (...) {
            done({500, xmlError("server error")});
        }
    }
}

} // namespace rankd
