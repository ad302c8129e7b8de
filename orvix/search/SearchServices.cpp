#include "search/SearchServices.h"

namespace orvix {

SearchServices::SearchServices()
    : downloader(hubSession, {})
    , embeddingModels(registry, downloader, LocalEmbeddingModelManager::defaultHubBase())
    , tokenizers(registry, std::make_shared<WordPieceTokenizerLoader>())
    , embeddingProvider(
          LocalEmbeddingModelRegistry::defaultDescriptor().id, registry, embeddingModels, tokenizers, encoder)
{
}

} // namespace orvix
