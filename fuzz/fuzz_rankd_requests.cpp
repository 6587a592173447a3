// boxvault-rankd's request handling over arbitrary bodies: the form parser and the service behind it, on
// a real SQLite database in a temporary directory. Never a crash or a server error, only the statuses the
// API has, XML answers, at most 100 rows a list, and a store that keeps answering.
//
// Input: the first byte picks the path (the five of the API or an unknown one), the rest is the body.
// "@pw@" in it stands for the password of an account registered at start ("fuzz-device-01"), "@key@"
// for the submit key of the body's score with that password and uuid, so the fuzzer gets past the checks.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "FormFields.h"
#include "RankService.h"
#include "RankStore.h"
#include "net/wire/RankingWire.h"
#include "net/wire/SubmitKey.h"

namespace {

const char* const kUuid = "fuzz-device-01";

struct World {
    World() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "boxvault-fuzz-rankd-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            abort();
        }
        dir = pattern;
        std::string error;
        store = rankd::RankStore::Open(dir + "/rank.sqlite", error);
        if (!store) {
            abort();
        }
        rankd::ServiceOptions options;
        options.pbkdf2Iterations = 1000; // the least the server takes; each wrong password costs one run
        options.auth.refusalDelay = std::chrono::milliseconds(0); // a refusal is answered at once here
        service = std::make_unique<rankd::RankService>(*store, options);
        const rankd::Reply r =
            service->Handle(RankingWire::kPathRegister, std::string("uuid=") + kUuid + "&name=Fuzz");
        const size_t a = r.body.find("<power>");
        const size_t b = r.body.find("</power>");
        if (r.status != 200 || a == std::string::npos || b == std::string::npos) {
            abort();
        }
        password = r.body.substr(a + 7, b - a - 7);
    }
    ~World() {
        service.reset();
        store.reset();
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    std::unique_ptr<rankd::RankStore> store;
    std::unique_ptr<rankd::RankService> service;
    std::string password;
};

World& world() {
    static World w;
    return w;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The score field of the body, when there is one that reads as a number.
long scoreOf(const std::string& body) {
    rankd::Fields fields;
    long long score = 0;
    if (!rankd::ParseForm(body, fields) || fields.count(RankingWire::kFieldScore) == 0 ||
        !rankd::ParseDecimal(fields[RankingWire::kFieldScore], score)) {
        return 0;
    }
    return static_cast<long>(score);
}

// %XX for every byte but letters and digits.
std::string encode(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(static_cast<char>(c));
        } else {
            out += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return out;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    World& w = world();
    static const char* const kPaths[] = {RankingWire::kPathLogin,  RankingWire::kPathRegister,
                                         RankingWire::kPathTop,    RankingWire::kPathAround,
                                         RankingWire::kPathSubmit, "/zembrio/other.php"};
    const char* path = kPaths[data[0] % 6];
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

    // The parser alone: what it takes, encoded again, reads back the same.
    rankd::Fields fields;
    if (rankd::ParseForm(body, fields)) {
        std::string again;
        for (const auto& [name, value] : fields) {
            again += (again.empty() ? "" : "&") + encode(name) + "=" + encode(value);
        }
        rankd::Fields reread;
        if (!rankd::ParseForm(again, reread) || reread != fields) {
            abort();
        }
    }

    replaceAll(body, "@pw@", w.password);
    std::string key;
    SubmitKey::Build(scoreOf(body), w.password, kUuid, key);
    replaceAll(body, "@key@", key);
    const rankd::Reply reply = w.service->Handle(path, body);
    switch (reply.status) {
    case 200:
    case 400:
    case 401:
    case 403:
    case 404:
        break;
    case 503:
        // A login that a limit kept from being checked (all requests here come from one address). One
        // request at a time never fills the pool, so no other request may get it.
        if (path != RankingWire::kPathLogin) {
            abort();
        }
        break;
    default:
        abort(); // 500 and anything else: the store or the service failed
    }
    if (reply.body.compare(0, 5, "<?xml") != 0 || count(reply.body, "<item>") > RankingWire::kListRows) {
        abort();
    }
    // The store still answers whatever came before.
    if (w.service->Handle(RankingWire::kPathTop, "kvs=Quindlemark&mode=0&reverse=1").status != 200) {
        abort();
    }
    return 0;
}
