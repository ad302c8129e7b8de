#include "search/SearchServices.h"

#include "logging/AppLogger.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContainer.h"

#include <QDir>

using namespace std::chrono_literals;

namespace orvix {

namespace {

std::unique_ptr<QTemporaryDir> throwawayIndexFolderFor(const store::ModelContainer& store)
{
    return store.configuration().isStoredInMemoryOnly ? std::make_unique<QTemporaryDir>() : nullptr;
}

LocalEmbeddingModelId chosenEmbeddingModelOf(const LocalEmbeddingModelRegistry& registry, const Settings& settings)
{
    const LocalEmbeddingModelRegistry::Resolution chosen
        = registry.resolve(settings.value(SettingsKeys::localEmbeddingModelId));
    if (chosen.notice)
        Logger(QStringLiteral("SearchServices")).warning(*chosen.notice);
    return chosen.id;
}

} // namespace

SearchServices::SearchServices(store::ModelContainer& store, const Settings& settings)
    : chosenEmbeddingModel(chosenEmbeddingModelOf(registry, settings))
    , downloader(hubSession, {})
    , embeddingModels(registry, downloader, LocalEmbeddingModelManager::defaultHubBase())
    , tokenizers(registry, std::make_shared<WordPieceTokenizerLoader>())
    , embeddingProvider(chosenEmbeddingModel, registry, embeddingModels, tokenizers, encoder,
          LocalEmbeddingModelRegistry::defaultDescriptor().id)
    , throwawayIndexFolder(throwawayIndexFolderFor(store))
    , indexDatabase(indexFile())
    , fullTextIndex(indexFile())
    , transcriptSearch(indexDatabase, fullTextIndex, embeddingProvider,
          std::function<QString()>([this] { return embeddingProvider.modelId().rawValue(); }))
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
    co_return embeddingModels.isInstalled(embeddingProvider.modelId());
}

} // namespace orvix
