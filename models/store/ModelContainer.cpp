/*
 * Opens a SQLite store and brings it to the current schema before the main context is made. open()
 * inspects the file, connects and reads the version record: an empty database goes to
 * createStore(), an older known version to migrate(), the current version needs nothing more, and
 * the rest is refused with StoreError. migrate() follows the plan's stages, and mapLayout()
 * changes tables and columns between a stage's two hooks. Creation and migration each run in one
 * transaction that ends with the version record, so the layout and the recorded version change
 * together.
 */
#include "store/ModelContainer.h"

#include "store/StoreDatabase.h"
#include "store/StoreError.h"

#include <QFile>
#include <QFileInfo>

namespace orvix::store {

namespace {
// The leading underscore keeps this table out of entityTables(), and so out of the tables
// mapLayout() drops. The SQL in versionIn(), writeVersion() and createStore() spells the name out
// again and must change with it.
const QString kMetadataTable = QStringLiteral("_metadata");
const QString kVersionKey = QStringLiteral("schemaVersion");

// The null type gives an empty name; SQLite accepts a column declared without a type.
QString columnType(SqlValue::Type type)
{
    switch (type) {
    case SqlValue::Type::integer:
        return QStringLiteral("INTEGER");
    case SqlValue::Type::real:
        return QStringLiteral("REAL");
    case SqlValue::Type::text:
        return QStringLiteral("TEXT");
    case SqlValue::Type::blob:
        return QStringLiteral("BLOB");
    case SqlValue::Type::null:
        break;
    }
    return {};
}

// Derived from table and column alone, so that mapLayout() can name the index again when it drops
// the column: Message and chat give _index_Message_chat.
QString indexName(const QString& table, const QString& column)
{
    return QStringLiteral("_index_%1_%2").arg(table, column);
}

// Carries neither NOT NULL nor a default, so the same text serves CREATE TABLE and ADD COLUMN. In
// a table that already has rows, the added column starts as NULL in them.
QString columnDefinition(const PropertyDescription& p)
{
    return StoreDatabase::quoteIdentifier(p.name) + u' ' + columnType(p.columnType);
}

void createIndex(StoreDatabase& db, const QString& table, const PropertyDescription& p)
{
    // To-one columns are looked up when a to-many end is read.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                   .arg(StoreDatabase::quoteIdentifier(indexName(table, p.name)), StoreDatabase::quoteIdentifier(table),
                       StoreDatabase::quoteIdentifier(p.name)));
}

// Fails when the table is already there, as there is no IF NOT EXISTS. Properties without a column
// are passed over, and the indexes follow once the table they refer to exists.
void createTable(StoreDatabase& db, const EntityDescription& e)
{
    QStringList columns{QStringLiteral("\"_pk\" INTEGER PRIMARY KEY")};
    for (const auto& p : e.properties) {
        if (p.hasColumn())
            columns.append(columnDefinition(p));
    }
    db.execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(StoreDatabase::quoteIdentifier(e.name), columns.join(u", ")));
    for (const auto& p : e.properties) {
        if (p.kind == PropertyKind::toOne)
            createIndex(db, e.name, p);
    }
}

// The first character is compared with substr because an underscore in a LIKE pattern matches any
// character. Entity names must not begin with an underscore or with "sqlite" in any case:
// mapLayout() would take such a table for missing and try to create it again.
QStringList entityTables(StoreDatabase& db)
{
    QStringList tables;
    db.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND substr(name, 1, 1) <> '_' "
                            "AND name NOT LIKE 'sqlite%'"),
        {}, [&](const QList<SqlValue>& row) { tables.append(row[0].text()); });
    return tables;
}

// How a failed value names its record: by its `id` where it has one.
QString recordName(const SqlValue& id, qint64 primaryKey)
{
    return id.isNull() ? QStringLiteral("#%1").arg(primaryKey) : id.text();
}

// A property that both versions keep under one name but as different types.
// Every stored value must read as the new type when it read as the old one:
// otherwise the record would show the new type's default and lose its value
// at the next save, so the migration fails instead, naming the entity, the
// property and the record. A value that neither type reads stays as it is.
// When the column type changes too, the column is rebuilt and each value is
// written in the new type's stored form.
void mapRetypedProperty(StoreDatabase& db, const EntityDescription& e, const PropertyDescription& from,
    const PropertyDescription& to, const QStringList& columns)
{
    const QString table = StoreDatabase::quoteIdentifier(e.name);
    const QString column = StoreDatabase::quoteIdentifier(to.name);
    // When the retyped property is `id` itself, its value is the one in question, so the record is
    // named by its key instead, such as #12.
    const bool hasId = columns.contains(QLatin1String("id")) && to.name != QLatin1String("id");
    struct Row {
        qint64 key;
        SqlValue value;
    };
    // Gathered in full first, so that the SELECT is over before the ALTER and UPDATE statements
    // touch the same table.
    QList<Row> rows;
    db.query(QStringLiteral("SELECT \"_pk\", %1%2 FROM %3")
                 .arg(column, hasId ? QStringLiteral(", \"id\"") : QString(), table),
        {}, [&](const QList<SqlValue>& row) {
            if (!to.fromSql(row[1]) && from.fromSql(row[1]))
                throw StoreError(StoreError::Kind::migrationFailed,
                    QStringLiteral("%1.%2 of record %3 holds a value that the new version cannot read")
                        .arg(e.name, to.name, recordName(hasId ? row[2] : SqlValue{}, row[0].integer)));
            rows.append({row[0].integer, row[1]});
        });
    // Two types stored in the same column type need only the check above; the values stay as they
    // are.
    if (from.columnType == to.columnType)
        return;
    // SQLite has no statement that changes a column's type in place, so the values move through a
    // second column. The old column must go before the rename, because it holds the name until
    // then.
    const QString rebuilt = StoreDatabase::quoteIdentifier(QStringLiteral("_retyped_") + to.name);
    db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, rebuilt, columnType(to.columnType)));
    const QString update = QStringLiteral("UPDATE %1 SET %2 = ? WHERE \"_pk\" = ?").arg(table, rebuilt);
    for (const Row& row : std::as_const(rows)) {
        const auto value = to.fromSql(row.value);
        db.execute(update, {value ? to.toSql(*value) : row.value, SqlValue::fromInteger(row.key)});
    }
    db.execute(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table, column));
    db.execute(QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %3").arg(table, rebuilt, column));
}

// Brings the stored layout from `source` to `schema`: new tables and columns
// (filled with their declared defaults), retyped columns checked (see
// mapRetypedProperty), removed columns and tables dropped.
void mapLayout(StoreDatabase& db, const Schema& source, const Schema& schema)
{
    // Read once before any change, so the loop at the end looks only at tables that were there at
    // the start and not at those created here.
    const QStringList existing = entityTables(db);
    for (const auto* e : schema.entities()) {
        if (!existing.contains(e->name)) {
            createTable(db, *e);
            continue;
        }
        const QString table = StoreDatabase::quoteIdentifier(e->name);
        // Also the state before the changes: columns added below are not in this list, so the
        // removal loop does not meet them.
        const QStringList columns = db.columns(e->name);
        if (const EntityDescription* old = source.entity(e->name)) {
            for (const auto& p : e->properties) {
                const PropertyDescription* before = old->property(p.name);
                // The order of these tests matters: `before` must be known to exist before it is
                // used, and valueType is dereferenced only once both sides are known not to be
                // relationships.
                if (p.isRelationship() || !before || before->isRelationship() || !columns.contains(p.name)
                    || *before->valueType == *p.valueType)
                    continue;
                mapRetypedProperty(db, *e, *before, p, columns);
            }
        }
        // Filled for the first new value column and reused for the entity's later ones, since
        // adding columns does not change the primary keys.
        QList<qint64> keys;
        for (const auto& p : e->properties) {
            if (!p.hasColumn() || columns.contains(p.name))
                continue;
            db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, columnDefinition(p)));
            // A new to-one column gets its index but no default; it stays NULL in existing
            // records.
            if (p.kind == PropertyKind::toOne) {
                createIndex(db, e->name, p);
                continue;
            }
            if (keys.isEmpty()) {
                db.query(QStringLiteral("SELECT \"_pk\" FROM %1").arg(table), {},
                    [&](const QList<SqlValue>& row) { keys.append(row[0].integer); });
            }
            // Each record gets a default of its own (a new UUID, say).
            const QString update = QStringLiteral("UPDATE %1 SET %2 = ? WHERE \"_pk\" = ?")
                                       .arg(table, StoreDatabase::quoteIdentifier(p.name));
            for (qint64 key : std::as_const(keys)) {
                const SqlValue value = p.toSql(p.makeDefault());
                // ADD COLUMN has already left NULL in the existing rows, so a null default needs
                // no writing and ends the loop for this column.
                if (value.isNull())
                    break;
                db.execute(update, {value, SqlValue::fromInteger(key)});
            }
        }
        for (const QString& column : columns) {
            if (column == QLatin1String("_pk") || e->property(column))
                continue;
            const auto* p = e->property(column);
            if (p && p->hasColumn())
                continue;
            // SQLite refuses to drop a column that an index still uses, so the index goes first.
            // IF EXISTS covers the columns that had none.
            db.execute(QStringLiteral("DROP INDEX IF EXISTS %1")
                           .arg(StoreDatabase::quoteIdentifier(indexName(e->name, column))));
            db.execute(
                QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table, StoreDatabase::quoteIdentifier(column)));
        }
    }
    // Tables are matched by name alone. A renamed entity therefore counts as a new, empty table
    // plus a removed one, and its old records can be read for the last time in the stage's
    // willMigrate.
    for (const QString& table : existing) {
        if (!schema.entity(table))
            db.execute(QStringLiteral("DROP TABLE %1").arg(StoreDatabase::quoteIdentifier(table)));
    }
}

// Runs a step of opening; a failure that is not already a StoreError becomes one.
template <class F>
auto whileOpening(const QString& path, F&& step)
{
    try {
        return step();
    } catch (const StoreError&) {
        // This handler stands before the general one so that a StoreError keeps its own kind and
        // message instead of being wrapped as openFailed.
        throw;
    } catch (const std::exception& e) {
        throw StoreError(StoreError::Kind::openFailed,
            QStringLiteral("Could not open the store at %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

std::optional<SchemaVersion> versionIn(StoreDatabase& db)
{
    // Asked first because the SELECT would fail on a database without the table. Having no version
    // is an ordinary answer here, and the callers decide what it means.
    if (!db.tableExists(kMetadataTable))
        return std::nullopt;
    const SqlValue v
        = db.scalar(QStringLiteral("SELECT value FROM \"_metadata\" WHERE key = ?"), {SqlValue::fromText(kVersionKey)});
    return SchemaVersion::fromString(v.text());
}

// Opening switches the file to WAL and may create tables, so before that the
// file is looked at without changing it: it must be missing or empty (a new
// store) or carry this store's version record. Anything else, another
// application's database above all, is refused and stays exactly as it was.
void checkIsStoreOrNew(const QString& path)
{
    const QFileInfo info(path);
    // SQLite reads a file of zero bytes as an empty database, so such a file counts as new.
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return;
    const bool emptyOrStore = whileOpening(path, [&] {
        StoreDatabase file(path, StoreDatabase::Access::inspectOnly);
        // A database without a single table or other object is also taken as new. A file that is
        // no database at all fails within this step, and whileOpening() reports it as openFailed.
        // The inspecting connection ends with the lambda, before open() makes the lasting one.
        return file.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master")).integer == 0
            || versionIn(file).has_value();
    });
    if (emptyOrStore)
        return;
    throw StoreError(StoreError::Kind::openFailed,
        QStringLiteral("The file at %1 is a database that holds no store version, so it is not a store "
                       "of this application. It was left unchanged.")
            .arg(path));
}
} // namespace

// The plan holds the current schema and no stages, so a file of another version is refused as
// unknown. `current` is needed twice and is therefore copied, not moved.
ModelContainer::ModelContainer(VersionedSchema current, ModelConfiguration configuration)
    : ModelContainer(current, MigrationPlan{{current}, {}}, std::move(configuration))
{
}

ModelContainer::ModelContainer(VersionedSchema current, MigrationPlan plan, ModelConfiguration configuration)
    : m_current(std::move(current))
    , m_configuration(std::move(configuration))
{
    // Must come before the context is made, which then finds an open database in the current
    // layout.
    open(plan);
    m_mainContext = std::make_unique<ModelContext>(*this);
}

ModelContainer::~ModelContainer()
{
    // Ends the context while the container it was made over is still whole.
    m_mainContext.reset();
}

std::optional<SchemaVersion> ModelContainer::storedVersion()
{
    return versionIn(*m_db);
}

// The key is the table's primary key, so replacing keeps a single version row. There is no
// transaction in here: both callers write the version as the last step before their COMMIT.
void ModelContainer::writeVersion(SchemaVersion version)
{
    m_db->execute(QStringLiteral("INSERT OR REPLACE INTO \"_metadata\" (key, value) VALUES (?, ?)"),
        {SqlValue::fromText(kVersionKey), SqlValue::fromText(version.toString())});
}

void ModelContainer::createStore()
{
    // IMMEDIATE takes the write lock at the start, so a competing writer is met here and not
    // halfway through. SQLite creates tables within the transaction, so the ROLLBACK below removes
    // those already made.
    m_db->execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        m_db->execute(QStringLiteral("CREATE TABLE \"_metadata\" (key TEXT PRIMARY KEY, value TEXT)"));
        for (const auto* e : m_current.schema.entities())
            createTable(*m_db, *e);
        writeVersion(m_current.versionIdentifier);
        m_db->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        m_db->execute(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void ModelContainer::open(const MigrationPlan& plan)
{
    const QString path = m_configuration.isStoredInMemoryOnly ? QString() : m_configuration.path;
    if (!m_configuration.isStoredInMemoryOnly && path.isEmpty())
        throw StoreError(StoreError::Kind::openFailed, QStringLiteral("No store file was given"));
    if (!path.isEmpty())
        checkIsStoreOrNew(path);
    m_db = std::make_shared<StoreDatabase>(path);

    const std::optional<SchemaVersion> version = whileOpening(path, [&] {
        const std::optional<SchemaVersion> stored = storedVersion();
        if (!stored) {
            // A metadata table without a readable version, or entity tables without a version
            // record, hold data of unknown layout. Refusing them means createStore() runs only
            // where neither is present.
            if (m_db->tableExists(kMetadataTable) || !entityTables(*m_db).isEmpty())
                throw StoreError(StoreError::Kind::openFailed,
                    QStringLiteral("The store at %1 has no readable schema version").arg(path));
            createStore();
        }
        return stored;
    });
    // A new store also comes back without a version, although createStore() has just written one:
    // it is already in the current layout and has nothing to migrate.
    if (!version)
        return;
    if (*version == m_current.versionIdentifier)
        return;
    const bool known = std::any_of(plan.schemas.begin(), plan.schemas.end(),
        [&](const VersionedSchema& s) { return s.versionIdentifier == *version; });
    // With versions 1, 2 and 3 in the plan and 3 as the current one, a file at 2 goes on to
    // migrate() and a file at 4 is refused as not known. The second test refuses a file at 3 when
    // the plan lists 3 but the current version is 2.
    if (!known || *version > m_current.versionIdentifier)
        throw StoreError(StoreError::Kind::unknownVersion,
            QStringLiteral("The store at %1 has schema version %2, which this version of the "
                           "application cannot open")
                .arg(path, version->toString()));
    migrate(plan, *version);
}

void ModelContainer::migrate(const MigrationPlan& plan, SchemaVersion from)
{
    const QString path = m_db->path();
    if (!path.isEmpty()) {
        // A copy of the whole store, made before anything changes.
        m_backupPath = path + QStringLiteral(".backup-") + from.toString();
        try {
            // In WAL mode recent commits can still sit in a side file. The checkpoint moves them
            // into the main file, which is the only one copied, and it has to run before the
            // transaction begins.
            m_db->checkpoint();
        } catch (const std::exception& e) {
            throw StoreError(StoreError::Kind::migrationFailed,
                QStringLiteral("Could not prepare the store at %1 for migration: %2")
                    .arg(path, QString::fromUtf8(e.what())));
        }
        // QFile::copy does not overwrite, so a copy left by an earlier attempt from the same
        // version has to go first.
        QFile::remove(m_backupPath);
        if (!QFile::copy(path, m_backupPath))
            throw StoreError(StoreError::Kind::migrationFailed,
                QStringLiteral("Could not copy the store at %1 aside before migrating it; it was "
                               "left unchanged")
                    .arg(path));
    }
    auto schemaOf = [&](SchemaVersion v) -> const VersionedSchema* {
        for (const auto& s : plan.schemas) {
            if (s.versionIdentifier == v)
                return &s;
        }
        return nullptr;
    };

    // `current` is the version reached so far and `target` the one the running stage leads to;
    // both live outside the try block for the error message. With stages from 1 to 2 and from 2 to
    // 3, a failure in the second is reported as "from version 2 to 3", although the rollback
    // returns the file to 1.
    SchemaVersion current = from;
    SchemaVersion target = from;
    try {
        m_db->execute(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            // The next stage is found by its starting version, and the first match wins. The
            // stages must form a chain that reaches the current version: a gap ends in the error
            // below, and a chain that turned back on itself would not end.
            while (current != m_current.versionIdentifier) {
                const auto stage = std::find_if(plan.stages.begin(), plan.stages.end(),
                    [&](const MigrationStage& s) { return s.fromVersion == current; });
                if (stage == plan.stages.end())
                    throw StoreError(StoreError::Kind::migrationFailed,
                        QStringLiteral("no migration stage leads on from version %1").arg(current.toString()));
                target = stage->toVersion;
                const VersionedSchema* source = schemaOf(stage->fromVersion);
                const VersionedSchema* destination = schemaOf(stage->toVersion);
                if (!source || !destination)
                    throw StoreError(StoreError::Kind::migrationFailed,
                        QStringLiteral("the plan has no schema for version %1")
                            .arg((source ? stage->toVersion : stage->fromVersion).toString()));
                // This hook works with the source schema because the tables still have the old
                // layout. Its context is gone before mapLayout() alters them, and columns the new
                // schema lacks are readable here for the last time.
                if (stage->willMigrate) {
                    ModelContext context(m_db, source->schema);
                    stage->willMigrate(context);
                }
                mapLayout(*m_db, source->schema, destination->schema);
                // By now the layout is the new one and added value columns hold their defaults, so
                // this hook can replace those with values of its own.
                if (stage->didMigrate) {
                    ModelContext context(m_db, destination->schema);
                    stage->didMigrate(context);
                }
                current = stage->toVersion;
            }
            // Written once, after the last stage, so a file never records a version between two
            // stages.
            writeVersion(current);
            m_db->execute(QStringLiteral("COMMIT"));
        } catch (...) {
            m_db->execute(QStringLiteral("ROLLBACK"));
            throw;
        }
    } catch (const std::exception& e) {
        const QString reason = dynamic_cast<const Error*>(&e) ? static_cast<const Error&>(e).errorDescription()
                                                              : QString::fromUtf8(e.what());
        QString message = QStringLiteral("The store at %1 could not be migrated from version %2 to %3: %4. The store "
                                         "was left unchanged")
                              .arg(path.isEmpty() ? QStringLiteral("(memory)") : path, current.toString(),
                                  target.toString(), reason);
        if (!m_backupPath.isEmpty())
            message += QStringLiteral("; a copy is at %1").arg(m_backupPath);
        // The stage's own error rides along as the nested cause.
        std::throw_with_nested(StoreError(StoreError::Kind::migrationFailed, message + u'.'));
    }
}

} // namespace orvix::store
