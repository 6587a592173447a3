#include "RankService.h"

#include <openssl/crypto.h>

#include "PasswordHash.h"
#include "net/wire/RankingWire.h"
#include "net/wire/SubmitKey.h"

namespace rankd {
namespace {

constexpr size_t kMaxUuidBytes = 128;
constexpr size_t kMaxPasswordBytes = 128;
constexpr size_t kMaxKeyBytes = 64;
constexpr long kMaxMode = 99;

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

} // namespace

RankService::RankService(RankStore& store, ServiceOptions options) : m_store(store), m_options(options) {}

Reply RankService::Handle(const std::string& path, const std::string& body) {
    Fields fields;
    if (!ParseForm(body, fields)) {
        return badRequest();
    }
    if (path == W::kPathLogin) {
        return Login(fields);
    }
    if (path == W::kPathRegister) {
        return Register(fields);
    }
    if (path == W::kPathTop) {
        return Top(fields);
    }
    if (path == W::kPathAround) {
        return Around(fields);
    }
    if (path == W::kPathSubmit) {
        return Submit(fields);
    }
    return error(404, "not found");
}

bool RankService::authenticate(const std::string& uuid, const std::string& password, Account& account) {
    std::optional<Account> found = m_store.FindAccount(uuid);
    if (!found || !verified(*found, password)) {
        return false;
    }
    account = std::move(*found);
    return true;
}

bool RankService::verified(const Account& account, const std::string& password) {
    if (m_cache.Contains(account.uuid, account.pwHash, password)) {
        return true;
    }
    if (!VerifyPassword(password, account.pwHash)) {
        return false;
    }
    m_cache.Insert(account.uuid, account.pwHash, password);
    return true;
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
    return true;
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

Reply RankService::Login(const Fields& fields) {
    std::string uuid;
    std::string password;
    if (!readAccountFields(fields, uuid, password)) {
        return badRequest();
    }
    Account account;
    if (!authenticate(uuid, password, account)) {
        return unauthorized();
    }
    return {200, std::string(kXmlHead) + "<response>" +
                     element(W::kElementData, element(W::kElementName, XmlEscape(account.name))) +
                     "</response>\n"};
}

Reply RankService::Register(const Fields& fields) {
    const std::string* uuid = field(fields, W::kFieldUuid);
    const std::string* name = field(fields, W::kFieldName);
    if (uuid == nullptr || name == nullptr || !IsToken(*uuid, kMaxUuidBytes) ||
        !IsPlayerName(*name, m_options.maxNameChars)) {
        return badRequest();
    }
    // A known uuid gets a fresh password (the old one stops working) and its new name; its scores stay.
    // The password goes only to the uuid that asked, and only its salted hash is kept.
    const std::string password = NewPassword();
    const std::string hash =
        password.empty() ? std::string() : HashPassword(password, m_options.pbkdf2Iterations);
    if (hash.empty() || !m_store.PutAccount(*uuid, *name, hash)) {
        return error(500, "server error");
    }
    return {200, std::string(kXmlHead) + "<response>" +
                     element(W::kElementData, element(W::kElementPower, password)) + "</response>\n"};
}

Reply RankService::Top(const Fields& fields) {
    Board board;
    if (!readBoard(fields, board)) {
        return badRequest();
    }
    const bool hasUuid = fields.count(W::kFieldUuid) != 0;
    const bool hasPassword = fields.count(W::kFieldPassword) != 0;
    if (hasUuid != hasPassword) {
        return badRequest();
    }
    int64_t me = 0;
    if (hasUuid) {
        std::string uuid;
        std::string password;
        Account account;
        if (!readAccountFields(fields, uuid, password)) {
            return badRequest();
        }
        // The list is public: an account that does not check out just gets it without its own row.
        if (authenticate(uuid, password, account)) {
            me = account.id;
        }
    }
    std::vector<RankRow> rows;
    if (!m_store.Top(board, rows)) {
        return error(500, "server error");
    }
    int myIndex = -1;
    for (size_t i = 0; i < rows.size() && me != 0; ++i) {
        if (rows[i].account == me) {
            myIndex = static_cast<int>(i);
        }
    }
    return listReply(rows, myIndex);
}

Reply RankService::Around(const Fields& fields) {
    Board board;
    std::string uuid;
    std::string password;
    if (!readBoard(fields, board) || !readAccountFields(fields, uuid, password)) {
        return badRequest();
    }
    // The account and its list come in one read; the list is used only once the password checks out.
    std::optional<Account> account;
    std::vector<RankRow> rows;
    int myIndex = -1;
    if (!m_store.AroundOf(board, uuid, account, rows, myIndex)) {
        return error(500, "server error");
    }
    if (!account || !verified(*account, password)) {
        return unauthorized();
    }
    return listReply(rows, myIndex);
}

Reply RankService::Submit(const Fields& fields) {
    Board board;
    std::string uuid;
    std::string password;
    const std::string* scoreText = field(fields, W::kFieldScore);
    const std::string* key = field(fields, W::kFieldKey);
    long long score = 0;
    if (!readBoard(fields, board) || !readAccountFields(fields, uuid, password) || scoreText == nullptr ||
        key == nullptr || !IsToken(*key, kMaxKeyBytes) || !ParseDecimal(*scoreText, score) || score < 0 ||
        score > m_options.maxScore) {
        return badRequest();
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
            return *kept == RankStore::SubmitResult::Failed ? error(500, "server error") : ok;
        }
    }
    Account account;
    if (!authenticate(uuid, password, account)) {
        return unauthorized();
    }
    if (!keyMatches) {
        return error(403, "forbidden");
    }
    if (m_store.SubmitBest(board, account.id, static_cast<long>(score)) == RankStore::SubmitResult::Failed) {
        return error(500, "server error");
    }
    return ok;
}

} // namespace rankd
