/*
 * Finds chunks that need a vector, has the provider embed their texts batch by batch, and writes
 * the results back. Each batch passes through the same steps: embed, validate into records, then
 * store on the queue those whose text has not changed meanwhile. Database calls run on the one
 * serial queue, while the provider is awaited outside it. Batches are committed one at a time, so
 * a failure or cancellation leaves the earlier ones stored.
 */
#include "searchindex/SearchVectorIndexService.h"

#include "common/BackgroundWork.h"
#include "searchindex/SearchVectorCodec.h"

#include <cmath>

namespace orvix {

QString SearchVectorIndexServiceError::errorDescription() const
{
    switch (kind) {
    case Kind::invalidBatchSize:
        return QStringLiteral("Batch size must be positive. Received %1.").arg(expected);
    case Kind::embeddingCountMismatch:
        return QStringLiteral("Embedding provider returned %1 vectors for %2 chunks.").arg(actual).arg(expected);
    case Kind::emptyEmbedding:
        return QStringLiteral("Embedding provider returned an empty vector for chunk %1.").arg(chunkId);
    case Kind::inconsistentEmbeddingDimension:
        return QStringLiteral("Embedding dimension %1 for chunk %2 did not match expected dimension %3.")
            .arg(actual)
            .arg(chunkId)
            .arg(expected);
    }
    // Reached only if `kind` holds a value outside the enumeration.
    return {};
}

SearchVectorIndexService::SearchVectorIndexService(
    SearchDatabase& database, SearchEmbeddingProvider& embeddingProvider, int batchSize, Clock clock)
    : m_database(database)
    , m_embeddingProvider(embeddingProvider)
    , m_batchSize(batchSize)
    , m_clock(std::move(clock))
    , m_queue(QStringLiteral("com.brentavox.orvix.search.vectors"))
{
}

// Parameters are taken by value because the coroutine can outlive the caller's arguments across
// its suspensions.
QCoro::Task<SearchVectorIndexingResult> SearchVectorIndexService::refreshVectors(QString entityType, QString modelId,
    std::optional<QList<QString>> entityIds, std::optional<int> limit, CancellationToken cancel)
{
    // C++ forbids co_await inside a catch handler, so the exception is kept here, the provider's
    // resources are released, and only then is it thrown again.
    std::exception_ptr failure;
    SearchVectorIndexingResult result;
    try {
        QCoro::Task<SearchVectorIndexingResult> running = refresh(entityType, modelId, entityIds, limit, cancel);
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<void> releasing = m_embeddingProvider.releaseEmbeddingResources();
    co_await std::move(releasing);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<SearchVectorIndexingResult> SearchVectorIndexService::refresh(QString entityType, QString modelId,
    std::optional<QList<QString>> entityIds, std::optional<int> limit, CancellationToken cancel)
{
    cancel.checkCancellation();
    // Checked before any database work: a size of zero would divide by zero below and the loop
    // would never advance.
    if (m_batchSize <= 0)
        throw SearchVectorIndexServiceError::invalidBatchSize(m_batchSize);
    QCoro::Task<QList<SearchChunkEmbeddingCandidate>> fetching
        = runOnQueue<QList<SearchChunkEmbeddingCandidate>>(m_queue, [this, entityType, modelId, entityIds, limit] {
              return m_database.fetchChunksNeedingVectors(entityType, modelId, entityIds, limit);
          });
    const QList<SearchChunkEmbeddingCandidate> candidates = co_await std::move(fetching);
    // The requested count is fixed here; the indexed count grows with each stored batch and can
    // end lower when chunks change during embedding.
    SearchVectorIndexingResult result{modelId, int(candidates.size()), 0, 0};
    if (candidates.isEmpty())
        co_return result;
    // Rounds up: 10 candidates in batches of 4 give (10 + 3) / 4 = 3 batches, the last holding 2.
    result.batchCount = int((candidates.size() + m_batchSize - 1) / m_batchSize);
    for (qsizetype start = 0; start < candidates.size(); start += m_batchSize) {
        cancel.checkCancellation();
        const QList<SearchChunkEmbeddingCandidate> batch = candidates.mid(start, m_batchSize);
        QList<QString> texts;
        for (const SearchChunkEmbeddingCandidate& candidate : batch)
            texts.append(candidate.content);
        QCoro::Task<QList<QList<float>>> embedding = m_embeddingProvider.embedDocuments(texts);
        const QList<QList<float>> vectors = co_await std::move(embedding);
        // Cancellation may have come while the provider was working; its vectors are then
        // discarded rather than stored.
        cancel.checkCancellation();
        // Vectors are matched to chunks by position alone, so a differing count would leave no
        // reliable pairing.
        if (vectors.size() != batch.size())
            throw SearchVectorIndexServiceError::embeddingCountMismatch(int(batch.size()), int(vectors.size()));
        // The whole batch is validated before the storing task is created, so one bad vector keeps
        // all of its batch out of the database.
        QList<SearchVectorRecord> records = makeRecords(batch, vectors, modelId);
        QCoro::Task<int> storing
            = runOnQueue<int>(m_queue, [this, batch, records = std::move(records)] { return store(batch, records); });
        result.indexedChunkCount += co_await std::move(storing);
    }
    co_return result;
}

QList<SearchVectorRecord> SearchVectorIndexService::makeRecords(
    const QList<SearchChunkEmbeddingCandidate>& batch, const QList<QList<float>>& vectors, const QString& modelId) const
{
    // One timestamp serves the whole batch; without an injected clock it is the current UTC time.
    const QDateTime indexedAt = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    QList<SearchVectorRecord> records;
    std::optional<qsizetype> expectedDimension;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const QList<float>& vector = vectors[i];
        if (vector.isEmpty())
            throw SearchVectorIndexServiceError::emptyEmbedding(batch[i].chunkId);
        // The first vector sets the dimension for this batch only; nothing here compares it with
        // other batches or with vectors already stored.
        if (!expectedDimension)
            expectedDimension = vector.size();
        else if (vector.size() != *expectedDimension)
            throw SearchVectorIndexServiceError::inconsistentEmbeddingDimension(
                int(*expectedDimension), int(vector.size()), batch[i].chunkId);
        // The stored norm is the Euclidean length: components 3 and 4 sum to 25 and give 5. The
        // sum is kept in double to limit rounding over many components.
        double sum = 0;
        for (const float component : vector)
            sum += double(component * component);
        records.append(
            {batch[i].chunkId, modelId, vector.size(), SearchVectorCodec::encode(vector), std::sqrt(sum), indexedAt});
    }
    return records;
}

int SearchVectorIndexService::store(
    const QList<SearchChunkEmbeddingCandidate>& batch, QList<SearchVectorRecord> records)
{
    int stored = 0;
    // Comparing the hashes and writing the vectors share one transaction, so no other write can
    // change a chunk's text between the two.
    runInImmediateTransaction(m_database, [&] {
        // A chunk rewritten while its text was being embedded keeps its id but not its text: the vector of the
        // old text is dropped, and the next refresh embeds the new one.
        QList<QString> ids;
        for (const SearchChunkEmbeddingCandidate& candidate : batch)
            ids.append(candidate.chunkId);
        const QHash<QString, QString> current = m_database.fetchChunkContentHashes(ids);
        QList<SearchVectorRecord> fresh;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            // `records[i]` belongs to `batch[i]`, as both were built in the same order. A chunk
            // that is gone yields a null string here, which matches no nonempty hash, so its
            // vector is dropped too.
            if (current.value(batch[i].chunkId) == batch[i].contentHash)
                fresh.append(records[i]);
        }
        m_database.upsertVectors(fresh);
        stored = int(fresh.size());
    });
    return stored;
}

QCoro::Task<QList<QList<float>>> SearchVectorIndexService::fetchVectors(QList<QString> chunkIds, QString modelId)
{
    return runOnQueue<QList<QList<float>>>(m_queue, [this, chunkIds, modelId] {
        // Indexing by chunk id makes the result follow `chunkIds` whatever order the database
        // returns; an id asked for twice gets its vector twice.
        QHash<QString, SearchVectorRecord> byChunk;
        for (SearchVectorRecord& record : m_database.fetchVectors(chunkIds, modelId))
            byChunk.insert(record.chunkId, std::move(record));
        QList<QList<float>> vectors;
        for (const QString& id : chunkIds) {
            const auto record = byChunk.constFind(id);
            // Skipped ids leave no placeholder, so the result can be shorter than `chunkIds` and
            // positions need not correspond. Decoding throws if a blob's length disagrees with its
            // recorded dimension.
            if (record != byChunk.cend())
                vectors.append(SearchVectorCodec::decode(record->vectorBlob, record->dimension));
        }
        return vectors;
    });
}

} // namespace orvix
