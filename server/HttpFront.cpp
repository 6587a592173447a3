#include "HttpFront.h"

#include <algorithm>
#include <atomic>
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

#include "engine/base/Log.h"
#include "net/wire/RankingWire.h"

namespace rankd {

struct HttpFront::Connection {
    // Where the current request stands.
    enum class Step { New, Body, File, Dispatched, Answered };

    ConnectionTable::Entry* slot = nullptr; // null when it was refused as it started
    int fd = -1;
    Clock::time_point opened;
    std::string peer; // its address group

    // The request in hand: touched by the event loop, and by one worker while the connection is
    // suspended (the job queue and the resume hand it over).
    Step step = Step::New;
    std::string method;
    std::string target; // as it came in the request line, for the log and the web root
    std::string path;   // decoded, without the query
    std::string body;
    Reply reply;
    bool evicted = false;    // answered by the front to make room, not by the service
    bool unfinished = false; // handed over, and its answer has not gone out yet
    int status = 0;
};

// A request in the service's hands. Its connection stays suspended until whoever claims it first answers
// it: the service's Responder, or the table making room (503 at once; the service's answer later finds it
// claimed and goes nowhere). Only the winner touches the connection, and only until it resumes it.
struct HttpFront::Held {
    Request request; // a copy: the connection may be gone by the time a worker takes the job
    Connection* connection = nullptr;
    MHD_Connection* mhd = nullptr;
    std::atomic<bool> claimed{false};
};

namespace {

const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The text goes in unescaped, so pass only literals without markup characters.
std::string xmlError(const char* text) {
    return std::string(kXmlHead) + "<response><error>" + text + "</error></response>\n";
}

// The comparison is exact and case-sensitive; a path with a trailing slash is not found.
bool isServicePath(const char* url) {
    for (const char* path : {RankingWire::kPathLogin, RankingWire::kPathRegister, RankingWire::kPathTop,
                             RankingWire::kPathAround, RankingWire::kPathSubmit}) {
        if (strcmp(url, path) == 0) {
            return true;
        }
    }
    return false;
}

// An empty file counts as read. For the TLS files, tlsPairMatches then refuses the empty text.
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
    // The null password arguments leave OpenSSL's default handling in place for an encrypted key.
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    return cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
}

// Gives null when onConnection stored no context, so each caller checks for it.
HttpFront::Connection* connectionOf(MHD_Connection* mhd) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<HttpFront::Connection*>(info->socket_context) : nullptr;
}

} // namespace

namespace {

ConnectionTable::Limits tableLimits(const HttpLimits& l) {
    ConnectionTable::Limits t;
    t.maxConnections = std::max(1u, l.maxConnections);
    t.maxPerAddress = l.maxPerAddress;
    t.handshakeGrace = l.handshakeGrace;
    t.heldGrace = l.heldGrace;
    t.firstRequest = l.firstRequest;
    t.keepAliveIdle = l.keepAliveIdle;
    t.wholeRequest = l.wholeRequest;
    t.answer = l.answer;
    return t;
}

// Ends a connection from outside its event loop: the loop sees the socket shut and closes it. The
// descriptor is still the connection's, since libmicrohttpd closes it only after telling us it ended,
// which waits for the table's lock.
void shutSocket(int fd) {
    shutdown(fd, SHUT_RDWR);
}

// How the request frames its body, as far as libmicrohttpd lets it through: 0 when it is fine,
// otherwise the status to refuse it with.
struct Framing {
    int lengths = 0;
    bool lengthsDiffer = false;
    std::string length;
};

MHD_Result countLength(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* f = static_cast<Framing*>(cls);
    if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
        if (f->lengths++ > 0 && f->length != value) {
            f->lengthsDiffer = true;
        }
        f->length = value;
    }
    return MHD_YES;
}

int framingFault(MHD_Connection* mhd) {
    Framing f;
    MHD_get_connection_values(mhd, MHD_HEADER_KIND, &countLength, &f);
    const char* coding = MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    if (coding != nullptr) {
        // Both would leave the body's end open to two readings.
        if (f.lengths > 0) {
            return 400;
        }
        return strcasecmp(coding, "chunked") == 0 ? 0 : 501;
    }
    return f.lengthsDiffer ? 400 : 0;
}

struct FileBody {
    int fd;
    HttpFront* front;
    HttpFront::Connection* connection;
};

} // namespace

HttpFront::HttpFront(RequestHandler handler, HttpLimits limits)
    : HttpFront(AsyncRequestHandler([h = std::move(handler)](Request request, Responder done) {
                    done(h(request.path, request.body));
                }),
                limits) {}

HttpFront::HttpFront(AsyncRequestHandler handler, HttpLimits limits)
    : m_handler(std::move(handler)), m_limits(limits),
      m_table(tableLimits(limits), [this](int fd, bool held) { cut(fd, held); }) {
    if (m_limits.workers == 0) {
        m_limits.workers = 1;
    }
    if (m_limits.maxConnections == 0) {
        m_limits.maxConnections = 1;
    }
    if (m_limits.eventThreads == 0) {
        m_limits.eventThreads = 1;
    }
}

HttpFront::~HttpFront() {
    Stop();
}

// Keeps the earlier pair unless both new files load and belong together. Start turns TLS on when
// m_tlsCert is not empty.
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

bool HttpFront::SetWebRoot(const std::string& dir, std::string& error) {
    return m_webRoot.Open(dir, error);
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
    m_closing = false;
    for (unsigned i = 0; i < m_limits.workers; ++i) {
        m_workers.emplace_back([this] { work(); });
    }
    m_sweepStop = false;
    m_sweeper = std::thread([this] { sweep(); });

    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (family == AF_INET6) {
        flags |= MHD_USE_IPv6;
    }
    MHD_OptionItem extra[] = {{MHD_OPTION_END, 0, nullptr},
                              {MHD_OPTION_END, 0, nullptr},
                              {MHD_OPTION_END, 0, nullptr},
                              {MHD_OPTION_END, 0, nullptr},
                              {MHD_OPTION_END, 0, nullptr}};
    int n = 0;
    if (!m_tlsCert.empty()) {
        flags |= MHD_USE_TLS;
        extra[n++] = {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_tlsCert.c_str())};
        extra[n++] = {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_tlsKey.c_str())};
        extra[n++] = {MHD_OPTION_HTTPS_PRIORITIES, 0,
                      const_cast<char*>("NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2")};
    }
    if (m_limits.eventThreads > 1) {
        // Each loop accepts from the one listening socket; the table keeps the limits across them.
        extra[n++] = {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(m_limits.eventThreads), nullptr};
    }
    // libmicrohttpd splits its own connection limit evenly between the loops; admission is decided by
    // the table, so each loop may hold all of them (and those just refused, until they are closed).
    const unsigned libraryLimit = (m_limits.maxConnections + 256) * m_limits.eventThreads;
    // libmicrohttpd's own idle time-out stays as a backstop behind the deadlines kept here.
    const auto longest =
        std::max({m_limits.firstRequest, m_limits.keepAliveIdle, m_limits.wholeRequest, m_limits.answer});
    const unsigned backstopSeconds = static_cast<unsigned>(longest.count() / 1000 + 2);
    m_daemon = MHD_start_daemon(
        flags, 0, &HttpFront::onAccept, this, &HttpFront::onRequest, this, MHD_OPTION_LISTEN_SOCKET, m_listen,
        MHD_OPTION_CONNECTION_LIMIT, libraryLimit, MHD_OPTION_CONNECTION_MEMORY_LIMIT, m_limits.maxHeadBytes,
        MHD_OPTION_CONNECTION_TIMEOUT, backstopSeconds, MHD_OPTION_NOTIFY_CONNECTION,
        &HttpFront::onConnection, this, MHD_OPTION_URI_LOG_CALLBACK, &HttpFront::onRequestLine, this,
        MHD_OPTION_NOTIFY_COMPLETED, &HttpFront::onCompleted, this, MHD_OPTION_ARRAY, extra, MHD_OPTION_END);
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
        // No new connections: each one is closed as it is accepted. (MHD_quiesce_daemon would hand the
        // listening socket back instead, but in epoll mode libmicrohttpd 0.9.75 races with its own event
        // loops over taking that socket out of their epoll sets, and aborts the process when it loses.)
        m_closing = true;
        // Requests in hand are answered and their answers go out (within the answer's deadline): the
        // daemon may not stop with a connection suspended, and stopping would drop an answer resumed but
        // not yet sent (a refusal answered at once for the stop).
        {
            std::unique_lock<std::mutex> lock(m_jobsMutex);
            m_stopping = true;
            m_jobsReady.notify_all();
            m_jobsDone.wait(lock, [this] { return m_suspended == 0 && m_unfinished == 0; });
        }
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
        m_listen = -1; // closed by the daemon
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
    return m_table.Open();
}

size_t HttpFront::DeadlineCuts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_table.DeadlineCuts();
}

size_t HttpFront::Evictions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_table.Evictions();
}

size_t HttpFront::Refusals() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_table.Refusals();
}

// Counts requests still waiting for a worker, not those a worker is handling.
size_t HttpFront::QueuedRequests() const {
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    return m_jobs.size();
}

void HttpFront::sweep() {
    // Refusals and room made are told at once when they begin, then at most once a minute while they go
    // on, with the address that holds the most (to size --max-per-address by).
    constexpr auto kReportEvery = std::chrono::seconds(60);
    auto lastReport = Clock::now() - kReportEvery;
    size_t reportedRefusals = 0;
    size_t reportedEvictions = 0;
    std::unique_lock<std::mutex> sweepLock(m_sweepMutex);
    while (!m_sweepStop) {
        m_sweepWake.wait_for(sweepLock, std::chrono::milliseconds(50));
        const auto now = Clock::now();
        size_t refusals = 0;
        size_t evictions = 0;
        std::pair<std::string, size_t> busiest;
        size_t open = 0;
        bool report = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_table.Expire(now); // (never a held request: those have no deadline)
            refusals = m_table.Refusals();
            evictions = m_table.Evictions();
            if (now - lastReport >= kReportEvery &&
                refusals + evictions > reportedRefusals + reportedEvictions) {
                busiest = m_table.Busiest();
                open = m_table.Open();
                report = true;
            }
        }
        if (report) {
            BV_LOG_WARN(
                "http",
                "%zu connections refused and %zu closed to make room since the last report; %zu open, "
                "the most (%zu) from %s",
                refusals - reportedRefusals, evictions - reportedEvictions, open, busiest.second,
                busiest.first.c_str());
            reportedRefusals = refusals;
            reportedEvictions = evictions;
            lastReport = now;
        }
    }
}

// ---- libmicrohttpd call-backs (on the event loops' threads) ----

// Refuses, before anything is set up for it, a connection the table would refuse anyway.
MHD_Result HttpFront::onAccept(void* self, const sockaddr* address, socklen_t) {
    auto* front = static_cast<HttpFront*>(self);
    if (front->m_closing) {
        return MHD_NO;
    }
    const std::string group = AddressGroup(address);
    std::lock_guard<std::mutex> lock(front->m_mutex);
    if (front->m_table.WouldAdmit(group, Clock::now())) {
        return MHD_YES;
    }
    front->m_table.CountRefusal();
    return MHD_NO;
}

void HttpFront::onConnection(void* self, MHD_Connection* mhd, void** socketContext,
                             MHD_ConnectionNotificationCode what) {
    auto* front = static_cast<HttpFront*>(self);
    if (what == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* fd = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo* from = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (fd == nullptr) {
            return;
        }
        auto* c = new Connection;
        c->fd = fd->connect_fd;
        c->peer = AddressGroup(from != nullptr ? from->client_addr : nullptr);
        *socketContext = c;
        {
            std::lock_guard<std::mutex> lock(front->m_mutex);
            c->opened = Clock::now();
            c->slot = front->m_table.Admit(c->peer, c->fd, c->opened);
            if (c->slot == nullptr) {
                // Another loop took the last room since the accept check.
                shutSocket(c->fd);
            }
        }
        front->answerEvicted();
        return;
    }
    auto* c = static_cast<Connection*>(*socketContext);
    if (c == nullptr) {
        return;
    }
    if (c->slot != nullptr) {
        std::lock_guard<std::mutex> lock(front->m_mutex);
        front->m_table.Closed(c->slot);
        // A resumed connection may close before its answer is queued (its client left).
        if (auto it = front->m_held.find(c->fd); it != front->m_held.end() && it->second->connection == c) {
            front->m_held.erase(it);
        }
    }
    front->finished(*c);
    *socketContext = nullptr;
    delete c;
}

void* HttpFront::onRequestLine(void* self, const char* uri, MHD_Connection* mhd) {
    auto* front = static_cast<HttpFront*>(self);
    Connection* c = connectionOf(mhd);
    if (c == nullptr) {
        return nullptr;
    }
    c->step = Connection::Step::New;
    c->method.clear();
    c->target = uri != nullptr ? uri : "";
    c->path.clear();
    c->body.clear();
    c->status = 0;
    if (c->slot != nullptr) {
        std::lock_guard<std::mutex> lock(front->m_mutex);
        front->m_table.RequestLine(c->slot, Clock::now());
    }
    return c;
}

MHD_Result HttpFront::onRequest(void* self, MHD_Connection* mhd, const char* url, const char* method,
                                const char*, const char* data, size_t* size, void** requestContext) {
    // Called several times for one request; the context keeps the connection between calls.
    // Returning MHD_NO makes libmicrohttpd close the connection.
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
    if (front->m_log && !c->target.empty()) {
        // The target as it was sent (escaped by the log, never decoded). libmicrohttpd answers the
        // requests it cannot parse itself, without telling us the status.
        if (c->status != 0) {
            BV_LOG_INFO("http", "%s %s %d", c->method.c_str(), c->target.c_str(), c->status);
        } else {
            BV_LOG_INFO("http", "- %s -", c->target.c_str());
        }
    }
    c->step = Connection::Step::New;
    c->target.clear();
    c->body.clear();
    c->body.shrink_to_fit();
    if (c->slot != nullptr) {
        std::lock_guard<std::mutex> lock(front->m_mutex);
        front->m_table.Idle(c->slot, Clock::now());
    }
    front->finished(*c);
}

void HttpFront::finished(Connection& c) {
    if (!c.unfinished) {
        return;
    }
    c.unfinished = false;
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    --m_unfinished;
    m_jobsDone.notify_all();
}

// ---- requests ----

MHD_Result HttpFront::request(Connection& c, MHD_Connection* mhd, const char* url, const char* method,
                              const char* data, size_t* size) {
    switch (c.step) {
    case Connection::Step::New: {
        c.step = Connection::Step::Body;
        c.method = method;
        c.path = url;
        if (const int fault = framingFault(mhd); fault != 0) {
            return answer(c, mhd, fault, xmlError(fault == 400 ? "bad request" : "not implemented"), true);
        }
        if (!isServicePath(url)) {
            const bool get = strcmp(method, MHD_HTTP_METHOD_GET) == 0;
            const bool head = strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
            if (m_webRoot.IsOpen() && (get || head)) {
                // Answered once the request is whole: libmicrohttpd closes a connection whose answer
                // comes before that.
                c.step = Connection::Step::File;
                return MHD_YES;
            }
            if (m_webRoot.IsOpen()) {
                return answer(c, mhd, 405, xmlError("method not allowed"), true);
            }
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
    case Connection::Step::File:
        if (*size > 0) { // a body nobody asked for is read and dropped, up to the limit
            c.body.resize(c.body.size() + *size);
            *size = 0;
            if (c.body.size() > m_limits.maxBodyBytes) {
                return answer(c, mhd, 413, xmlError("request too large"), true);
            }
            return MHD_YES;
        }
        return answerFile(c, mhd);
    case Connection::Step::Dispatched:
        // Resumed with its answer.
        return answer(c, mhd, c.reply.status, c.reply.body, c.evicted);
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
            auto held = std::make_shared<Held>();
            held->request = Request{c.path, std::move(c.body), c.peer};
            held->connection = &c;
            held->mhd = mhd;
            c.step = Connection::Step::Dispatched;
            c.evicted = false;
            MHD_suspend_connection(mhd);
            ++m_suspended;
            ++m_unfinished;
            c.unfinished = true;
            // Only once it is suspended may the table take it to make room (and resume it).
            if (c.slot != nullptr) {
                std::lock_guard<std::mutex> deadlines(m_mutex);
                m_table.Handling(c.slot, Clock::now());
                m_held[c.fd] = held;
            }
            m_jobs.push_back(std::move(held));
            m_jobsReady.notify_one();
            return MHD_YES;
        }
    }
    return answer(c, mhd, 503, xmlError("busy"), true);
}

void HttpFront::cut(int fd, bool held) {
    if (held) {
        if (auto it = m_held.find(fd); it != m_held.end()) {
            std::shared_ptr<Held> h = std::move(it->second);
            m_held.erase(it);
            if (!h->claimed.exchange(true)) {
                // Still suspended, and ours now: it stays so until answerEvicted resumes it.
                m_evicted.push_back(std::move(h));
                return;
            }
        }
        // Its answer is on its way already: the socket is shut like any other.
    }
    shutSocket(fd);
}

void HttpFront::answerEvicted() {
    std::vector<std::shared_ptr<Held>> evicted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_evicted.empty()) {
            return;
        }
        evicted.swap(m_evicted);
    }
    for (const std::shared_ptr<Held>& h : evicted) {
        h->connection->reply = {503, xmlError("busy")};
        h->connection->evicted = true;
        // The connection may end as soon as it is resumed: nothing of it is touched after this.
        MHD_resume_connection(h->mhd);
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        --m_suspended;
        m_jobsDone.notify_all();
    }
}

MHD_Result HttpFront::answer(Connection& c, MHD_Connection* mhd, int status, const std::string& body,
                             bool close) {
    c.step = Connection::Step::Answered;
    c.status = status;
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/xml; charset=UTF-8");
    if (status == 405) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW,
                                isServicePath(c.path.c_str()) ? MHD_HTTP_METHOD_POST : "GET, HEAD");
    }
    const auto now = Clock::now();
    if (close || now - c.opened >= m_limits.connection) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    const MHD_Result queued = MHD_queue_response(mhd, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    if (c.slot != nullptr) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_table.Answering(c.slot, now);
        if (auto it = m_held.find(c.fd); it != m_held.end() && it->second->connection == &c) {
            m_held.erase(it); // answered: no longer the table's to take
        }
    }
    return queued;
}

MHD_Result HttpFront::answerFile(Connection& c, MHD_Connection* mhd) {
    WebRoot::File file = m_webRoot.Find(
        c.target, MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING),
        MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH));
    if (file.status == 404) {
        return answer(c, mhd, 404, xmlError("not found"), false);
    }
    c.step = Connection::Step::Answered;
    c.status = file.status;
    // A 304 (and a HEAD) carries no body, but its Content-Length tells the size of what a GET would bring,
    // so it is built like the full answer; libmicrohttpd asks for the body only when it sends one.
    auto* body = new FileBody{file.fd, this, &c};
    MHD_Response* response = MHD_create_response_from_callback(file.size, 64 * 1024, &HttpFront::onFileRead,
                                                               body, &HttpFront::onFileDone);
    if (response == nullptr) {
        onFileDone(body);
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, file.type.c_str());
    if (!file.encoding.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, file.encoding.c_str());
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, file.etag.c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, file.cacheControl.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    const auto now = Clock::now();
    if (now - c.opened >= m_limits.connection) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    const MHD_Result queued = MHD_queue_response(mhd, static_cast<unsigned>(file.status), response);
    MHD_destroy_response(response);
    if (c.slot != nullptr) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_table.Answering(c.slot, now);
    }
    return queued;
}

ssize_t HttpFront::onFileRead(void* cls, uint64_t position, char* buffer, size_t max) {
    auto* body = static_cast<FileBody*>(cls);
    const ssize_t n = pread(body->fd, buffer, max, static_cast<off_t>(position));
    if (n <= 0) {
        return MHD_CONTENT_READER_END_WITH_ERROR; // the file shrank or went away while it was sent
    }
    // The client took what was read before: its deadline starts again.
    Connection& c = *body->connection;
    if (c.slot != nullptr) {
        std::lock_guard<std::mutex> lock(body->front->m_mutex);
        body->front->m_table.Progress(c.slot, Clock::now());
    }
    return n;
}

void HttpFront::onFileDone(void* cls) {
    auto* body = static_cast<FileBody*>(cls);
    if (body->fd >= 0) {
        close(body->fd);
    }
    delete body;
}

void HttpFront::work() {
    for (;;) {
        std::shared_ptr<Held> held;
        {
            std::unique_lock<std::mutex> lock(m_jobsMutex);
            m_jobsReady.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                return;
            }
            held = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (held->claimed.load()) {
            continue; // answered already, to make room while it waited for a worker
        }
        // The answer may come later from another thread (a password check on the service's hashing pool,
        // a refusal held back); the connection stays suspended until it does. Stop waits for every
        // suspended connection to be resumed, so the front is still there for the one that wins. A handler
        // that lets the last copy of its responder go unanswered gets a 500 for it, so no connection stays
        // suspended and Stop never waits for ever.
        struct Pending {
            HttpFront* front;
            std::shared_ptr<Held> held;
            void respond(Reply reply) {
                if (held->claimed.exchange(true)) {
                    return; // a second answer, or the table took the connection to make room
                }
                held->connection->reply = std::move(reply);
                // The connection may end as soon as it is resumed: nothing of it is touched after this.
                MHD_resume_connection(held->mhd);
                // Told under the lock: Stop may return (and the front go) as soon as the count reaches
                // zero, and this may run on a thread the front does not join.
                std::lock_guard<std::mutex> lock(front->m_jobsMutex);
                --front->m_suspended;
                front->m_jobsDone.notify_all();
            }
            ~Pending() { respond({500, xmlError("server error")}); }
        };
        auto pending = std::make_shared<Pending>();
        pending->front = this;
        pending->held = held;
        Responder done = [pending](Reply reply) { pending->respond(std::move(reply)); };
        try {
            m_handler(std::move(held->request), done);
        } catch (...) {
            done({500, xmlError("server error")});
        }
    }
}

} // namespace rankd
