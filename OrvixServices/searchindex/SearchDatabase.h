#pragma once

#include "Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

struct sqlite3;

namespace orvix {

class SearchCheckpointer;
class SearchSignBits;
class SearchTextRowSizes;
struct SearchIndexVersion;

// A statement parameter or a column value read back.
class SearchDatabaseValue {
public:
    struct Null {
        bool operator==(const Null&) const = default;
    };
    using Storage = std::variant<qint64, double, QString, QByteArray, Null>;

    SearchDatabaseValue() : m_value(Null{}) { }
    static SearchDatabaseValue integer(qint64 value) { return SearchDatabaseValue(Storage(value)); }
    static SearchDatabaseValue real(double value) { return SearchDatabaseValue(Storage(value)); }
    static SearchDatabaseValue text(QString value) { return SearchDatabaseValue(Storage(std::move(value))); }
    static SearchDatabaseValue blob(QByteArray value) { return SearchDatabaseValue(Storage(std::move(value))); }
    static SearchDatabaseValue null() { return {}; }
    // Text, or null when absent.
    static SearchDatabaseValue optionalText(const std::optional<QString>& value)
    {
        return value ? text(*value) : null();
    }

    const Storage& storage() const { return m_value; }
    bool isNull() const { return std::holds_alternative<Null>(m_value); }
    bool operator==(const SearchDatabaseValue&) const = default;

private:
    explicit SearchDatabaseValue(Storage value) : m_value(std::move(value)) { }
    Storage m_value;
};

// One result row; typed reads answer nothing for a column of another storage class.
struct SearchDatabaseRow {
    QList<SearchDatabaseValue> values;

    std::optional<SearchDatabaseValue> operator[](qsizetype index) const;
    std::optional<qint64> integer(qsizetype index) const;
    std::optional<double> real(qsizetype index) const;
    std::optional<QString> text(qsizetype index) const;
    std::optional<QByteArray> blob(qsizetype index) const;
    bool operator==(const SearchDatabaseRow&) const = default;
};

class SearchDatabaseError : public Error {
public:
    enum class Kind {
        sqliteFailure,
        sqliteVecUnavailable,
        missingChunk,
        missingVectorTable,
        inconsistentVectorDimension,
        failedToOpenDatabase
    };

    static SearchDatabaseError sqliteFailure(QString message) { return {Kind::sqliteFailure, std::move(message)}; }
    static SearchDatabaseError sqliteVecUnavailable(QString message)
    {
        return {Kind::sqliteVecUnavailable, std::move(message)};
    }
    static SearchDatabaseError missingChunk(QString chunkId) { return {Kind::missingChunk, std::move(chunkId)}; }
    static SearchDatabaseError missingVectorTable(QString modelId)
    {
        return {Kind::missingVectorTable, std::move(modelId)};
    }
    static SearchDatabaseError inconsistentVectorDimension(QString modelId, qint64 expected, qint64 received)
    {
        SearchDatabaseError error{Kind::inconsistentVectorDimension, std::move(modelId)};
        error.expected = expected;
        error.received = received;
        return error;
    }
    static SearchDatabaseError failedToOpenDatabase() { return {Kind::failedToOpenDatabase, QString()}; }

    QString errorDescription() const override;

    Kind kind;
    // The message, chunk id or model id of the case.
    QString detail;
    qint64 expected = 0;
    qint64 received = 0;

private:
    SearchDatabaseError(Kind kind, QString detail) : kind(kind), detail(std::move(detail)) { }
};

// One indexed entity (a transcript, for instance).
struct SearchEntityRecord {
    QString entityType;
    QString entityId;
    QString title;
    std::optional<QString> scopeId;
    QString scopeName;
    QDateTime createdAt;
    QString contentHash;
    QDateTime updatedAt;
    bool operator==(const SearchEntityRecord&) const = default;
};

// One text chunk of an entity.
struct SearchChunkRecord {
    QString chunkId;
    QString entityType;
    QString entityId;
    qint64 chunkIndex = 0;
    QString sourceVariant;
    QString excerpt;
    QString content;
    QString contentHash;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool operator==(const SearchChunkRecord&) const = default;
};

// The embedding of one chunk under one model, as stored.
struct SearchVectorRecord {
    QString chunkId;
    QString modelId;
    qint64 dimension = 0;
    QByteArray vectorBlob;
    std::optional<double> vectorNorm;
    QDateTime indexedAt;
    bool operator==(const SearchVectorRecord&) const = default;
};

// A chunk whose vector for a model is missing or older than the chunk.
struct SearchChunkEmbeddingCandidate {
    QString chunkId;
    QString entityType;
    QString entityId;
    qint64 chunkIndex = 0;
    QString sourceVariant;
    QString content;
    QString contentHash;
    QDateTime updatedAt;
    bool operator==(const SearchChunkEmbeddingCandidate&) const = default;
};

// What a hit says of its chunk and the chunk's entity, whichever search found it.
struct SearchMatchDescription {
    QString chunkId;
    QString entityType;
    QString entityId;
    QString title;
    std::optional<QString> scopeId;
    QString scopeName;
    QDateTime createdAt;
    QString sourceVariant;
    QString excerpt;
    QString content;
    bool operator==(const SearchMatchDescription&) const = default;
};

// One full-text hit; a lower rank is a better match.
struct SearchTextMatch : SearchMatchDescription {
    double rank = 0;
    bool operator==(const SearchTextMatch&) const = default;
};

// One nearest-neighbour hit; a smaller distance is a better match.
struct SearchSemanticMatch : SearchMatchDescription {
    double distance = 0;
    bool operator==(const SearchSemanticMatch&) const = default;
};

// One connection to the search index file: entities, their chunks, a full-text table over the chunks, the
// chunks' stored vectors and one nearest-neighbour table per embedding model.
//
// The vector extension is optional: without it the connection keeps the entities, chunks and full-text rows, and
// the calls that need vectors fail with sqliteVecUnavailable. Rows a write without it could not take out of the
// nearest-neighbour tables mark those tables stale; the first connection that has the extension builds them
// again from the stored vectors.
//
// Every call runs alone: the instance is a serial executor guarded by one lock, and a call makes all its
// SQLite calls before it returns. Callers that must not block (the main thread) call it from a queue of
// their own. The connection opens on first use; several instances may have the same file open and meet
// only through SQLite's locks (WAL), each waiting up to busyTimeoutMs for the other's write lock.
class SearchDatabase {
public:
    static constexpr int coreSchemaVersion = 2;
    static constexpr int busyTimeoutMs = 5000;
    static const QString coreSchemaSQL;
    static const QString connectionPragmas;

    // The file is the override, else "search.sqlite" in the search index folder. The vector extension is
    // loaded from `vectorExtensionPath`, else from where the build put it.
    explicit SearchDatabase(std::optional<QString> databaseURLOverride = std::nullopt,
        std::optional<QString> vectorExtensionPath = std::nullopt);
    ~SearchDatabase();
    SearchDatabase(const SearchDatabase&) = delete;
    SearchDatabase& operator=(const SearchDatabase&) = delete;

    static QString defaultVectorExtensionPath();

    // Whether the vector extension loaded into this connection (opening it if needed).
    bool hasVectorExtension();

    void executeScript(const QString& sql);
    void execute(const QString& sql, const QList<SearchDatabaseValue>& bindings = {});
    QList<SearchDatabaseRow> query(const QString& sql, const QList<SearchDatabaseValue>& bindings = {});
    void beginImmediateTransaction();
    void commitTransaction();
    void rollbackTransaction();
    void ensureCoreSchema();

    // Writes; callers bracket them in a transaction.
    void replaceIndexedEntity(const SearchEntityRecord& entity, const QList<SearchChunkRecord>& chunks);
    void updateIndexedEntityMetadata(const SearchEntityRecord& entity);
    void deleteEntity(const QString& entityType, const QString& entityId);
    void upsertVectors(const QList<SearchVectorRecord>& records);

    // Reads. An absent or empty entity-id list applies no entity filter; a limit below 1 counts as 1.
    QHash<QString, QString> fetchContentHashes(const QString& entityType);
    // The content hash of each of these entities that exists.
    QHash<QString, QString> fetchContentHashes(const QString& entityType, const QList<QString>& entityIds);
    QHash<QString, QString> fetchChunkContentHashes(const QString& entityType, const QString& entityId);
    // The current content hash of each of these chunks that exists.
    QHash<QString, QString> fetchChunkContentHashes(const QList<QString>& chunkIds);
    QList<SearchVectorRecord> fetchVectors(const QList<QString>& chunkIds, const QString& modelId);
    QList<SearchChunkEmbeddingCandidate> fetchChunksNeedingVectors(const QString& entityType, const QString& modelId,
        const std::optional<QList<QString>>& entityIds = std::nullopt, std::optional<int> limit = std::nullopt);
    QList<SearchTextMatch> searchText(const QString& entityType, const std::optional<QString>& matchQuery,
        const std::optional<QString>& scopeId, const std::optional<QList<QString>>& entityIds, int limit);
    QList<SearchSemanticMatch> searchSemantic(const QString& entityType, const QString& modelId,
        const QByteArray& queryVector, const std::optional<QString>& scopeId,
        const std::optional<QList<QString>>& entityIds, int limit);

    // The write-ahead log is copied back into the file off the writing thread (SearchCheckpointer): how many
    // times that has happened for this connection's commits, and a wait (false on timeout) until the copies
    // asked for so far have run.
    int completedLogCheckpoints();
    bool waitForLogCheckpoints(std::chrono::milliseconds timeout);

    static QString vectorTableName(const QString& modelId);
    // The companion table of sign bits that preselects nearest-neighbour candidates for a model's table.
    static QString binaryVectorTableName(const QString& vectorTableName);
    static QString quotedIdentifier(const QString& name);
    static QString placeholderList(int count);
    // How many candidates per wanted neighbour the sign-bit preselection keeps for exact rescoring.
    static constexpr int binaryCandidateFactor = 4;

private:
    struct ChunkStorageInfo {
        qint64 chunkKey = 0;
        QString chunkId;
        QString entityType;
        QString scopeKey;
    };
    struct VectorModelRegistration {
        QString modelId;
        QString tableName;
        qint64 dimension = 0;
    };

    QString databaseURL() const;
    void initializeConnection();
    void openIfNeeded();
    void registerVectorExtension();
    // Throws sqliteVecUnavailable, with the reason the extension did not load, when it did not.
    void requireVectorExtension() const;
    void markVectorTableStale(const QString& tableName);
    // Builds every stale nearest-neighbour table again from the stored vectors.
    void rebuildStaleVectorTables();
    void executeRawScript(const QString& sql);
    int readSchemaVersion();
    void rebuildSchema();

    void deleteIndexedContent(const QString& entityType, const QString& entityId);
    void deleteVectorTableRows(const QString& entityType, const QString& entityId);
    void rewriteVectorTableRows(const QString& entityType, const QString& entityId, const QString& scopeKey);
    // Runs `statement` (whose last two parameters are a full-text row's id and its chunk id) once for each of
    // the entity's chunks, found by row id; when fewer rows change than the entity has chunks, runs
    // `scanStatement` (whose last two parameters are the entity's type and id) over the whole table.
    void changeTextRows(const QString& entityType, const QString& entityId, const QString& statement,
        const QString& scanStatement, const QList<SearchDatabaseValue>& values);
    QHash<QString, ChunkStorageInfo> chunkStorageInfo(const QList<QString>& chunkIds);
    std::optional<VectorModelRegistration> registeredVectorModel(const QString& modelId);
    VectorModelRegistration ensureVectorTable(const QString& modelId, qint64 dimension);
    void createVectorTables(const QString& tableName, qint64 dimension);
    void dropVectorTables(const QString& tableName);
    void insertVectorTableRow(const QString& tableName, qint64 chunkKey, const QString& entityType,
        const QString& scopeKey, const QByteArray& vector);
    void deleteVectorTableRows(const QString& tableName, const QList<qint64>& chunkKeys);
    bool tableExists(const QString& name);
    // The full-text search ranked by row id first, or nothing when its filters turn too many matches away.
    // Runs inside inReadSnapshot.
    std::optional<QList<SearchTextMatch>> searchTextByRank(const QString& columns, const QString& entityType,
        const QString& matchQuery, const std::optional<QString>& scopeId,
        const std::optional<QList<QString>>& entityIds, int limit);

    // Runs `work` in one read transaction (unless one is open already) and hands it the file's version in
    // that snapshot: what the connection keeps in memory about the file is brought up to date with it and
    // used by queries of the same snapshot.
    void inReadSnapshot(const std::function<void(const SearchIndexVersion&)>& work);
    void refreshTextRowSizes(const SearchIndexVersion& version);
    // The sign-bit preselection of `count` nearest-neighbour candidates; runs inside inReadSnapshot.
    QList<qint64> nearestBySignBits(const QString& modelId, const QString& entityType, const QByteArray& queryVector,
        int count, const SearchIndexVersion& version);
    // "search_bm25" when the connection has it, else FTS5's own "bm25"; both give the same values.
    QString rankFunction() const;

    std::recursive_mutex m_lock;
    std::optional<QString> m_databaseURLOverride;
    QString m_vectorExtensionPath;
    sqlite3* m_db = nullptr;
    bool m_isInitialized = false;
    bool m_isCoreSchemaInitialized = false;
    std::unique_ptr<SearchCheckpointer> m_checkpointer;
    std::unique_ptr<SearchTextRowSizes> m_textRowSizes;
    std::unique_ptr<SearchSignBits> m_signBits;
    bool m_hasRankFunction = false;
    // Why the vector extension did not load into this connection; absent when it did.
    std::optional<QString> m_vectorExtensionFailure;
};

// Runs the writes in one immediate transaction on the database, committed when they all succeed and rolled
// back whole when any of them (or the commit) fails; the first error is rethrown.
void runInImmediateTransaction(SearchDatabase& database, const std::function<void()>& writes);

} // namespace orvix
