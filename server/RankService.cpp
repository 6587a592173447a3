#include "RankService.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <openssl/crypto.h>
#include <random>

#include "PasswordHash.h"
#include "PlayerName.h"
#include "net/wire/RankingWire.h"
#include "net/wire/SubmitKey.h"

namespace rankd {
namespace {

constexpr size_t kMaxUuidBytes = 128;
constexpr size_t kMaxPasswordBytes = 128;
constexpr size_t kMaxKeyBytes = 64;
constexpr long kMaxMode = 99;
// The salt of the hash an unknown uuid's password is checked against, so the check costs what a known
// account's does. No password matches it: the result is thrown away.
constexpr const char* kDummySalt = "b0c5a17de4f9e2b8c31d6a05f7e92c48";

const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

using W = RankingWire;

// <name>text</name>, the text already escaped or plain digits.
std::string element(const char* name, const std::string& text) {
    return std::string("<") + name + ">" + text + "</" + name + ">";
}

Reply error(int status, const char* text) {
    return {status, std::string(kXmlHead) + "<response><error>" + text + "</error></response>\n"};
}
Reply badRequest() {
    return error(400, "bad request");
}
Reply unauthorized() {
    return error(401, "unauthorized");
}
Reply serverError() {
    return error(500, "server error");
}
Reply busy() {
    return error(503, "busy");
}
Reply nameReply(const std::string& name) {
    return {200, std::string(kXmlHead) + "<response>" +
                     element(W::kElementData, element(W::kElementName, XmlEscape(name))) + "</response>\n"};
}

const std::string* field(const Fields& fields, const char* name) {
    auto it = fields.find(name);
    return it != fields.end() ? &it->second : nullptr;
}

bool readAccountFields(const Fields& fields, std::string& uuid, std::string& password) {
    const std::string* u = field(fields, W::kFieldUuid);
    const std::string* p = field(fields, W::kFieldPassword);
    if (u == nullptr || p == nullptr || !IsToken(*u, kMaxUuidBytes) || !IsToken(*p, kMaxPasswordBytes)) {
        return false;
    }
    uuid = *u;
    password = *p;
    return true;
}

bool sameBoard(const Board& a, const Board& b) {
    return a.kvs == b.kvs && a.mode == b.mode && a.reverse == b.reverse;
}

int indexOf(const std::vector<RankRow>& rows, int64_t account) {
    for (size_t i = 0; i < rows.size() && account != 0; ++i) {
        if (rows[i].account == account) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// done(make()), or a server error when making the answer fails: every request gets one answer.
void answer(const Responder& done, const std::function<Reply()>& make) {
    Reply reply;
    try {
        reply = make();
    } catch (...) {
        reply = serverError();
    }
    done(std::move(reply));
}

} // namespace

std::vector<Board> DefaultBoards() {
    return {Board{W::kStoreName, 0, true}};
}

bool ParseBoards(const std::string& text, std::vector<Board>& boards) {
    std::vector<Board> parsed;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string item = text.substr(start, end - start);
        const size_t a = item.find(':');
        const size_t b = a == std::string::npos ? a : item.find(':', a + 1);
        if (b == std::string::npos || item.find(':', b + 1) != std::string::npos) {
            return false;
        }
        Board board;
        board.kvs = item.substr(0, a);
        const std::string reverse = item.substr(b + 1);
        long long mode = -1;
        if (!IsStoreName(board.kvs) || !ParseDecimal(item.substr(a + 1, b - a - 1), mode) || mode < 0 ||
            mode > kMaxMode || (reverse != "0" && reverse != "1")) {
            return false;
        }
        board.mode = static_cast<long>(mode);
        board.reverse = reverse == "1";
        for (const Board& other : parsed) {
            if (sameBoard(other, board)) {
                return false;
            }
        }
        parsed.push_back(std::move(board));
        start = end + 1;
    }
    if (parsed.empty()) {
        return false;
    }
    boards = std::move(parsed);
    return true;
}

RankService::RankService(RankStore& store, ServiceOptions options)
    : m_store(store), m_options(std::move(options)),
      m_dummyHash("pbkdf2-sha256$" + std::to_string(m_options.pbkdf2Iterations) + "$" + kDummySalt + "$" +
                  std::string(64, '0')),
      m_addressFailures(m_options.auth.failedLoginsPerAddress),
      m_accountFailures(m_options.auth.failedLoginsPerAccount),
      m_registrations(m_options.auth.registrationsPerAddress), m_pool(m_options.auth.pool) {}

RankService::~RankService() = default;

void RankService::Handle(Request request, Responder done) {
    Fields fields;
    if (!ParseForm(request.body, fields)) {
        done(badRequest());
        return;
    }
    const std::string& address = request.peer;
    const std::string& path = request.path;
    if (path == W::kPathLogin) {
        login(fields, address, std::move(done));
    } else if (path == W::kPathRegister) {
        registerAccount(fields, address, std::move(done));
    } else if (path == W::kPathTop) {
        top(fields, address, std::move(done));
    } else if (path == W::kPathAround) {
        around(fields, address, std::move(done));
    } else if (path == W::kPathSubmit) {
        submit(fields, address, std::move(done));
    } else {
        done(error(404, "not found"));
    }
}

Reply RankService::Handle(Request request) {
    auto promise = std::make_shared<std::promise<Reply>>();
    std::future<Reply> reply = promise->get_future();
    auto once = std::make_shared<std::atomic<bool>>(false);
    Handle(std::move(request), [promise, once](Reply r) {
        if (!once->exchange(true)) {
            promise->set_value(std::move(r));
        }
    });
    return reply.get();
}

Reply RankService::Handle(const std::string& path, const std::string& body) {
    Request request;
    request.path = path;
    request.body = body;
    return Handle(std::move(request));
}

bool RankService::cached(const Account& account, const std::string& password) {
    return m_cache.Contains(account.uuid, account.pwHash, password);
}

void RankService::AnswerRefusalsNow() {
    m_delayed.Drain();
}

void RankService::refuse(Responder done, Reply reply) {
    // Between one and two times the pause, at random: clients refused together do not all come back
    // together.
    const auto pause = m_options.auth.refusalDelay;
    thread_local std::minstd_rand rng(std::random_device{}());
    const auto extra = std::chrono::milliseconds(
        pause.count() > 0 ? std::uniform_int_distribution<long long>(0, pause.count() - 1)(rng) : 0);
    m_delayed.After(pause + extra,
                    [done = std::move(done), reply = std::move(reply)]() mutable { done(std::move(reply)); });
}

void RankService::check(const std::string& address, const std::string& uuid,
                        const std::optional<Account>& account, const std::string& password, Responder done,
                        CheckReply reply) {
    // The address pays first, so a host cannot spend other accounts' tokens without spending its own.
    if (!m_addressFailures.Take(address)) {
        refuse(std::move(done), reply(Check::Refused));
        return;
    }
    if (!m_accountFailures.Take(uuid)) {
        refuse(std::move(done), reply(Check::Refused));
        return;
    }
    // A stored value no password can match (a demo account's) is checked like an unknown uuid, so it costs
    // the same run.
    const bool known = account.has_value() && IsPasswordHash(account->pwHash);
    const std::string stored = known ? account->pwHash : m_dummyHash;
    auto verified = std::make_shared<bool>(false);
    auto hash = [verified, stored, password, known] {
        const bool matches = VerifyPassword(password, stored);
        *verified = known && matches;
    };
    auto then = [this, verified, address, uuid, password, stored, done, reply] {
        if (*verified) {
            // A success is not a failed login: the tokens go back.
            m_addressFailures.Give(address);
            m_accountFailures.Give(uuid);
            m_cache.Insert(uuid, stored, password);
        }
        answer(done, [&] { return reply(*verified ? Check::Verified : Check::Wrong); });
    };
    const HashPool::Admission admitted = m_pool.Submit(address, std::move(hash), std::move(then));
    if (admitted == HashPool::Admission::Queued) {
        return;
    }
    m_addressFailures.Give(address);
    m_accountFailures.Give(uuid);
    refuse(std::move(done), reply(admitted == HashPool::Admission::PoolFull ? Check::Busy : Check::Refused));
}

bool RankService::readBoard(const Fields& fields, Board& board) const {
    const std::string* kvs = field(fields, W::kFieldStore);
    const std::string* mode = field(fields, W::kFieldMode);
    const std::string* reverse = field(fields, W::kFieldReverse);
    long long m = 0;
    if (kvs == nullptr || mode == nullptr || !IsStoreName(*kvs) || !ParseDecimal(*mode, m) || m < 0 ||
        m > kMaxMode) {
        return false;
    }
    if (reverse != nullptr && *reverse != W::kReverseOn && *reverse != "0") {
        return false;
    }
    board.kvs = *kvs;
    board.mode = static_cast<long>(m);
    board.reverse = reverse != nullptr && *reverse == W::kReverseOn;
    // Only the configured boards exist: any other name, mode or direction would make a board of its own.
    return std::any_of(m_options.boards.begin(), m_options.boards.end(),
                       [&board](const Board& b) { return sameBoard(b, board); });
}

Reply RankService::listReply(const std::vector<RankRow>& rows, int myIndex) {
    std::string body = kXmlHead;
    body.reserve(body.size() + rows.size() * 80 + 40);
    body += "<response><items>";
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string item;
        // Before the score: the client takes a row when it reads its score and stops after 100 rows.
        if (static_cast<int>(i) == myIndex) {
            item += element(W::kElementMe, std::to_string(i));
        }
        item += element(W::kElementRank, std::to_string(rows[i].rank)) +
                element(W::kElementName, XmlEscape(rows[i].name)) +
                element(W::kElementScore, std::to_string(rows[i].score));
        body += element(W::kElementItem, item);
    }
    body += "</items></response>\n";
    return {200, std::move(body)};
}

void RankService::login(const Fields& fields, const std::string& address, Responder done) {
    std::string uuid;
    std::string password;
    if (!readAccountFields(fields, uuid, password)) {
        done(badRequest());
        return;
    }
    const std::optional<Account> account = m_store.FindAccount(uuid);
    if (account && cached(*account, password)) {
        done(nameReply(account->name));
        return;
    }
    const std::string name = account ? account->name : std::string();
    // A 401 makes the game give up the account and open its registration, so only a password found wrong
    // gets it; a check not made (a limit, a full pool) gets 503, which the game takes as "try later".
    check(address, uuid, account, password, std::move(done), [name](Check c) {
        return c == Check::Verified ? nameReply(name) : c == Check::Wrong ? unauthorized() : busy();
    });
}

void RankService::registerAccount(const Fields& fields, const std::string& address, Responder done) {
    const std::string* uuid = field(fields, W::kFieldUuid);
    const std::string* typed = field(fields, W::kFieldName);
    std::string name;
    if (uuid == nullptr || typed == nullptr || !IsToken(*uuid, kMaxUuidBytes) ||
        !NormalizePlayerName(*typed, m_options.maxNameChars, name)) {
        done(badRequest());
        return;
    }
    if (!m_registrations.Take(address)) {
        refuse(std::move(done), badRequest());
        return;
    }
    // A known uuid gets a fresh password (the old one stops working) and its new name; its scores stay.
    // The password goes only to the uuid that asked, and only its salted hash is kept.
    struct Issued {
        std::string password;
        std::string hash;
    };
    auto issued = std::make_shared<Issued>();
    auto hash = [issued, iterations = m_options.pbkdf2Iterations] {
        issued->password = NewPassword();
        if (!issued->password.empty()) {
            issued->hash = HashPassword(issued->password, iterations);
        }
    };
    auto then = [this, issued, uuid = *uuid, name, done] {
        answer(done, [&] {
            if (issued->hash.empty() || !m_store.PutAccount(uuid, name, issued->hash)) {
                return serverError();
            }
            // The new pair is verified by its making: the requests that follow a registration need no
            // PBKDF2 run of their own.
            m_cache.Insert(uuid, issued->hash, issued->password);
            return Reply{200, std::string(kXmlHead) + "<response>" +
                                  element(W::kElementData, element(W::kElementPower, issued->password)) +
                                  "</response>\n"};
        });
    };
    const HashPool::Admission admitted = m_pool.Submit(address, std::move(hash), std::move(then));
    if (admitted != HashPool::Admission::Queued) {
        m_registrations.Give(address);
        refuse(std::move(done), admitted == HashPool::Admission::PoolFull ? busy() : badRequest());
    }
}

void RankService::top(const Fields& fields, const std::string& address, Responder done) {
    Board board;
    if (!readBoard(fields, board)) {
        done(badRequest());
        return;
    }
    const bool hasUuid = fields.count(W::kFieldUuid) != 0;
    const bool hasPassword = fields.count(W::kFieldPassword) != 0;
    std::string uuid;
    std::string password;
    if (hasUuid != hasPassword || (hasUuid && !readAccountFields(fields, uuid, password))) {
        done(badRequest());
        return;
    }
    auto rows = std::make_shared<std::vector<RankRow>>();
    if (!m_store.Top(board, *rows)) {
        done(serverError());
        return;
    }
    if (!hasUuid) {
        done(listReply(*rows, -1));
        return;
    }
    const std::optional<Account> account = m_store.FindAccount(uuid);
    if (account && cached(*account, password)) {
        done(listReply(*rows, indexOf(*rows, account->id)));
        return;
    }
    // The list is public: an account that does not check out, or cannot be checked now, gets it
    // without its own row.
    const int64_t id = account ? account->id : 0;
    check(address, uuid, account, password, std::move(done),
          [rows, id](Check c) { return listReply(*rows, c == Check::Verified ? indexOf(*rows, id) : -1); });
}

void RankService::around(const Fields& fields, const std::string& address, Responder done) {
    Board board;
    std::string uuid;
    std::string password;
    if (!readBoard(fields, board) || !readAccountFields(fields, uuid, password)) {
        done(badRequest());
        return;
    }
    std::optional<Account> account;
    if (const std::optional<std::string> hash = m_cache.HashFor(uuid, password)) {
        // A pair verified before: the account and its list come in one read, and the list is used once
        // the account still has the hash the pair was verified against.
        std::vector<RankRow> rows;
        int myIndex = -1;
        if (!m_store.AroundOf(board, uuid, account, rows, myIndex)) {
            done(serverError());
            return;
        }
        if (account && account->pwHash == *hash) {
            done(listReply(rows, myIndex));
            return;
        }
    } else {
        // Otherwise the account alone, as for a login, so a known and an unknown uuid cost the same; the
        // list is read once the password checks out.
        account = m_store.FindAccount(uuid);
    }
    const int64_t id = account ? account->id : 0;
    check(address, uuid, account, password, std::move(done), [this, board, id](Check c) {
        if (c != Check::Verified) {
            return c == Check::Busy ? busy() : unauthorized();
        }
        std::vector<RankRow> rows;
        int myIndex = -1;
        if (!m_store.Around(board, id, rows, myIndex)) {
            return serverError();
        }
        return listReply(rows, myIndex);
    });
}

void RankService::submit(const Fields& fields, const std::string& address, Responder done) {
    Board board;
    std::string uuid;
    std::string password;
    const std::string* scoreText = field(fields, W::kFieldScore);
    const std::string* key = field(fields, W::kFieldKey);
    long long score = 0;
    if (!readBoard(fields, board) || !readAccountFields(fields, uuid, password) || scoreText == nullptr ||
        key == nullptr || !IsToken(*key, kMaxKeyBytes) || !ParseDecimal(*scoreText, score) || score < 0 ||
        score > m_options.maxScore) {
        done(badRequest());
        return;
    }
    // The key is made from the password of this request, so no password is ever kept in clear.
    std::string expected;
    const bool keyMatches = SubmitKey::Build(static_cast<long>(score), password, uuid, expected) &&
                            expected.size() == key->size() &&
                            CRYPTO_memcmp(expected.data(), key->data(), expected.size()) == 0;
    const Reply ok = {200, std::string(kXmlHead) + "<response><result>ok</result></response>\n"};
    // A pair verified before and a right key: the store checks that the account still has the hash the
    // password was verified against and keeps the best in the same call. Otherwise (a new pair, a
    // reissued password, a wrong key) the account is read and checked first, so 401 comes before 403.
    if (const std::optional<std::string> hash = keyMatches ? m_cache.HashFor(uuid, password) : std::nullopt) {
        const std::optional<RankStore::SubmitResult> kept =
            m_store.SubmitAs(board, uuid, *hash, static_cast<long>(score));
        if (kept) {
            done(*kept == RankStore::SubmitResult::Failed ? serverError() : ok);
            return;
        }
    }
    auto keep = [this, board, score, keyMatches, ok](int64_t account) {
        if (!keyMatches) {
            return error(403, "forbidden");
        }
        return m_store.SubmitBest(board, account, static_cast<long>(score)) == RankStore::SubmitResult::Failed
                   ? serverError()
                   : ok;
    };
    const std::optional<Account> account = m_store.FindAccount(uuid);
    if (account && cached(*account, password)) {
        done(keep(account->id));
        return;
    }
    const int64_t id = account ? account->id : 0;
    check(address, uuid, account, password, std::move(done), [keep, id](Check c) {
        return c == Check::Verified ? keep(id) : c == Check::Busy ? busy() : unauthorized();
    });
}

} // namespace rankd
