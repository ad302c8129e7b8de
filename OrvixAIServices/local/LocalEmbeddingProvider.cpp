/*
 * Turns texts into embedding vectors with a model that runs on this computer. A provider call
 * makes sure its model is installed, has the tokenizer service turn the texts into token ids, and
 * hands those to the inferencer, which keeps each loaded encoder, pads the batch and runs it in
 * the background. Loads and runs both take the shared gate and release it before a failure goes on
 * to the caller. A lifetime token is checked after long waits, since the object may be gone by
 * then. The chosen model can give way to a fallback once, and later calls start from that
 * fallback.
 */
#include "LocalEmbeddingProvider.h"

#include "common/BackgroundWork.h"
#include "local/BertEncoder.h"
#include "logging/AppLogger.h"

#include <QFileInfo>

#include <algorithm>

namespace orvix {

namespace {

const Logger& embeddingProviderLog()
{
    // Built on first use and kept for the rest of the process.
    static const Logger logger(QStringLiteral("LocalEmbeddingProvider"));
    return logger;
}

} // namespace

// Each kind reads just its own fields. The index counts from zero, so 2 means the third input of
// the batch.
QString LocalEmbeddingInferenceError::errorDescription() const
{
    switch (kind) {
    case Kind::missingModelDirectory:
        return QStringLiteral("Embedding model directory is missing at %1.").arg(path);
    case Kind::emptyTokenization:
        return QStringLiteral("Embedding input at index %1 produced no tokens.").arg(index);
    case Kind::outputCountMismatch:
        return QStringLiteral("Expected %1 embedding vectors but received %2.").arg(expected).arg(received);
    }
    return {};
}

// Default for inferencers that hold nothing between runs: the task finishes at once.
QCoro::Task<void> LocalEmbeddingInferencing::releaseResources()
{
    co_return;
}

// Finds or loads the model, builds a rectangular batch, then runs it. The gate is taken separately
// for the load and for the run, so another request may run between the two; a model already in the
// map skips the first wait.
QCoro::Task<LocalEmbeddingInferencing::Vectors> LocalEmbeddingEncoderInferencer::embed(
    QList<LocalEmbeddingTokenizedInput> inputs, LocalEmbeddingModelDescriptor descriptor)
{
    // Without inputs neither the folder nor the gate is looked at.
    if (inputs.isEmpty())
        co_return Vectors{};
    const QString folder = descriptor.storageDirectory();
    if (!QFileInfo::exists(folder)) {
        LocalEmbeddingInferenceError error(LocalEmbeddingInferenceError::Kind::missingModelDirectory);
        error.path = folder;
        throw error;
    }
    const QString key = descriptor.id.rawValue();
    // Taken while the object still exists. After a wait it is checked before `m_gate`, the map or
    // the counter is touched, because those are reached through an object that may have been
    // destroyed meanwhile.
    const std::weak_ptr<const bool> alive = m_lifetime;
    std::shared_ptr<const Container> container = m_loadedContainers.value(key);
    if (!container) {
        // Loaded under the gate, and looked for again once it is held: requests that arrive together load the
        // model once, not once each (each load maps the weights and builds the tokenizer again).
        QCoro::Task<void> waiting = m_gate.acquire();
        co_await std::move(waiting);
        if (alive.expired())
            co_await abandonedWork;
        std::exception_ptr failure;
        try {
            container = m_loadedContainers.value(key);
            if (!container) {
                QCoro::Task<std::shared_ptr<const Container>> loading
                    = runInBackground<std::shared_ptr<const Container>>([folder] {
                          auto loaded = std::make_shared<Container>();
                          loaded->encoder = BertEncoder::load(folder);
                          // The tokenizer serves here just to find the padding id and goes away
                          // when the load ends. The id is that of `[PAD]`, else the one that
                          // closes a sequence, else 0.
                          const std::shared_ptr<WordPieceTokenizer> tokenizer = WordPieceTokenizer::load(folder);
                          loaded->paddingId
                              = tokenizer->tokenId("[PAD]").value_or(tokenizer->endOfSequenceId().value_or(0));
                          return std::shared_ptr<const Container>(loaded);
                      });
                container = co_await std::move(loading);
                if (alive.expired())
                    co_await abandonedWork;
                // The background function works on a copy of the folder path and touches no
                // member; the map and the counter change here, after the await.
                m_loadedContainers.insert(key, container);
                ++m_loads;
            }
        } catch (...) {
            // Held back instead of let out, so that the gate is released after a failure too. A
            // gate kept after a failed load would leave later loads and runs waiting.
            failure = std::current_exception();
        }
        m_gate.release();
        if (failure)
            std::rethrow_exception(failure);
    }

    // An input without tokens would become a row of nothing but padding under an all-zero mask, so
    // the whole batch is refused before the gate is taken for the run.
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        if (inputs[i].tokenIds.isEmpty()) {
            LocalEmbeddingInferenceError error(LocalEmbeddingInferenceError::Kind::emptyTokenization);
            error.index = i;
            throw error;
        }
    }
    // Padded to the longest input of this batch, never to the model's limit.
    qsizetype length = 1;
    for (const LocalEmbeddingTokenizedInput& input : inputs)
        length = std::max(length, input.tokenIds.size());
    // Every row gets the same length. With inputs of 3 and 5 tokens, the first row ends in two
    // padding ids and its mask becomes 1 1 1 0 0, which marks the padding as not part of the text.
    QList<QList<qint64>> ids;
    QList<QList<qint64>> mask;
    for (const LocalEmbeddingTokenizedInput& input : inputs) {
        QList<qint64> row = input.tokenIds;
        row.resize(length, container->paddingId);
        ids.append(row);
        QList<qint64> maskRow = input.attentionMask;
        maskRow.resize(length, 0);
        mask.append(maskRow);
    }
    // Unit length where the model's own steps end with it (its "modules.json"), or where the descriptor asks.
    const bool normalize = descriptor.normalizesEmbeddings || container->encoder->normalizesInFolder();
    const qint64 dimension = descriptor.embeddingDimension;

    QCoro::Task<void> waiting = m_gate.acquire();
    co_await std::move(waiting);
    if (alive.expired())
        co_await abandonedWork;
    Vectors vectors;
    std::exception_ptr failure;
    try {
        // Everything is captured by value: the shared pointer keeps the encoder alive even if the
        // map is cleared during the run, and nothing in the function reaches back to the
        // inferencer.
        QCoro::Task<Vectors> running = runInBackground<Vectors>([container, ids, mask, normalize, dimension] {
            Vectors pooled = container->encoder->encode(ids, mask, normalize);
            for (QList<float>& vector : pooled) {
                // Longer vectors keep their first `dimension` values, so 768 values with a
                // dimension of 256 become 256. A negative dimension leaves them whole, and shorter
                // vectors are not filled up.
                if (dimension >= 0 && vector.size() > dimension)
                    vector.resize(dimension);
            }
            return pooled;
        });
        vectors = co_await std::move(running);
        if (alive.expired())
            co_await abandonedWork;
    } catch (...) {
        failure = std::current_exception();
    }
    m_gate.release();
    if (failure)
        std::rethrow_exception(failure);
    // Callers match vectors to texts by position, so a different count is an error, not a partial
    // result.
    if (vectors.size() != inputs.size()) {
        LocalEmbeddingInferenceError error(LocalEmbeddingInferenceError::Kind::outputCountMismatch);
        error.expected = inputs.size();
        error.received = vectors.size();
        throw error;
    }
    co_return vectors;
}

// Does not wait for the gate. A run in progress holds its own pointer to the container, so its
// encoder lives until that run ends; the next request for the model loads it again.
QCoro::Task<void> LocalEmbeddingEncoderInferencer::releaseResources()
{
    m_loadedContainers.clear();
    co_return;
}

QString LocalEmbeddingProviderError::errorDescription() const
{
    switch (kind) {
    case Kind::missingDescriptor:
        return QStringLiteral("No embedding model descriptor exists for %1.").arg(modelId);
    case Kind::installationFailed:
        return QStringLiteral("Embedding model %1 could not be installed: %2").arg(modelId, message);
    case Kind::runtimeUnavailable:
        return QStringLiteral("Embedding runtime for %1 is not available for %2 yet.")
            .arg(modelId, LocalEmbeddingRuntimeFormat(LocalEmbeddingRuntimeFormat::mlx).rawValue());
    }
    return {};
}

QCoro::Task<LocalEmbeddingInferencing::Vectors> UnsupportedLocalEmbeddingInferencer::embed(
    QList<LocalEmbeddingTokenizedInput>, LocalEmbeddingModelDescriptor descriptor)
{
    throw LocalEmbeddingProviderError(LocalEmbeddingProviderError::Kind::runtimeUnavailable, descriptor.id.rawValue());
    // Never reached, but it makes the function a coroutine, so the error arrives when the task is
    // awaited instead of being thrown by the call itself.
    co_return Vectors{};
}

// A fallback equal to the chosen model is dropped; otherwise a refused model would be downloaded a
// second time before the failure is reported. The manager, the tokenizer service and the
// inferencer are held by reference and must outlive the provider.
LocalEmbeddingProvider::LocalEmbeddingProvider(LocalEmbeddingModelId modelId, LocalEmbeddingModelRegistry registry,
    LocalEmbeddingModelManager& modelManager, LocalEmbeddingTokenizerService& tokenizerService,
    LocalEmbeddingInferencing& inferencer, std::optional<LocalEmbeddingModelId> fallbackModelId)
    : m_modelId(modelId)
    , m_fallbackModelId(fallbackModelId != modelId ? fallbackModelId : std::nullopt)
    , m_registry(std::move(registry))
    , m_modelManager(modelManager)
    , m_tokenizerService(tokenizerService)
    , m_inferencer(inferencer)
{
}

// Texts without a stated purpose count as documents, so they get no query instruction.
QCoro::Task<QList<SearchEmbeddingProvider::Vector>> LocalEmbeddingProvider::embed(QList<QString> texts)
{
    return embedFor(std::move(texts), LocalEmbeddingTextPurpose::document);
}

QCoro::Task<QList<SearchEmbeddingProvider::Vector>> LocalEmbeddingProvider::embedQueries(QList<QString> texts)
{
    return embedFor(std::move(texts), LocalEmbeddingTextPurpose::query);
}

QCoro::Task<QList<SearchEmbeddingProvider::Vector>> LocalEmbeddingProvider::embedDocuments(QList<QString> texts)
{
    return embedFor(std::move(texts), LocalEmbeddingTextPurpose::document);
}

QCoro::Task<QList<SearchEmbeddingProvider::Vector>> LocalEmbeddingProvider::embedFor(
    QList<QString> texts, LocalEmbeddingTextPurpose purpose)
{
    const std::weak_ptr<const bool> alive = m_lifetime;
    // A local copy, so that tokenizing and encoding use the same model even if another call
    // changes `m_modelId` during a wait.
    LocalEmbeddingModelId model = m_modelId;
    while (!m_modelManager.isInstalled(model)) {
        if (!m_registry.descriptor(model))
            throw LocalEmbeddingProviderError(LocalEmbeddingProviderError::Kind::missingDescriptor, model.rawValue());
        QCoro::Task<LocalModelInstallState> installing = m_modelManager.download(model);
        const LocalModelInstallState state = co_await std::move(installing);
        if (alive.expired())
            co_await abandonedWork;
        // Any state but a failure ends the loop without another look at the disk; the tokenizer
        // service checks the required files itself.
        if (state.kind != LocalModelInstallState::Kind::failed)
            break;
        if (m_modelId != model) {
            // Another call gave way to the fallback while this one waited.
            model = m_modelId;
            continue;
        }
        // A refusal by the hub is the one failure that leads to the fallback. Others, such as a
        // lost connection, go to the caller and leave the chosen model in place for the next call.
        if (!m_fallbackModelId || !m_modelManager.isRefusedByHub(model))
            throw LocalEmbeddingProviderError(
                LocalEmbeddingProviderError::Kind::installationFailed, model.rawValue(), state.message);
        embeddingProviderLog().warning(
            QStringLiteral("The model hub does not serve the embedding model %1 (%2); semantic search uses %3 instead.")
                .arg(model.rawValue(), state.message, m_fallbackModelId->rawValue()));
        // The switch is kept in the members, so later calls begin with the fallback. Emptying
        // `m_fallbackModelId` limits it to one switch: if the fallback fails to install as well,
        // the check above throws.
        m_modelId = *m_fallbackModelId;
        m_fallbackModelId.reset();
        model = m_modelId;
    }
    const std::optional<LocalEmbeddingModelDescriptor> descriptor = m_registry.descriptor(model);
    if (!descriptor)
        throw LocalEmbeddingProviderError(LocalEmbeddingProviderError::Kind::missingDescriptor, model.rawValue());
    QCoro::Task<QList<LocalEmbeddingTokenizedInput>> preparing
        = m_tokenizerService.prepareInputs(std::move(texts), purpose, model, true);
    QList<LocalEmbeddingTokenizedInput> inputs = co_await std::move(preparing);
    QCoro::Task<LocalEmbeddingInferencing::Vectors> running = m_inferencer.embed(std::move(inputs), *descriptor);
    co_return co_await std::move(running);
}

// Looks at the current model and starts no install. It stays false while that model is missing,
// even if the fallback is already on disk.
QCoro::Task<bool> LocalEmbeddingProvider::isQueryEmbeddingAvailable()
{
    co_return m_modelManager.isInstalled(m_modelId);
}

// Returns without waiting for the download, so the model may still be unavailable afterwards. No
// switch to the fallback happens here; a refusal is acted on when `embedFor` next tries the
// install.
QCoro::Task<void> LocalEmbeddingProvider::prepareQueryEmbedding()
{
    if (!m_modelManager.isInstalled(m_modelId)) {
        // Runs on by itself; its outcome shows in the manager's state.
        QCoro::Task<LocalModelInstallState> installing = m_modelManager.download(m_modelId);
        Q_UNUSED(installing);
    }
    co_return;
}

// Frees memory only: the installed files stay, and the next embedding loads tokenizer and encoder
// from them again.
QCoro::Task<void> LocalEmbeddingProvider::releaseEmbeddingResources()
{
    m_tokenizerService.clearCache();
    QCoro::Task<void> releasing = m_inferencer.releaseResources();
    co_await std::move(releasing);
}

} // namespace orvix
