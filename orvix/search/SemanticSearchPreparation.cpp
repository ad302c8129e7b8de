#include "search/SemanticSearchPreparation.h"

#include "logging/AppLogger.h"
#include "search/TranscriptSearchIndexCoordinator.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace orvix {

SemanticSearchPreparation::SemanticSearchPreparation(LocalEmbeddingModelManager& models,
    std::function<LocalEmbeddingModelId()> model, TranscriptSearchIndexCoordinator& index, QObject* parent)
    : QObject(parent)
    , m_models(models)
    , m_model(std::move(model))
    , m_index(index)
{
    m_awaitsIndexing = !m_models.isInstalled(m_model());
    connect(&m_models, &LocalEmbeddingModelManager::stateChanged, this, [this](LocalEmbeddingModelId id) {
        if (id == m_model())
            emit changed();
    });
    // The pass that the download asked for has put the library's vectors in the index.
    connect(&m_index, &TranscriptSearchIndexCoordinator::batchIndexed, this, [this](bool semantic) {
        if (!m_indexing || !semantic)
            return;
        m_indexing = false;
        m_awaitsIndexing = false;
        emit changed();
    });
}

void SemanticSearchPreparation::prepare()
{
    if (m_fetching || m_indexing || isReady())
        return;
    QCoro::Task<void> running = fetchThenIndex();
    Q_UNUSED(running); // runs on by itself, holding this object by QPointer
}

QCoro::Task<void> SemanticSearchPreparation::fetchThenIndex()
{
    QPointer<SemanticSearchPreparation> self(this);
    m_fetching = true;
    m_failure.clear();
    m_awaitsIndexing = true;
    emit changed();
    QCoro::Task<LocalModelInstallState> fetching = m_models.download(m_model());
    const LocalModelInstallState state = co_await std::move(fetching);
    if (!self)
        co_return;
    m_fetching = false;
    if (state.kind != LocalModelInstallState::Kind::installed) {
        m_failure = state.message;
        Logger(QStringLiteral("SearchServices"))
            .warning(QStringLiteral("The search model could not be fetched: %1").arg(state.message));
        emit changed();
        co_return;
    }
    m_indexing = true;
    emit changed();
    m_index.warmSemanticIndexInBackground();
}

bool SemanticSearchPreparation::isReady() const
{
    return !m_awaitsIndexing && m_models.isInstalled(m_model());
}

QString SemanticSearchPreparation::notice() const
{
    if (isReady())
        return {};
    const LocalModelInstallState state = m_models.state(m_model());
    if (state.kind == LocalModelInstallState::Kind::downloading)
        return tr("Words only for now: getting the search model, %1 %")
            .arg(int(std::floor(std::clamp(state.progress, 0.0, 1.0) * 100)));
    if (m_indexing)
        return tr("Words only for now: indexing your transcripts for meaning…");
    if (!m_failure.isEmpty())
        return tr("Words only: the search model could not be downloaded");
    return tr("Words only for now: the search model is not here yet");
}

} // namespace orvix
