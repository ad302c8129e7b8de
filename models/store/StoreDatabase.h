#pragma once

#include "store/StoreValue.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace orvix::store {

// A thin layer over one SQLite connection: WAL journal, a busy timeout, and
// prepared statements cached by their text. Every value goes in as a bound
// parameter; only identifiers that the compiled-in schema supplies are ever
// part of the SQL text, and they are checked and quoted by quoteIdentifier().
class StoreDatabase {
public:
    enum class Access {
        readWrite,
        // Reads an existing file and changes nothing: no journal-mode switch,
        // no locks kept, no side files made (a "-wal" that is already there
        // is read through). For deciding whether a file may be opened at all.
        inspectOnly,
    };

    // An empty path opens a private in-memory database. Throws StoreError.
    explicit StoreDatabase(const QString& path, Access access = Access::readWrite);
    ~StoreDatabase();

    const QString& path() const { return m_path; }

    // Runs a statement with bound values; returns the number of changed rows.
    int execute(const QString& sql, const QList<SqlValue>& values = {});
    // Runs a query and calls `row` for each result row.
    using Row = std::function<void(const QList<SqlValue>& columns)>;
    void query(const QString& sql, const QList<SqlValue>& values, const Row& row);
    // The first column of the first row, or null.
    SqlValue scalar(const QString& sql, const QList<SqlValue>& values = {});

    bool tableExists(const QString& table);
    QStringList columns(const QString& table);

    // Savepoints nest inside each other and inside an open transaction.
    void savepoint(const QString& name);
    void release(const QString& name);
    void rollbackTo(const QString& name);

    // Moves the WAL into the main file so the file alone is the whole store.
    void checkpoint();

    // "Name" with the quotes; throws StoreError unless the name is a plain
    // identifier (letters, digits and underscores, not starting with a digit).
    static QString quoteIdentifier(const QString& name);

private:
    SQLite::Statement& prepare(const QString& sql);
    void bind(SQLite::Statement& statement, const QList<SqlValue>& values);

    QString m_path;
    std::unique_ptr<SQLite::Database> m_db;
    QHash<QString, std::shared_ptr<SQLite::Statement>> m_statements;
};

} // namespace orvix::store
