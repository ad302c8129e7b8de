#pragma once

#include "AsyncSemaphore.h"
#include "Error.h"
#include "common/BackgroundWork.h"
#include "local/LocalEmbeddingModelManager.h"
#include "local/LocalEmbeddingTokenizer.h"
#include "providers/LocalEmbeddingModelRegistry.h"
#include "search/SearchEmbeddingProvider.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>

#include <memory>
#include <optional>

namespace orvix {

class BertEncoder;

class LocalEmbeddingInferenceError : public Error {
public:
    enum class Kind { missingModelDirectory, emptyTokenization, outputCountMismatch };
    Kind kind;
    QString path; // missingModelDirectory
    qint64 index = 0; // emptyTokenization
    qint64 expected = 0; // outputCountMismatch
    qint64 received = 0;

    explicit LocalEmbeddingInferenceError(Kind kind) : kind(kind) { }
    QString errorDescription() const override;
};

// Runs a model over tokenized inputs: one vector of 32-bit floats per input, in order.
class LocalEmbeddingInferencing {
public:
    using Vectors = QList<QList<float>>;
    virtual ~LocalEmbeddingInferencing() = default;
    virtual QCoro::Task<Vectors> embed(
        QList<LocalEmbeddingTokenizedInput> inputs, LocalEmbeddingModelDescriptor descriptor)
        = 0;
    virtual QCoro::Task<void> releaseResources();
};

// The encoder of this code base over a model folder. Each model is loaded once and kept until released;
// a run pads the batch to its longest input and goes through `gate`, which lets one encoder run at a time
// in the process, on the thread pool.
class LocalEmbeddingEncoderInferencer : public LocalEmbeddingInferencing {
public:
    explicit LocalEmbeddingEncoderInferencer(AsyncSemaphore& gate) : m_gate(gate) { }

    QCoro::Task<Vectors> embed(
        QList<LocalEmbeddingTokenizedInput> inputs, LocalEmbeddingModelDescriptor descriptor) override;
    QCoro::Task<void> releaseResources() override;
    int loadCount() const { return m_loads; }

    struct Container {
        std::shared_ptr<BertEncoder> encoder;
        qint64 paddingId = 0;
    };

private:
    AsyncSemaphore& m_gate;
    QHash<QString, std::shared_ptr<const Container>> m_loadedContainers;
    int m_loads = 0;
    // A load or a run may finish after the inferencer is gone (the application quitting or starting again).
    LifetimeToken m_lifetime = makeLifetimeToken();
};

class LocalEmbeddingProviderError : public Error {
public:
    enum class Kind { missingDescriptor, installationFailed, runtimeUnavailable };
    LocalEmbeddingProviderError(Kind kind, QString modelId, QString message = {})
        : kind(kind)
        , modelId(std::move(modelId))
        , message(std::move(message))
    {
    }
    Kind kind;
    QString modelId;
    QString message; // installationFailed
    QString errorDescription() const override;
};

// For a system without an embedding runtime: every embedding fails.
class UnsupportedLocalEmbeddingInferencer : public LocalEmbeddingInferencing {
public:
    QCoro::Task<Vectors> embed(
        QList<LocalEmbeddingTokenizedInput> inputs, LocalEmbeddingModelDescriptor descriptor) override;
};

// Semantic search's embeddings on this computer: the model is installed on demand, texts are tokenized for
// their purpose (queries with the model's instruction) and encoded in one batch per call. When the model hub
// refuses the chosen model's files (it does not serve that model), `fallbackModelId` takes its place for the
// rest of the run, and the log says so.
class LocalEmbeddingProvider : public SearchEmbeddingProvider {
public:
    LocalEmbeddingProvider(LocalEmbeddingModelId modelId, LocalEmbeddingModelRegistry registry,
        LocalEmbeddingModelManager& modelManager, LocalEmbeddingTokenizerService& tokenizerService,
        LocalEmbeddingInferencing& inferencer, std::optional<LocalEmbeddingModelId> fallbackModelId = std::nullopt);

    // The model whose vectors the provider gives now.
    LocalEmbeddingModelId modelId() const { return m_modelId; }

    QCoro::Task<QList<Vector>> embed(QList<QString> texts) override;
    QCoro::Task<QList<Vector>> embedQueries(QList<QString> texts) override;
    QCoro::Task<QList<Vector>> embedDocuments(QList<QString> texts) override;
    QCoro::Task<bool> isQueryEmbeddingAvailable() override;
    QCoro::Task<void> prepareQueryEmbedding() override;
    QCoro::Task<void> releaseEmbeddingResources() override;

private:
    QCoro::Task<QList<Vector>> embedFor(QList<QString> texts, LocalEmbeddingTextPurpose purpose);

    LocalEmbeddingModelId m_modelId;
    std::optional<LocalEmbeddingModelId> m_fallbackModelId;
    LocalEmbeddingModelRegistry m_registry;
    LocalEmbeddingModelManager& m_modelManager;
    LocalEmbeddingTokenizerService& m_tokenizerService;
    LocalEmbeddingInferencing& m_inferencer;
    // A download may end after the provider is gone (the application quitting or starting again).
    LifetimeToken m_lifetime = makeLifetimeToken();
};

} // namespace orvix
