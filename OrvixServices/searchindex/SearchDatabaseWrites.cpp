/*
 * Writes entities, chunks and vectors, and keeps the derived tables in step: the full-text rows
 * and, per registered model, a vec0 table of float vectors with an optional sign-bit companion.
 * replaceIndexedEntity, updateIndexedEntityMetadata, deleteEntity and upsertVectors take m_lock
 * and make sure of the schema; the helpers take no lock themselves. Derived rows are found through
 * search_chunks, so they are dealt with before the chunk rows go. While the vector extension is
 * marked as failed, changes to an entity only note its vector tables as stale, and these are
 * rebuilt later from search_vectors.
 */
#include "searchindex/SearchDatabase.h"

#include <QMap>

#include <sqlite3.h>

namespace orvix {

namespace {

using Value = SearchDatabaseValue;

// The inverse of the conversion on reading: 1500 ms is stored as 1.5. Dates written as plain
// numbers let SQL sort them and compare a vector's indexed_at with its chunk's updated_at.
double searchSeconds(const QDateTime& time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

// An entity that is already there keeps its row and takes the new values, where INSERT OR REPLACE
// would delete the row and insert another. entityBindings fills the eight placeholders, so its
// order must stay that of the column list.
const QString entityUpsertSQL = QStringLiteral(
    "INSERT INTO search_entities (\n  entity_type,\n  entity_id,\n  title,\n  scope_id,\n  scope_name,\n  "
    "created_at,\n  content_hash,\n  updated_at\n)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?)\nON CONFLICT(entity_type, "
    "entity_id) DO UPDATE SET\n  title = excluded.title,\n  scope_id = excluded.scope_id,\n  scope_name = "
    "excluded.scope_name,\n  created_at = excluded.created_at,\n  content_hash = excluded.content_hash,\n  "
    "updated_at = excluded.updated_at;");

// Leads from an entity to its vectors by way of its chunk rows, so it finds nothing once those are
// deleted. The join to search_vector_models supplies the table a vector is mirrored in; an entity
// with vectors of two models yields rows for both tables.
const QString entityVectorRowsSQL = QStringLiteral(
    "SELECT DISTINCT v.model_id, v.chunk_key, m.table_name\nFROM search_vectors v\nJOIN search_chunks c\n  ON "
    "c.chunk_key = v.chunk_key\nJOIN search_vector_models m\n  ON m.model_id = v.model_id\nWHERE c.entity_type = "
    "? AND c.entity_id = ?;");

// Follows the same path but brings the vector along, for rows that have to be inserted again.
const QString entityVectorBlobsSQL = QStringLiteral(
    "SELECT DISTINCT m.table_name, v.chunk_key, v.vector_blob\nFROM search_vectors v\nJOIN search_chunks c\n  ON "
    "c.chunk_key = v.chunk_key\nJOIN search_vector_models m\n  ON m.model_id = v.model_id\nWHERE c.entity_type = "
    "? AND c.entity_id = ?;");

QList<Value> entityBindings(const SearchEntityRecord& entity)
{
    return {Value::text(entity.entityType), Value::text(entity.entityId), Value::text(entity.title),
        Value::optionalText(entity.scopeId), Value::text(entity.scopeName),
        Value::real(searchSeconds(entity.createdAt)), Value::text(entity.contentHash),
        Value::real(searchSeconds(entity.updatedAt))};
}

} // namespace

// Lower-cases the id and turns everything but letters and digits into underscores: "Text-Model:3"
// becomes search_vec_text_model_3. Letters outside ASCII stay, so the name goes into SQL through
// quotedIdentifier. Once a model is registered, the name stored in search_vector_models is the one
// used.
QString SearchDatabase::vectorTableName(const QString& modelId)
{
    QString name = QStringLiteral("search_vec_");
    for (const QChar character : modelId.toLower())
        name.append(character.isLetterOrNumber() ? character : QChar(u'_'));
    return name;
}

// Searches and writes tell by the existence of a table with this name whether a model has sign
// bits.
QString SearchDatabase::binaryVectorTableName(const QString& vectorTableName)
{
    return vectorTableName + QStringLiteral("_bin");
}

// Replaces the whole content of an entity; an empty chunk list leaves the entity row without any.
// The chunks must carry the entity's own type and id, since later deletes find them by those
// columns. Vectors are not written here: new chunks get theirs through upsertVectors.
void SearchDatabase::replaceIndexedEntity(const SearchEntityRecord& entity, const QList<SearchChunkRecord>& chunks)
{
    std::lock_guard locker(m_lock);
    ensureCoreSchema();
    execute(entityUpsertSQL, entityBindings(entity));
    // The old chunks go before the new ones come, as a chunk that keeps its id would otherwise be
    // there twice.
    deleteIndexedContent(entity.entityType, entity.entityId);
    for (const SearchChunkRecord& chunk : chunks) {
        execute(QStringLiteral("INSERT INTO search_chunks (\n  chunk_id,\n  entity_type,\n  entity_id,\n  "
                               "chunk_index,\n  source_variant,\n  excerpt,\n  content,\n  content_hash,\n  "
                               "created_at,\n  updated_at\n)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"),
            {Value::text(chunk.chunkId), Value::text(chunk.entityType), Value::text(chunk.entityId),
                Value::integer(chunk.chunkIndex), Value::text(chunk.sourceVariant), Value::text(chunk.excerpt),
                Value::text(chunk.content), Value::text(chunk.contentHash), Value::real(searchSeconds(chunk.createdAt)),
                Value::real(searchSeconds(chunk.updatedAt))});
        // The full-text row takes its chunk's key as row id, so that a later change finds it without a pass
        // over every row. The chunk keys only grow, and no full-text row ever had a higher id than its chunk.
        const qint64 chunkKey = sqlite3_last_insert_rowid(m_db);
        // The key had to be read before this insert, which sets the last row id anew. Title, scope
        // and date are copied from the entity and not from the chunk, which is why a change of
        // metadata has to rewrite these rows.
        execute(QStringLiteral("INSERT INTO search_fts (\n  rowid,\n  content,\n  chunk_id,\n  entity_type,\n  "
                               "entity_id,\n  title,\n  scope_id,\n  scope_name,\n  created_at,\n  "
                               "source_variant,\n  excerpt\n)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"),
            {Value::integer(chunkKey), Value::text(chunk.content), Value::text(chunk.chunkId),
                Value::text(entity.entityType), Value::text(entity.entityId), Value::text(entity.title),
                Value::optionalText(entity.scopeId), Value::text(entity.scopeName),
                Value::real(searchSeconds(entity.createdAt)), Value::text(chunk.sourceVariant),
                Value::text(chunk.excerpt)});
    }
}

void SearchDatabase::deleteIndexedContent(const QString& entityType, const QString& entityId)
{
    // The vector tables are found through the chunk rows, so they go first.
    deleteVectorTableRows(entityType, entityId);
    // This step needs the chunk rows too, for their keys, so the chunks are deleted last. The row
    // in search_entities is not touched, which lets replaceIndexedEntity call this between its
    // upsert and its inserts.
    changeTextRows(entityType, entityId, QStringLiteral("DELETE FROM search_fts\nWHERE rowid = ? AND chunk_id = ?;"),
        QStringLiteral("DELETE FROM search_fts\nWHERE entity_type = ? AND entity_id = ?;"), {});
    execute(QStringLiteral("DELETE FROM search_chunks\nWHERE entity_type = ? AND entity_id = ?;"),
        {Value::text(entityType), Value::text(entityId)});
}

// Runs one statement per chunk by row id, and then the scan only if some row was not reached that
// way. Both statements take the given values first; after them the first expects chunk key and
// chunk id, the second entity type and entity id.
void SearchDatabase::changeTextRows(const QString& entityType, const QString& entityId, const QString& statement,
    const QString& scanStatement, const QList<Value>& values)
{
    // The full-text table indexes only its text: a condition on the entity columns reads every row, most of
    // the time of re-indexing one transcript in a large index. A row is found by its id at once, and the chunk
    // id check keeps a row whose id is not its chunk's key (written before ids were chosen) from being
    // mistaken; such rows are left to the scan.
    const QList<SearchDatabaseRow> chunks = query(
        QStringLiteral("SELECT chunk_key, chunk_id\nFROM search_chunks\nWHERE entity_type = ? AND entity_id = ?;"),
        {Value::text(entityType), Value::text(entityId)});
    qint64 changed = 0;
    for (const SearchDatabaseRow& chunk : chunks) {
        const auto key = chunk.integer(0);
        const auto id = chunk.text(1);
        if (!key || !id)
            continue;
        QList<Value> bindings = values;
        bindings.append(Value::integer(*key));
        bindings.append(Value::text(*id));
        execute(statement, bindings);
        // Read directly after the statement, since it counts the rows of the latest one only.
        changed += sqlite3_changes64(m_db);
    }
    // With 3 chunks and 2 rows changed the scan runs, and an UPDATE then writes the same values
    // again to the 2 already done. An entity without chunks has 0 of 0 and returns here.
    if (changed >= chunks.size())
        return;
    QList<Value> bindings = values;
    bindings.append(Value::text(entityType));
    bindings.append(Value::text(entityId));
    execute(scanStatement, bindings);
}

// Groups the keys by table first, as one entity may have vectors of several models. A vec0 table
// cannot be changed without its extension, so in that case the table is marked, and its outdated
// rows wait for the rebuild.
void SearchDatabase::deleteVectorTableRows(const QString& entityType, const QString& entityId)
{
    QMap<QString, QList<qint64>> keysByTable;
    for (const SearchDatabaseRow& row : query(entityVectorRowsSQL, {Value::text(entityType), Value::text(entityId)})) {
        const auto key = row.integer(1);
        const auto table = row.text(2);
        if (row.values.size() >= 3 && key && table)
            keysByTable[*table].append(*key);
    }
    for (auto it = keysByTable.cbegin(); it != keysByTable.cend(); ++it) {
        if (m_vectorExtensionFailure)
            markVectorTableStale(it.key());
        else
            deleteVectorTableRows(it.key(), it.value());
    }
}

// OR IGNORE lets one change after another mark the same table without an error.
void SearchDatabase::markVectorTableStale(const QString& tableName)
{
    execute(QStringLiteral("INSERT OR IGNORE INTO search_stale_vector_tables (table_name) VALUES (?);"),
        {Value::text(tableName)});
}

// Brings marked tables back in line by dropping and refilling them, which needs a working vector
// extension.
void SearchDatabase::rebuildStaleVectorTables()
{
    // The left join keeps tables whose model is no longer registered. Their model id is null, so
    // they are dropped below but not created again.
    const QList<SearchDatabaseRow> stale = query(
        QStringLiteral("SELECT s.table_name, m.model_id, m.dimension\nFROM search_stale_vector_tables s\nLEFT JOIN "
                       "search_vector_models m\n  ON m.table_name = s.table_name;"));
    if (stale.isEmpty())
        return;
    const auto rebuild = [&] {
        for (const SearchDatabaseRow& row : stale) {
            const auto table = row.text(0);
            if (!table)
                continue;
            dropVectorTables(*table);
            const auto modelId = row.text(1);
            const auto dimension = row.integer(2);
            if (!modelId || !dimension)
                continue;
            // The drop matters here too: as createVectorTables finds no float table, it copies
            // nothing into the sign-bit table, and the two inserts below fill both from empty.
            createVectorTables(*table, *dimension);
            // The stored vectors are the truth: the tables take them as they stand, with each chunk's current
            // entity type and scope.
            const QString source = QStringLiteral(
                "\nFROM search_vectors v\nJOIN search_chunks c\n  ON c.chunk_key = v.chunk_key\nJOIN "
                "search_entities e\n  ON e.entity_type = c.entity_type\n AND e.entity_id = c.entity_id\nWHERE "
                "v.model_id = ?;");
            const QString columns = QStringLiteral(" (chunk_key, entity_type, scope_key, embedding)\nSELECT "
                                                   "v.chunk_key, c.entity_type, COALESCE(e.scope_id, ''), ");
            execute(QStringLiteral("INSERT INTO ") + quotedIdentifier(*table) + columns
                    + QStringLiteral("v.vector_blob") + source,
                {Value::text(*modelId)});
            const QString binaryTable = binaryVectorTableName(*table);
            // The table is missing when the dimension is not a multiple of 8, and the float table
            // is then enough.
            if (tableExists(binaryTable))
                execute(QStringLiteral("INSERT INTO ") + quotedIdentifier(binaryTable) + columns
                        + QStringLiteral("vec_quantize_binary(v.vector_blob)") + source,
                    {Value::text(*modelId)});
        }
        // The marks go last and in the same transaction as the rebuild, so a failure before the
        // commit leaves them in place for another try.
        executeRawScript(QStringLiteral("DELETE FROM search_stale_vector_tables;"));
    };
    // Autocommit is off while a transaction is open, and SQLite does not nest BEGIN. The rebuild
    // then becomes part of the transaction already running.
    if (sqlite3_get_autocommit(m_db) == 0) {
        rebuild();
        return;
    }
    runInImmediateTransaction(*this, rebuild);
}

// Takes the keys out of the float table and, where there is one, the sign-bit table, so that
// neither the preselection nor the float scan still finds them. A key that is not there is no
// error.
void SearchDatabase::deleteVectorTableRows(const QString& tableName, const QList<qint64>& chunkKeys)
{
    // One statement per key: vec0 finds a row by its key at once, but scans the whole table for a key list.
    const QString binaryTable = binaryVectorTableName(tableName);
    QList<QString> tables{tableName};
    if (tableExists(binaryTable))
        tables.append(binaryTable);
    for (const QString& table : std::as_const(tables)) {
        const QString sql
            = QStringLiteral("DELETE FROM ") + quotedIdentifier(table) + QStringLiteral(" WHERE chunk_key = ?;");
        for (const qint64 key : chunkKeys)
            execute(sql, {Value::integer(key)});
    }
}

// Both tables get the same four bindings, including the full float vector, which SQL reduces to
// sign bits for the second. Writing both here keeps the preselection and the exact ranking on the
// same keys.
void SearchDatabase::insertVectorTableRow(const QString& tableName, qint64 chunkKey, const QString& entityType,
    const QString& scopeKey, const QByteArray& vector)
{
    const QList<Value> bindings{
        Value::integer(chunkKey), Value::text(entityType), Value::text(scopeKey), Value::blob(vector)};
    execute(QStringLiteral("INSERT OR REPLACE INTO ") + quotedIdentifier(tableName)
            + QStringLiteral(" (\n  chunk_key,\n  entity_type,\n  scope_key,\n  embedding\n)\nVALUES (?, ?, ?, ?);"),
        bindings);
    const QString binaryTable = binaryVectorTableName(tableName);
    if (!tableExists(binaryTable))
        return;
    // vec0 has no upsert for its own key: the old row goes first.
    execute(QStringLiteral("DELETE FROM ") + quotedIdentifier(binaryTable) + QStringLiteral(" WHERE chunk_key = ?;"),
        {Value::integer(chunkKey)});
    execute(QStringLiteral("INSERT INTO ") + quotedIdentifier(binaryTable)
            + QStringLiteral(
                " (chunk_key, entity_type, scope_key, embedding)\nVALUES (?, ?, ?, vec_quantize_binary(?));"),
        bindings);
}

// Virtual tables are listed in sqlite_master with the type 'table' as well, so this also finds
// those made with vec0.
bool SearchDatabase::tableExists(const QString& name)
{
    return !query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?;"), {Value::text(name)})
                .isEmpty();
}

// Changes what is copied from the entity and leaves the chunks and their text as they are. It
// still upserts the whole record, content hash included, so the record has to carry the hash of
// the content that is indexed.
void SearchDatabase::updateIndexedEntityMetadata(const SearchEntityRecord& entity)
{
    std::lock_guard locker(m_lock);
    ensureCoreSchema();
    execute(entityUpsertSQL, entityBindings(entity));
    const QString update = QStringLiteral(
        "UPDATE search_fts\nSET\n  title = ?,\n  scope_id = ?,\n  scope_name = ?,\n  created_at = ?\nWHERE ");
    // The four values stand in the order of the SET columns, and changeTextRows appends the key
    // columns after them.
    changeTextRows(entity.entityType, entity.entityId, update + QStringLiteral("rowid = ? AND chunk_id = ?;"),
        update + QStringLiteral("entity_type = ? AND entity_id = ?;"),
        {Value::text(entity.title), Value::optionalText(entity.scopeId), Value::text(entity.scopeName),
            Value::real(searchSeconds(entity.createdAt))});
    // Scope is a partition key in the vector tables, so a move to another scope has to reach them
    // too, or a search within the new scope would miss the chunks.
    rewriteVectorTableRows(entity.entityType, entity.entityId, entity.scopeId.value_or(QString()));
}

void SearchDatabase::rewriteVectorTableRows(const QString& entityType, const QString& entityId, const QString& scopeKey)
{
    // Partition keys cannot be updated in place: the rows are deleted and inserted again.
    struct Row {
        qint64 chunkKey;
        QByteArray vector;
    };
    QMap<QString, QList<Row>> rowsByTable;
    // The vectors come from search_vectors and are collected before anything is deleted, so the
    // new rows do not depend on what the vec0 tables hold.
    for (const SearchDatabaseRow& row : query(entityVectorBlobsSQL, {Value::text(entityType), Value::text(entityId)})) {
        const auto table = row.text(0);
        const auto key = row.integer(1);
        const auto vector = row.blob(2);
        if (row.values.size() >= 3 && table && key && vector)
            rowsByTable[*table].append({*key, *vector});
    }
    for (auto it = rowsByTable.cbegin(); it != rowsByTable.cend(); ++it) {
        if (m_vectorExtensionFailure) {
            markVectorTableStale(it.key());
            continue;
        }
        QList<qint64> keys;
        for (const Row& row : it.value())
            keys.append(row.chunkKey);
        // This clears the sign-bit table as well, and insertVectorTableRow then fills both again
        // under the new scope key.
        deleteVectorTableRows(it.key(), keys);
        for (const Row& row : it.value())
            insertVectorTableRow(it.key(), row.chunkKey, entityType, scopeKey, row.vector);
    }
}

// The entity row goes last, after its vector rows, text rows and chunks. For an entity that is not
// indexed the statements match nothing.
void SearchDatabase::deleteEntity(const QString& entityType, const QString& entityId)
{
    std::lock_guard locker(m_lock);
    ensureCoreSchema();
    deleteIndexedContent(entityType, entityId);
    execute(QStringLiteral("DELETE FROM search_entities\nWHERE entity_type = ? AND entity_id = ?;"),
        {Value::text(entityType), Value::text(entityId)});
}

// Looks up what a vector row needs besides the vector: chunk key, type and scope. A chunk that
// does not exist, or whose entity has no row, is missing from the map, which upsertVectors treats
// as an error.
QHash<QString, SearchDatabase::ChunkStorageInfo> SearchDatabase::chunkStorageInfo(const QList<QString>& chunkIds)
{
    QHash<QString, ChunkStorageInfo> infos;
    if (chunkIds.isEmpty())
        return infos;
    QList<Value> bindings;
    for (const QString& id : chunkIds)
        bindings.append(Value::text(id));
    const QString sql
        = QStringLiteral("SELECT\n  c.chunk_key,\n  c.chunk_id,\n  c.entity_type,\n  COALESCE(e.scope_id, "
                         "'')\nFROM search_chunks c\nJOIN search_entities e\n  ON e.entity_type = "
                         "c.entity_type\n AND e.entity_id = c.entity_id\nWHERE c.chunk_id IN (")
        + placeholderList(int(chunkIds.size())) + QStringLiteral(");");
    for (const SearchDatabaseRow& row : query(sql, bindings)) {
        const auto key = row.integer(0);
        const auto id = row.text(1);
        const auto type = row.text(2);
        const auto scope = row.text(3);
        if (key && id && type && scope)
            infos.insert(*id, {*key, *id, *type, *scope});
    }
    return infos;
}

// Gives the table that holds a model's vectors, and their dimension. An incomplete row counts as
// not registered, just like a missing one.
std::optional<SearchDatabase::VectorModelRegistration> SearchDatabase::registeredVectorModel(const QString& modelId)
{
    const QList<SearchDatabaseRow> rows = query(
        QStringLiteral("SELECT model_id, table_name, dimension\nFROM search_vector_models\nWHERE model_id = ?;"),
        {Value::text(modelId)});
    if (rows.isEmpty())
        return std::nullopt;
    const auto id = rows.first().text(0);
    const auto table = rows.first().text(1);
    const auto dimension = rows.first().integer(2);
    if (!id || !table || !dimension)
        return std::nullopt;
    return VectorModelRegistration{*id, *table, *dimension};
}

// Can be called for tables that exist already, and then adds only what is missing. A dimension of
// 768 gives a sign-bit table with 768 / 8 = 96 bytes per vector; 770 leaves a remainder of 2 and
// gets the float table alone.
void SearchDatabase::createVectorTables(const QString& tableName, qint64 dimension)
{
    // Looked up before the create: afterwards the table exists in either case, and one with rows
    // could not be told from a new, empty one.
    const bool hadFloatTable = tableExists(tableName);
    const QString binaryTable = binaryVectorTableName(tableName);
    const bool hadBinaryTable = tableExists(binaryTable);
    // The dimension is part of the table definition and cannot be bound, so it is put in as text.
    // arg applies to the last literal alone and leaves the table name untouched.
    executeRawScript(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS ") + quotedIdentifier(tableName)
        + QStringLiteral(" USING vec0(\n  chunk_key integer primary key,\n  entity_type text partition key,\n  "
                         "scope_key text partition key,\n  embedding float[%1]\n);")
              .arg(dimension));
    // Sign bits pack eight to a byte; other widths keep the exact scan alone.
    if (hadBinaryTable || dimension % 8 != 0)
        return;
    // The sign bits of each vector: a Hamming-distance scan over them is an order of magnitude cheaper than
    // the float scan, and preselects the candidates that the float vectors then rank exactly.
    executeRawScript(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS ") + quotedIdentifier(binaryTable)
        + QStringLiteral(" USING vec0(\n  chunk_key integer primary key,\n  entity_type text partition key,\n  "
                         "scope_key text partition key,\n  embedding bit[%1]\n);")
              .arg(dimension));
    // A float table that was there before may hold rows the new sign-bit table lacks, and a search
    // that preselects from the latter would miss them. A float table made just now is empty and
    // needs no copy.
    if (hadFloatTable)
        executeRawScript(QStringLiteral("INSERT INTO ") + quotedIdentifier(binaryTable)
            + QStringLiteral(" (chunk_key, entity_type, scope_key, embedding)\nSELECT chunk_key, entity_type, "
                             "scope_key, vec_quantize_binary(embedding) FROM ")
            + quotedIdentifier(tableName) + u';');
}

// Either table may be absent, as the sign-bit table is optional, hence IF EXISTS on both.
void SearchDatabase::dropVectorTables(const QString& tableName)
{
    executeRawScript(QStringLiteral("DROP TABLE IF EXISTS ") + quotedIdentifier(tableName) + u';');
    executeRawScript(
        QStringLiteral("DROP TABLE IF EXISTS ") + quotedIdentifier(binaryVectorTableName(tableName)) + u';');
}

// Returns the table for a model's vectors, creating or replacing it as needed. A model has one
// dimension at a time: going from 384 to 768 drops its tables, stored vectors and registration,
// after which fetchChunksNeedingVectors reports its chunks again.
SearchDatabase::VectorModelRegistration SearchDatabase::ensureVectorTable(const QString& modelId, qint64 dimension)
{
    if (auto registration = registeredVectorModel(modelId)) {
        if (registration->dimension == dimension) {
            // Runs for a known model too, so that a float table still without its sign-bit
            // companion gets one.
            createVectorTables(registration->tableName, dimension);
            return *registration;
        }
        // Another dimension: every vector of the model is computed again.
        dropVectorTables(registration->tableName);
        execute(QStringLiteral("DELETE FROM search_vectors WHERE model_id = ?;"), {Value::text(modelId)});
        execute(QStringLiteral("DELETE FROM search_vector_models WHERE model_id = ?;"), {Value::text(modelId)});
    }
    const QString tableName = vectorTableName(modelId);
    createVectorTables(tableName, dimension);
    // The registration follows the tables, so a create that fails does not leave a new
    // registration pointing to a table that is not there.
    execute(QStringLiteral("INSERT INTO search_vector_models (\n  model_id,\n  table_name,\n  dimension,\n  "
                           "updated_at\n)\nVALUES (?, ?, ?, ?)\nON CONFLICT(model_id) DO UPDATE SET\n  table_name = "
                           "excluded.table_name,\n  dimension = excluded.dimension,\n  updated_at = "
                           "excluded.updated_at;"),
        {Value::text(modelId), Value::text(tableName), Value::integer(dimension),
            Value::real(searchSeconds(QDateTime::currentDateTimeUtc()))});
    return {modelId, tableName, dimension};
}

// Stores vectors model by model, each first in search_vectors and then in the model's vec0 tables.
// The chunks must be indexed already, and the records of one model must agree on the dimension;
// the first record that does not fit ends the call with an error.
void SearchDatabase::upsertVectors(const QList<SearchVectorRecord>& records)
{
    std::lock_guard locker(m_lock);
    ensureCoreSchema();
    // Returns before asking for the extension, so an empty call does not depend on it.
    if (records.isEmpty())
        return;
    requireVectorExtension();
    QList<QString> chunkIds;
    for (const SearchVectorRecord& record : records)
        chunkIds.append(record.chunkId);
    const QHash<QString, ChunkStorageInfo> infos = chunkStorageInfo(chunkIds);
    // The hash has no fixed order, so the models are listed separately in the order they first
    // appear. The groups hold pointers into records, which must stay unchanged until the call
    // ends.
    QList<QString> modelOrder;
    QHash<QString, QList<const SearchVectorRecord*>> byModel;
    for (const SearchVectorRecord& record : records) {
        if (!byModel.contains(record.modelId))
            modelOrder.append(record.modelId);
        byModel[record.modelId].append(&record);
    }
    for (const QString& modelId : modelOrder) {
        const QList<const SearchVectorRecord*>& group = byModel[modelId];
        // The first record of the group decides the dimension. If the model was registered with
        // another one, its older vectors are deleted here, before a new one is stored.
        const VectorModelRegistration table = ensureVectorTable(modelId, group.first()->dimension);
        for (const SearchVectorRecord* record : group) {
            const auto info = infos.constFind(record->chunkId);
            if (info == infos.cend())
                throw SearchDatabaseError::missingChunk(record->chunkId);
            if (record->dimension != table.dimension)
                throw SearchDatabaseError::inconsistentVectorDimension(modelId, table.dimension, record->dimension);
            // A second vector for the same chunk and model replaces the first. Its indexed_at is
            // replaced with it, which fetchChunksNeedingVectors compares with the chunk's
            // updated_at.
            execute(QStringLiteral("INSERT INTO search_vectors (\n  chunk_key,\n  chunk_id,\n  model_id,\n  "
                                   "dimension,\n  vector_blob,\n  vector_norm,\n  indexed_at\n)\nVALUES (?, ?, ?, ?, "
                                   "?, ?, ?)\nON CONFLICT(chunk_key, model_id) DO UPDATE SET\n  chunk_id = "
                                   "excluded.chunk_id,\n  dimension = excluded.dimension,\n  vector_blob = "
                                   "excluded.vector_blob,\n  vector_norm = excluded.vector_norm,\n  indexed_at = "
                                   "excluded.indexed_at;"),
                {Value::integer(info->chunkKey), Value::text(record->chunkId), Value::text(modelId),
                    Value::integer(record->dimension), Value::blob(record->vectorBlob),
                    record->vectorNorm ? Value::real(*record->vectorNorm) : Value::null(),
                    Value::real(searchSeconds(record->indexedAt))});
            // The same blob goes to the vec0 tables under the chunk's present type and scope,
            // while search_vectors remains the source they can be rebuilt from.
            insertVectorTableRow(table.tableName, info->chunkKey, info->entityType, info->scopeKey, record->vectorBlob);
        }
    }
}

} // namespace orvix
