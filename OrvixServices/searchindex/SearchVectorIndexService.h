#pragma once

#include "Cancellation.h"
#include "SerialQueue.h"
#include "search/SearchEmbeddingProvider.h"
#include "searchindex/SearchDatabase.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvix {

// What one vector refresh did.
struct SearchVectorIndexingResult {
    QString modelId;
    int requestedChunkCount = 0;
    int indexedChunkCount = 0;
    int batchCount = 0;
    bool operator==(const SearchVectorIndexingResult&) const = default;
};

class SearchVectorIndexServiceError : public Error {
public:
    enum class Kind { invalidBatchSize, embeddingCountMismatch, emptyEmbedding, inconsistentEmbeddingDimension };

    static SearchVectorIndexServiceError invalidBatchSize(int size) { return {Kind::invalidBatchSize, size, 0, {}}; }
    static SearchVectorIndexServiceError embeddingCountMismatch(int expected, int actual)
    {
        return {Kind::embeddingCountMismatch, expected, actual, {}};
    }
    static SearchVectorIndexServiceError emptyEmbedding(QString chunkId)
    {
        return {Kind::emptyEmbedding, 0, 0, std::move(chunkId)};
    }
    static SearchVectorIndexServiceError inconsistentEmbeddingDimension(int expected, int actual, QString chunkId)
    {
        return {Kind::inconsistentEmbeddingDimension, expected, actual, std::move(chunkId)};
    }
    QString errorDescription() const override;

    Kind kind;
    // The batch size, or the expected count or dimension.
    int expected;
    int actual;
    QString chunkId;

private:
    SearchVectorIndexServiceError(Kind kind, int expected, int actual, QString chunkId)
        : kind(kind)
        , expected(expected)
        , actual(actual)
        , chunkId(std::move(chunkId))
    {
    }
};

// Embeds the chunks of one entity type whose vector for a model is missing or older than the chunk, in
// batches of `batchSize`, and stores each batch in one transaction. A serial executor: database work runs
// on its queue, the provider is awaited on the calling thread.
class SearchVectorIndexService {
public:
    using Clock = std::function<QDateTime()>;

    SearchVectorIndexService(
        SearchDatabase& database, SearchEmbeddingProvider& embeddingProvider, int batchSize, Clock clock = {});

    // The provider's resources are released when the refresh ends, however it ends.
    QCoro::Task<SearchVectorIndexingResult> refreshVectors(QString entityType, QString modelId,
        std::optional<QList<QString>> entityIds = std::nullopt, std::optional<int> limit = std::nullopt,
        CancellationToken cancel = {});
    // The stored vectors of these chunks, in the order asked; chunks without one are left out.
    QCoro::Task<QList<QList<float>>> fetchVectors(QList<QString> chunkIds, QString modelId);

private:
    QCoro::Task<SearchVectorIndexingResult> refresh(QString entityType, QString modelId,
        std::optional<QList<QString>> entityIds, std::optional<int> limit, CancellationToken cancel);
    QList<SearchVectorRecord> makeRecords(const QList<SearchChunkEmbeddingCandidate>& batch,
        const QList<QList<float>>& vectors, const QString& modelId) const;
    // Stores the batch's records whose chunks still hold the text that was embedded; returns how many.
    int store(const QList<SearchChunkEmbeddingCandidate>& batch, QList<SearchVectorRecord> records);

    SearchDatabase& m_database;
    SearchEmbeddingProvider& m_embeddingProvider;
    int m_batchSize;
    Clock m_clock;
    SerialQueue m_queue;
};

} // namespace orvix
