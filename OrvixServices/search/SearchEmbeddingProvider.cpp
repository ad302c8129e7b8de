/*
 * Supplies the defaults for a provider with nothing to load: queries can be embedded, preparing
 * and releasing do nothing.
 */
#include "search/SearchEmbeddingProvider.h"

namespace orvix {

QCoro::Task<bool> SearchEmbeddingProvider::isQueryEmbeddingAvailable()
{
    co_return true;
}

QCoro::Task<void> SearchEmbeddingProvider::prepareQueryEmbedding()
{
    co_return;
}

QCoro::Task<void> SearchEmbeddingProvider::releaseEmbeddingResources()
{
    co_return;
}

} // namespace orvix
