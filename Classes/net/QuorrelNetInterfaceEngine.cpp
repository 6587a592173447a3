/*
 * Carries out the ranking server's requests. Each one builds a form body from encoded fields,
 * sends it through Post and reads the XML answer into an out-parameter or a ranking table; a score
 * submission needs only the status. Post uses the injected transport if there is one and
 * HttpTransport otherwise. The server base, the time-outs and that hook are process-wide, so a
 * change applies to every client from its next request.
 */
#include "net/QuorrelNetInterfaceEngine.h"

#include <cstdio>
#include <libxml/parser.h>
#include <mutex>
#include <regex>

#include "engine/base/Log.h"
#include "net/DB_MyRanking.h"
#include "net/DB_Ranking.h"
#include "net/HttpTransport.h"
#include "net/QuorrelNetXmlReader.h"
#include "net/wire/RankingWire.h"

#ifndef BOXVAULT_RANKING_URL
// This default does not pass through SetServerBase, so a build that overrides it should leave out
// the trailing slash itself.
#define BOXVAULT_RANKING_URL "https://ranking.boxvault.example"
#endif

namespace {

constexpr long kDefaultListTimeoutMs = 5000;
constexpr long kDefaultAccountTimeoutMs = 10000;

// A function-local static is built on first use, so it is ready even for a call made during static
// initialisation.
std::string& serverBase() {
    static std::string s_base = BOXVAULT_RANKING_URL;
    return s_base;
}
QuorrelNetInterfaceEngine::Transport& transportHook() {
    static QuorrelNetInterfaceEngine::Transport t;
    return t;
}
long g_listTimeoutMs = kDefaultListTimeoutMs;
long g_accountTimeoutMs = kDefaultAccountTimeoutMs;

std::string decimal(long value) {
    // A 64-bit long takes at most 20 characters and the terminator, so the text is never cut.
    char text[32];
    snprintf(text, sizeof text, "%ld", value);
    return text;
}

// "name=" + the encoded value, after a '&' unless it is the first field of the body.
std::string field(const char* name, const std::string& value, bool first = false) {
    // Only the value is encoded, so names must be plain: field("n", "a b") gives "&n=a%20b".
    return (first ? std::string() : std::string("&")) + name + "=" +
           QuorrelNetInterfaceEngine::FormEncode(value);
}

// Both fields begin with '&', so this cannot open a body; Login and Register build their first
// field themselves.
std::string accountFields(const std::string& uuid, const std::string& password) {
    return field(RankingWire::kFieldUuid, uuid) + field(RankingWire::kFieldPassword, password);
}

// "kvs=Quindlemark", the first field of the three ranking requests.
std::string storeField() {
    return field(RankingWire::kFieldStore, RankingWire::kStoreName, true);
}

std::string boardFields(long kind, bool reverse) {
    std::string text = field(RankingWire::kFieldMode, decimal(kind));
    // A normal order is expressed by leaving the field out, not by sending an off value.
    if (reverse) {
        text += field(RankingWire::kFieldReverse, RankingWire::kReverseOn);
    }
    return text;
}

} // namespace

QuorrelNetInterfaceEngine::QuorrelNetInterfaceEngine() {
    GlobalInit();
}

QuorrelNetInterfaceEngine::~QuorrelNetInterfaceEngine() = default;

void QuorrelNetInterfaceEngine::GlobalInit() {
    static std::once_flag s_once;
    // Further clients skip this, as the set-up belongs to the process and not to the object.
    std::call_once(s_once, [] {
        HttpTransport::GlobalInit();
        xmlInitParser();
    });
}

bool QuorrelNetInterfaceEngine::SetServerBase(const std::string& base) {
    // scheme://host[:port], host a DNS name, IPv4 address or bracketed IPv6 address; no user info, no path.
    static const std::regex kBase(R"(^https?://([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?/?$)");
    // A refused base leaves the current one in force. The match also guarantees a non-empty string
    // for back() below.
    if (!std::regex_match(base, kBase)) {
        return false;
    }
    // The stored base has no trailing slash, because request paths are appended to it directly.
    serverBase() = base.back() == '/' ? base.substr(0, base.size() - 1) : base;
    return true;
}

std::string QuorrelNetInterfaceEngine::GetServerBase() {
    return serverBase();
}

void QuorrelNetInterfaceEngine::SetTimeouts(long listMs, long accountMs) {
    // Zero or a negative value selects the default for that group alone: (0, 3000) gives 5000 for
    // lists and 3000 for account requests.
    g_listTimeoutMs = listMs > 0 ? listMs : kDefaultListTimeoutMs;
    g_accountTimeoutMs = accountMs > 0 ? accountMs : kDefaultAccountTimeoutMs;
}

void QuorrelNetInterfaceEngine::ResetTimeouts() {
    SetTimeouts(kDefaultListTimeoutMs, kDefaultAccountTimeoutMs);
}

std::string QuorrelNetInterfaceEngine::FormEncode(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // An encoded byte takes three characters at worst, so the string does not grow again in the
    // loop.
    out.reserve(value.size() * 3);
    // The bytes must be unsigned: a negative char would make the shift below index outside kHex.
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High half first: the UTF-8 bytes C3 A9 become "%C3%A9".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0f]);
        }
    }
    return out;
}

QuorrelNetInterfaceEngine::Exchange
QuorrelNetInterfaceEngine::NetworkExchange(const std::string& url, const std::string& body, long timeoutMs) {
    Exchange out;
    const HttpTransport::Outcome outcome =
        HttpTransport::Post(url, body, out.body, timeoutMs, kMaxResponseBytes);
    out.completed = outcome.completed;
    out.status = outcome.status;
    out.error = outcome.error;
    return out;
}

// An empty transport brings back the real network.
void QuorrelNetInterfaceEngine::SetTransport(Transport transport) {
    transportHook() = std::move(transport);
}

QuorrelNetInterfaceEngine::Transport QuorrelNetInterfaceEngine::GetTransport() {
    return transportHook();
}

bool QuorrelNetInterfaceEngine::Post(const std::string& url, const std::string& body, std::string& response,
                                     long timeoutMs) {
    const Exchange ex =
        transportHook() ? transportHook()(url, body, timeoutMs) : NetworkExchange(url, body, timeoutMs);
    // Stored before the success test, since Login reads it after a failed call.
    m_statusCode = ex.status;
    response += ex.body;
    // Any other status fails, a completed 204 or 302 included. The body has been appended by then,
    // but callers return without parsing it.
    if (ex.completed && m_statusCode == 200) {
        return true;
    }
    // The transfer's error text names the URL at most; bodies (and so passwords) are never quoted.
    BV_LOG_WARN("net", "%s http_status_code = %ld", ex.error.c_str(), m_statusCode);
    return false;
}

bool QuorrelNetInterfaceEngine::Login(const std::string& uuid, const std::string& password, std::string& name,
                                      int& result) {
    const std::string body =
        field(RankingWire::kFieldUuid, uuid, true) + field(RankingWire::kFieldPassword, password);
    std::string response;
    if (!Post(GetServerBase() + RankingWire::kPathLogin, body, response, g_accountTimeoutMs)) {
        // Only a 401 means a refused account; no connection (status 0) and a 500 both give 1.
        result = m_statusCode == 401 ? 2 : 1;
        return false;
    }
    std::string value = QuorrelNetXmlReader::ReadDataValue(response, RankingWire::kElementName);
    // A 200 answer without a name still counts as a failure, and the caller's name keeps its old
    // value.
    if (value.empty()) {
        result = 1;
        return false;
    }
    name = value;
    result = 0;
    return true;
}

bool QuorrelNetInterfaceEngine::Register(const std::string& uuid, const std::string& name,
                                         std::string& password) {
    const std::string body =
        field(RankingWire::kFieldUuid, uuid, true) + field(RankingWire::kFieldName, name);
    std::string response;
    if (!Post(GetServerBase() + RankingWire::kPathRegister, body, response, g_accountTimeoutMs)) {
        return false;
    }
    // The issued password arrives in the element named by kElementPower. If it is empty, the
    // caller's password is not touched.
    std::string value = QuorrelNetXmlReader::ReadDataValue(response, RankingWire::kElementPower);
    if (value.empty()) {
        return false;
    }
    password = value;
    return true;
}

bool QuorrelNetInterfaceEngine::Ranking(const std::string& uuid, const std::string& password, long kind,
                                        bool reverse) {
    std::string body = storeField();
    // The top list can be fetched without an account. With one half missing, neither field is
    // sent.
    if (!uuid.empty() && !password.empty()) {
        body += accountFields(uuid, password);
    }
    body += boardFields(kind, reverse);
    std::string response;
    if (!Post(GetServerBase() + RankingWire::kPathTop, body, response, g_listTimeoutMs)) {
        return false;
    }
    // The table is filled by the reader itself; any outcome but Rows is reported as false, even
    // after a 200.
    return QuorrelNetXmlReader::ReadRanking(response, kind, *DB_Ranking::getInstance()) ==
           QuorrelNetXmlReader::ListRead::Rows;
}

bool QuorrelNetInterfaceEngine::MyRanking(const std::string& uuid, const std::string& password, long kind,
                                          bool reverse) {
    // Unlike Ranking, the account fields go out unconditionally, so the caller must supply a
    // stored account.
    const std::string body = storeField() + accountFields(uuid, password) + boardFields(kind, reverse);
    std::string response;
    if (!Post(GetServerBase() + RankingWire::kPathAround, body, response, g_listTimeoutMs)) {
        return false;
    }
    return QuorrelNetXmlReader::ReadRanking(response, kind, *DB_MyRanking::getInstance()) ==
           QuorrelNetXmlReader::ListRead::Rows;
}

bool QuorrelNetInterfaceEngine::SubmitScore(const std::string& uuid, const std::string& password,
                                            const std::string& key, long score, long kind, bool reverse) {
    // Without a key nothing is sent and the status of the previous request stays as it was.
    if (key.empty()) {
        return false;
    }
    // The mode comes before the key here, and the reverse flag last, as in the lists.
    std::string body = storeField() + accountFields(uuid, password) +
                       field(RankingWire::kFieldScore, decimal(score)) +
                       field(RankingWire::kFieldMode, decimal(kind)) + field(RankingWire::kFieldKey, key);
    if (reverse) {
        body += field(RankingWire::kFieldReverse, RankingWire::kReverseOn);
    }
    std::string response;
    // The answer's body is not read: status 200 alone decides. The longer account time-out applies
    // here, not the one for lists.
    return Post(GetServerBase() + RankingWire::kPathSubmit, body, response, g_accountTimeoutMs);
}
