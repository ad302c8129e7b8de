/*
 * Keeps the word index and the vectors of transcripts in step, and searches both. An index write
 * goes to the full-text service first; its task is then handed to refreshVectorsAfter, which waits
 * for it before refreshVectors embeds the chunks. A search tries the hybrid retrieval and turns to
 * the full text when that throws. The model id is asked from m_modelId anew by a refresh and by a
 * search, so a search reads the vectors of a refresh only while that function names the same
 * model.
 */
#include "search/TranscriptHybridSearchService.h"

#include "UnicodeText.h"
#include "common/BackgroundWork.h"

#include <QSet>

namespace orvix {

// Wraps the fixed id in a function that returns it, so the rest of the class deals with one kind
// of model source.
TranscriptHybridSearchService::TranscriptHybridSearchService(SearchDatabase& database,
    TranscriptFTSIndexService& ftsService, SearchEmbeddingProvider& embeddingProvider, QString modelId,
    SearchHybridRetrievalConfiguration hybridConfiguration, SearchVectorIndexService::Clock clock)
    : TranscriptHybridSearchService(
        database, ftsService, embeddingProvider, [modelId = std::move(modelId)] { return modelId; },
        hybridConfiguration, std::move(clock))
{
}

TranscriptHybridSearchService::TranscriptHybridSearchService(SearchDatabase& database,
    TranscriptFTSIndexService& ftsService, SearchEmbeddingProvider& embeddingProvider, std::function<QString()> modelId,
    SearchHybridRetrievalConfiguration hybridConfiguration, SearchVectorIndexService::Clock clock)
    : m_database(database)
    , m_ftsService(ftsService)
    , m_vectorIndexService(database, embeddingProvider, vectorBatchSize, std::move(clock))
    , m_hybridRetrievalService(database, embeddingProvider, hybridConfiguration)
    , m_modelId(std::move(modelId))
    , m_queue(QStringLiteral("com.brentavox.orvix.search.transcripts"))
{
}

QCoro::Task<SearchVectorIndexingResult> TranscriptHybridSearchService::upsert(
    QList<TranscriptSearchDocument> documents, bool includeSemanticVectors, CancellationToken cancel)
{
    // The full-text write checks the cancellation first.
    QCoro::Task<void> writing = m_ftsService.upsert(documents, cancel);
    return refreshVectorsAfter(std::move(writing), std::move(documents), includeSemanticVectors, cancel);
}

QCoro::Task<SearchVectorIndexingResult> TranscriptHybridSearchService::refreshIndex(
    QList<TranscriptSearchDocument> documents, bool includeSemanticVectors, CancellationToken cancel)
{
    // The full-text write checks the cancellation first.
    QCoro::Task<void> writing = m_ftsService.refreshIndex(documents, cancel);
    return refreshVectorsAfter(std::move(writing), std::move(documents), includeSemanticVectors, cancel);
}

// QCoro tasks start running when they are created, so the write is already under way when it
// arrives here; this coroutine decides when its outcome is looked at.
QCoro::Task<SearchVectorIndexingResult> TranscriptHybridSearchService::refreshVectorsAfter(QCoro::Task<void> writing,
    QList<TranscriptSearchDocument> documents, bool includeSemanticVectors, CancellationToken cancel)
{
    // Transcripts whose words could not be written do not hold back the vectors of the others; they are named
    // once the vectors are built.
    std::optional<TranscriptSearchIndexingError> failedItems;
    // Only the per-transcript failure is held back. Anything else, a cancellation for example,
    // leaves at once and no vectors are built.
    try {
        co_await std::move(writing);
    } catch (const TranscriptSearchIndexingError& error) {
        failedItems = error;
    }
    QCoro::Task<SearchVectorIndexingResult> vectors
        = refreshVectors(std::move(documents), includeSemanticVectors, cancel);
    const SearchVectorIndexingResult result = co_await std::move(vectors);
    // The caller gets the failed ids in place of the counts, although the vectors have been built
    // by now.
    if (failedItems)
        throw *failedItems;
    co_return result;
}

QCoro::Task<SearchVectorIndexingResult> TranscriptHybridSearchService::refreshVectors(
    QList<TranscriptSearchDocument> documents, bool includeSemanticVectors, CancellationToken cancel)
{
    cancel.checkCancellation();
    // One model for the whole refresh.
    const QString modelId = m_modelId();
    if (!includeSemanticVectors)
        co_return SearchVectorIndexingResult{modelId, 0, 0, 0};
    QCoro::Task<bool> schema = runOnQueue<bool>(m_queue, [this] {
        m_database.ensureCoreSchema();
        return m_database.hasVectorExtension();
    });
    // Without the vector extension the words are indexed alone; the chunks' vectors are built by the first
    // refresh that has it, as chunks without a vector are.
    if (!co_await std::move(schema))
        co_return SearchVectorIndexingResult{modelId, 0, 0, 0};
    // An empty list restricts nothing: every transcript chunk that needs a vector gets one. The id texts of a
    // full reconcile are many, so they are written off the calling thread.
    QCoro::Task<QList<QString>> naming = runOnQueue<QList<QString>>(m_queue, [documents = std::move(documents)] {
        QList<QString> ids;
        ids.reserve(documents.size());
        for (const TranscriptSearchDocument& document : documents)
            ids.append(TranscriptFTSIndexService::transcriptIdText(document.transcriptId));
        return ids;
    });
    const QList<QString> ids = co_await std::move(naming);
    QCoro::Task<SearchVectorIndexingResult> refreshing = m_vectorIndexService.refreshVectors(
        TranscriptFTSIndexService::entityType, modelId, ids, std::nullopt, cancel);
    co_return co_await std::move(refreshing);
}

QCoro::Task<void> TranscriptHybridSearchService::delete_(QList<QUuid> transcriptIds, CancellationToken cancel)
{
    cancel.checkCancellation();
    // The removed chunks' vectors go with them.
    QCoro::Task<void> deleting = m_ftsService.delete_(std::move(transcriptIds), cancel);
    co_await std::move(deleting);
}

// Builds the prefix query from the tokens of the full-text service. The tokens go, red, red and
// apples give red* OR apples*: go is too short and the second red is dropped.
std::optional<QString> TranscriptHybridSearchService::lexicalExpression(const QString& query)
{
    QStringList pieces;
    QSet<QString> seen;
    for (const QString& token : TranscriptFTSIndexService::queryTokens(query)) {
        // Length is counted in graphemes, so a letter with combining marks counts as one character
        // and not as several UTF-16 units.
        if (unicode::graphemes(token).size() >= 3 && !seen.contains(token)) {
            seen.insert(token);
            pieces.append(token + u'*');
        }
    }
    // An absent expression, not an empty string, tells the retrieval that there are no words to
    // match.
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.join(QStringLiteral(" OR "));
}

QCoro::Task<QList<TranscriptHybridSearchResult>> TranscriptHybridSearchService::search(QString query,
    TranscriptFTSScope scope, std::optional<QList<QUuid>> transcriptIds, std::optional<double> nearMatchSimilarity)
{
    // The schema is prepared outside the try block below, so a failure here reaches the caller and
    // does not lead to the fallback.
    QCoro::Task<bool> schema = runOnQueue<bool>(m_queue, [this] {
        m_database.ensureCoreSchema();
        return true;
    });
    co_await std::move(schema);
    // An empty list allows no transcript and ends the search; an absent list sets no limit.
    if (transcriptIds && transcriptIds->isEmpty())
        co_return QList<TranscriptHybridSearchResult>{};
    // A flag carries the failure out of the handler, because C++ does not allow co_await inside a
    // catch block and the fallback has to wait.
    bool hybridFailed = false;
    QList<TranscriptHybridSearchResult> results;
    try {
        QCoro::Task<QList<TranscriptHybridSearchResult>> hybrid
            = hybridSearch(query, scope, transcriptIds, nearMatchSimilarity);
        results = co_await std::move(hybrid);
    } catch (...) {
        hybridFailed = true;
    }
    // The full text knows nothing of meaning: a search for what is near finds nothing without the vectors.
    if (!hybridFailed || nearMatchSimilarity)
        co_return results;
    // This runs outside the try block, so when the full text fails as well, the caller gets that
    // failure.
    QCoro::Task<QList<TranscriptSearchResult>> fallback
        = m_ftsService.search(query, scope, transcriptIds, fallbackResultLimit);
    const QList<TranscriptSearchResult> hits = co_await std::move(fallback);
    // The full-text rank fills lexicalScore; lexicalRank, semanticRank and semanticDistance stay
    // absent, as no rankings were combined.
    for (const TranscriptSearchResult& hit : hits)
        results.append({hit.transcriptId, hit.transcriptTitle, hit.modeName, hit.createdAt, hit.sourceVariant,
            hit.excerpt, hit.chunkText, 0, std::nullopt, std::nullopt, hit.rank, std::nullopt});
    co_return results;
}

QCoro::Task<QList<TranscriptHybridSearchResult>> TranscriptHybridSearchService::hybridSearch(QString query,
    TranscriptFTSScope scope, std::optional<QList<QUuid>> transcriptIds, std::optional<double> nearMatchSimilarity)
{
    // Stays absent when the caller gave no list, so that "no limit" is not turned into an empty
    // list.
    std::optional<QList<QString>> entityIds;
    if (transcriptIds) {
        entityIds.emplace();
        for (const QUuid& id : *transcriptIds)
            entityIds->append(TranscriptFTSIndexService::transcriptIdText(id));
    }
    const std::optional<QString> scopeId
        = scope.modeId ? std::optional(TranscriptFTSIndexService::transcriptIdText(*scope.modeId)) : std::nullopt;
    QCoro::Task<QList<SearchHybridResult>> searching
        = m_hybridRetrievalService.search(TranscriptFTSIndexService::entityType, m_modelId(), query,
            lexicalExpression(query), scopeId, entityIds, nearMatchSimilarity);
    const QList<SearchHybridResult> hits = co_await std::move(searching);
    QList<TranscriptHybridSearchResult> results;
    for (const SearchHybridResult& hit : hits) {
        // QUuid yields a null id for text it cannot parse, so a hit without a usable transcript id
        // is left out.
        const QUuid id(hit.entityId);
        if (id.isNull())
            continue;
        results.append({id, hit.title, hit.scopeName, hit.createdAt, hit.sourceVariant, hit.excerpt, hit.content,
            hit.combinedScore, hit.lexicalRank, hit.semanticRank, hit.lexicalScore, hit.semanticDistance});
    }
    co_return results;
}

} // namespace orvix
