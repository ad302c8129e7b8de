/*
 * Runs the search index against real SQLite files in a temporary folder. Rows go in through write
 * transactions as an entity with its chunks, then as vectors for those chunks, and come back
 * through full-text search, nearest-neighbour search or plain SQL counts on the tables. Many tests
 * open a second connection on the same path, to check what one connection sees of another's
 * writes, or to reopen the file with the vector extension missing. The helpers build records with
 * fixed ids and times, so the expected order, rank and freshness can be worked out by hand.
 */
#include "searchindex/SearchDatabase.h"
#include "TestSupport.h"
#include "searchindex/SearchCheckpointer.h"
#include "searchindex/SearchChunkChanges.h"
#include "searchindex/SearchVectorCodec.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace orvix;

namespace {

using DbValue = SearchDatabaseValue;

// Whole seconds in UTC, so that a time read back from the database can be compared exactly with
// the one written.
QDateTime searchDbTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

// The member order matters: path is built from dir and db from path, and on destruction db goes
// before the folder that holds its file. The index subfolder in the path is not created here, so
// opening the database has to create it.
struct SearchDatabaseFixture : ::testing::Test {
    test::TempDir dir;
    QString path = dir.filePath(QStringLiteral("index/search.sqlite"));
    SearchDatabase db{path};

    // Reads the first column of the first row, so the SQL must yield at least one row. A value
    // that is not an integer gives -1, which no expected count equals.
    int count(const QString& sql, const QList<DbValue>& bindings = {})
    {
        return int(db.query(sql, bindings).first().integer(0).value_or(-1));
    }

    // The hash depends on the id alone: entity A has hash-A whatever text its chunks carry. With
    // scope s the scope name is Mode s; without a scope it is Unknown Mode, the name the scope
    // tests look for.
    SearchEntityRecord entity(const QString& id, std::optional<QString> scope = std::nullopt, qint64 created = 100)
    {
        return {"transcript", id, "Title " + id, scope, scope ? "Mode " + *scope : "Unknown Mode",
            searchDbTime(created), "hash-" + id, searchDbTime(1000)};
    }

    // Builds ids such as transcript:A:original:0, which the tests also write out literally, so a
    // change of the pattern has to be made in both places. The last time, 1000, is the one a
    // vector's own time is measured against when the database decides whether the chunk needs a
    // new vector.
    SearchChunkRecord chunk(const QString& entityId, int index, const QString& text)
    {
        return {QStringLiteral("transcript:%1:original:%2").arg(entityId).arg(index), "transcript", entityId, index,
            "Original", text.left(180), text, "chunk-hash-" + text, searchDbTime(100), searchDbTime(1000)};
    }

    // The dimension is taken from the number of values, while the norm is 1.0 whatever they are.
    // The default time of 2000 is later than the chunks' 1000, so a vector counts as current
    // unless a test passes an earlier time.
    SearchVectorRecord vector(const QString& chunkId, const QString& model, QList<float> values, qint64 at = 2000)
    {
        return {chunkId, model, values.size(), SearchVectorCodec::encode(values), 1.0, searchDbTime(at)};
    }

    // Used on fresh files without a call to ensureCoreSchema, so the tables have to be there by
    // the time the work writes its first row. An exception from the work skips the commit; tests
    // that expect an error therefore begin and roll back their transaction themselves.
    void write(const std::function<void()>& work)
    {
        db.beginImmediateTransaction();
        work();
        db.commitTransaction();
    }
};

TEST_F(SearchDatabaseFixture, NewFileGetsTheSchemaAtVersionTwoInACreatedFolder)
{
    db.ensureCoreSchema();
    EXPECT_EQ(count("PRAGMA user_version;"), 2);
    for (const char* name : {"search_entities", "search_chunks", "search_vectors", "search_vector_models", "search_fts",
             "idx_search_entities_scope", "idx_search_chunks_entity", "idx_search_vectors_model"})
        EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = ?;", {DbValue::text(name)}), 1) << name;
    // The journal mode is stored in the database file, but foreign key checking belongs to the
    // connection and is off by default in SQLite, so the 1 below shows that this connection
    // switched it on.
    EXPECT_EQ(db.query("PRAGMA journal_mode;").first().text(0), "wal");
    EXPECT_EQ(count("PRAGMA foreign_keys;"), 1);
}

TEST_F(SearchDatabaseFixture, OtherVersionsAreRebuiltEmptyIncludingQuotedVectorTables)
{
    // One version below the current 2 and one above it: both are rebuilt empty, with no attempt to
    // carry rows over.
    for (const int version : {1, 3}) {
        test::TempDir other;
        const QString file = other.filePath("search.sqlite");
        {
            // The inner block closes this connection before the file is reopened. The doubled
            // quotes create a table whose name contains one quote, search_vec_a"b, so dropping it
            // works only if the name is quoted again. The table keep_me has no name of the index
            // and must survive.
            SearchDatabase old{file};
            old.executeScript("CREATE TABLE search_entities (x); INSERT INTO search_entities VALUES (1);"
                              "CREATE TABLE \"search_vec_a\"\"b\" (y); CREATE TABLE keep_me (z);"
                + QStringLiteral("PRAGMA user_version = %1;").arg(version));
        }
        SearchDatabase reopened{file};
        reopened.ensureCoreSchema();
        EXPECT_EQ(reopened.query("PRAGMA user_version;").first().integer(0), 2);
        EXPECT_TRUE(reopened.query("SELECT * FROM search_entities;").isEmpty());
        EXPECT_TRUE(reopened.query("SELECT name FROM sqlite_master WHERE name = 'search_vec_a\"b';").isEmpty());
        EXPECT_FALSE(reopened.query("SELECT name FROM sqlite_master WHERE name = 'keep_me';").isEmpty());
    }
}

// A nearest-neighbour table cannot be dropped while its module is missing: a file of another version that holds one
// still opens without the extension, searches words at once, and loses the old table on the first launch with it.
TEST_F(SearchDatabaseFixture, AnotherVersionWithVectorTablesOpensWithoutTheExtensionAndDropsThemWhenItReturns)
{
    // Eight components give the model both a vector table and a sign-bit companion, the two names
    // counted by vectorTables below.
    write([&] {
        db.replaceIndexedEntity(entity("A", "s"), {chunk("A", 0, "alpha")});
        db.upsertVectors({vector("transcript:A:original:0", "m", {1, 0, 0, 0, 0, 0, 0, 0})});
    });
    // Changes only the version number, so the file has the current tables but is treated as one of
    // another version on the next open.
    db.executeScript("PRAGMA user_version = 1;");
    const auto vectorTables = [](SearchDatabase& database) {
        return database.query("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('search_vec_m', 'search_vec_m_bin');")
            .first()
            .integer(0);
    };
    {
        // The second argument names an extension library that does not exist, which stands for a
        // launch where it cannot be loaded.
        SearchDatabase plain{path, dir.filePath("missing-vec0.so")};
        ASSERT_NO_THROW(plain.ensureCoreSchema());
        EXPECT_EQ(plain.query("PRAGMA user_version;").first().integer(0), 2);
        EXPECT_TRUE(plain.query("SELECT * FROM search_entities;").isEmpty()) << "the old rows go with the old version";
        plain.beginImmediateTransaction();
        plain.replaceIndexedEntity(entity("B", "s"), {chunk("B", 0, "budget review")});
        plain.commitTransaction();
        EXPECT_EQ(plain.searchText("transcript", "budget*", std::nullopt, std::nullopt, 5).size(), 1);
        EXPECT_EQ(vectorTables(plain), 2) << "kept until the extension can drop them";
    }
    {
        // A second launch without the extension opens the file as it is.
        SearchDatabase plain{path, dir.filePath("missing-vec0.so")};
        ASSERT_NO_THROW(plain.ensureCoreSchema());
        EXPECT_EQ(plain.searchText("transcript", "budget*", std::nullopt, std::nullopt, 5).size(), 1);
    }
    SearchDatabase again{path};
    ASSERT_NO_THROW(again.ensureCoreSchema());
    // With the extension loaded, both tables are dropped and the list of tables still to be
    // dropped is empty. The full-text row for B, written in between, must not be lost in this late
    // clean-up.
    EXPECT_EQ(vectorTables(again), 0);
    EXPECT_EQ(again.query("SELECT COUNT(*) FROM search_stale_vector_tables;").first().integer(0), 0);
    EXPECT_EQ(again.searchText("transcript", "budget*", std::nullopt, std::nullopt, 5).size(), 1);
    again.beginImmediateTransaction();
    // The model name m is used again after its old tables went. A count of 1 shows that the table
    // was made anew, without the row that A had in it.
    again.upsertVectors({vector("transcript:B:original:0", "m", {0, 1, 0, 0, 0, 0, 0, 0})});
    again.commitTransaction();
    EXPECT_EQ(again.query("SELECT COUNT(*) FROM \"search_vec_m\";").first().integer(0), 1);
}

TEST_F(SearchDatabaseFixture, VersionTwoGetsOnlyItsMissingObjectsAndKeepsRows)
{
    db.ensureCoreSchema();
    write([&] { db.replaceIndexedEntity(entity("A"), {chunk("A", 0, "hello world")}); });
    // The version number stays at 2 while two objects go missing. Opening must therefore look for
    // each object rather than trust the number, and must leave the chunk row alone.
    db.executeScript("DROP TABLE search_vector_models; DROP INDEX idx_search_chunks_entity;");
    SearchDatabase reopened{path};
    reopened.ensureCoreSchema();
    EXPECT_EQ(reopened.query("SELECT COUNT(*) FROM search_chunks;").first().integer(0), 1);
    EXPECT_EQ(reopened
                  .query("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('search_vector_models', "
                         "'idx_search_chunks_entity');")
                  .first()
                  .integer(0),
        2);
}

TEST_F(SearchDatabaseFixture, StatementsBindAndReadEveryStorageClass)
{
    // The column has no declared type, so SQLite applies no conversion and keeps each value in the
    // storage class it was bound with.
    db.executeScript("CREATE TABLE t (v);");
    // A zero character is part of the text, not its end.
    const QString withNul = QString("a") + QChar(0) + QString("b");
    for (const DbValue& value : {DbValue::integer(5), DbValue::real(2.5), DbValue::text(withNul),
             DbValue::blob(QByteArray()), DbValue::blob("xy"), DbValue::null()})
        db.execute("INSERT INTO t VALUES (?);", {value});
    const auto rows = db.query("SELECT v FROM t ORDER BY rowid;");
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0].integer(0), 5);
    // The typed readers do not convert: the integer 5 read as a real gives no value, not 5.0.
    EXPECT_EQ(rows[0].real(0), std::nullopt);
    EXPECT_EQ(rows[1].real(0), 2.5);
    EXPECT_EQ(rows[2].text(0), withNul);
    // An empty blob is a value of length zero and must stay distinct from null, which would come
    // back as no value here.
    EXPECT_EQ(rows[3].blob(0), QByteArray());
    EXPECT_EQ(rows[4].blob(0), QByteArray("xy"));
    EXPECT_TRUE(rows[5][0]->isNull());
    // A column index past the end of the row gives no value instead of failing, while a null in an
    // existing column is a value that reports itself as null.
    EXPECT_EQ(rows[5][1], std::nullopt);
    EXPECT_TRUE(db.query("SELECT v FROM t WHERE 0;").isEmpty());

    // A statement that yields a row is no plain execution; more values than parameters is a range error.
    EXPECT_THROW(db.execute("SELECT 1;"), SearchDatabaseError);
    EXPECT_THROW(
        db.execute("INSERT INTO t VALUES (?);", {DbValue::integer(1), DbValue::integer(2)}), SearchDatabaseError);
    // Fewer values than parameters is allowed, unlike more: SQLite treats a parameter without a
    // value as null.
    db.execute("INSERT INTO t VALUES (?);");
    EXPECT_TRUE(db.query("SELECT v FROM t ORDER BY rowid DESC LIMIT 1;").first()[0]->isNull());
}

TEST(SearchDatabaseErrorTest, DescriptionsNameTheirValues)
{
    // The expected size comes before the received one in the call as in the text. The descriptions
    // are compared whole, so a change of wording has to be made here too.
    EXPECT_EQ(SearchDatabaseError::inconsistentVectorDimension("m", 384, 768).errorDescription(),
        "Vector dimension mismatch for m: expected 384, received 768.");
    EXPECT_EQ(SearchDatabaseError::missingChunk("c1").errorDescription(), "Search chunk c1 does not exist.");
    EXPECT_EQ(SearchDatabaseError::sqliteFailure("boom").errorDescription(), "Search database error: boom");
    EXPECT_EQ(SearchDatabaseError::failedToOpenDatabase().errorDescription(), "Failed to open search database.");
}

// Two connections on one file: a reader is not blocked by an open write transaction, while a
// second writer has to wait for its turn. The waiting side needs its own thread, since its call
// does not return until the first transaction has ended.
TEST_F(SearchDatabaseFixture, AWriterWaitsForTheOtherConnectionWhileReadsGoOn)
{
    db.ensureCoreSchema();
    SearchDatabase second{path};
    db.beginImmediateTransaction();
    db.replaceIndexedEntity(entity("A"), {chunk("A", 0, "first")});
    // The second connection still reads the last committed state.
    EXPECT_TRUE(second.fetchContentHashes("transcript").isEmpty());

    // Atomic because this thread reads it while the other one runs. The failure text needs no
    // lock: it is read only after the join.
    std::atomic<bool> began = false;
    QString failure;
    // The error is caught inside the thread, because an exception that leaves a thread function
    // ends the whole process. Its text is shown if the second writer never got its transaction.
    std::thread other([&] {
        try {
            second.beginImmediateTransaction();
            began = true;
            second.replaceIndexedEntity(entity("B"), {chunk("B", 0, "second")});
            second.commitTransaction();
        } catch (const SearchDatabaseError& error) {
            failure = error.errorDescription();
        }
    });
    // The other writer is held until this transaction ends, then goes on instead of failing.
    EXPECT_FALSE(began.load());
    // Must come before the join. The other thread cannot finish while this transaction holds the
    // write lock, so joining first would have each side wait for the other until the second writer
    // gave up.
    db.commitTransaction();
    other.join();
    EXPECT_TRUE(began.load()) << failure.toStdString();
    EXPECT_EQ(db.fetchContentHashes("transcript").size(), 2);
}

TEST_F(SearchDatabaseFixture, WithoutTheVectorExtensionFullTextStillWorks)
{
    SearchDatabase plain{dir.filePath("plain.sqlite"), dir.filePath("missing-vec0.so")};
    EXPECT_NO_THROW(plain.ensureCoreSchema());
    EXPECT_FALSE(plain.hasVectorExtension());
    EXPECT_TRUE(db.hasVectorExtension());
    plain.beginImmediateTransaction();
    plain.replaceIndexedEntity(entity("A"), {chunk("A", 0, "budget review")});
    plain.commitTransaction();
    EXPECT_EQ(plain.searchText("transcript", "budget*", std::nullopt, std::nullopt, 5).size(), 1);

    // A call that returns normally is recorded as a failure; otherwise a search that quietly gave
    // nothing would pass. The detail must name the library that was not found.
    const auto expectUnavailable = [](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "the missing extension is reported";
        } catch (const SearchDatabaseError& error) {
            EXPECT_EQ(error.kind, SearchDatabaseError::Kind::sqliteVecUnavailable);
            EXPECT_TRUE(error.detail.contains("missing-vec0")) << error.detail.toStdString();
        }
    };
    // The failed upsert leaves the transaction open, so it is rolled back here before the semantic
    // search is tried outside any transaction.
    plain.beginImmediateTransaction();
    expectUnavailable([&] { plain.upsertVectors({vector("transcript:A:original:0", "m", {1, 0})}); });
    plain.rollbackTransaction();
    expectUnavailable([&] {
        plain.searchSemantic("transcript", "m", SearchVectorCodec::encode({1, 0}), std::nullopt, std::nullopt, 5);
    });
}

// Full-text rows can be changed without the extension, but the vector tables cannot. The
// connection notes which tables fell behind, and the next one that has the extension must bring
// them back in line with the ordinary rows before it answers a search.
TEST_F(SearchDatabaseFixture, NearestNeighbourTablesChangedWithoutTheExtensionAreRebuiltWhenItReturns)
{
    // Unit vectors along different axes, eight components long so that the model also has a
    // sign-bit table that needs rebuilding.
    const auto unit = [](int axis) {
        QList<float> values(8, 0);
        values[axis] = 1;
        return values;
    };
    write([&] {
        db.replaceIndexedEntity(entity("A", "s"), {chunk("A", 0, "alpha")});
        db.replaceIndexedEntity(entity("B", "s"), {chunk("B", 0, "beta")});
        db.replaceIndexedEntity(entity("C", "s"), {chunk("C", 0, "gamma")});
        db.upsertVectors({vector("transcript:A:original:0", "m", unit(0)),
            vector("transcript:B:original:0", "m", unit(1)), vector("transcript:C:original:0", "m", unit(2))});
    });
    {
        // A launch without the extension: A's text changes, B goes, C moves to another scope.
        SearchDatabase plain{path, dir.filePath("missing-vec0.so")};
        plain.beginImmediateTransaction();
        plain.replaceIndexedEntity(entity("A", "s"), {chunk("A", 0, "alpha again")});
        plain.deleteEntity("transcript", "B");
        plain.updateIndexedEntityMetadata(entity("C", "t"));
        plain.commitTransaction();
        EXPECT_EQ(plain.searchText("transcript", "again", std::nullopt, std::nullopt, 5).size(), 1);
        // The three changes all concern model m and leave a single entry, so the list holds one
        // entry per model's table and not one per change.
        EXPECT_EQ(plain.query("SELECT COUNT(*) FROM search_stale_vector_tables;").first().integer(0), 1);
    }

    SearchDatabase again{path};
    // The first call is also the first use of this connection, so the rebuild has to be complete
    // before any match is returned. The ids come back in the order of the matches.
    const auto nearest = [&](int axis, std::optional<QString> scope) {
        QList<QString> ids;
        for (const auto& match :
            again.searchSemantic("transcript", "m", SearchVectorCodec::encode(unit(axis)), scope, std::nullopt, 5))
            ids.append(match.entityId);
        return ids;
    };
    // Only C's vector is left, in its new scope; A's new text waits for its vector.
    EXPECT_EQ(nearest(0, std::nullopt), QList<QString>{"C"});
    // C keeps the vector it had, though only its metadata was changed while the extension was
    // missing. The rebuilt table must place it under scope t and leave nothing under s.
    EXPECT_EQ(nearest(2, "t"), QList<QString>{"C"});
    EXPECT_TRUE(nearest(2, "s").isEmpty());
    EXPECT_EQ(again.query("SELECT COUNT(*) FROM search_stale_vector_tables;").first().integer(0), 0);
    EXPECT_EQ(again.query("SELECT COUNT(*) FROM \"search_vec_m\";").first().integer(0), 1);
    EXPECT_EQ(again.query("SELECT COUNT(*) FROM \"search_vec_m_bin\";").first().integer(0), 1);
    // A is the one chunk without a vector: its text was replaced. B is gone, and C's vector
    // survived the move.
    EXPECT_EQ(again.fetchChunksNeedingVectors("transcript", "m").size(), 1);
}

// A chunk can have vectors from several models, each in tables of its own. Removing the chunk must
// reach all of them, the sign-bit tables included, or later searches would find keys with no chunk
// behind them.
TEST_F(SearchDatabaseFixture, ReplaceAndDeleteRemoveVectorsOfEveryModel)
{
    const QString c0 = "transcript:A:original:0";
    write([&] {
        db.replaceIndexedEntity(entity("A", "s"), {chunk("A", 0, "alpha"), chunk("A", 1, "beta")});
        // Eight components: both tables also keep their sign-bit companions.
        db.upsertVectors(
            {vector(c0, "model/one", {1, 0, 0, 0, 0, 0, 0, 0}), vector(c0, "model-two", {0, 1, 0, 0, 0, 0, 0, 0})});
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_vectors;"), 2);
    // The slash and the hyphen in the model names both become underscores in the table names.
    EXPECT_EQ(count("SELECT COUNT(*) FROM \"search_vec_model_one\";"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM \"search_vec_model_two\";"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM \"search_vec_model_two_bin\";"), 1);

    // An empty chunk list removes chunks, full-text rows and vectors but keeps the entity with its
    // hash, so an entity without text still counts as indexed. Only deleteEntity removes the hash
    // too.
    write([&] { db.replaceIndexedEntity(entity("A", "s"), {}); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_vectors;"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM \"search_vec_model_one\";"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM \"search_vec_model_two_bin\";"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_chunks;"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_fts;"), 0);
    EXPECT_EQ(db.fetchContentHashes("transcript").value("A"), "hash-A");

    // Everything happens in one transaction, so the delete must also find vectors that are not yet
    // committed. Deleting an id that does not exist is no error.
    write([&] {
        db.replaceIndexedEntity(entity("A"), {chunk("A", 0, "alpha")});
        db.upsertVectors({vector(c0, "model/one", {1, 0, 0, 0, 0, 0, 0, 0})});
        db.deleteEntity("transcript", "A");
        db.deleteEntity("transcript", "never-there");
    });
    EXPECT_TRUE(db.fetchContentHashes("transcript").isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM \"search_vec_model_one\";"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM \"search_vec_model_one_bin\";"), 0);
}

TEST_F(SearchDatabaseFixture, FullTextRowsAreFoundByChunkKeyAndOlderRowIdsStillChange)
{
    write([&] {
        db.replaceIndexedEntity(entity("A"), {chunk("A", 0, "alpha"), chunk("A", 1, "beta")});
        db.replaceIndexedEntity(entity("B"), {chunk("B", 0, "gamma")});
    });
    // Counts the full-text rows whose row id equals the key of the very chunk they describe. All
    // three match after a normal write.
    const QString sameKeys = "SELECT COUNT(*) FROM search_fts f JOIN search_chunks c ON c.chunk_key = f.rowid AND "
                             "c.chunk_id = f.chunk_id;";
    EXPECT_EQ(count(sameKeys), 3);

    // A file written before the row ids followed the chunk keys: A's first row and B's row have each other's.
    write([&] {
        // The keys are 1 and 2 for A's chunks and 3 for B's. Row id 100 is a stopover, since 1 and
        // 3 are both taken: A's first row moves to 100, B's to 1, then A's to 3. Only A's second
        // row, at 2, still matches its key.
        db.execute("UPDATE search_fts SET rowid = 100 WHERE chunk_id = 'transcript:A:original:0';");
        db.execute("UPDATE search_fts SET rowid = 1 WHERE chunk_id = 'transcript:B:original:0';");
        db.execute("UPDATE search_fts SET rowid = 3 WHERE rowid = 100;");
    });
    EXPECT_EQ(count(sameKeys), 1);

    // Row id 3 now belongs to A. Removing B's old row by chunk key alone would take A's text away
    // and leave gamma in place, so the chunk id must be checked as well. The three searches below
    // cover both mistakes.
    write([&] { db.replaceIndexedEntity(entity("B"), {chunk("B", 0, "delta")}); });
    EXPECT_TRUE(db.searchText("transcript", "gamma", std::nullopt, std::nullopt, 5).isEmpty());
    EXPECT_EQ(db.searchText("transcript", "delta", std::nullopt, std::nullopt, 5).first().entityId, "B");
    EXPECT_EQ(db.searchText("transcript", "alpha", std::nullopt, std::nullopt, 5).first().entityId, "A");

    SearchEntityRecord renamed = entity("A");
    renamed.title = "Renamed";
    write([&] { db.updateIndexedEntityMetadata(renamed); });
    // Both rows of A change their title, the misplaced one included, while B's row keeps its own
    // title.
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_fts WHERE title = 'Renamed';"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_fts WHERE entity_id = 'B' AND title = 'Title B';"), 1);

    write([&] { db.deleteEntity("transcript", "A"); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_fts;"), 1);
    EXPECT_EQ(count(sameKeys), 1);
}

TEST_F(SearchDatabaseFixture, ContentHashesOfListedEntitiesAcrossStatementBatches)
{
    write([&] {
        db.replaceIndexedEntity(entity("A"), {chunk("A", 0, "alpha")});
        db.replaceIndexedEntity(entity("B"), {chunk("B", 0, "beta")});
        db.replaceIndexedEntity(entity("C"), {chunk("C", 0, "gamma")});
    });
    // 702 ids in all, with the second real one at the very end. An answer that covered only the
    // first batch of the list would miss C.
    QList<QString> ids{"A"};
    for (int i = 0; i < 700; ++i)
        ids.append(QStringLiteral("missing-%1").arg(i));
    ids.append("C");
    const QHash<QString, QString> expected{{"A", "hash-A"}, {"C", "hash-C"}};
    EXPECT_EQ(db.fetchContentHashes("transcript", ids), expected);
    EXPECT_TRUE(db.fetchContentHashes("meeting", ids).isEmpty());
    // An empty list asks for nothing and gets nothing, unlike the call without a list, which
    // returns the hashes of all entities of the type. In searchText an empty id list means no
    // filter instead.
    EXPECT_TRUE(db.fetchContentHashes("transcript", QList<QString>{}).isEmpty());
}

TEST_F(SearchDatabaseFixture, VectorUpsertChecksChunksAndDimensionsAndRebuildsOnADimensionChange)
{
    const QString c0 = "transcript:A:original:0";
    write([&] { db.replaceIndexedEntity(entity("A"), {chunk("A", 0, "alpha"), chunk("A", 1, "beta")}); });
    // Both expected errors are raised inside one transaction, which stays usable after the first
    // and is rolled back at the end so that neither attempt leaves a row.
    db.beginImmediateTransaction();
    try {
        db.upsertVectors({vector("transcript:gone:original:0", "m", {1, 0})});
        FAIL();
    } catch (const SearchDatabaseError& error) {
        EXPECT_EQ(error.kind, SearchDatabaseError::Kind::missingChunk);
    }
    try {
        // The first vector of the batch sets the expected size of 2, and the second, with 3
        // components, is refused.
        db.upsertVectors({vector(c0, "m", {1, 0}), vector("transcript:A:original:1", "m", {1, 0, 0})});
        FAIL();
    } catch (const SearchDatabaseError& error) {
        EXPECT_EQ(error.kind, SearchDatabaseError::Kind::inconsistentVectorDimension);
        EXPECT_EQ(error.expected, 2);
        EXPECT_EQ(error.received, 3);
    }
    db.rollbackTransaction();

    write([&] { db.upsertVectors({vector(c0, "m", {1, 0}), vector("transcript:A:original:1", "m", {0, 1})}); });
    // A batch that agrees with itself but not with the stored dimension is accepted and starts the
    // model over. The second chunk's vector with two components goes, which leaves one vector in
    // total and the model's dimension at 3.
    write([&] { db.upsertVectors({vector(c0, "m", {1, 0, 0})}); });
    EXPECT_EQ(db.query("SELECT dimension FROM search_vector_models WHERE model_id = 'm';").first().integer(0), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_vectors WHERE model_id = 'm';"), 1);
    const auto hits
        = db.searchSemantic("transcript", "m", SearchVectorCodec::encode({1, 0, 0}), std::nullopt, std::nullopt, 5);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.first().chunkId, c0);
    EXPECT_DOUBLE_EQ(hits.first().distance, 0.0);
}

TEST_F(SearchDatabaseFixture, AScopeMoveRewritesThePartitions)
{
    const QString c0 = "transcript:A:original:0";
    write([&] {
        db.replaceIndexedEntity(entity("A", "a"), {chunk("A", 0, "alpha")});
        db.upsertVectors({vector(c0, "m", {1, 0})});
    });
    const QByteArray query = SearchVectorCodec::encode({1, 0});
    EXPECT_EQ(db.searchSemantic("transcript", "m", query, "a", std::nullopt, 5).size(), 1);
    // For semantic search an empty scope id means the entities without a scope, while no value
    // means no filter. A is still in scope a, so this finds nothing.
    EXPECT_EQ(db.searchSemantic("transcript", "m", query, "", std::nullopt, 5).size(), 0);

    // Only the metadata is written, with no new vector. The stored vector must still move from
    // scope a to the unscoped partition, or a scoped search would go on finding it in the old
    // place.
    write([&] { db.updateIndexedEntityMetadata(entity("A")); });
    EXPECT_EQ(db.searchSemantic("transcript", "m", query, "a", std::nullopt, 5).size(), 0);
    const auto unscoped = db.searchSemantic("transcript", "m", query, "", std::nullopt, 5);
    ASSERT_EQ(unscoped.size(), 1);
    EXPECT_EQ(unscoped.first().scopeId, std::nullopt);
    EXPECT_EQ(unscoped.first().scopeName, "Unknown Mode");
    // The full-text rows follow too; an empty scope id finds nothing there.
    EXPECT_EQ(db.searchText("transcript", "alpha", "", std::nullopt, 5).size(), 0);
    EXPECT_EQ(db.searchText("transcript", "alpha", std::nullopt, std::nullopt, 5).first().scopeName, "Unknown Mode");
}

// Covers the filters of the text search one by one: type, scope and id list, each alone and on the
// same three rows, together with the order used when there is no query.
TEST_F(SearchDatabaseFixture, SearchClausesFilterRankAndLimit)
{
    write([&] {
        db.replaceIndexedEntity(entity("old", "s", 10), {chunk("old", 0, "budget plan budget")});
        db.replaceIndexedEntity(entity("new", std::nullopt, 20), {chunk("new", 0, "budget")});
        db.replaceIndexedEntity(entity("other", "s", 30), {chunk("other", 0, "holiday")});
    });
    // Without a query there is nothing to rank: the matches all have rank 0 and come newest first,
    // so the entity created at 30 leads.
    const auto all = db.searchText("transcript", std::nullopt, std::nullopt, std::nullopt, 10);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].entityId, "other");
    EXPECT_EQ(all[0].rank, 0.0);
    // An empty query counts as no query, and a limit of 0 is raised to 1.
    EXPECT_EQ(db.searchText("transcript", "", std::nullopt, std::nullopt, 0).size(), 1);

    const auto budget = db.searchText("transcript", "budget", std::nullopt, std::nullopt, 10);
    ASSERT_EQ(budget.size(), 2);
    // FTS5 gives matches negative ranks, and the smaller number is the better match. Code that
    // sorts by rank must therefore sort ascending.
    EXPECT_LT(budget[0].rank, 0.0);
    EXPECT_EQ(db.searchText("transcript", "budget", "s", std::nullopt, 10).size(), 1);
    EXPECT_EQ(db.searchText("transcript", "budget", std::nullopt, QList<QString>{"new"}, 10).first().entityId, "new");
    EXPECT_EQ(db.searchText("transcript", "budget", std::nullopt, QList<QString>{}, 10).size(), 2);
    EXPECT_EQ(db.searchText("meeting", "budget", std::nullopt, std::nullopt, 10).size(), 0);
    // The text is passed on as an FTS5 expression, so broken syntax such as an open quote comes
    // back as a database error and not as an empty result.
    EXPECT_THROW(db.searchText("transcript", "\"unbalanced", std::nullopt, std::nullopt, 10), SearchDatabaseError);
}

TEST_F(SearchDatabaseFixture, CandidatesAndStoredVectors)
{
    write([&] {
        db.replaceIndexedEntity(entity("A"), {chunk("A", 0, "alpha"), chunk("A", 1, "beta")});
        db.replaceIndexedEntity(entity("B"), {chunk("B", 0, "gamma")});
    });
    EXPECT_EQ(db.fetchChunksNeedingVectors("transcript", "m").size(), 3);
    // Here too a limit of 0 is raised to 1.
    EXPECT_EQ(db.fetchChunksNeedingVectors("transcript", "m", std::nullopt, 0).size(), 1);
    EXPECT_EQ(db.fetchChunksNeedingVectors("transcript", "m", QList<QString>{"B"}).first().chunkId,
        "transcript:B:original:0");

    // A vector as new as its chunk is current; an older one is not.
    write([&] {
        // The chunks carry the time 1000. A vector from 1000 is current and one from 999 is out of
        // date, so A's second chunk is listed again beside B's, which never had a vector.
        db.upsertVectors({vector("transcript:A:original:0", "m", {1, 0}, 1000),
            vector("transcript:A:original:1", "m", {0, 1}, 999)});
    });
    const auto needing = db.fetchChunksNeedingVectors("transcript", "m");
    ASSERT_EQ(needing.size(), 2);
    EXPECT_EQ(needing[0].chunkId, "transcript:A:original:1");
    EXPECT_EQ(needing[1].chunkId, "transcript:B:original:0");

    // The answer does not follow the order of the request: chunk 0 is asked for last and returned
    // first. An unknown id is left out without an error, so callers must match results by chunk id
    // and not by position.
    const auto stored = db.fetchVectors({"transcript:A:original:1", "missing", "transcript:A:original:0"}, "m");
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].chunkId, "transcript:A:original:0");
    EXPECT_EQ(stored[0].vectorNorm, 1.0);
    EXPECT_EQ(stored[1].indexedAt, searchDbTime(999));
    EXPECT_TRUE(db.fetchVectors({}, "m").isEmpty());
    // A model that has no vectors yet gives an empty result rather than an error about a missing
    // table.
    EXPECT_TRUE(
        db.searchSemantic("transcript", "never", SearchVectorCodec::encode({1, 0}), std::nullopt, std::nullopt, 5)
            .isEmpty());
}

TEST_F(SearchDatabaseFixture, AScopedSemanticSearchReturnsKHitsFromItsEntities)
{
    // Many near neighbours belong to other entities; the two wanted entities' chunks are far away.
    QList<SearchVectorRecord> vectors;
    write([&] {
        for (int e = 0; e < 40; ++e) {
            const QString id = QStringLiteral("E%1").arg(e);
            QList<SearchChunkRecord> chunks;
            for (int c = 0; c < 3; ++c)
                chunks.append(chunk(id, c, QStringLiteral("text %1 %2").arg(e).arg(c)));
            db.replaceIndexedEntity(entity(id), chunks);
            for (int c = 0; c < 3; ++c) {
                // The first component is 11, 12 and 13 for the chunks of E0 and E1 and 1 for all
                // others. That puts 114 of the 120 vectors close to the query and the six wanted
                // ones far from it.
                const float far = e < 2 ? 10.0f + float(c) : 0.0f;
                vectors.append(vector(chunks[c].chunkId, "m", {1.0f + far, float(e) * 0.001f, float(c) * 0.001f}));
            }
        }
        db.upsertVectors(vectors);
    });
    const QByteArray query = SearchVectorCodec::encode({1, 0, 0});
    // Taking the four nearest of all and filtering them afterwards would leave none, since 114
    // other vectors are closer. The id filter has to act before the limit does.
    const auto scoped = db.searchSemantic("transcript", "m", query, std::nullopt, QList<QString>{"E0", "E1"}, 4);
    ASSERT_EQ(scoped.size(), 4);
    for (const auto& hit : scoped)
        EXPECT_TRUE(hit.entityId == "E0" || hit.entityId == "E1");
    EXPECT_LE(scoped[0].distance, scoped[1].distance);

    const auto nearest = db.searchSemantic("transcript", "m", query, std::nullopt, std::nullopt, 5);
    ASSERT_EQ(nearest.size(), 5);
    // E0's first vector, 11, 0, 0, points exactly the same way as the query. E2 at 1, 0.002, 0
    // still comes first, so the distance depends on length and not on direction alone.
    EXPECT_EQ(nearest[0].entityId, "E2");
}

TEST(SearchDatabaseNamingTest, TableNamesAndQuoting)
{
    // The name is put in lower case, and slash, hyphen, dot and colon each become an underscore.
    // Accented letters are kept, as the next line shows. Different model ids can therefore share a
    // table name if they differ only in such characters or in case.
    EXPECT_EQ(SearchDatabase::vectorTableName("BAAI/bge-small-en-v1.5"), "search_vec_baai_bge_small_en_v1_5");
    EXPECT_EQ(SearchDatabase::vectorTableName(QString::fromUtf8("Modèle:X")), QString::fromUtf8("search_vec_modèle_x"));
    EXPECT_EQ(SearchDatabase::quotedIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(SearchDatabase::placeholderList(3), "?, ?, ?");
}

TEST_F(SearchDatabaseFixture, RankedSearchBreaksTiesByDateAndSurvivesNarrowFilters)
{
    // Identical chunks rank alike: the newer entity wins. Many better matches outside the scope leave the
    // one in scope to be found all the same.
    write([&] {
        // The dates rise with i from 1000 to 1099. Among the 99 equal chunks E099 is the newest,
        // and a limit of 3 gives E099, E098 and E097. E000 has a longer text and so the weakest
        // match, and it alone is in scope rare.
        for (int i = 0; i < 100; ++i) {
            const QString id = QStringLiteral("E%1").arg(i, 3, 10, QChar(u'0'));
            db.replaceIndexedEntity(entity(id, i == 0 ? std::optional<QString>("rare") : std::nullopt, 1000 + i),
                {chunk(id, 0, i == 0 ? "budget and many other words in a long chunk" : "budget")});
        }
    });
    const auto newest = db.searchText("transcript", "budget", std::nullopt, std::nullopt, 1);
    ASSERT_EQ(newest.size(), 1);
    EXPECT_EQ(newest.first().entityId, "E099");
    const auto tied = db.searchText("transcript", "budget", std::nullopt, std::nullopt, 3);
    ASSERT_EQ(tied.size(), 3);
    EXPECT_EQ(tied[2].entityId, "E097");
    // All 99 better matches lie outside this scope. With a limit of 1, a list cut before the scope
    // was checked would come back empty.
    const auto rare = db.searchText("transcript", "budget", "rare", std::nullopt, 1);
    ASSERT_EQ(rare.size(), 1);
    EXPECT_EQ(rare.first().entityId, "E000");
    EXPECT_EQ(db.searchText("transcript", "budget", std::nullopt, QList<QString>{"E000", "E050"}, 5).size(), 2);
}

TEST_F(SearchDatabaseFixture, ATieLongerThanTheRankedListStillGoesToTheNewest)
{
    // Two chunks rank best; 298 more tie behind them, their dates in no relation to their row order, some in a
    // scope. Whatever the limit and filter, the places after the best go to the newest of the tie.
    const int count = 300;
    // 7919 and 300 have no common factor, so the 300 dates are all different and the expected
    // order has no ties left. For i of 1, 2 and 3 the dates are 1119, 1238 and 1057, which does
    // not follow the row order.
    const auto created = [](int i) { return qint64(1000 + (i * 7919) % 300); };
    const auto scopeOf = [](int i) { return i % 3 == 0 ? std::optional<QString>("s") : std::nullopt; };
    const auto idOf = [](int i) { return QStringLiteral("E%1").arg(i, 3, 10, QChar(u'0')); };
    write([&] {
        for (int i = 0; i < count; ++i)
            db.replaceIndexedEntity(
                entity(idOf(i), scopeOf(i), created(i)), {chunk(idOf(i), 0, i < 2 ? "budget budget" : "budget plan")});
    });
    struct Case {
        int limit;
        std::optional<QString> scope;
        std::optional<QList<QString>> ids;
    };
    // Every seventh entity from E000 to E294, 43 ids in all, so the filter still leaves more
    // matches than the limit of 5.
    QList<QString> someIds;
    for (int i = 0; i < count; i += 7)
        someIds.append(idOf(i));
    for (const Case& c :
        {Case{1, std::nullopt, std::nullopt}, Case{3, std::nullopt, std::nullopt}, Case{40, std::nullopt, std::nullopt},
            Case{100, std::nullopt, std::nullopt}, Case{5, "s", std::nullopt}, Case{5, std::nullopt, someIds}}) {
        SCOPED_TRACE(c.limit);
        QList<int> expected;
        for (int i = 0; i < count; ++i) {
            if ((!c.scope || scopeOf(i) == c.scope) && (!c.ids || c.ids->contains(idOf(i))))
                expected.append(i);
        }
        // Works out the answer without the database: the two chunks with the word twice come
        // first, then the newest. With a limit of 3 this gives E001, E000 and then E121, whose
        // date of 1299 is the latest of all.
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            if ((a < 2) != (b < 2))
                return a < 2;
            return created(a) > created(b);
        });
        const auto found = db.searchText("transcript", "budget", c.scope, c.ids, c.limit);
        QList<QString> foundIds;
        for (const auto& match : found)
            foundIds.append(match.entityId);
        QList<QString> expectedIds;
        for (int i = 0; i < std::min<qsizetype>(expected.size(), c.limit); ++i)
            expectedIds.append(idOf(expected[i]));
        EXPECT_EQ(foundIds, expectedIds);
        for (qsizetype i = 1; i < found.size(); ++i)
            EXPECT_LE(found[i - 1].rank, found[i].rank);
    }
}

TEST_F(SearchDatabaseFixture, RanksEqualFts5Bm25AfterWritesOfEitherConnection)
{
    // The ranking keeps the rows' lengths between searches; they must follow every write, including one by
    // another connection that gives removed rows' ids to new rows of other lengths.
    const auto textOf = [](int i, int round) {
        QStringList words;
        for (int w = 0; w < 3 + (i * 7 + round * 5) % 23; ++w)
            words.append(QStringList{"budget", "plan", "budgets", "travel", "minutes", "quarter"}[(i + w * round) % 6]);
        return words.join(u' ');
    };
    // Rows `from` to the last are deleted first, so that their replacements get the same row ids.
    const auto writeAll = [&](SearchDatabase& database, int round, int from) {
        database.beginImmediateTransaction();
        for (int i = from; i < 30; ++i)
            database.deleteEntity("transcript", QStringLiteral("E%1").arg(i, 2, 10, QChar(u'0')));
        for (int i = from; i < 30; ++i) {
            const QString id = QStringLiteral("E%1").arg(i, 2, 10, QChar(u'0'));
            database.replaceIndexedEntity(entity(id, std::nullopt, 100 + i % 4),
                {chunk(id, 0, textOf(i, round)), chunk(id, 1, textOf(i + 3, round))});
        }
        database.commitTransaction();
    };
    const QList<QString> queries{"budget", "budget*", "plan OR travel*", "\"budget plan\" OR (budget* AND plan*)"};
    // Takes FTS5's own bm25 as the reference and compares the ranks as exact doubles. The ranking
    // must therefore do its arithmetic in a way that gives the same last digit, not just a close
    // value.
    const auto expectFts5Ranking = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const QString& matchQuery : queries) {
            SCOPED_TRACE(matchQuery.toStdString());
            QHash<QString, double> expected;
            for (const SearchDatabaseRow& row :
                db.query("SELECT chunk_id, bm25(search_fts) FROM search_fts WHERE search_fts MATCH ?;",
                    {DbValue::text(matchQuery)}))
                expected.insert(*row.text(0), *row.real(1));
            const QList<SearchTextMatch> found
                = db.searchText("transcript", matchQuery, std::nullopt, std::nullopt, 12);
            ASSERT_EQ(found.size(), std::min<qsizetype>(expected.size(), 12));
            for (qsizetype i = 0; i < found.size(); ++i) {
                // The fallback of 1 stands for a chunk that the reference did not match. Real
                // ranks are not positive, so such a chunk fails the comparison.
                EXPECT_EQ(found[i].rank, expected.value(found[i].chunkId, 1)) << found[i].chunkId.toStdString();
                if (i > 0) {
                    EXPECT_LE(found[i - 1].rank, found[i].rank);
                    if (found[i - 1].rank == found[i].rank) {
                        EXPECT_GE(found[i - 1].createdAt, found[i].createdAt);
                    }
                }
            }
            // Nothing better was left out.
            for (const double rank : std::as_const(expected))
                EXPECT_GE(rank, found.first().rank);
        }
    };
    writeAll(db, 1, 0);
    // The function search_bm25 is not built into FTS5, so this query runs only where the
    // connection has registered it. The sizes are compared first, to show that both functions see
    // the same rows.
    ASSERT_EQ(db.query("SELECT search_bm25(search_fts) FROM search_fts WHERE search_fts MATCH 'budget';").size(),
        db.query("SELECT bm25(search_fts) FROM search_fts WHERE search_fts MATCH 'budget';").size());
    expectFts5Ranking("first write");
    SearchDatabase other{path};
    writeAll(other, 2, 20);
    expectFts5Ranking("after the other connection rewrote the newest rows");
    writeAll(db, 3, 25);
    expectFts5Ranking("after this connection rewrote them");
    // A lone deletion changes the number of rows and their average length. Both enter every bm25
    // value, so even the ranks of untouched rows shift.
    other.beginImmediateTransaction();
    other.deleteEntity("transcript", "E29");
    other.commitTransaction();
    expectFts5Ranking("after the other connection deleted one");
}

TEST_F(SearchDatabaseFixture, SignBitPreselectionFollowsWritesOfEitherConnection)
{
    // Sixteen components, so the model gets a sign-bit table. A vector with its first `flips` components
    // negated is as many sign bits away from the all-positive query, and farther the more it has.
    const auto flipped = [](int flips) {
        QList<float> values;
        for (int j = 0; j < 16; ++j)
            values.append(j < flips ? -1.0f : 1.0f);
        return values;
    };
    // Writes one entity with a single vector in its own transaction, through whichever connection
    // is passed. The chunk helper is called with an empty text only for its id, which does not
    // depend on the text.
    const auto store
        = [&](SearchDatabase& database, const QString& id, std::optional<QString> scope, int flips, qint64 created) {
              database.beginImmediateTransaction();
              database.replaceIndexedEntity(entity(id, scope, created), {chunk(id, 0, "text of " + id)});
              database.upsertVectors({vector(chunk(id, 0, "").chunkId, "m", flipped(flips))});
              database.commitTransaction();
          };
    // The flips run from 1 to 8 and start again. One flip falls on E0, E8 and E16, all in scope a;
    // among the unscoped odd ones the least is two flips, on E1, E9 and E17. The date equals i,
    // which settles the order at equal distance.
    for (int i = 0; i < 20; ++i)
        store(db, QStringLiteral("E%1").arg(i), i % 2 == 0 ? std::optional<QString>("a") : std::nullopt, i % 8 + 1, i);
    ASSERT_EQ(count("SELECT COUNT(*) FROM \"search_vec_m_bin\";"), 20);
    const QByteArray query = SearchVectorCodec::encode(flipped(0));
    const auto nearestIds = [&](std::optional<QString> scope) {
        QList<QString> ids;
        for (const SearchSemanticMatch& match : db.searchSemantic("transcript", "m", query, scope, std::nullopt, 3))
            ids.append(match.entityId);
        return ids;
    };
    // One flip each, at equal distance: the newer first.
    EXPECT_EQ(nearestIds(std::nullopt), (QList<QString>{"E16", "E8", "E0"}));
    EXPECT_EQ(nearestIds(""), (QList<QString>{"E17", "E9", "E1"}));

    SearchDatabase other{path};
    // No flips, so it equals the query, and with date 0 it can lead only by its distance. The
    // write comes from the other connection after this one has already searched.
    store(other, "E99", std::nullopt, 0, 0);
    EXPECT_EQ(nearestIds(std::nullopt).value(0), "E99");
    EXPECT_EQ(nearestIds("").value(0), "E99");
    other.beginImmediateTransaction();
    // Moves E99 into scope a without touching its vector. The first connection must find it in the
    // new scope at once and no longer among the unscoped, where E17 leads again.
    other.updateIndexedEntityMetadata(entity("E99", "a", 0));
    other.commitTransaction();
    EXPECT_EQ(nearestIds("a").value(0), "E99");
    EXPECT_EQ(nearestIds("").value(0), "E17");
    write([&] { db.deleteEntity("transcript", "E99"); });
    EXPECT_EQ(nearestIds(std::nullopt), (QList<QString>{"E16", "E8", "E0"}));
    EXPECT_TRUE(nearestIds("elsewhere").isEmpty());

    // A new dimension drops the model's vectors; the same chunks get new ones, nearest where the old ones
    // were farthest.
    QList<SearchVectorRecord> redimensioned;
    // E0 gets 20 negated components of 24 and E19 only one. Sign bits left over from the
    // 16-component vectors would put E0 among the nearest, so the result shows whether they were
    // dropped.
    for (int i = 0; i < 20; ++i) {
        QList<float> values(24, 1.0f);
        for (int j = 0; j < 20 - i; ++j)
            values[j] = -1.0f;
        redimensioned.append(vector(chunk(QStringLiteral("E%1").arg(i), 0, "").chunkId, "m", values));
    }
    other.beginImmediateTransaction();
    other.upsertVectors(redimensioned);
    other.commitTransaction();
    const auto nearest = db.searchSemantic(
        "transcript", "m", SearchVectorCodec::encode(QList<float>(24, 1.0f)), std::nullopt, std::nullopt, 1);
    ASSERT_EQ(nearest.size(), 1);
    EXPECT_EQ(nearest.first().entityId, "E19");
}

TEST_F(SearchDatabaseFixture, SearchesRightAfterAWriteMatchAFreshConnection)
{
    // What a connection holds about the rows (their lengths, the vectors' sign bits) is brought up to date
    // from the log of changed chunks: after every kind of write, by either connection, its answers must be
    // those of a connection that reads everything anew.
    const QList<QString> words{"budget", "plan", "travel", "minutes", "quarter", "review"};
    const auto textOf = [&](int i) {
        QStringList text;
        for (int w = 0; w < 3 + (i * 7) % 11; ++w)
            text.append(words[(i + w * (i % 5 + 1)) % words.size()]);
        return text.join(u' ');
    };
    // A component is negated where the bit of i at j modulo 5 is set, and also where j equals i
    // modulo 16. For i of 3 this negates 0, 1, 3, 5, 6, 10, 11 and 15, which gives varied
    // distances from the query.
    const auto vectorOf = [](int i) {
        QList<float> values;
        for (int j = 0; j < 16; ++j)
            values.append(((i >> (j % 5)) & 1) != 0 || j == i % 16 ? -1.0f : 1.0f);
        return values;
    };
    const auto store = [&](SearchDatabase& database, int i) {
        const QString id = QStringLiteral("E%1").arg(i);
        database.replaceIndexedEntity(
            entity(id, std::nullopt, 100 + i % 3), {chunk(id, 0, textOf(i)), chunk(id, 1, textOf(i + 40))});
        database.upsertVectors({vector(chunk(id, 0, "").chunkId, "m", vectorOf(i)),
            vector(chunk(id, 1, "").chunkId, "m", vectorOf(i + 40))});
    };
    const auto inTransaction = [](SearchDatabase& database, const std::function<void()>& writes) {
        database.beginImmediateTransaction();
        writes();
        database.commitTransaction();
    };
    const QList<QString> textQueries{"budget", "plan* OR travel*", "minutes quarter"};
    const QByteArray semanticQuery = SearchVectorCodec::encode(vectorOf(3));
    // Opens a new connection on every call, so nothing it answers can come from an earlier read.
    // Whole result lists are compared, which makes the order count as well as the members.
    const auto expectAsFresh = [&](const char* when) {
        SCOPED_TRACE(when);
        SearchDatabase fresh{path};
        for (const QString& matchQuery : textQueries) {
            SCOPED_TRACE(matchQuery.toStdString());
            EXPECT_EQ(db.searchText("transcript", matchQuery, std::nullopt, std::nullopt, 8),
                fresh.searchText("transcript", matchQuery, std::nullopt, std::nullopt, 8));
        }
        EXPECT_EQ(db.searchSemantic("transcript", "m", semanticQuery, std::nullopt, std::nullopt, 6),
            fresh.searchSemantic("transcript", "m", semanticQuery, std::nullopt, std::nullopt, 6));
    };
    // The query names all six words and every text has at least three of them, so any stored
    // entity matches. The limit of 200 is far above the number of chunks written here, so an
    // absent id really is absent.
    const auto found = [&](const QString& id) {
        for (const SearchTextMatch& match : db.searchText("transcript",
                 "budget OR plan OR travel OR minutes OR "
                 "quarter OR review",
                 std::nullopt, std::nullopt, 200))
            if (match.entityId == id)
                return true;
        return false;
    };
    inTransaction(db, [&] {
        for (int i = 0; i < 30; ++i)
            store(db, i);
    });
    expectAsFresh("first searches");

    SearchDatabase other{path};
    inTransaction(other, [&] { store(other, 30); });
    EXPECT_TRUE(found("E30"));
    expectAsFresh("after the other connection added a transcript");
    inTransaction(db, [&] { store(db, 31); });
    EXPECT_TRUE(found("E31"));
    expectAsFresh("after this connection added one");
    // A deletion and a rewrite in one commit: the reader has to take in both from a single step of
    // the log.
    inTransaction(other, [&] {
        other.deleteEntity("transcript", "E3");
        store(other, 5);
    });
    EXPECT_FALSE(found("E3"));
    expectAsFresh("after the other connection deleted and rewrote");

    // Rows read inside a write transaction that is rolled back are not kept: the keys they had go to other
    // rows.
    db.beginImmediateTransaction();
    // The search inside the open transaction sees the uncommitted E50, and what it reads then must
    // be forgotten on rollback. Otherwise the lengths and sign bits of E50 would be applied to
    // E51, stored next by the other connection.
    store(db, 50);
    EXPECT_TRUE(found("E50"));
    db.rollbackTransaction();
    inTransaction(other, [&] { store(other, 51); });
    EXPECT_FALSE(found("E50"));
    EXPECT_TRUE(found("E51"));
    expectAsFresh("after a rolled back write and another connection's write");

    // A connection that fell behind by more than the log keeps reads everything again.
    inTransaction(other, [&] {
        // Fills the log with five more entries than it keeps, without making that many real
        // changes. The delete and the store follow in the same transaction, so the first
        // connection, which last read before all of them, cannot catch up from the log alone.
        other.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                     "INSERT INTO search_chunk_changes (chunk_key) SELECT 0 FROM n;")
                          .arg(SearchChunkChanges::keptEntries + 5));
        other.deleteEntity("transcript", "E10");
        store(other, 52);
    });
    // The log has already been cut back by the time of the commit, so its size stays bounded
    // however many entries one transaction adds.
    EXPECT_LE(count("SELECT COUNT(*) FROM search_chunk_changes;"), SearchChunkChanges::keptEntries);
    EXPECT_FALSE(found("E10"));
    EXPECT_TRUE(found("E52"));
    expectAsFresh("after more changes than the log keeps");
}

TEST_F(SearchDatabaseFixture, TheLogIsCopiedBackOffTheCommitThatFillsIt)
{
    // Enough text to fill the write-ahead log past the checkpoint threshold in one commit.
    write([&] {
        // 400 entities with 1200 words each make 480,000 different words, so the full-text index
        // grows along with the stored text.
        for (int i = 0; i < 400; ++i) {
            const QString id = QStringLiteral("E%1").arg(i);
            QStringList text;
            for (int w = 0; w < 1200; ++w)
                text.append(QStringLiteral("w%1x%2").arg(i).arg(w));
            db.replaceIndexedEntity(entity(id), {chunk(id, 0, text.join(u' '))});
        }
    });
    // The copying is not part of the commit, so the test has to wait for it, at most 60 seconds.
    // Without the wait the next commit could come too early and be added behind the old frames.
    ASSERT_TRUE(db.waitForLogCheckpoints(std::chrono::seconds(60)));
    EXPECT_GE(db.completedLogCheckpoints(), 1);
    // Every frame was copied back: the next commit starts the log again from its beginning.
    write([&] { db.deleteEntity("transcript", "E0"); });
    SearchDatabase reader{path};
    const QList<SearchDatabaseRow> state = reader.query("PRAGMA wal_checkpoint(PASSIVE);");
    ASSERT_EQ(state.size(), 1);
    EXPECT_LT(state.first().integer(1).value_or(-1), SearchCheckpointer::checkpointPages / 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_entities;"), 399);
}
