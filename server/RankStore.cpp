#include "RankStore.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <sqlite3.h>

namespace rankd {
namespace {

const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS account(
  id INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  pw_hash TEXT NOT NULL,
  created INTEGER NOT NULL,
  issued INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS best(
  kvs TEXT NOT NULL,
  mode INTEGER NOT NULL,
  reverse INTEGER NOT NULL,
  account INTEGER NOT NULL REFERENCES account(id),
  score INTEGER NOT NULL,
  sortkey INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY(kvs, mode, reverse, account)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS best_order ON best(kvs, mode, reverse, sortkey, seq);
)SQL";

// sortkey: lower is better on every board (the score, or its negation where higher scores win), so one
// index serves both directions. seq: the order in which bests were reached; it breaks score ties.
enum Stmt {
    FIND_ACCOUNT,
    PUT_ACCOUNT,
    SUBMIT,
    TOP,
    OWN_ROW,
    BEFORE,
    FROM_OWN,
    TALLY,
    BEGIN,
    COMMIT,
    ROLLBACK,
    STMT_COUNT
};

const char* const kStatements[STMT_COUNT] = {
    "SELECT id, uuid, name, pw_hash FROM account WHERE uuid = ?1",
    "INSERT INTO account(uuid, name, pw_hash, created, issued) VALUES(?1, ?2, ?3, ?4, ?4) "
    "ON CONFLICT(uuid) DO UPDATE SET name = excluded.name, pw_hash = excluded.pw_hash, issued = "
    "excluded.issued",
    "INSERT INTO best(kvs, mode, reverse, account, score, sortkey, seq) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) "
    "ON CONFLICT(kvs, mode, reverse, account) DO UPDATE SET score = excluded.score, sortkey = "
    "excluded.sortkey, "
    "seq = excluded.seq WHERE excluded.sortkey < best.sortkey",
    "SELECT b.account, b.sortkey, a.name FROM best b JOIN account a ON a.id = b.account "
    "WHERE b.kvs = ?1 AND b.mode = ?2 AND b.reverse = ?3 ORDER BY b.sortkey, b.seq LIMIT ?4",
    "SELECT sortkey, seq FROM best WHERE kvs = ?1 AND mode = ?2 AND reverse = ?3 AND account = ?4",
    "SELECT b.account, b.sortkey, a.name FROM best b JOIN account a ON a.id = b.account "
    "WHERE b.kvs = ?1 AND b.mode = ?2 AND b.reverse = ?3 AND (b.sortkey, b.seq) < (?4, ?5) "
    "ORDER BY b.sortkey DESC, b.seq DESC LIMIT ?6",
    "SELECT b.account, b.sortkey, a.name FROM best b JOIN account a ON a.id = b.account "
    "WHERE b.kvs = ?1 AND b.mode = ?2 AND b.reverse = ?3 AND (b.sortkey, b.seq) >= (?4, ?5) "
    "ORDER BY b.sortkey, b.seq LIMIT ?6",
    "SELECT kvs, mode, reverse, sortkey, count(*) FROM best GROUP BY kvs, mode, reverse, sortkey",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};

// Resets and clears bindings when a statement goes out of use.
class Use {
  public:
    explicit Use(sqlite3_stmt* st) : m_st(st) {}
    ~Use() {
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    sqlite3_stmt* operator*() const { return m_st; }

  private:
    sqlite3_stmt* m_st;
};

void bindBoard(sqlite3_stmt* st, const Board& board) {
    sqlite3_bind_text(st, 1, board.kvs.data(), static_cast<int>(board.kvs.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, board.mode);
    sqlite3_bind_int(st, 3, board.reverse ? 1 : 0);
}

std::string columnText(sqlite3_stmt* st, int col) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(st, col)))
                           : std::string();
}

int64_t sortKeyOf(const Board& board, long score) {
    return board.reverse ? -static_cast<int64_t>(score) : score;
}

std::string boardId(const Board& board) {
    return board.kvs + '\0' + std::to_string(board.mode) + (board.reverse ? "+" : "-");
}

} // namespace

RankStore::RankStore(sqlite3* db) : m_db(db) {}

RankStore::~RankStore() {
    for (sqlite3_stmt* st : m_statements) {
        sqlite3_finalize(st);
    }
    sqlite3_close(m_db);
}

std::unique_ptr<RankStore> RankStore::Open(const std::string& path, std::string& error) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<RankStore> store(new RankStore(db));
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    const std::string setup = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                                          "PRAGMA foreign_keys=ON;") +
                              kSchema;
    if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = message != nullptr ? message : "schema";
        sqlite3_free(message);
        return nullptr;
    }
    if (!store->prepare(error)) {
        return nullptr;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT coalesce(max(seq), 0) FROM best", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        store->m_seq = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    if (!store->loadTally()) {
        error = sqlite3_errmsg(db);
        return nullptr;
    }
    return store;
}

bool RankStore::loadTally() {
    m_tally.clear();
    Use st(statement(TALLY));
    int rc;
    while ((rc = sqlite3_step(*st)) == SQLITE_ROW) {
        Board board{columnText(*st, 0), static_cast<long>(sqlite3_column_int64(*st, 1)),
                    sqlite3_column_int(*st, 2) != 0};
        m_tally[boardId(board)][sqlite3_column_int64(*st, 3)] = sqlite3_column_int64(*st, 4);
    }
    return rc == SQLITE_DONE;
}

long RankStore::rankOf(const Tally& tally, int64_t sortKey) {
    long better = 0;
    for (auto it = tally.begin(); it != tally.end() && it->first < sortKey; ++it) {
        better += static_cast<long>(it->second);
    }
    return better + 1;
}

void RankStore::assignRanks(const Board& board, std::vector<RankRow>& rows,
                            const std::vector<int64_t>& keys) {
    if (rows.empty()) {
        return;
    }
    // A lookup only: asking for a board nobody plays on must not leave an entry behind.
    static const Tally kNone;
    const auto found = m_tally.find(boardId(board));
    const Tally& tally = found != m_tally.end() ? found->second : kNone;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i == 0) {
            rows[i].rank = rankOf(tally, keys[i]);
        } else if (keys[i] == keys[i - 1]) {
            rows[i].rank = rows[i - 1].rank;
        } else {
            // The rows are contiguous, so every account with the previous score is ahead of this one.
            auto it = tally.find(keys[i - 1]);
            rows[i].rank = rows[i - 1].rank + (it != tally.end() ? static_cast<long>(it->second) : 0);
        }
    }
}

bool RankStore::prepare(std::string& error) {
    for (const char* sql : kStatements) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(m_db);
            return false;
        }
        m_statements.push_back(st);
    }
    return true;
}

sqlite3_stmt* RankStore::statement(int which) {
    return m_statements[static_cast<size_t>(which)];
}

std::optional<Account> RankStore::FindAccount(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Use st(statement(FIND_ACCOUNT));
    sqlite3_bind_text(*st, 1, uuid.data(), static_cast<int>(uuid.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(*st) != SQLITE_ROW) {
        return std::nullopt;
    }
    Account account;
    account.id = sqlite3_column_int64(*st, 0);
    account.uuid = columnText(*st, 1);
    account.name = columnText(*st, 2);
    account.pwHash = columnText(*st, 3);
    return account;
}

bool RankStore::PutAccount(const std::string& uuid, const std::string& name, const std::string& pwHash) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Use st(statement(PUT_ACCOUNT));
    sqlite3_bind_text(*st, 1, uuid.data(), static_cast<int>(uuid.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(*st, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(*st, 3, pwHash.data(), static_cast<int>(pwHash.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(*st, 4, static_cast<int64_t>(std::time(nullptr)));
    return sqlite3_step(*st) == SQLITE_DONE;
}

RankStore::SubmitResult RankStore::submitLocked(const Board& board, int64_t account, long score) {
    std::optional<int64_t> oldKey;
    {
        Use st(statement(OWN_ROW));
        bindBoard(*st, board);
        sqlite3_bind_int64(*st, 4, account);
        if (sqlite3_step(*st) == SQLITE_ROW) {
            oldKey = sqlite3_column_int64(*st, 0);
        }
    }
    const int64_t key = sortKeyOf(board, score);
    if (oldKey && *oldKey <= key) {
        return SubmitResult::Kept;
    }
    Use st(statement(SUBMIT));
    bindBoard(*st, board);
    sqlite3_bind_int64(*st, 4, account);
    sqlite3_bind_int64(*st, 5, score);
    sqlite3_bind_int64(*st, 6, key);
    sqlite3_bind_int64(*st, 7, ++m_seq);
    if (sqlite3_step(*st) != SQLITE_DONE) {
        return SubmitResult::Failed;
    }
    if (sqlite3_changes(m_db) == 0) {
        return SubmitResult::Kept;
    }
    Tally& tally = m_tally[boardId(board)];
    if (oldKey && --tally[*oldKey] <= 0) {
        tally.erase(*oldKey);
    }
    ++tally[key];
    return SubmitResult::Improved;
}

RankStore::SubmitResult RankStore::SubmitBest(const Board& board, int64_t account, long score) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return submitLocked(board, account, score);
}

void RankStore::fillRows(const Board& board, sqlite3_stmt* st, std::vector<RankRow>& rows,
                         std::vector<int64_t>& sortKeys) {
    // The score follows from the sort key, so the lists read only the order index and the account.
    while (sqlite3_step(st) == SQLITE_ROW) {
        RankRow row;
        row.account = sqlite3_column_int64(st, 0);
        const int64_t key = sqlite3_column_int64(st, 1);
        row.score = static_cast<long>(board.reverse ? -key : key);
        row.name = columnText(st, 2);
        rows.push_back(std::move(row));
        sortKeys.push_back(key);
    }
}

bool RankStore::Top(const Board& board, std::vector<RankRow>& rows) {
    std::lock_guard<std::mutex> lock(m_mutex);
    rows.clear();
    std::vector<int64_t> keys;
    Use st(statement(TOP));
    bindBoard(*st, board);
    sqlite3_bind_int(*st, 4, kListRows);
    fillRows(board, *st, rows, keys);
    assignRanks(board, rows, keys);
    return true;
}

bool RankStore::Around(const Board& board, int64_t account, std::vector<RankRow>& rows, int& myIndex) {
    std::lock_guard<std::mutex> lock(m_mutex);
    rows.clear();
    myIndex = -1;
    int64_t ownKey = 0;
    int64_t ownSeq = 0;
    {
        Use st(statement(OWN_ROW));
        bindBoard(*st, board);
        sqlite3_bind_int64(*st, 4, account);
        if (sqlite3_step(*st) != SQLITE_ROW) {
            return true; // no score on this board yet: an empty list
        }
        ownKey = sqlite3_column_int64(*st, 0);
        ownSeq = sqlite3_column_int64(*st, 1);
    }
    std::vector<RankRow> before;
    std::vector<int64_t> beforeKeys;
    std::vector<RankRow> after;
    std::vector<int64_t> afterKeys;
    for (int which : {BEFORE, FROM_OWN}) {
        Use st(statement(which));
        bindBoard(*st, board);
        sqlite3_bind_int64(*st, 4, ownKey);
        sqlite3_bind_int64(*st, 5, ownSeq);
        sqlite3_bind_int(*st, 6, which == BEFORE ? kListRows - 1 : kListRows);
        fillRows(board, *st, which == BEFORE ? before : after, which == BEFORE ? beforeKeys : afterKeys);
    }
    // The own row near the middle: half the window before it, unless the board ends sooner on either side.
    size_t nBefore = std::min(before.size(), static_cast<size_t>(kListRows / 2));
    const size_t nAfter = std::min(after.size(), static_cast<size_t>(kListRows) - nBefore);
    nBefore = std::min(before.size(), static_cast<size_t>(kListRows) - nAfter);
    std::vector<int64_t> keys;
    for (size_t i = nBefore; i-- > 0;) {
        rows.push_back(std::move(before[i]));
        keys.push_back(beforeKeys[i]);
    }
    for (size_t i = 0; i < nAfter; ++i) {
        rows.push_back(std::move(after[i]));
        keys.push_back(afterKeys[i]);
    }
    if (rows.empty()) {
        return true;
    }
    assignRanks(board, rows, keys);
    myIndex = static_cast<int>(nBefore);
    return true;
}

size_t RankStore::TalliedBoards() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tally.size();
}

bool RankStore::Seed(const Board& board, const std::vector<SeedAccount>& accounts) {
    std::lock_guard<std::mutex> lock(m_mutex);
    {
        Use begin(statement(BEGIN));
        if (sqlite3_step(*begin) != SQLITE_DONE) {
            return false;
        }
    }
    bool ok = true;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (const SeedAccount& a : accounts) {
        {
            Use st(statement(PUT_ACCOUNT));
            sqlite3_bind_text(*st, 1, a.uuid.data(), static_cast<int>(a.uuid.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(*st, 2, a.name.data(), static_cast<int>(a.name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(*st, 3, a.pwHash.data(), static_cast<int>(a.pwHash.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(*st, 4, now);
            ok = sqlite3_step(*st) == SQLITE_DONE;
        }
        if (!ok) {
            break;
        }
        int64_t id = 0;
        {
            Use st(statement(FIND_ACCOUNT));
            sqlite3_bind_text(*st, 1, a.uuid.data(), static_cast<int>(a.uuid.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(*st) == SQLITE_ROW;
            id = ok ? sqlite3_column_int64(*st, 0) : 0;
        }
        if (!ok || submitLocked(board, id, a.score) == SubmitResult::Failed) {
            ok = false;
            break;
        }
    }
    bool done;
    {
        Use end(statement(ok ? COMMIT : ROLLBACK));
        done = sqlite3_step(*end) == SQLITE_DONE;
    }
    if (!ok || !done) {
        loadTally(); // the counts must follow what the database kept
    }
    return done && ok;
}

} // namespace rankd
