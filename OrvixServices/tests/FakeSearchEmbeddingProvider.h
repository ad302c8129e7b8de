#pragma once

#include "search/SearchEmbeddingProvider.h"

#include <QPair>

#include <functional>
#include <stdexcept>

namespace orvix::test {

// An embedder whose vectors the test designs: a text gets the vector of the first keyword it contains,
// else `otherwise`. It counts its calls and can be told to fail, to answer short, or to be unavailable.
class FakeSearchEmbeddingProvider : public SearchEmbeddingProvider {
public:
    QList<QPair<QString, Vector>> keywordVectors;
    Vector otherwise{0, 0, 0, 0, 0, 0, 0, 1};
    bool available = true;
    bool failEmbedding = false;
    // When set, changes what one call returns (its texts and the vectors made for them).
    std::function<void(const QList<QString>&, QList<Vector>&)> adjust;

    int embedCalls = 0;
    int queryCalls = 0;
    int availabilityCalls = 0;
    int prepareCalls = 0;
    int releaseCalls = 0;
    QList<QList<QString>> documentBatches;

    Vector vectorFor(const QString& text) const
    {
        for (const auto& [keyword, vector] : keywordVectors) {
            if (text.contains(keyword, Qt::CaseInsensitive))
                return vector;
        }
        return otherwise;
    }

    QCoro::Task<QList<Vector>> embed(QList<QString> texts) override
    {
        ++embedCalls;
        co_return make(texts);
    }
    QCoro::Task<QList<Vector>> embedDocuments(QList<QString> texts) override
    {
        ++embedCalls;
        documentBatches.append(texts);
        co_return make(texts);
    }
    QCoro::Task<QList<Vector>> embedQueries(QList<QString> texts) override
    {
        ++queryCalls;
        co_return make(texts);
    }
    QCoro::Task<bool> isQueryEmbeddingAvailable() override
    {
        ++availabilityCalls;
        co_return available;
    }
    QCoro::Task<void> prepareQueryEmbedding() override
    {
        ++prepareCalls;
        co_return;
    }
    QCoro::Task<void> releaseEmbeddingResources() override
    {
        ++releaseCalls;
        co_return;
    }
    int totalCalls() const { return embedCalls + queryCalls + availabilityCalls + prepareCalls + releaseCalls; }

private:
    QList<Vector> make(const QList<QString>& texts)
    {
        if (failEmbedding)
            throw std::runtime_error("embedding failed");
        QList<Vector> vectors;
        for (const QString& text : texts)
            vectors.append(vectorFor(text));
        if (adjust)
            adjust(texts, vectors);
        return vectors;
    }
};

} // namespace orvix::test
