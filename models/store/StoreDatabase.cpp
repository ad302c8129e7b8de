/*
 * Runs SQL for the store over one SQLite connection, opened either for full use or only to inspect
 * a file. Statements and queries share one path: the SQL text picks a cached statement, which is
 * reset, bound to the new values and stepped, and is reset again when it finishes. Result columns
 * are converted to SqlValue before the caller's row function sees them. Savepoints and checkpoints
 * bypass the cache and run directly. SQLiteCpp exceptions become StoreError only while opening;
 * later ones reach the caller as they are.
 */
#include "store/StoreDatabase.h"

#include "store/StoreError.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace orvix::store {

namespace {
// How long SQLite keeps retrying a lock held by another connection before it reports busy.
constexpr int kBusyTimeoutMs = 5000;

[[noreturn]] void rethrow(const std::exception& e, StoreError::Kind kind, const QString& context)
{
    throw StoreError(kind, QStringLiteral("%1: %2").arg(context, QString::fromUtf8(e.what())));
}

// Case-insensitive containment with the same rules as the in-memory
// evaluation of predicates, so both paths agree.
void containsFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // NULL on either side gives 0 instead of NULL, so a negated test is true for such rows. An
    // empty needle also matches nothing.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto text
        = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0]));
    const auto needle
        = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])), sqlite3_value_bytes(argv[1]));
    sqlite3_result_int(ctx, !needle.isEmpty() && text.contains(needle, Qt::CaseInsensitive) ? 1 : 0);
}
// SQLite passes lengths in bytes and does not promise a terminating zero, so both lengths must be
// used.
int textCollation(void*, int lengthA, const void* a, int lengthB, const void* b)
{
    return compareText(QString::fromUtf8(static_cast<const char*>(a), lengthA),
        QString::fromUtf8(static_cast<const char*>(b), lengthB));
}

// A read-only connection still makes "-wal" and "-shm" files for a database
// in WAL mode; an immutable one reads the main file alone and makes nothing.
// Where a "-wal" already exists, it is read through, as it may hold the
// latest changes.
std::string inspectionUri(const QString& path)
{
    const QFileInfo wal(path + QStringLiteral("-wal"));
    // Encoding the path keeps characters such as "?" or "#" in a file name from being read as the
    // start of the query; "a#b" becomes "a%23b".
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // An empty "-wal" holds no changes, so it counts as absent and the file is opened as
    // immutable.
    uri.setQuery(wal.exists() && wal.size() > 0 ? QStringLiteral("mode=ro") : QStringLiteral("mode=ro&immutable=1"));
    return uri.toEncoded().toStdString();
}
} // namespace

StoreDatabase::StoreDatabase(const QString& path, Access access) : m_path(path)
{
    try {
        if (access == Access::inspectOnly) {
            if (path.isEmpty())
                throw StoreError(StoreError::Kind::openFailed, QStringLiteral("No store file was given"));
            m_db = std::make_unique<SQLite::Database>(
                inspectionUri(path), SQLite::OPEN_READONLY | SQLite::OPEN_URI, kBusyTimeoutMs);
            // Nothing to write back when this connection closes.
            sqlite3_db_config(m_db->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            m_db->exec("SELECT count(*) FROM sqlite_master");
            return;
        }
        const std::string file = path.isEmpty() ? std::string(":memory:") : path.toStdString();
        m_db = std::make_unique<SQLite::Database>(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs);
        // Reading the schema fails here when the file is not a database.
        m_db->exec("SELECT count(*) FROM sqlite_master");
        // This writes to the file, so it must follow the read above, which rejects a file of
        // another kind while it is still unchanged. In-memory databases cannot use WAL.
        if (!path.isEmpty())
            m_db->exec("PRAGMA journal_mode=WAL");
        // In WAL mode this syncs at checkpoints and not at each commit: a power cut may lose the
        // latest commits but does not corrupt the file.
        m_db->exec("PRAGMA synchronous=NORMAL");
        // Functions and collations belong to the connection, not the file, so they are registered
        // on each open. Deterministic lets SQLite reuse a result for the same arguments.
        sqlite3_create_function(m_db->getHandle(), "orvix_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
            containsFunction, nullptr, nullptr);
        sqlite3_create_collation(m_db->getHandle(), "orvix_text", SQLITE_UTF8, nullptr, textCollation);
    } catch (const StoreError&) {
        // Already worded for the caller, so it passes through without a second prefix.
        throw;
    } catch (const std::exception& e) {
        m_statements.clear();
        m_db.reset();
        if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e);
            sqlite && sqlite->getErrorCode() == SQLITE_NOTADB)
            throw StoreError(StoreError::Kind::openFailed,
                QStringLiteral("The file at %1 is not a database, so it is not a store of this "
                               "application. It was left unchanged.")
                    .arg(path));
        rethrow(e, StoreError::Kind::openFailed, QStringLiteral("Could not open the store at %1").arg(path));
    }
}

StoreDatabase::~StoreDatabase()
{
    // Statements must be finalized before their connection closes. The member order keeps this
    // too, since m_statements is declared after m_db and is destroyed first.
    m_statements.clear();
}

// Identifiers cannot be bound as parameters, so they are checked here instead. A plain name
// contains no quote character and needs no escaping: "item_2" is accepted and quoted, while "2nd",
// "a-b" and an empty name throw.
QString StoreDatabase::quoteIdentifier(const QString& name)
{
    // A letter or an underscore, then letters, digits and underscores (ASCII only).
    const auto isLetter = [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
    const bool plain = !name.isEmpty() && isLetter(name.front())
        && std::all_of(name.begin() + 1, name.end(), [&](QChar c) { return isLetter(c) || (c >= u'0' && c <= u'9'); });
    if (!plain)
        throw StoreError(StoreError::Kind::invalidModel, QStringLiteral("\"%1\" is not a valid store name").arg(name));
    return u'"' + name + u'"';
}

SQLite::Statement& StoreDatabase::prepare(const QString& sql)
{
    // If preparing throws, the slot stays null and the next call with this text tries again. Each
    // distinct text stays cached until the connection goes, so values belong in parameters, not in
    // the SQL.
    auto& slot = m_statements[sql];
    if (!slot)
        slot = std::make_shared<SQLite::Statement>(*m_db, sql.toStdString());
    else {
        // A reset reports the error of the statement's last run; that failure was thrown when it happened,
        // and must not fail this next, unrelated run of the same statement.
        slot->tryReset();
        // A reset keeps the old bindings; without this, a parameter the next caller leaves out
        // would carry the previous run's value instead of NULL.
        slot->clearBindings();
    }
    return *slot;
}

void StoreDatabase::bind(SQLite::Statement& statement, const QList<SqlValue>& values)
{
    // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
    for (int i = 0; i < values.size(); ++i) {
        const SqlValue& v = values[i];
        switch (v.type) {
        case SqlValue::Type::null:
            statement.bind(i + 1);
            break;
        case SqlValue::Type::integer:
            statement.bind(i + 1, int64_t(v.integer));
            break;
        case SqlValue::Type::real:
            statement.bind(i + 1, v.real);
            break;
        case SqlValue::Type::text:
            // Passing the length keeps text with embedded zero bytes whole.
            statement.bind(i + 1, std::string(v.bytes.constData(), size_t(v.bytes.size())));
            break;
        case SqlValue::Type::blob:
            statement.bind(i + 1, static_cast<const void*>(v.bytes.constData()), int(v.bytes.size()));
            break;
        }
    }
}

// For statements that return no rows; one that yields a row makes exec throw, so use query for
// those. The count has meaning for INSERT, UPDATE and DELETE only.
int StoreDatabase::execute(const QString& sql, const QList<SqlValue>& values)
{
    SQLite::Statement& st = prepare(sql);
    bind(st, values);
    const int changed = st.exec();
    st.reset();
    return changed;
}

// The row function must not run the same SQL text again, as prepare would hand back and reset the
// statement being stepped here. The list it receives is refilled for each row, so it must copy
// what it wants to keep.
void StoreDatabase::query(const QString& sql, const QList<SqlValue>& values, const Row& row)
{
    SQLite::Statement& st = prepare(sql);
    bind(st, values);
    QList<SqlValue> columns;
    // An unfinished statement holds its read transaction open, so it is reset however the loop
    // ends, including when the row function throws.
    struct Reset {
        SQLite::Statement& st;
        ~Reset() { st.tryReset(); } // runs while a failed step's exception unwinds: must not throw
    } reset{st};
    while (st.executeStep()) {
        const int n = st.getColumnCount();
        columns.resize(n);
        for (int i = 0; i < n; ++i) {
            const SQLite::Column c = st.getColumn(i);
            SqlValue& v = columns[i];
            // The type is that of the stored value, which in SQLite can differ from the column's
            // declared type.
            switch (c.getType()) {
            case SQLITE_INTEGER:
                v = SqlValue::fromInteger(c.getInt64());
                break;
            case SQLITE_FLOAT:
                v = SqlValue::fromReal(c.getDouble());
                break;
            case SQLITE_TEXT:
                v = {SqlValue::Type::text, 0, 0, QByteArray(c.getText(), c.getBytes())};
                break;
            case SQLITE_BLOB:
                v = {SqlValue::Type::blob, 0, 0, QByteArray(static_cast<const char*>(c.getBlob()), c.getBytes())};
                break;
            default:
                // The list is reused, so a NULL has to overwrite what the previous row left here.
                v = {};
            }
        }
        row(columns);
    }
}

// Null can mean either no rows or a NULL in the first one. Later rows are still stepped through,
// so keep the query to a single row where possible.
SqlValue StoreDatabase::scalar(const QString& sql, const QList<SqlValue>& values)
{
    SqlValue result;
    bool first = true;
    query(sql, values, [&](const QList<SqlValue>& columns) {
        if (first && !columns.isEmpty())
            result = columns[0];
        first = false;
    });
    return result;
}

bool StoreDatabase::tableExists(const QString& table)
{
    return scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
               {SqlValue::fromText(table)})
               .integer
        > 0;
}

QStringList StoreDatabase::columns(const QString& table)
{
    QStringList names;
    query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {SqlValue::fromText(table)},
        [&](const QList<SqlValue>& row) { names.append(row[0].text()); });
    return names;
}

// Outside a transaction, the outermost savepoint starts one and its release commits; an inner
// release only merges its changes into the level around it.
void StoreDatabase::savepoint(const QString& name)
{
    m_db->exec(("SAVEPOINT " + quoteIdentifier(name)).toStdString());
}

void StoreDatabase::release(const QString& name)
{
    m_db->exec(("RELEASE " + quoteIdentifier(name)).toStdString());
}

void StoreDatabase::rollbackTo(const QString& name)
{
    const std::string n = quoteIdentifier(name).toStdString();
    m_db->exec("ROLLBACK TO " + n);
    // Rolling back undoes the changes but leaves the savepoint on the stack; without the release,
    // the transaction it started would stay open.
    m_db->exec("RELEASE " + n);
}

void StoreDatabase::checkpoint()
{
    // Truncating leaves an empty "-wal", which inspectionUri treats as absent. An in-memory
    // database has no WAL to move.
    if (!m_path.isEmpty())
        m_db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

} // namespace orvix::store
