#pragma once

#include "search/SearchHybridRetrievalService.h"
#include "search/TranscriptFTSIndexService.h"
#include "search/TranscriptSearchIndexing.h"
#include "searchindex/SearchVectorIndexService.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

// One transcript hit of a hybrid search, or of its full-text fallback (score 0, no ranks).
struct TranscriptHybridSearchResult {
    QUuid transcriptId;
    QString transcriptTitle;
    QString modeName;
    QDateTime createdAt;
    QString sourceVariant;
    QString excerpt;
    QString chunkText;
    double combinedScore = 0;
    std::optional<int> lexicalRank;
    std::optional<int> semanticRank;
    std::optional<double> lexicalScore;
    std::optional<double> semanticDistance;
    bool operator==(const TranscriptHybridSearchResult&) const = default;
};

// The transcript-level face of the search index: keeps the full-text rows and the vectors of transcripts
// up to date, and finds transcripts by words and meaning, falling back to words alone when the hybrid path
// fails.
class TranscriptHybridSearchService : public TranscriptSearchIndexing {
public:
    static constexpr int vectorBatchSize = 16;
    static constexpr int fallbackResultLimit = 12;
    static SearchHybridRetrievalConfiguration applicationConfiguration() { return {24, 24, 12, 60.0, 1.0, 1.0}; }

    TranscriptHybridSearchService(SearchDatabase& database, TranscriptFTSIndexService& ftsService,
        SearchEmbeddingProvider& embeddingProvider, QString modelId,
        SearchHybridRetrievalConfiguration hybridConfiguration = applicationConfiguration(),
        SearchVectorIndexService::Clock clock = {});
    // For a provider whose model may change while it runs (one the hub does not serve gives way to another):
    // each call tags and reads the vectors of the model `modelId` names then.
    TranscriptHybridSearchService(SearchDatabase& database, TranscriptFTSIndexService& ftsService,
        SearchEmbeddingProvider& embeddingProvider, std::function<QString()> modelId,
        SearchHybridRetrievalConfiguration hybridConfiguration = applicationConfiguration(),
        SearchVectorIndexService::Clock clock = {});

    QCoro::Task<SearchVectorIndexingResult> upsert(
        QList<TranscriptSearchDocument> documents, bool includeSemanticVectors, CancellationToken cancel = {}) override;
    QCoro::Task<void> delete_(QList<QUuid> transcriptIds, CancellationToken cancel = {}) override;
    QCoro::Task<SearchVectorIndexingResult> refreshIndex(
        QList<TranscriptSearchDocument> documents, bool includeSemanticVectors, CancellationToken cancel = {}) override;

    // With `nearMatchSimilarity`, only the transcripts near the query in meaning (at least that cosine
    // similarity; see SearchHybridRetrievalService), and none when the meaning cannot be searched.
    QCoro::Task<QList<TranscriptHybridSearchResult>> search(QString query, TranscriptFTSScope scope,
        std::optional<QList<QUuid>> transcriptIds = std::nullopt,
        std::optional<double> nearMatchSimilarity = std::nullopt);

    // The full-text expression of the hybrid search: the query's distinct words of three or more
    // characters, each as a prefix, any of them matching.
    static std::optional<QString> lexicalExpression(const QString& query);

    QString modelId() const { return m_modelId(); }

private:
    // Awaits the full-text write, then builds the documents' missing vectors when asked to.
    QCoro::Task<SearchVectorIndexingResult> refreshVectorsAfter(QCoro::Task<void> writing,
        QList<TranscriptSearchDocument> documents, bool includeSemanticVectors, CancellationToken cancel);
    QCoro::Task<SearchVectorIndexingResult> refreshVectors(
        QList<TranscriptSearchDocument> documents, bool includeSemanticVectors, CancellationToken cancel);
    QCoro::Task<QList<TranscriptHybridSearchResult>> hybridSearch(QString query, TranscriptFTSScope scope,
        std::optional<QList<QUuid>> transcriptIds, std::optional<double> nearMatchSimilarity);

    SearchDatabase& m_database;
    TranscriptFTSIndexService& m_ftsService;
    SearchVectorIndexService m_vectorIndexService;
    SearchHybridRetrievalService m_hybridRetrievalService;
    std::function<QString()> m_modelId;
    SerialQueue m_queue;
};

} // namespace orvix
