#include "RankdTestSupport.h"

#include <libpq-fe.h>
#include <sqlite3.h>

namespace rankdtest {

bool TestDatabase::query(const std::string& sql, std::vector<std::vector<std::string>>& rows,
                         std::string& error) const {
    rows.clear();
    if (m_kind == StoreKind::Sqlite) {
        sqlite3* conn = nullptr;
        if (sqlite3_open_v2(m_spec.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(conn);
            sqlite3_close(conn);
            return false;
        }
        sqlite3_stmt* st = nullptr;
        bool ok = sqlite3_prepare_v2(conn, sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
        int rc = SQLITE_DONE;
        while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                row.push_back(text != nullptr ? text : "");
            }
            rows.push_back(std::move(row));
        }
        ok = ok && rc == SQLITE_DONE;
        if (!ok) {
            error = sqlite3_errmsg(conn);
        }
        sqlite3_finalize(st);
        sqlite3_close(conn);
        return ok;
    }
    PGconn* conn = PQconnectdb(m_spec.c_str());
    PGresult* r = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, sql.c_str()) : nullptr;
    const bool ok = r != nullptr && PQresultStatus(r) == PGRES_TUPLES_OK;
    if (ok) {
        for (int i = 0; i < PQntuples(r); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < PQnfields(r); ++c) {
                row.push_back(PQgetvalue(r, i, c));
            }
            rows.push_back(std::move(row));
        }
    } else {
        error = PQerrorMessage(conn);
    }
    PQclear(r);
    PQfinish(conn);
    return ok;
}

} // namespace rankdtest
