#include "search/SearchServices.h"

#include "store/ModelContainer.h"

#include <QDir>

using namespace std::chrono_literals;

namespace orvix {

namespace {

std::unique_ptr<QTemporaryDir> throwawayIndexFolderFor(const store::ModelContainer& store)
{
    return store.configuration().isStoredInMemoryOnly ? std::make_unique<QTemporaryDir>() : nullptr;
}

} // namespace

SearchServices::SearchServices(store::ModelContainer& store)
    : downloader(hubSession, {})
    , embeddingModels(registry, downloader, LocalEmbeddingModelManager::defaultHubBase())
    , tokenizers(registry, std::make_shared<WordPieceTokenizerLoader>())
    , embeddingProvider(
          LocalEmbeddingModelRegistry::defaultDescriptor().id, registry, embeddingModels, tokenizers, encoder)
    , throwawayIndexFolder(throwawayIndexFolderFor(store))
    , indexDatabase(indexFile())
    , fullTextIndex(indexFile())
    , transcriptSearch(indexDatabase, fullTextIndex, embeddingProvider,
          LocalEmbeddingModelRegistry::defaultDescriptor().id.rawValue())
    , indexCoordinator(
          store, store.mainContext(), transcriptSearch, [this] { return isSemanticIndexAvailable(); }, 750ms, 5000ms,
          5000ms)
{
}

std::optional<QString> SearchServices::indexFile() const
{
    if (throwawayIndexFolder)
        return QDir(throwawayIndexFolder->path()).filePath(QStringLiteral("search.sqlite"));
    return std::nullopt;
}

QCoro::Task<bool> SearchServices::isSemanticIndexAvailable() const
{
    co_return embeddingModels.isInstalled(LocalEmbeddingModelRegistry::defaultDescriptor().id);
}

} // namespace orvix
