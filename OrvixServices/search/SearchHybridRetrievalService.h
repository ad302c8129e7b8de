#pragma once

#include "SerialQueue.h"
#include "search/SearchEmbeddingProvider.h"
#include "searchindex/SearchDatabase.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace orvix {

struct SearchHybridRetrievalConfiguration {
    int lexicalCandidateLimit = 0;
    int semanticCandidateLimit = 0;
    int resultLimit = 0;
    double reciprocalRankFusionK = 0;
    double lexicalWeight = 0;
    double semanticWeight = 0;
    bool operator==(const SearchHybridRetrievalConfiguration&) const = default;
};

// One fused hit: the chunk, its fused score (higher is better) and what each list said of it.
struct SearchHybridResult : SearchMatchDescription {
    double combinedScore = 0;
    std::optional<int> lexicalRank;
    std::optional<int> semanticRank;
    std::optional<double> lexicalScore;
    std::optional<double> semanticDistance;
    bool operator==(const SearchHybridResult&) const = default;
};

// Answers one search over the chunks of an entity type by fusing the full-text list and the semantic list
// with weighted reciprocal rank fusion; the full-text list alone when the query cannot be embedded.
//
// Given a `nearMatchSimilarity`, a search by meaning keeps only the chunks whose cosine similarity to the query
// is at least that, before the result limit: a chunk that only shares a word (or is merely the nearest of far
// ones) takes no place from one near in meaning. Without the query's vector nothing is near.
class SearchHybridRetrievalService {
public:
    SearchHybridRetrievalService(SearchDatabase& database, SearchEmbeddingProvider& embeddingProvider,
        SearchHybridRetrievalConfiguration configuration);

    QCoro::Task<QList<SearchHybridResult>> search(QString entityType, QString modelId, QString query,
        std::optional<QString> lexicalQuery, std::optional<QString> scopeId, std::optional<QList<QString>> entityIds,
        std::optional<double> nearMatchSimilarity = std::nullopt);

    // The fusion of two candidate lists, best first, cut at the result limit after leaving out what is not near.
    static QList<SearchHybridResult> fuse(const QList<SearchTextMatch>& lexical,
        const QList<SearchSemanticMatch>& semantic, const SearchHybridRetrievalConfiguration& configuration,
        std::optional<double> nearMatchSimilarity = std::nullopt);

private:
    SearchDatabase& m_database;
    SearchEmbeddingProvider& m_embeddingProvider;
    SearchHybridRetrievalConfiguration m_configuration;
    SerialQueue m_queue;
};

} // namespace orvix
