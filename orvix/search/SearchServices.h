#pragma once

#include "AsyncSemaphore.h"
#include "local/HuggingFaceFileDownloader.h"
#include "local/LocalEmbeddingModelManager.h"
#include "local/LocalEmbeddingProvider.h"
#include "local/LocalEmbeddingTokenizer.h"
#include "providers/LocalEmbeddingModelRegistry.h"
#include "search/SemanticSearchPreparation.h"
#include "search/TranscriptFTSIndexService.h"
#include "search/TranscriptHybridSearchService.h"
#include "search/TranscriptSearchIndexCoordinator.h"
#include "searchindex/SearchDatabase.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>

namespace orvix {

class Settings;

// The search's assembly, made in start-up order: the on-device embeddings semantic search reads (the files
// of the model the settings name are fetched from the model hub the first time a text is embedded; a model
// the hub does not serve gives way to the default one), the transcript search index over them and the
// coordinator that keeps the index in step with the store. `hubBase` is the model hub's address; a test's
// loopback hub alone is reached without HTTPS.
struct SearchServices {
    // The index file lives in the search index folder; a store kept in memory gets a throwaway one.
    SearchServices(store::ModelContainer& store, const Settings& settings,
        QUrl hubBase = LocalEmbeddingModelManager::defaultHubBase());
    SearchServices(const SearchServices&) = delete;
    SearchServices& operator=(const SearchServices&) = delete;

    QNetworkAccessManager hubSession;
    LocalEmbeddingModelRegistry registry;
    // The model the settings name, or the default one in place of a name the registry does not know.
    LocalEmbeddingModelId chosenEmbeddingModel;
    HuggingFaceFileDownloader downloader;
    LocalEmbeddingModelManager embeddingModels;
    LocalEmbeddingTokenizerService tokenizers;
    // One encoder runs at a time in the process: each holds a whole model's activations.
    AsyncSemaphore encoderGate{1};
    LocalEmbeddingEncoderInferencer encoder{encoderGate};
    LocalEmbeddingProvider embeddingProvider;
    std::unique_ptr<QTemporaryDir> throwawayIndexFolder;
    // The vector and hybrid half writes and searches through this connection, the full-text half through
    // its own; they meet on the file's locks.
    SearchDatabase indexDatabase;
    TranscriptFTSIndexService fullTextIndex;
    TranscriptHybridSearchService transcriptSearch;
    TranscriptSearchIndexCoordinator indexCoordinator;
    // The first search fetches the model and indexes the library by meaning; until then searches find words.
    SemanticSearchPreparation semanticPreparation;

    // The transcripts whose meaning is nearest the query (by words and meaning together), best first, as the
    // library's search reads hits; none until the preparation is done.
    QCoro::Task<QList<TranscriptSearchResult>> searchByMeaning(QString query, TranscriptFTSScope scope);

private:
    QCoro::Task<bool> isSemanticIndexAvailable() const;
    std::optional<QString> indexFile() const;
};

} // namespace orvix
