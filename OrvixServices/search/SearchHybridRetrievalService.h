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
class SearchHybridRetrievalService {
public:
    SearchHybridRetrievalService(SearchDatabase& database, SearchEmbeddingProvider& embeddingProvider,
        SearchHybridRetrievalConfiguration configuration);

    QCoro::Task<QList<SearchHybridResult>> search(QString entityType, QString modelId, QString query,
        std::optional<QString> lexicalQuery, std::optional<QString> scopeId, std::optional<QList<QString>> entityIds);

    // The fusion of two candidate lists, best first.
    static QList<SearchHybridResult> fuse(const QList<SearchTextMatch>& lexical,
        const QList<SearchSemanticMatch>& semantic, const SearchHybridRetrievalConfiguration& configuration);

private:
    SearchDatabase& m_database;
    SearchEmbeddingProvider& m_embeddingProvider;
    SearchHybridRetrievalConfiguration m_configuration;
    SerialQueue m_queue;
};

} // namespace orvix
