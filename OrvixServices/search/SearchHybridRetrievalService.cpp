/*
 * Answers a query with up to two passes over the index and merges their lists by rank. The text
 * search runs first as a job on the service's queue; the query is then embedded, and its vector
 * goes to a second job that looks for chunks near in meaning. Without query text, the vector
 * extension, a ready provider or a returned vector, the text list goes to the fusion alone. The
 * fusion reads no member and no database, so its order depends only on its arguments.
 */
#include "search/SearchHybridRetrievalService.h"

#include "common/BackgroundWork.h"
#include "searchindex/SearchVectorCodec.h"

#include <QHash>

#include <algorithm>
#include <numeric>
#include <utility>

namespace orvix {

// Both references are kept and not owned: the database and the provider must outlive the service.
SearchHybridRetrievalService::SearchHybridRetrievalService(SearchDatabase& database,
    SearchEmbeddingProvider& embeddingProvider, SearchHybridRetrievalConfiguration configuration)
    : m_database(database)
    , m_embeddingProvider(embeddingProvider)
    , m_configuration(configuration)
    , m_queue(QStringLiteral("com.brentavox.orvix.search.hybrid"))
{
}

QCoro::Task<QList<SearchHybridResult>> SearchHybridRetrievalService::search(QString entityType, QString modelId,
    QString query, std::optional<QString> lexicalQuery, std::optional<QString> scopeId,
    std::optional<QList<QString>> entityIds, std::optional<double> nearMatchSimilarity)
{
    const int lexicalLimit = m_configuration.lexicalCandidateLimit;
    // The matches, and whether the index has vectors to search.
    using LexicalSearch = std::pair<QList<SearchTextMatch>, bool>;
    // The job copies the arguments but reaches the database through this, so the service must live
    // until the search ends.
    QCoro::Task<LexicalSearch> lexicalSearch
        = runOnQueue<LexicalSearch>(m_queue, [this, entityType, lexicalQuery, scopeId, entityIds, lexicalLimit] {
              return LexicalSearch{m_database.searchText(entityType, lexicalQuery, scopeId, entityIds, lexicalLimit),
                  m_database.hasVectorExtension()};
          });
    const auto [lexical, hasVectors] = co_await std::move(lexicalSearch);
    const QString trimmed = query.trimmed();
    // Without the vector extension no query is embedded: the words alone decide.
    if (trimmed.isEmpty() || !hasVectors)
        co_return fuse(lexical, {}, m_configuration, nearMatchSimilarity);

    QCoro::Task<bool> availability = m_embeddingProvider.isQueryEmbeddingAvailable();
    // The preparation is awaited, yet this search still answers from the words alone; only a later
    // one can use the vectors.
    if (!co_await std::move(availability)) {
        QCoro::Task<void> preparing = m_embeddingProvider.prepareQueryEmbedding();
        co_await std::move(preparing);
        co_return fuse(lexical, {}, m_configuration, nearMatchSimilarity);
    }
    QCoro::Task<QList<QList<float>>> embedding = m_embeddingProvider.embedQueries({trimmed});
    const QList<QList<float>> vectors = co_await std::move(embedding);
    // An answer without vectors is treated like no embedding at all; first() below needs at least
    // one.
    if (vectors.isEmpty())
        co_return fuse(lexical, {}, m_configuration, nearMatchSimilarity);
    const QByteArray queryVector = SearchVectorCodec::encode(vectors.first());
    const int semanticLimit = m_configuration.semanticCandidateLimit;
    // This is a separate job, so an index write between the two can show in one list and not in
    // the other.
    QCoro::Task<QList<SearchSemanticMatch>> semanticSearch = runOnQueue<QList<SearchSemanticMatch>>(
        m_queue, [this, entityType, modelId, queryVector, scopeId, entityIds, semanticLimit] {
            return m_database.searchSemantic(entityType, modelId, queryVector, scopeId, entityIds, semanticLimit);
        });
    const QList<SearchSemanticMatch> semantic = co_await std::move(semanticSearch);
    co_return fuse(lexical, semantic, m_configuration, nearMatchSimilarity);
}

QList<SearchHybridResult> SearchHybridRetrievalService::fuse(const QList<SearchTextMatch>& lexical,
    const QList<SearchSemanticMatch>& semantic, const SearchHybridRetrievalConfiguration& configuration,
    std::optional<double> nearMatchSimilarity)
{
    QList<SearchHybridResult> partials;
    QHash<QString, qsizetype> positionByChunk;
    // Gives the one record of a chunk, appending it when first met, so that both lists add to the
    // same score. The reference holds only until the next call, as an append may move the storage.
    const auto accumulator = [&](const SearchMatchDescription& match) -> SearchHybridResult& {
        const auto found = positionByChunk.constFind(match.chunkId);
        if (found != positionByChunk.cend())
            return partials[*found];
        positionByChunk.insert(match.chunkId, partials.size());
        SearchHybridResult partial;
        // Only the shared description is copied; a rank or score stays unset until its own list
        // supplies it.
        static_cast<SearchMatchDescription&>(partial) = match;
        partials.append(std::move(partial));
        return partials.last();
    };
    const double k = configuration.reciprocalRankFusionK;
    // Ranks count from 1. With k = 60 and both weights 1, a chunk first here and third in the
    // semantic list scores 1/61 + 1/63, about 0.032, and passes a chunk that leads one list only,
    // at about 0.016.
    for (qsizetype i = 0; i < lexical.size(); ++i) {
        SearchHybridResult& partial = accumulator(lexical[i]);
        const int rank = int(i + 1);
        partial.combinedScore += configuration.lexicalWeight / (k + double(rank));
        partial.lexicalRank = rank;
        partial.lexicalScore = lexical[i].rank;
    }
    for (qsizetype j = 0; j < semantic.size(); ++j) {
        SearchHybridResult& partial = accumulator(semantic[j]);
        const int rank = int(j + 1);
        partial.combinedScore += configuration.semanticWeight / (k + double(rank));
        partial.semanticRank = rank;
        partial.semanticDistance = semantic[j].distance;
    }
    // A present rank before an absent one; two present ranks, the smaller first. Equal otherwise.
    const auto rankOrder = [](const std::optional<int>& a, const std::optional<int>& b) {
        if (a.has_value() != b.has_value())
            return a.has_value() ? -1 : 1;
        if (a && *a != *b)
            return *a < *b ? -1 : 1;
        return 0;
    };
    // Positions are sorted rather than the records, which are moved once each afterwards.
    QList<qsizetype> order(partials.size());
    std::iota(order.begin(), order.end(), 0);
    // What is not near goes before the cut, so that the limit counts only near chunks. The index ranks by
    // Euclidean distance, which between vectors of unit length says the cosine: |a - b|² = 2 - 2 cos.
    if (nearMatchSimilarity) {
        // At a threshold of 0.6, a distance of 0.8 gives 1 - 0.64 / 2 = 0.68 and stays, while 1.0
        // gives 0.5 and goes. A chunk found by its words alone has no distance and goes too.
        order.removeIf([&](qsizetype position) {
            const std::optional<double>& distance = partials[position].semanticDistance;
            return !distance || 1.0 - *distance * *distance / 2.0 < *nearMatchSimilarity;
        });
    }
    // With equal weights, the first of each list can tie at 1 / (k + 1); the semantic one then
    // leads. The lexical rank decides next, then the newer chunk, and the stable sort leaves what
    // is still equal in the order met.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype left, qsizetype right) {
        const SearchHybridResult& a = partials[left];
        const SearchHybridResult& b = partials[right];
        if (a.combinedScore != b.combinedScore)
            return a.combinedScore > b.combinedScore;
        if (const int semanticOrder = rankOrder(a.semanticRank, b.semanticRank))
            return semanticOrder < 0;
        if (const int lexicalOrder = rankOrder(a.lexicalRank, b.lexicalRank))
            return lexicalOrder < 0;
        return a.createdAt > b.createdAt;
    });
    QList<SearchHybridResult> results;
    // A negative limit counts as zero, which gives an empty list.
    const qsizetype kept = std::min<qsizetype>(std::max(configuration.resultLimit, 0), order.size());
    results.reserve(kept);
    // Each position stands in the order at most once, so no record is moved from twice.
    for (qsizetype i = 0; i < kept; ++i)
        results.append(std::move(partials[order[i]]));
    return results;
}

} // namespace orvix
