#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

namespace orvix {

// How the search index obtains embedding vectors for texts; it never talks to a model itself. Safe to
// call from the thread that owns the index.
class SearchEmbeddingProvider {
public:
    using Vector = QList<float>;
    virtual ~SearchEmbeddingProvider() = default;

    virtual QCoro::Task<QList<Vector>> embed(QList<QString> texts) = 0;
    virtual QCoro::Task<QList<Vector>> embedQueries(QList<QString> texts) { return embed(std::move(texts)); }
    virtual QCoro::Task<QList<Vector>> embedDocuments(QList<QString> texts) { return embed(std::move(texts)); }
    virtual QCoro::Task<bool> isQueryEmbeddingAvailable();
    virtual QCoro::Task<void> prepareQueryEmbedding();
    virtual QCoro::Task<void> releaseEmbeddingResources();
};

} // namespace orvix
