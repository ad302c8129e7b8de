/*
 * Opens and serves one SQLite connection to the search index: lazy opening, schema creation, SQL
 * execution, transactions and read snapshots. Calls that run SQL take the recursive lock, pass
 * through initializeConnection, which opens the file and loads the vector extension on first use,
 * and then use executeRawScript or a prepared SearchStatement. ensureCoreSchema must run before
 * the tables are used, and it discards an index whose schema version differs. Row sizes and sign
 * bits kept in memory are refreshed against the version that inReadSnapshot hands out, so they
 * match the rows read in the same snapshot.
 */
#include "searchindex/SearchDatabase.h"

#include "logging/AppLogger.h"
#include "providers/LocalModelPaths.h"
#include "searchindex/SearchCheckpointer.h"
#include "searchindex/SearchChunkChanges.h"
#include "searchindex/SearchSignBits.h"
#include "searchindex/SearchStatement.h"
#include "searchindex/SearchTextRanking.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <system_error>

namespace orvix {

namespace {

// Takes ownership of a message SQLite allocated: the text is copied first, then the buffer goes
// back through sqlite3_free, so the caller must not touch the pointer again. A null message gives
// the fallback.
QString takeSqliteMessage(char* message, const QString& fallback)
{
    if (!message)
        return fallback;
    QString text = QString::fromUtf8(message);
    sqlite3_free(message);
    return text;
}

} // namespace

// Each statement is skipped when its object exists, so the script can run again on a current file.
// A changed table definition therefore reaches existing files only when coreSchemaVersion changes
// too. Deleting an entity cascades to its chunks and their vectors, and the triggers log each
// removed row: a chunk with one vector logs its key twice. No foreign key covers search_fts, so
// its rows have to be written and removed explicitly.
const QString SearchDatabase::coreSchemaSQL = QStringLiteral(R"(CREATE TABLE IF NOT EXISTS search_entities (
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  title TEXT NOT NULL,
  scope_id TEXT,
  scope_name TEXT NOT NULL,
  created_at REAL NOT NULL,
  content_hash TEXT NOT NULL,
  updated_at REAL NOT NULL,
  PRIMARY KEY (entity_type, entity_id)
);

CREATE INDEX IF NOT EXISTS idx_search_entities_scope
ON search_entities (entity_type, scope_id);

CREATE TABLE IF NOT EXISTS search_chunks (
  chunk_key INTEGER PRIMARY KEY AUTOINCREMENT,
  chunk_id TEXT NOT NULL UNIQUE,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  chunk_index INTEGER NOT NULL,
  source_variant TEXT NOT NULL,
  excerpt TEXT NOT NULL,
  content TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  created_at REAL NOT NULL,
  updated_at REAL NOT NULL,
  FOREIGN KEY (entity_type, entity_id)
    REFERENCES search_entities(entity_type, entity_id)
    ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_search_chunks_entity
ON search_chunks (entity_type, entity_id);

CREATE TABLE IF NOT EXISTS search_vectors (
  chunk_key INTEGER NOT NULL,
  chunk_id TEXT NOT NULL,
  model_id TEXT NOT NULL,
  dimension INTEGER NOT NULL,
  vector_blob BLOB NOT NULL,
  vector_norm REAL,
  indexed_at REAL NOT NULL,
  PRIMARY KEY (chunk_key, model_id),
  UNIQUE (chunk_id, model_id),
  FOREIGN KEY (chunk_key)
    REFERENCES search_chunks(chunk_key)
    ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_search_vectors_model
ON search_vectors (model_id);

CREATE TABLE IF NOT EXISTS search_vector_models (
  model_id TEXT PRIMARY KEY,
  table_name TEXT NOT NULL UNIQUE,
  dimension INTEGER NOT NULL,
  updated_at REAL NOT NULL
);

CREATE VIRTUAL TABLE IF NOT EXISTS search_fts USING fts5(
  content,
  chunk_id UNINDEXED,
  entity_type UNINDEXED,
  entity_id UNINDEXED,
  title UNINDEXED,
  scope_id UNINDEXED,
  scope_name UNINDEXED,
  created_at UNINDEXED,
  source_variant UNINDEXED,
  excerpt UNINDEXED,
  tokenize = 'unicode61 remove_diacritics 2'
);

CREATE TABLE IF NOT EXISTS search_stale_vector_tables (
  table_name TEXT PRIMARY KEY
);

CREATE TABLE IF NOT EXISTS search_chunk_changes (
  change_id INTEGER PRIMARY KEY AUTOINCREMENT,
  chunk_key INTEGER NOT NULL
);

CREATE TRIGGER IF NOT EXISTS search_chunks_logged_insert AFTER INSERT ON search_chunks BEGIN
  INSERT INTO search_chunk_changes (chunk_key) VALUES (new.chunk_key);
END;

CREATE TRIGGER IF NOT EXISTS search_chunks_logged_delete AFTER DELETE ON search_chunks BEGIN
  INSERT INTO search_chunk_changes (chunk_key) VALUES (old.chunk_key);
END;

CREATE TRIGGER IF NOT EXISTS search_vectors_logged_insert AFTER INSERT ON search_vectors BEGIN
  INSERT INTO search_chunk_changes (chunk_key) VALUES (new.chunk_key);
END;

CREATE TRIGGER IF NOT EXISTS search_vectors_logged_update AFTER UPDATE ON search_vectors BEGIN
  INSERT INTO search_chunk_changes (chunk_key) VALUES (old.chunk_key);
  INSERT INTO search_chunk_changes (chunk_key) VALUES (new.chunk_key);
END;

CREATE TRIGGER IF NOT EXISTS search_vectors_logged_delete AFTER DELETE ON search_vectors BEGIN
  INSERT INTO search_chunk_changes (chunk_key) VALUES (old.chunk_key);
END;)");

const QString SearchDatabase::connectionPragmas = QStringLiteral(
    "PRAGMA foreign_keys = ON;\nPRAGMA journal_mode = WAL;\nPRAGMA synchronous = NORMAL;\nPRAGMA temp_store = "
    "MEMORY;\nPRAGMA cache_size = -20000;");

// What `detail` holds depends on the kind. A mismatch for model "m" with expected 768 and received
// 384 reads "Vector dimension mismatch for m: expected 768, received 384."
QString SearchDatabaseError::errorDescription() const
{
    switch (kind) {
    case Kind::sqliteFailure:
        return QStringLiteral("Search database error: ") + detail;
    case Kind::sqliteVecUnavailable:
        return QStringLiteral("sqlite-vec could not be initialized: ") + detail;
    case Kind::missingChunk:
        return QStringLiteral("Search chunk %1 does not exist.").arg(detail);
    case Kind::missingVectorTable:
        return QStringLiteral("No vector table exists for model %1.").arg(detail);
    case Kind::inconsistentVectorDimension:
        return QStringLiteral("Vector dimension mismatch for %1: expected %2, received %3.")
            .arg(detail)
            .arg(expected)
            .arg(received);
    case Kind::failedToOpenDatabase:
        return QStringLiteral("Failed to open search database.");
    }
    return {};
}

// An index outside the row gives nothing, while a NULL column gives a present value whose isNull()
// is true.
std::optional<SearchDatabaseValue> SearchDatabaseRow::operator[](qsizetype index) const
{
    if (index < 0 || index >= values.size())
        return std::nullopt;
    return values[index];
}

namespace {

// Matches the stored alternative exactly and converts nothing. A bad index, a NULL and a value of
// another type all come back as nothing, so a caller that must tell them apart uses operator[].
template <class T>
std::optional<T> searchRowValue(const QList<SearchDatabaseValue>& values, qsizetype index)
{
    if (index < 0 || index >= values.size())
        return std::nullopt;
    if (const T* value = std::get_if<T>(&values[index].storage()))
        return *value;
    return std::nullopt;
}

} // namespace

std::optional<qint64> SearchDatabaseRow::integer(qsizetype index) const
{
    return searchRowValue<qint64>(values, index);
}
// An integer result is not widened: a column computed as 3 gives nothing here, while 3.0 gives a
// value. Columns declared REAL come back as floating point even when a whole number was stored.
std::optional<double> SearchDatabaseRow::real(qsizetype index) const
{
    return searchRowValue<double>(values, index);
}
std::optional<QString> SearchDatabaseRow::text(qsizetype index) const
{
    return searchRowValue<QString>(values, index);
}
// A zero-length blob gives a present, empty array; only NULL, another type or a bad index gives
// nothing.
std::optional<QByteArray> SearchDatabaseRow::blob(qsizetype index) const
{
    return searchRowValue<QByteArray>(values, index);
}

// Touches no file; opening waits for the first call that needs the connection. The row sizes exist
// from the start because openIfNeeded passes their address to the rank function's registration.
SearchDatabase::SearchDatabase(std::optional<QString> databaseURLOverride, std::optional<QString> vectorExtensionPath)
    : m_databaseURLOverride(std::move(databaseURLOverride))
    , m_vectorExtensionPath(vectorExtensionPath.value_or(defaultVectorExtensionPath()))
    , m_textRowSizes(std::make_unique<SearchTextRowSizes>())
    , m_signBits(std::make_unique<SearchSignBits>())
{
}

SearchDatabase::~SearchDatabase()
{
    // The checkpoint thread's own connection closes first; the last connection to close copies what is left.
    m_checkpointer.reset();
    // Closed in the destructor's body, before the members are destroyed, so the row sizes handed
    // to the rank function outlive the connection.
    if (m_db)
        sqlite3_close(m_db);
}

QString SearchDatabase::defaultVectorExtensionPath()
{
    // Beside the program, in ../lib/orvix, where the build folder and an installation alike keep it: a path
    // compiled in would name the build's checkout in an installed program. Read from the kernel's link rather
    // than the application object's, which the command-line tools and fuzz targets do not make.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // An empty path is not an error here: registerVectorExtension records it as a failed load and
    // the connection works with words only.
    if (program.isEmpty())
        return QString();
    // For a program at /opt/orvix/bin/app this gives /opt/orvix/lib/orvix/vec0.so.
    return QDir::cleanPath(QFileInfo(program).absolutePath() + QStringLiteral("/../lib/orvix/vec0.so"));
}

// Returns a plain file path, not a URL. SQLite creates a missing file but not its folder, so the
// folder is made first; failing that for an override throws std::system_error rather than
// SearchDatabaseError.
QString SearchDatabase::databaseURL() const
{
    if (!m_databaseURLOverride)
        return QDir(LocalModelPaths::ensureSearchIndexDirectory()).filePath(QStringLiteral("search.sqlite"));
    const QString parent = QFileInfo(*m_databaseURLOverride).absolutePath();
    if (!QDir().mkpath(parent))
        throw std::system_error(
            std::make_error_code(std::errc::permission_denied), "Could not create the search index folder");
    return *m_databaseURLOverride;
}

void SearchDatabase::openIfNeeded()
{
    if (m_db)
        return;
    const QByteArray path = QFile::encodeName(databaseURL());
    sqlite3* db = nullptr;
    // FULLMUTEX makes SQLite serialize use of the handle itself, in addition to this class's lock.
    const int result = sqlite3_open_v2(
        path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result != SQLITE_OK) {
        // SQLite can hand back a handle for a failed open; it is no connection, so it is closed here.
        sqlite3_close(db);
        throw SearchDatabaseError::failedToOpenDatabase();
    }
    // Set only after a successful open, so a failed one leaves it null and the next call tries
    // again.
    m_db = db;
    // Two connections meet on the file's write lock: a writer waits for the other's transaction to end
    // instead of failing at once.
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    m_hasRankFunction = registerSearchRankFunction(m_db, m_textRowSizes.get());
    registerVectorExtension();
}

// Records a failed load instead of throwing. As openIfNeeded gets here once per connection, the
// outcome stands for the life of the instance.
void SearchDatabase::registerVectorExtension()
{
    if (!m_db)
        throw SearchDatabaseError::failedToOpenDatabase();
    const QString unknown = QStringLiteral("Unknown sqlite-vec initialization error.");
    if (m_vectorExtensionPath.isEmpty()) {
        m_vectorExtensionFailure = unknown;
    } else {
        // Only the C interface may load, and only for this one call: SQL's load_extension() stays off.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
        char* message = nullptr;
        // The entry point is named because SQLite would otherwise derive it from the file name,
        // which a custom path need not match.
        const int result = sqlite3_load_extension(
            m_db, QFile::encodeName(m_vectorExtensionPath).constData(), "sqlite3_vec_init", &message);
        // Switched off before the result is looked at, so loading is disabled again after success
        // and failure alike.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        if (result == SQLITE_OK) {
            sqlite3_free(message);
            return;
        }
        m_vectorExtensionFailure = takeSqliteMessage(message, unknown);
    }
    // Words are still indexed and found; only the search by meaning waits for the extension.
    Logger(QStringLiteral("SearchDatabase"))
        .info(QStringLiteral("Search by meaning is unavailable, the search index keeps words only: %1")
                  .arg(*m_vectorExtensionFailure));
}

// Before the connection opens the failure is absent as well, so the answer means something only
// after initializeConnection.
bool SearchDatabase::hasVectorExtension()
{
    std::lock_guard locker(m_lock);
    initializeConnection();
    return !m_vectorExtensionFailure;
}

// Neither locks nor opens: the caller holds the lock and has initialized the connection, since an
// unopened one would pass this check.
void SearchDatabase::requireVectorExtension() const
{
    if (m_vectorExtensionFailure)
        throw SearchDatabaseError::sqliteVecUnavailable(*m_vectorExtensionFailure);
}

void SearchDatabase::initializeConnection()
{
    if (m_isInitialized)
        return;
    openIfNeeded();
    executeRawScript(connectionPragmas);
    // A commit copies nothing back itself; the checkpointer does, off this thread.
    if (const char* path = sqlite3_db_filename(m_db, "main"); path && *path) {
        // Reached only for a database with a file name. An in-memory one reports an empty name and
        // gets no checkpointer, which the checkpoint calls allow for.
        m_checkpointer = std::make_unique<SearchCheckpointer>(QByteArray(path));
        m_checkpointer->attach(m_db);
    }
    m_isInitialized = true;
}

// Does not open the connection: before first use, or without a checkpointer, the count is 0.
int SearchDatabase::completedLogCheckpoints()
{
    std::lock_guard locker(m_lock);
    return m_checkpointer ? m_checkpointer->completedCheckpoints() : 0;
}

// Only the pointer is read under the lock, so other calls go on during the wait; the instance must
// outlive it. With no checkpointer there is nothing to wait for and the answer is true.
bool SearchDatabase::waitForLogCheckpoints(std::chrono::milliseconds timeout)
{
    // Not under the connection's lock: the copy needs no call of this connection.
    SearchCheckpointer* checkpointer = nullptr;
    {
        std::lock_guard locker(m_lock);
        checkpointer = m_checkpointer.get();
    }
    return !checkpointer || checkpointer->waitForCheckpoints(timeout);
}

void SearchDatabase::executeRawScript(const QString& sql)
{
    if (!m_db)
        throw SearchDatabaseError::failedToOpenDatabase();
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK)
        throw SearchDatabaseError::sqliteFailure(takeSqliteMessage(message, QStringLiteral("Unknown sqlite error.")));
    sqlite3_free(message);
}

namespace {

// Copies the value out, because SQLite's column pointers last only until the next step or the
// statement's end. The type is read first, as a conversion by a column call can make it undefined.
SearchDatabaseValue readSearchColumn(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return SearchDatabaseValue::integer(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return SearchDatabaseValue::real(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        if (!text)
            return SearchDatabaseValue::null();
        // The byte count is asked for after the text, so it counts UTF-8 bytes; passing it keeps
        // text with embedded zero characters whole.
        return SearchDatabaseValue::text(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        const void* bytes = sqlite3_column_blob(statement, column);
        const int length = sqlite3_column_bytes(statement, column);
        // SQLite returns a null pointer for a zero-length blob, so this case stays an empty blob
        // and does not turn into NULL.
        if (!bytes || length <= 0)
            return SearchDatabaseValue::blob(QByteArray());
        return SearchDatabaseValue::blob(QByteArray(static_cast<const char*>(bytes), length));
    }
    default:
        return SearchDatabaseValue::null();
    }
}

} // namespace

void SearchDatabase::executeScript(const QString& sql)
{
    std::lock_guard locker(m_lock);
    initializeConnection();
    executeRawScript(sql);
}

void SearchDatabase::execute(const QString& sql, const QList<SearchDatabaseValue>& bindings)
{
    std::lock_guard locker(m_lock);
    initializeConnection();
    SearchStatement statement(m_db);
    if (!statement.prepare(sql.toUtf8()))
        statement.fail(QStringLiteral("Failed to prepare sqlite statement."));
    statement.bind(bindings);
    // The statement has to finish in a single step. One that yields a row, such as a SELECT,
    // counts as failed here and belongs in query().
    if (sqlite3_step(statement.handle()) != SQLITE_DONE)
        statement.fail(QStringLiteral("Failed to execute sqlite statement."));
}

// Reads the whole result into memory before returning, so no statement stays open between calls;
// large results need a LIMIT in the SQL.
QList<SearchDatabaseRow> SearchDatabase::query(const QString& sql, const QList<SearchDatabaseValue>& bindings)
{
    std::lock_guard locker(m_lock);
    initializeConnection();
    SearchStatement statement(m_db);
    if (!statement.prepare(sql.toUtf8()))
        statement.fail(QStringLiteral("Failed to prepare sqlite query."));
    statement.bind(bindings);
    QList<SearchDatabaseRow> rows;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement.handle())) == SQLITE_ROW) {
        SearchDatabaseRow row;
        const int columns = sqlite3_column_count(statement.handle());
        row.values.reserve(columns);
        for (int column = 0; column < columns; ++column)
            row.values.append(readSearchColumn(statement.handle(), column));
        rows.append(std::move(row));
    }
    // The loop also ends on errors such as a busy or interrupted database; throwing then keeps a
    // partial result from passing as a complete one.
    if (result != SQLITE_DONE)
        statement.fail(QStringLiteral("Failed to read sqlite query results."));
    return rows;
}

// Until the connection opens the flag is false and the answer is "bm25".
QString SearchDatabase::rankFunction() const
{
    return m_hasRankFunction ? QString::fromLatin1(searchRankFunctionName) : QStringLiteral("bm25");
}

// `work` runs with the lock held and may call query() and the other methods, since the mutex is
// recursive. A deferred BEGIN fixes no snapshot yet; the first read does.
void SearchDatabase::inReadSnapshot(const std::function<void(const SearchIndexVersion&)>& work)
{
    std::lock_guard locker(m_lock);
    initializeConnection();
    // Inside a caller's transaction the snapshot is already fixed, and its own writes show in the change
    // count.
    const bool ownTransaction = sqlite3_get_autocommit(m_db) != 0;
    if (ownTransaction)
        executeRawScript(QStringLiteral("BEGIN DEFERRED TRANSACTION;"));
    try {
        // The schema version is read first: it starts the snapshot that the data version then describes.
        const qint64 schemaVersion = query(QStringLiteral("PRAGMA schema_version;")).value(0).integer(0).value_or(-1);
        const qint64 dataVersion = query(QStringLiteral("PRAGMA data_version;")).value(0).integer(0).value_or(-1);
        // The three numbers complement each other: data_version moves when another connection
        // commits, total_changes64 when this one changes rows, and schema_version when the schema
        // changes.
        work({dataVersion, schemaVersion, sqlite3_total_changes64(m_db)});
        // Rows read inside a write transaction may yet be rolled back, and their chunk keys and log entries
        // given to other rows: what was read from them is not kept.
        if (!ownTransaction && sqlite3_txn_state(m_db, nullptr) == SQLITE_TXN_WRITE) {
            m_textRowSizes->forget();
            m_signBits->forget();
        }
        if (ownTransaction)
            executeRawScript(QStringLiteral("COMMIT;"));
    } catch (...) {
        // Only a transaction begun here is ended here; a caller's own stays open for the caller to
        // commit or roll back.
        if (ownTransaction) {
            try {
                executeRawScript(QStringLiteral("ROLLBACK;"));
            } catch (...) {
                // The first error is the one worth reporting.
            }
        }
        throw;
    }
}

// Only the connection's own rank function is given these sizes, so with plain bm25 the refresh is
// skipped.
void SearchDatabase::refreshTextRowSizes(const SearchIndexVersion& version)
{
    if (m_hasRankFunction)
        m_textRowSizes->refresh(m_db, version);
}

// The refresh comes first so that the bits compared belong to `version`. The extension's
// vec_quantize_binary reduces each float to one bit, so a 768-dimension query of 3072 bytes
// becomes 96 bytes. Without the extension that function does not exist and the query throws.
QList<qint64> SearchDatabase::nearestBySignBits(const QString& modelId, const QString& entityType,
    const QByteArray& queryVector, int count, const SearchIndexVersion& version)
{
    m_signBits->refresh(m_db, modelId, version);
    const QByteArray queryBits
        = query(QStringLiteral("SELECT vec_quantize_binary(?);"), {SearchDatabaseValue::blob(queryVector)})
              .value(0)
              .blob(0)
              .value_or(QByteArray());
    return m_signBits->nearest(queryBits, entityType, count);
}

// IMMEDIATE takes the write lock now, waiting up to busyTimeoutMs, rather than at the first write,
// where a transaction that has already read could fail as busy. The mutex is released on return,
// so calls made on this instance before the commit belong to the transaction. SQLite refuses a
// second BEGIN inside it.
void SearchDatabase::beginImmediateTransaction()
{
    std::lock_guard locker(m_lock);
    initializeConnection();
    executeRawScript(QStringLiteral("BEGIN IMMEDIATE TRANSACTION;"));
}

void SearchDatabase::commitTransaction()
{
    std::lock_guard locker(m_lock);
    initializeConnection();
    // The log is trimmed in the transaction that added to it, so both take effect together. A
    // transaction that only read is left alone, as trimming would turn it into a writer. If the
    // trim throws, nothing is committed and the transaction stays open.
    if (sqlite3_txn_state(m_db, nullptr) == SQLITE_TXN_WRITE)
        SearchChunkChanges::trim(m_db);
    executeRawScript(QStringLiteral("COMMIT;"));
}

// Throws when no transaction is open, which can happen after SQLite has itself rolled back on a
// severe error such as a full disk.
void SearchDatabase::rollbackTransaction()
{
    executeScript(QStringLiteral("ROLLBACK;"));
}

// A new file reports 0, which differs from coreSchemaVersion (2), so ensureCoreSchema sends it
// through rebuildSchema.
int SearchDatabase::readSchemaVersion()
{
    const QList<SearchDatabaseRow> rows = query(QStringLiteral("PRAGMA user_version;"));
    if (rows.isEmpty())
        return 0;
    return int(rows.first().integer(0).value_or(0));
}

// Any other version, older or newer, empties the index, and the content has to be indexed again.
// Stale vector tables come after the schema, which creates the table listing them. The flag is set
// last, so a failed attempt is repeated by the next call.
void SearchDatabase::ensureCoreSchema()
{
    std::lock_guard locker(m_lock);
    initializeConnection();
    if (m_isCoreSchemaInitialized)
        return;
    if (readSchemaVersion() == coreSchemaVersion)
        executeRawScript(coreSchemaSQL);
    else
        rebuildSchema();
    if (!m_vectorExtensionFailure)
        rebuildStaleVectorTables();
    m_isCoreSchemaInitialized = true;
}

void SearchDatabase::rebuildSchema()
{
    // The second column is 1 for a virtual table and 0 for an ordinary one. An underscore in LIKE
    // matches any character, so search_vectors and search_vector_models are listed too; the IF
    // EXISTS in the later drops allows for that.
    const QList<SearchDatabaseRow> rows = query(QStringLiteral(
        "SELECT name, sql LIKE 'CREATE VIRTUAL TABLE%'\nFROM sqlite_master\nWHERE type = 'table'\n  AND name LIKE "
        "'search_vec_%';"));
    QList<QString> names;
    QList<QString> undroppable;
    for (const SearchDatabaseRow& row : rows) {
        const auto name = row.text(0);
        if (!name)
            continue;
        // Without the extension a nearest-neighbour table (and its module's own tables) cannot be dropped:
        // it is left for the first connection that has the extension, which drops what is marked stale.
        if (m_vectorExtensionFailure) {
            if (row.integer(1).value_or(0) != 0)
                undroppable.append(*name);
            continue;
        }
        names.append(*name);
    }
    for (const QString& name : names)
        executeRawScript(QStringLiteral("DROP TABLE IF EXISTS ") + quotedIdentifier(name) + u';');
    // Children go before parents: with foreign keys on, dropping search_entities first would
    // delete its rows and cascade through chunks and vectors.
    executeRawScript(
        QStringLiteral("DROP TABLE IF EXISTS search_fts;\nDROP TABLE IF EXISTS "
                       "search_vector_models;\nDROP TABLE IF EXISTS search_stale_vector_tables;\nDROP "
                       "TABLE IF EXISTS search_vectors;\nDROP TABLE IF EXISTS search_chunk_changes;\nDROP TABLE IF "
                       "EXISTS search_chunks;\nDROP TABLE IF EXISTS search_entities;"));
    executeRawScript(coreSchemaSQL);
    // Must follow the script, because the stale list itself has just been dropped and created
    // empty. Tables marked stale earlier are not lost: they still exist in the file, so the
    // listing above found them again.
    for (const QString& name : undroppable)
        execute(QStringLiteral("INSERT OR IGNORE INTO search_stale_vector_tables (table_name) VALUES (?);"),
            {SearchDatabaseValue::text(name)});
    executeRawScript(QStringLiteral("PRAGMA user_version = %1;").arg(coreSchemaVersion));
}

// Names cannot be bound as parameters, so they are quoted and inner quotes doubled: a"b becomes
// "a""b".
QString SearchDatabase::quotedIdentifier(const QString& name)
{
    QString escaped = name;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

// A count of 3 gives "?, ?, ?"; 0 or less gives an empty string, and SQLite accepts the resulting
// IN () as matching nothing.
QString SearchDatabase::placeholderList(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QStringLiteral(", "));
}

void runInImmediateTransaction(SearchDatabase& database, const std::function<void()>& writes)
{
    // Outside the try block: if BEGIN fails, for instance because the caller already has a
    // transaction open, a rollback here would undo the caller's work.
    database.beginImmediateTransaction();
    try {
        writes();
        // Inside the try block because a failed commit can leave the transaction open, and the
        // rollback then ends it.
        database.commitTransaction();
    } catch (...) {
        try {
            database.rollbackTransaction();
        } catch (...) {
            // The first error is the one worth reporting.
        }
        // The rollback's own exception has been handled by now, so this rethrows the one from the
        // writes or the commit.
        throw;
    }
}

} // namespace orvix
