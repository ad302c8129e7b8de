#pragma once

#include "searchindex/SearchDatabase.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sqlite3.h>

namespace orvix {

// A prepared statement of the search index's connection, finalized on every path. Its failures throw with
// the connection's message.
class SearchStatement {
public:
    // Nothing prepared yet: `prepare` decides what a refusal means.
    explicit SearchStatement(sqlite3* db) : m_db(db) { }
    // Prepared, or thrown when SQLite refuses the text.
    SearchStatement(sqlite3* db, const QByteArray& sql) : m_db(db)
    {
        if (!prepare(sql))
            fail();
    }
    ~SearchStatement() { sqlite3_finalize(m_handle); }
    SearchStatement(const SearchStatement&) = delete;
    SearchStatement& operator=(const SearchStatement&) = delete;

    // False when SQLite refuses the text; the connection's message then tells why.
    bool prepare(const QByteArray& sql)
    {
        sqlite3_finalize(m_handle);
        m_handle = nullptr;
        return sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_handle, nullptr) == SQLITE_OK;
    }
    sqlite3_stmt* handle() const { return m_handle; }
    // Binds `values` to the parameters from the first on; text with its byte length, so a NUL inside it does
    // not end it.
    void bind(const QList<SearchDatabaseValue>& values, int firstIndex = 1);
    // True while there is a row.
    bool step()
    {
        const int result = sqlite3_step(m_handle);
        if (result == SQLITE_ROW)
            return true;
        if (result != SQLITE_DONE)
            fail();
        return false;
    }
    [[noreturn]] void fail(const QString& fallback = QStringLiteral("Unknown sqlite error.")) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_handle = nullptr;
};

} // namespace orvix
