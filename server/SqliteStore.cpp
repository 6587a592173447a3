/*
 * Keeps accounts, best scores and the rank tally in SQLite, with one writer connection behind a
 * mutex and, for a file, a pool of read-only connections. Reads borrow a connection through Lease
 * for one call, and those that combine rows with counts open a Txn so that both come from one
 * snapshot. A submit first compares with the stored best through a Lease, then repeats the
 * comparison in a write transaction before it takes a seq number, replaces the best and moves the
 * account in the tally. Open commits the schema before it opens readers, which prepare against it.
 */
#include "SqliteStore.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <sqlite3.h>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "ScoreTally.h"

namespace rankd {
namespace {

// user_version 1: the tally and the seq counter beside account and best. A file of version 0 (accounts and
// bests only) gets them, built from its bests, when it is first opened.
constexpr int kSchemaVersion = 1;

// IF NOT EXISTS lets the same script create a new file and add the missing tables to a version 0
// one. An index on a WITHOUT ROWID table also carries the primary key, so best_order yields the
// account of each list row without a visit to best itself.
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
CREATE TABLE IF NOT EXISTS tally(
  kvs TEXT NOT NULL,
  mode INTEGER NOT NULL,
  reverse INTEGER NOT NULL,
  lvl INTEGER NOT NULL,
  bucket INTEGER NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY(kvs, mode, reverse, lvl, bucket)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS meta(
  k TEXT PRIMARY KEY,
  v INTEGER NOT NULL
) WITHOUT ROWID;
)SQL";

// seq: the order in which bests were reached; it breaks score ties. Counted in the database so that
// several processes on one file agree.
enum Stmt {
    FIND_ACCOUNT,
    PUT_ACCOUNT,
    OWN_ROW,
    UPSERT_BEST,
    NEXT_SEQ,
    TOP,
    BEFORE,
    FROM_OWN,
    TALLY_RANGE,
    TALLY_EXACT,
    TALLY_ADD,
    TALLY_PRUNE,
    TALLY_BOARDS,
    BEGIN_READ,
    // Takes the write lock at the start, so what the transaction reads cannot be changed by
    // another process before it writes.
    BEGIN_WRITE,
    COMMIT,
    ROLLBACK,
    // Must stay last: it sizes the statement arrays and ends the prepare loop.
    STMT_COUNT
};

// Indexed by Stmt, so the entries must keep the enum's order. Statements on a board take it as ?1
// to ?3, which is what bindBoard fills. PUT_ACCOUNT uses ?4 for both times, but a known uuid keeps
// its created time and gets a new issued one. BEFORE returns the nearest row first, so its reader
// has to turn the rows round.
const char* const kStatements[STMT_COUNT] = {
    "SELECT id, uuid, name, pw_hash FROM account WHERE uuid = ?1",
    "INSERT INTO account(uuid, name, pw_hash, created, issued) VALUES(?1, ?2, ?3, ?4, ?4) "
    "ON CONFLICT(uuid) DO UPDATE SET name = excluded.name, pw_hash = excluded.pw_hash, "
    "issued = excluded.issued RETURNING id",
    "SELECT sortkey, seq FROM best WHERE kvs = ?1 AND mode = ?2 AND reverse = ?3 AND account = ?4",
    "INSERT INTO best(kvs, mode, reverse, account, score, sortkey, seq) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) "
    "ON CONFLICT(kvs, mode, reverse, account) DO UPDATE SET score = excluded.score, "
    "sortkey = excluded.sortkey, seq = excluded.seq WHERE excluded.sortkey < best.sortkey",
    "UPDATE meta SET v = v + ?1 WHERE k = 'seq' RETURNING v",
    "SELECT b.account, b.sortkey, a.name FROM best b JOIN account a ON a.id = b.account "
    "WHERE b.kvs = ?1 AND b.mode = ?2 AND b.reverse = ?3 ORDER BY b.sortkey, b.seq LIMIT ?4",
    "SELECT b.account, b.sortkey, a.name FROM best b JOIN account a ON a.id = b.account "
    "WHERE b.kvs = ?1 AND b.mode = ?2 AND b.reverse = ?3 AND (b.sortkey, b.seq) < (?4, ?5) "
    "ORDER BY b.sortkey DESC, b.seq DESC LIMIT ?6",
    "SELECT b.account, b.sortkey, a.name FROM best b JOIN account a ON a.id = b.account "
    "WHERE b.kvs = ?1 AND b.mode = ?2 AND b.reverse = ?3 AND (b.sortkey, b.seq) >= (?4, ?5) "
    "ORDER BY b.sortkey, b.seq LIMIT ?6",
    "SELECT coalesce(sum(n), 0) FROM tally WHERE kvs = ?1 AND mode = ?2 AND reverse = ?3 AND lvl = ?4 "
    "AND bucket >= ?5 AND bucket < ?6",
    "SELECT n FROM tally WHERE kvs = ?1 AND mode = ?2 AND reverse = ?3 AND lvl = 0 AND bucket = ?4",
    "INSERT INTO tally(kvs, mode, reverse, lvl, bucket, n) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(kvs, mode, reverse, lvl, bucket) DO UPDATE SET n = n + excluded.n",
    "DELETE FROM tally WHERE kvs = ?1 AND mode = ?2 AND reverse = ?3 AND lvl = ?4 AND bucket = ?5 AND n <= 0",
    "SELECT count(*) FROM (SELECT DISTINCT kvs, mode, reverse FROM tally)",
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};

// Page cache per connection: the writer's holds the upper index pages and the hot end of the boards; each
// reader's the same for its lists. About 64 + 16 x readers MiB at most.
constexpr int kWriterCacheKiB = 64 * 1024;
constexpr int kReaderCacheKiB = 16 * 1024;
// Caps the reader caches at 64 x 16 MiB = 1 GiB, whatever number of connections is asked for.
constexpr int kMaxReaders = 64;
constexpr int kBusyTries = 10000; // x 0.5 ms

// Resets and clears bindings when a statement goes out of use.
class Use {
  public:
    explicit Use(sqlite3_stmt* st) : m_st(st) {}
    // A SELECT that is stepped but not reset keeps its read snapshot open and would hold back WAL
    // checkpoints. Reset leaves the bindings in place, so they are cleared separately and no value
    // carries over to the next use.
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

// SQLITE_TRANSIENT makes SQLite take its own copy, so the string may go away before the statement
// is stepped.
void bindText(sqlite3_stmt* st, int at, const std::string& text) {
    sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Fills parameters 1 to 3; callers number their own from 4.
void bindBoard(sqlite3_stmt* st, const Board& board) {
    bindText(st, 1, board.kvs);
    sqlite3_bind_int64(st, 2, board.mode);
    sqlite3_bind_int(st, 3, board.reverse ? 1 : 0);
}

// The bytes are asked for after the text, since the text call may convert the value and change its
// length. NULL reads as an empty string.
std::string columnText(sqlite3_stmt* st, int col) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(st, col)))
                           : std::string();
}

// Runs SQL without bindings, possibly several statements in a row, and stops at the first that
// fails. The error text is touched only on failure, and the message SQLite allocates is freed here
// in either case.
bool exec(sqlite3* db, const char* sql, std::string* error = nullptr) {
    char* message = nullptr;
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok && error != nullptr) {
        *error = message != nullptr ? message : sqlite3_errmsg(db);
    }
    sqlite3_free(message);
    return ok;
}

} // namespace

// One connection with its own set of prepared statements. It may be used by one thread at a time:
// the writer under m_writeMutex, a reader by whoever holds its Lease.
struct SqliteStore::Conn {
    sqlite3* db = nullptr;
    sqlite3_stmt* st[STMT_COUNT] = {};

    // Statements go first, because sqlite3_close refuses a connection that still has some.
    // Finalizing or closing null does nothing, so a connection whose open or prepare failed
    // halfway is destroyed the same way.
    ~Conn() {
        for (sqlite3_stmt* s : st) {
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
    }
    sqlite3_stmt* operator[](int which) const { return st[which]; }

    bool open(const std::string& path, bool writer, std::string& error) {
        // NOMUTEX turns off SQLite's own lock per connection, which is why the pool and the write
        // mutex must keep threads apart. Only the writer may create the file.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (writer ? SQLITE_OPEN_CREATE : 0);
        const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still yields a handle that holds the message; the destructor
            // closes it.
            error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            return false;
        }
        // Another process may hold the write lock for a moment (one commit and its fsync); a request waits
        // for it at most 5 s, trying again every half millisecond rather than in SQLite's default steps of
        // up to 100 ms, which would hold a waiting submit long after the lock is free.
        sqlite3_busy_handler(
            db,
            [](void*, int tries) {
                if (tries >= kBusyTries) {
                    return 0;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                return 1;
            },
            nullptr);
        // These settings belong to the connection, so each one needs them. FULL syncs the WAL at
        // every commit, so an answered submit survives a power cut. Foreign keys are normally off
        // by default; with them on, a best for an account id that does not exist is refused. A
        // negative cache_size is in KiB rather than pages.
        const std::string pragmas = "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; PRAGMA cache_size=-" +
                                    std::to_string(writer ? kWriterCacheKiB : kReaderCacheKiB) + ";" +
                                    (writer ? "" : "PRAGMA query_only=1;");
        return exec(db, pragmas.c_str(), &error);
    }

    // The tables must exist by now, as SQLite compiles each statement against the schema. After a
    // failure the remaining entries stay null.
    bool prepare(std::string& error) {
        for (int i = 0; i < STMT_COUNT; ++i) {
            if (sqlite3_prepare_v3(db, kStatements[i], -1, SQLITE_PREPARE_PERSISTENT, &st[i], nullptr) !=
                SQLITE_OK) {
                error = sqlite3_errmsg(db);
                return false;
            }
        }
        return true;
    }

    // For statements without parameters or result rows, such as BEGIN and COMMIT.
    bool step(int which) {
        Use s(st[which]);
        return sqlite3_step(*s) == SQLITE_DONE;
    }

    // One read or write transaction; rolled back unless committed.
    class Txn {
      public:
        // A failed BEGIN leaves the transaction closed, so callers check open() before any work
        // and the destructor then has nothing to roll back.
        Txn(Conn& conn, bool write) : m_conn(conn), m_open(conn.step(write ? BEGIN_WRITE : BEGIN_READ)) {}
        ~Txn() {
            if (m_open) {
                m_conn.step(ROLLBACK);
            }
        }
        Txn(const Txn&) = delete;
        Txn& operator=(const Txn&) = delete;
        bool open() const { return m_open; }
        bool commit() {
            // When COMMIT fails the transaction still counts as open, and the destructor rolls it
            // back.
            m_open = !m_conn.step(COMMIT);
            return !m_open;
        }

      private:
        Conn& m_conn;
        bool m_open;
    };

    // Sort key and seq of the account's best on the board.
    std::optional<std::pair<int64_t, int64_t>> ownRow(const Board& board, int64_t account) {
        Use s(st[OWN_ROW]);
        bindBoard(*s, board);
        sqlite3_bind_int64(*s, 4, account);
        if (sqlite3_step(*s) != SQLITE_ROW) {
            return std::nullopt;
        }
        return std::make_pair(sqlite3_column_int64(*s, 0), sqlite3_column_int64(*s, 1));
    }

    // Accounts strictly better than the sort key; -1 on a failure.
    int64_t better(const Board& board, int64_t sortKey) {
        int64_t sum = 0;
        // For key 37 the offset key is 0x80000025. Level 0 counts the buckets of keys 32 to 36,
        // level 1 those of 0 to 31, levels 2 to 6 have a zero digit and are empty, and level 7
        // counts buckets 0 to 7, which hold the negative keys. Three statements thus cover every
        // key below 37.
        for (const tally::Range& r : tally::BetterRanges(sortKey)) {
            if (r.lo == r.hi) {
                continue;
            }
            Use s(st[TALLY_RANGE]);
            bindBoard(*s, board);
            sqlite3_bind_int(*s, 4, r.level);
            sqlite3_bind_int64(*s, 5, r.lo);
            sqlite3_bind_int64(*s, 6, r.hi);
            // The sum is coalesced to 0, so a row comes back even when no bucket matches; anything
            // else is an error.
            if (sqlite3_step(*s) != SQLITE_ROW) {
                return -1;
            }
            sum += sqlite3_column_int64(*s, 0);
        }
        return sum;
    }

    // Accounts that share exactly this sort key, read from level 0, where a bucket is a single
    // key. A missing bucket gives 0, and AssignRanks then falls back on the ties it sees in the
    // list.
    int64_t equal(const Board& board, int64_t sortKey) {
        Use s(st[TALLY_EXACT]);
        bindBoard(*s, board);
        sqlite3_bind_int64(*s, 4, tally::Bucket(sortKey, 0));
        return sqlite3_step(*s) == SQLITE_ROW ? sqlite3_column_int64(*s, 0) : 0;
    }

    // Adds n to one bucket, creating its row when there is none. It must run inside the caller's
    // write transaction, since a tally changed without its best would give wrong ranks.
    bool tallyAdd(const Board& board, int level, int64_t bucket, int64_t n) {
        {
            Use s(st[TALLY_ADD]);
            bindBoard(*s, board);
            sqlite3_bind_int(*s, 4, level);
            sqlite3_bind_int64(*s, 5, bucket);
            sqlite3_bind_int64(*s, 6, n);
            if (sqlite3_step(*s) != SQLITE_DONE) {
                return false;
            }
        }
        // Only a decrease can empty a bucket, so additions skip the DELETE.
        if (n >= 0) {
            return true;
        }
        // Buckets nobody is in any more go, so the tally stays as small as the board.
        Use s(st[TALLY_PRUNE]);
        bindBoard(*s, board);
        sqlite3_bind_int(*s, 4, level);
        sqlite3_bind_int64(*s, 5, bucket);
        return sqlite3_step(*s) == SQLITE_DONE;
    }

    // Moves one account from the old sort key (none for a first score) to the new one.
    bool tallyMove(const Board& board, std::optional<int64_t> oldKey, int64_t newKey) {
        for (int l = 0; l < tally::kLevels; ++l) {
            const int64_t nb = tally::Bucket(newKey, l);
            if (oldKey) {
                const int64_t ob = tally::Bucket(*oldKey, l);
                // Going from key 37 to 35 changes level 0 only, because both keys lie in the same
                // group of sixteen; going to 30 changes levels 0 and 1. An account already counted
                // in the right bucket must not be counted again.
                if (ob == nb) {
                    continue;
                }
                if (!tallyAdd(board, l, ob, -1)) {
                    return false;
                }
            }
            if (!tallyAdd(board, l, nb, 1)) {
                return false;
            }
        }
        return true;
    }

    // The seq numbers [first, first + count) for bests reached now.
    bool takeSeq(int64_t count, int64_t& first) {
        Use s(st[NEXT_SEQ]);
        sqlite3_bind_int64(*s, 1, count);
        if (sqlite3_step(*s) != SQLITE_ROW) {
            return false;
        }
        // The statement returns the counter after the addition: with the counter at 10 and count 3
        // it returns 13, and the numbers are 11, 12 and 13.
        first = sqlite3_column_int64(*s, 0) - count + 1;
        return true;
    }

    // Inserts a first score or replaces a worse one. The WHERE of the upsert leaves an equal or
    // better best alone, together with its seq; that is a success with changed = false.
    bool upsertBest(const Board& board, int64_t account, long score, int64_t seq, bool& changed) {
        Use s(st[UPSERT_BEST]);
        bindBoard(*s, board);
        sqlite3_bind_int64(*s, 4, account);
        sqlite3_bind_int64(*s, 5, score);
        sqlite3_bind_int64(*s, 6, SortKeyOf(board, score));
        sqlite3_bind_int64(*s, 7, seq);
        if (sqlite3_step(*s) != SQLITE_DONE) {
            return false;
        }
        // Counts the rows written by the statement just finished on this connection, so no other
        // write may come in between.
        changed = sqlite3_changes(db) > 0;
        return true;
    }

    // Appends to rows and keys in step, so keys[i] always belongs to rows[i], as AssignRanks
    // requires. The score is recovered from the sort key. ok is only ever lowered, so one flag can
    // gather the result of several calls.
    void fillRows(const Board& board, sqlite3_stmt* s, std::vector<RankRow>& rows, std::vector<int64_t>& keys,
                  bool& ok) {
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            RankRow row;
            row.account = sqlite3_column_int64(s, 0);
            const int64_t key = sqlite3_column_int64(s, 1);
            row.score = ScoreOf(board, key);
            row.name = columnText(s, 2);
            rows.push_back(std::move(row));
            keys.push_back(key);
        }
        // The loop also ends on an error, with the rows read so far still in the list; only
        // SQLITE_DONE means the list is complete.
        ok = ok && rc == SQLITE_DONE;
    }

    // The whole tally of one board (or of every board) again from the bests, in the open write transaction.
    bool rebuildTally(const Board* only) {
        std::string sql = "SELECT kvs, mode, reverse, sortkey FROM best";
        if (only != nullptr) {
            sql += " WHERE kvs = ?1 AND mode = ?2 AND reverse = ?3";
        }
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            return false;
        }
        // One hash map per level for each board. Counting in memory first means one tally write
        // per bucket instead of eight per account.
        std::map<std::tuple<std::string, long, bool>, std::unordered_map<int64_t, int64_t>[tally::kLevels]>
            counts;
        {
            Use s(raw);
            if (only != nullptr) {
                bindBoard(raw, *only);
            }
            int rc;
            while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
                auto& levels = counts[{columnText(raw, 0), static_cast<long>(sqlite3_column_int64(raw, 1)),
                                       sqlite3_column_int(raw, 2) != 0}];
                const int64_t key = sqlite3_column_int64(raw, 3);
                for (int l = 0; l < tally::kLevels; ++l) {
                    ++levels[l][tally::Bucket(key, l)];
                }
            }
            if (rc != SQLITE_DONE) {
                sqlite3_finalize(raw);
                return false;
            }
        }
        sqlite3_finalize(raw);
        // The old rows must go before the new counts are written, because tallyAdd adds to
        // whatever a bucket already holds. A board without bests ends up with no tally rows.
        const char* clear = only != nullptr
                                ? "DELETE FROM tally WHERE kvs = ?1 AND mode = ?2 AND reverse = ?3"
                                : "DELETE FROM tally";
        if (sqlite3_prepare_v2(db, clear, -1, &raw, nullptr) != SQLITE_OK) {
            return false;
        }
        bool ok;
        {
            Use s(raw);
            if (only != nullptr) {
                bindBoard(raw, *only);
            }
            ok = sqlite3_step(raw) == SQLITE_DONE;
        }
        sqlite3_finalize(raw);
        // Once ok is false, from the DELETE or from an addition, nothing more is written and the
        // caller has to roll back.
        for (const auto& [id, levels] : counts) {
            const Board board{std::get<0>(id), std::get<1>(id), std::get<2>(id)};
            for (int l = 0; l < tally::kLevels && ok; ++l) {
                for (const auto& [bucket, n] : levels[l]) {
                    if (!(ok = tallyAdd(board, l, bucket, n))) {
                        break;
                    }
                }
            }
        }
        return ok;
    }
};

// A reader connection for the length of one call.
// A reader connection for the length of one call; the writer, under its lock, when there are no readers.
class SqliteStore::Lease {
  public:
    explicit Lease(SqliteStore& store) : m_store(store) {
        // Without readers the lock is held for the whole life of the Lease, so a thread must not
        // take m_writeMutex or a second Lease while it has one: the mutex is not recursive.
        if (store.m_readers.empty()) {
            m_lock = std::unique_lock<std::mutex>(store.m_writeMutex);
            m_conn = store.m_writer.get();
        } else {
            m_conn = store.acquire();
        }
    }
    ~Lease() {
        // Holding the lock marks the writer, which never enters the free list.
        if (!m_lock.owns_lock()) {
            m_store.release(m_conn);
        }
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Conn& operator*() const { return *m_conn; }
    Conn* operator->() const { return m_conn; }

  private:
    SqliteStore& m_store;
    std::unique_lock<std::mutex> m_lock;
    Conn* m_conn = nullptr;
};

// Waits without a time limit until a reader is free. A thread that already holds a Lease should
// not ask for another, since with all readers taken that way nobody would give one back.
SqliteStore::Conn* SqliteStore::acquire() {
    std::unique_lock<std::mutex> lock(m_poolMutex);
    m_poolFree.wait(lock, [this] { return !m_free.empty(); });
    // The connection returned last is lent first, so its page cache is the likeliest to be warm.
    Conn* conn = m_free.back();
    m_free.pop_back();
    return conn;
}

void SqliteStore::release(Conn* conn) {
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        m_free.push_back(conn);
    }
    // One connection came back, so one waiter is enough; it is woken after the mutex is released
    // and need not block on it.
    m_poolFree.notify_one();
}

// Defined here because destroying the connections needs the complete Conn type.
SqliteStore::~SqliteStore() = default;

std::unique_ptr<RankStore> SqliteStore::Open(const std::string& path, std::string& error,
                                             const StoreOptions& options) {
    std::unique_ptr<SqliteStore> store(new SqliteStore());
    store->m_writer = std::make_unique<Conn>();
    Conn& w = *store->m_writer;
    // In WAL mode readers go on while the writer commits. The journal mode cannot be changed
    // inside a transaction, so this comes before BEGIN.
    if (!w.open(path, true, error) || !exec(w.db, "PRAGMA journal_mode=WAL", &error)) {
        return nullptr;
    }
    // Schema and upgrade under the write lock, so processes starting together do it once.
    if (!exec(w.db, "BEGIN IMMEDIATE", &error)) {
        return nullptr;
    }
    // Stays -1 when the version cannot be read, for example because the file is no SQLite
    // database.
    int version = -1;
    {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(w.db, "PRAGMA user_version", -1, &raw, nullptr) == SQLITE_OK &&
            sqlite3_step(raw) == SQLITE_ROW) {
            version = sqlite3_column_int(raw, 0);
        }
        // The statement has to be finished before the transaction goes on to COMMIT or ROLLBACK.
        sqlite3_finalize(raw);
    }
    bool ok = version >= 0;
    if (ok && version < kSchemaVersion) {
        // The order matters: the statements need the tables, the tally rebuild needs the prepared
        // statements, and the version is set last. The seq counter starts at the highest seq in
        // use, so later bests sort behind the existing ones of equal score. All of it is one
        // transaction, so a failure leaves the file at its old version.
        ok = exec(w.db, kSchema, &error) && w.prepare(error) &&
             exec(w.db,
                  "INSERT OR IGNORE INTO meta(k, v) VALUES('seq', (SELECT coalesce(max(seq), 0) FROM best))",
                  &error) &&
             w.rebuildTally(nullptr) &&
             exec(w.db, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str(), &error);
    } else if (ok) {
        ok = w.prepare(error);
    }
    if (!ok || !exec(w.db, "COMMIT", &error)) {
        // A failure to read the version leaves no text behind, so one is supplied before ROLLBACK
        // can replace SQLite's last error.
        if (error.empty()) {
            error = version < 0 ? "not a database" : sqlite3_errmsg(w.db);
        }
        exec(w.db, "ROLLBACK");
        return nullptr;
    }
    // An in-memory database is private to its connection: it is read through the writer.
    const bool inMemory = path.empty() || path == ":memory:";
    // At least one reader is opened for a file even if 0 connections are asked for, because an
    // empty reader list tells Lease to use the writer.
    const int readers = inMemory ? 0 : std::clamp(options.connections, 1, kMaxReaders);
    for (int i = 0; i < readers; ++i) {
        auto conn = std::make_unique<Conn>();
        // The schema is committed by now, so a reader can prepare its statements although it
        // cannot create tables.
        if (!conn->open(path, false, error) || !conn->prepare(error)) {
            return nullptr;
        }
        // The free list only borrows; m_readers owns the connection. Moving the unique_ptr does
        // not move the Conn, so the pointer stays valid.
        store->m_free.push_back(conn.get());
        store->m_readers.push_back(std::move(conn));
    }
    return store;
}

std::optional<Account> SqliteStore::FindAccount(const std::string& uuid) {
    Lease conn(*this);
    // Declared after the Lease and therefore destroyed before it: the statement is reset while the
    // connection is still ours. The other reads rely on the same order.
    Use s((*conn)[FIND_ACCOUNT]);
    bindText(*s, 1, uuid);
    if (sqlite3_step(*s) != SQLITE_ROW) {
        return std::nullopt;
    }
    Account account;
    account.id = sqlite3_column_int64(*s, 0);
    account.uuid = columnText(*s, 1);
    account.name = columnText(*s, 2);
    account.pwHash = columnText(*s, 3);
    return account;
}

// Runs outside an explicit transaction, so the single statement commits by itself.
bool SqliteStore::PutAccount(const std::string& uuid, const std::string& name, const std::string& pwHash) {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    Use s((*m_writer)[PUT_ACCOUNT]);
    bindText(*s, 1, uuid);
    bindText(*s, 2, name);
    bindText(*s, 3, pwHash);
    sqlite3_bind_int64(*s, 4, static_cast<int64_t>(std::time(nullptr)));
    if (sqlite3_step(*s) != SQLITE_ROW) {
        return false;
    }
    // The first step returns the id row; the second finishes the statement, and with it the
    // commit, so success is known only here.
    return sqlite3_step(*s) == SQLITE_DONE;
}

RankStore::SubmitResult SqliteStore::SubmitBest(const Board& board, int64_t account, long score) {
    const int64_t key = SortKeyOf(board, score);
    // A key outside the tally's range would fall into a bucket that BetterRanges does not reach,
    // so it is refused before anything is written.
    if (!tally::Countable(key)) {
        return SubmitResult::Failed;
    }
    {
        // Most submits do not beat the best: they are answered without the write lock.
        Lease conn(*this);
        const auto own = conn->ownRow(board, account);
        // Lower keys are better, and an equal one is Kept too: a repeated score must not get a new
        // seq and lose its place among ties. Bests only improve, so this answer holds even if
        // another submit lands meanwhile.
        if (own && own->first <= key) {
            return SubmitResult::Kept;
        }
    }
    // The Lease above has ended by now. For an in-memory database it held this same mutex, and
    // locking it again would deadlock.
    std::lock_guard<std::mutex> lock(m_writeMutex);
    Conn& w = *m_writer;
    Conn::Txn txn(w, true);
    if (!txn.open()) {
        return SubmitResult::Failed;
    }
    // Read again, because another thread or process may have stored a better score since the first
    // look. This value also tells tallyMove which buckets to leave, so it must come from the same
    // transaction as the write.
    const auto own = w.ownRow(board, account);
    if (own && own->first <= key) {
        return SubmitResult::Kept;
    }
    int64_t seq = 0;
    bool changed = false;
    // Best and tally are committed together or not at all; an early return rolls back the seq
    // number as well.
    if (!w.takeSeq(1, seq) || !w.upsertBest(board, account, score, seq, changed) || !changed ||
        !w.tallyMove(board, own ? std::optional<int64_t>(own->first) : std::nullopt, key) || !txn.commit()) {
        return SubmitResult::Failed;
    }
    return SubmitResult::Improved;
}

// A single SELECT sees one snapshot by itself, so no Txn is needed. When false comes back, rows
// may hold part of the list.
bool SqliteStore::Top(const Board& board, std::vector<RankRow>& rows) {
    rows.clear();
    std::vector<int64_t> keys;
    Lease conn(*this);
    bool ok = true;
    {
        Use s((*conn)[TOP]);
        bindBoard(*s, board);
        sqlite3_bind_int(*s, 4, kListRows);
        conn->fillRows(board, *s, rows, keys, ok);
    }
    // The list starts at the board's top: nobody is better than its first row.
    AssignRanks(rows, keys, 0, 0);
    return ok;
}

bool SqliteStore::Around(const Board& board, int64_t account, std::vector<RankRow>& rows, int& myIndex) {
    rows.clear();
    myIndex = -1;
    Lease conn(*this);
    // The own row, both halves of the list and the tally counts must come from one snapshot; a
    // submit in between could otherwise shift the ranks against the rows.
    Conn::Txn txn(*conn, false);
    if (!txn.open()) {
        return false;
    }
    const auto own = conn->ownRow(board, account);
    if (!own) {
        return true; // no score on this board yet: an empty list
    }
    std::vector<RankRow> part[2];
    std::vector<int64_t> partKeys[2];
    bool ok = true;
    // The own row is the first of FROM_OWN, because that range includes its key and seq, while
    // BEFORE excludes them.
    for (int which : {BEFORE, FROM_OWN}) {
        const int i = which == BEFORE ? 0 : 1;
        Use s((*conn)[which]);
        bindBoard(*s, board);
        sqlite3_bind_int64(*s, 4, own->first);
        sqlite3_bind_int64(*s, 5, own->second);
        // The own row takes one of the 100 places, so at most 99 can stand before it.
        sqlite3_bind_int(*s, 6, which == BEFORE ? kListRows - 1 : kListRows);
        conn->fillRows(board, *s, part[i], partKeys[i], ok);
    }
    size_t nBefore = 0;
    size_t nAfter = 0;
    PickWindow(part[0].size(), part[1].size(), nBefore, nAfter);
    std::vector<int64_t> keys;
    // BEFORE was read nearest first. Counting down puts the farthest chosen row first, so the list
    // runs in board order.
    for (size_t i = nBefore; i-- > 0;) {
        rows.push_back(std::move(part[0][i]));
        keys.push_back(partKeys[0][i]);
    }
    for (size_t i = 0; i < nAfter; ++i) {
        rows.push_back(std::move(part[1][i]));
        keys.push_back(partKeys[1][i]);
    }
    if (!ok || rows.empty()) {
        rows.clear();
        return ok;
    }
    // Only the first row's rank needs the tally; AssignRanks derives the others from the keys.
    const int64_t better0 = conn->better(board, keys[0]);
    if (better0 < 0) {
        rows.clear();
        return false;
    }
    AssignRanks(rows, keys, better0, conn->equal(board, keys[0]));
    // nBefore rows stand ahead of the own row, so with 50 of them it is at index 50.
    myIndex = static_cast<int>(nBefore);
    return true;
}

// Needs just two lookups, the own key and the tally, in one snapshot. With 4 strictly better
// accounts the rank is 5, and ties share it.
long SqliteStore::Rank(const Board& board, int64_t account) {
    Lease conn(*this);
    Conn::Txn txn(*conn, false);
    if (!txn.open()) {
        return -1;
    }
    const auto own = conn->ownRow(board, account);
    if (!own) {
        return 0;
    }
    const int64_t better = conn->better(board, own->first);
    return better < 0 ? -1 : static_cast<long>(better + 1);
}

bool SqliteStore::Seed(const Board& board, const std::vector<SeedAccount>& accounts) {
    // Every score is checked before the lock is taken, so one out of range refuses the whole load.
    for (const SeedAccount& a : accounts) {
        if (!tally::Countable(SortKeyOf(board, a.score))) {
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(m_writeMutex);
    Conn& w = *m_writer;
    Conn::Txn txn(w, true);
    int64_t seq = 0;
    // Reserves one seq per account in a single update; the list order then decides ties between
    // the new scores.
    if (!txn.open() || !w.takeSeq(static_cast<int64_t>(accounts.size()), seq)) {
        return false;
    }
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (const SeedAccount& a : accounts) {
        int64_t id = 0;
        {
            Use s(w[PUT_ACCOUNT]);
            bindText(*s, 1, a.uuid);
            bindText(*s, 2, a.name);
            bindText(*s, 3, a.pwHash);
            sqlite3_bind_int64(*s, 4, now);
            if (sqlite3_step(*s) != SQLITE_ROW) {
                return false;
            }
            // The id must be read before the second step, which ends the row.
            id = sqlite3_column_int64(*s, 0);
            if (sqlite3_step(*s) != SQLITE_DONE) {
                return false;
            }
        }
        bool changed = false;
        // changed is not looked at: a uuid that already has an equal or better score keeps it, and
        // its reserved seq stays unused. The same holds for a uuid listed twice, whose later name
        // and hash still win.
        if (!w.upsertBest(board, id, a.score, seq++, changed)) {
            return false;
        }
    }
    // The tally is left alone during the loop and rebuilt once, from all bests of the board,
    // including those that were there before. Until the commit other connections see neither
    // accounts nor scores.
    return w.rebuildTally(&board) && txn.commit();
}

// Counts distinct boards rather than tally rows, since each board has rows at every level. A
// failure also reads as 0.
size_t SqliteStore::TalliedBoards() {
    Lease conn(*this);
    Use s((*conn)[TALLY_BOARDS]);
    return sqlite3_step(*s) == SQLITE_ROW ? static_cast<size_t>(sqlite3_column_int64(*s, 0)) : 0;
}

} // namespace rankd
