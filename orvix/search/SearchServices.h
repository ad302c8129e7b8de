#pragma once

#include "AsyncSemaphore.h"
#include "LocalEmbeddingModelRegistry.h"
#include "local/HuggingFaceFileDownloader.h"
#include "local/LocalEmbeddingModelManager.h"
#include "local/LocalEmbeddingProvider.h"
#include "local/LocalEmbeddingTokenizer.h"

#include <QNetworkAccessManager>

namespace orvix {

// The search's assembly: the on-device embeddings semantic search reads, made in start-up order. The
// default model's files are fetched from the model hub the first time a text is embedded; the search index
// joins this assembly and reads `embeddingProvider`.
struct SearchServices {
    SearchServices();
    SearchServices(const SearchServices&) = delete;
    SearchServices& operator=(const SearchServices&) = delete;

    QNetworkAccessManager hubSession;
    LocalEmbeddingModelRegistry registry;
    HuggingFaceFileDownloader downloader;
    LocalEmbeddingModelManager embeddingModels;
    LocalEmbeddingTokenizerService tokenizers;
    // One encoder runs at a time in the process: each holds a whole model's activations.
    AsyncSemaphore encoderGate{1};
    LocalEmbeddingEncoderInferencer encoder{encoderGate};
    LocalEmbeddingProvider embeddingProvider;
};

} // namespace orvix
