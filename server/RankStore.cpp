/*
 * Chooses the database backend from the form of the connection string and supplies backend-neutral
 * parts: the combined account-and-board calls, built from the virtual single ones, and the
 * arithmetic that turns a run of sorted rows into ranks and a window. It keeps no state of its
 * own.
 */
#include "RankStore.h"

#include <algorithm>
#include <cctype>

#include "PgStore.h"
#include "SqliteStore.h"

namespace rankd {

bool RankStore::IsPostgres(const std::string& db) {
    if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) {
        return true;
    }
    // libpq's keyword=value form starts with a keyword such as host, dbname or service.
    size_t i = 0;
    while (i < db.size() && std::isspace(static_cast<unsigned char>(db[i])) != 0) {
        ++i;
    }
    const size_t start = i;
    while (i < db.size() && (std::islower(static_cast<unsigned char>(db[i])) != 0 || db[i] == '_')) {
        ++i;
    }
    // No leading keyword, as in "/data/ranks" or ":memory:", means a SQLite path.
    if (i == start) {
        return false;
    }
    while (i < db.size() && std::isspace(static_cast<unsigned char>(db[i])) != 0) {
        ++i;
    }
    // "host = db" passes, while "ranks.db" stops at the dot and stays a file. A relative file name
    // such as "a=b" counts as a libpq string.
    return i < db.size() && db[i] == '=';
}

std::optional<RankStore::SubmitResult> RankStore::SubmitAs(const Board& board, const std::string& uuid,
                                                           const std::string& pwHash, long score) {
    const std::optional<Account> account = FindAccount(uuid);
    if (!account || account->pwHash != pwHash) {
        return std::nullopt;
    }
    return SubmitBest(board, account->id, score);
}

std::unique_ptr<RankStore> RankStore::Open(const std::string& db, std::string& error,
                                           const StoreOptions& options) {
    if (IsPostgres(db)) {
        return PgStore::Open(db, error, options);
    }
    return SqliteStore::Open(db, error, options);
}

bool RankStore::AroundOf(const Board& board, const std::string& uuid, std::optional<Account>& account,
                         std::vector<RankRow>& rows, int& myIndex) {
    rows.clear();
    myIndex = -1;
    account = FindAccount(uuid);
    // An unknown uuid is a success with no rows; false comes only from a failed Around.
    return !account || Around(board, account->id, rows, myIndex);
}

void AssignRanks(std::vector<RankRow>& rows, const std::vector<int64_t>& sortKeys, int64_t better0,
                 int64_t equal0) {
    if (rows.empty()) {
        return;
    }
    // With better0 = 4, equal0 = 3 and keys 7, 7, 9 the ranks are 5, 5 and 5 + max(3, 2) = 8,
    // because one account with key 7 stands before the list.
    rows[0].rank = static_cast<long>(better0 + 1);
    bool firstGroup = true;
    int64_t inGroup = 1;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (sortKeys[i] == sortKeys[i - 1]) {
            rows[i].rank = rows[i - 1].rank;
            ++inGroup;
            continue;
        }
        // Everyone with the previous key is ahead of this row; only the first group may reach back before
        // the list, so its size comes from the tally.
        rows[i].rank = rows[i - 1].rank + static_cast<long>(firstGroup ? std::max(equal0, inGroup) : inGroup);
        firstGroup = false;
        inGroup = 1;
    }
}

void PickWindow(size_t before, size_t fromOwn, size_t& nBefore, size_t& nFromOwn) {
    const size_t rows = RankStore::kListRows;
    const size_t half = rows / 2;
    // With 99 rows before and 10 from the own row on, max(50, 90) gives 90 + 10; with 3 before and
    // plenty after, 3 + 97.
    nBefore = std::min(before, std::max(half, rows - std::min(fromOwn, rows)));
    nFromOwn = std::min(fromOwn, rows - nBefore);
}

} // namespace rankd
