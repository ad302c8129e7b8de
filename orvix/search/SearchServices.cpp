#include "search/SearchServices.h"

#include "logging/AppLogger.h"
#include "routing/StableSort.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContainer.h"

#include <QDir>
#include <QHostAddress>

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

// Plain HTTP only to a hub on this machine (a test's); the model hub itself is reached over HTTPS alone.
bool searchHubIsLoopback(const QUrl& hub)
{
    return hub.scheme() == u"http" && QHostAddress(hub.host()).isLoopback();
}

// The hits near in meaning, nearest first; the index ranks by Euclidean distance, which between vectors of
// unit length orders as the cosine does.
QList<TranscriptHybridSearchResult> nearestFirst(QList<TranscriptHybridSearchResult> hits)
{
    stableSortIndirect(hits, [](const TranscriptHybridSearchResult& a, const TranscriptHybridSearchResult& b) {
        return a.semanticDistance < b.semanticDistance;
    });
    return hits;
}

} // namespace

SearchServices::SearchServices(store::ModelContainer& store, const Settings& settings, QUrl hubBase)
    : chosenEmbeddingModel(chosenEmbeddingModelOf(registry, settings))
    , downloader(hubSession, {.requireHttps = !searchHubIsLoopback(hubBase)})
    , embeddingModels(registry, downloader, hubBase)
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
    , semanticPreparation(
          embeddingModels, [this] { return embeddingProvider.modelId(); }, indexCoordinator)
{
}

QCoro::Task<QList<TranscriptSearchResult>> SearchServices::searchByMeaning(QString query, TranscriptFTSScope scope)
{
    if (!semanticPreparation.isReady())
        co_return {};
    // The fused list would also hold passages that only share a word (any of three letters or more, "the" among
    // them) and the nearest passages however far: only those near enough in meaning count towards its limit.
    QCoro::Task<QList<TranscriptHybridSearchResult>> searching = transcriptSearch.search(
        std::move(query), scope, std::nullopt, embeddingProvider.modelId().nearMatchSimilarity());
    const QList<TranscriptHybridSearchResult> near = co_await std::move(searching);
    const QList<TranscriptHybridSearchResult> found = nearestFirst(near);
    QList<TranscriptSearchResult> hits;
    for (const TranscriptHybridSearchResult& hit : found)
        hits.append({hit.transcriptId, hit.transcriptTitle, hit.modeName, hit.createdAt, hit.sourceVariant, hit.excerpt,
            hit.chunkText, hit.combinedScore});
    co_return hits;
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
