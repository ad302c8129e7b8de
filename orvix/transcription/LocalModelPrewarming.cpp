/*
 * Loads on-device speech models ahead of use and publishes which preparation is under way. One
 * entry point warms the streaming and batch engines, the other the batch engine alone; both choose
 * the model through localModelIdForPrewarm(), drop the request if it is warm or already being
 * warmed, then register a preparation and start a coroutine that nobody awaits. The coroutine
 * records when a warm-up succeeded, ends the preparation and lowers its running flag. Every change
 * to the preparations goes through refreshLocalModelRuntimeState(), which decides the single one
 * shown.
 */
#include "transcription/TranscriptionService.h"

#include "Error.h"
#include "local/LocalModelDownloads.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

namespace orvix {

// These names go into log lines. The switch has no default, so that a compiler can warn about a
// phase without a name; a value outside the enumeration gives an empty string.
QString localModelRuntimePhaseName(LocalModelRuntimePhase phase)
{
    switch (phase) {
    case LocalModelRuntimePhase::streamingStartup:
        return QStringLiteral("streamingStartup");
    case LocalModelRuntimePhase::streamingPrewarm:
        return QStringLiteral("streamingPrewarm");
    case LocalModelRuntimePhase::batchPrewarm:
        return QStringLiteral("batchPrewarm");
    }
    return {};
}

// An empty result means there is nothing to warm, and both entry points then return without a
// trace in the state.
std::optional<LocalTranscriptionModelId> TranscriptionService::localModelIdForPrewarm(
    const std::shared_ptr<TranscriptionMode>& preferredMode) const
{
    // The model the transcription itself would use: the mode's route, or the default model's when there is
    // no mode, the on-device stand-in for a missing backend included.
    const std::optional<ModelConfig> chosenDefault
        = m_collaborators.settings.value(SettingsKeys::defaultSTTModelConfig);
    // The default is kept as an optional because two questions are asked of it: which model to use
    // without a mode, where the built-in one can step in, and further down whether the user chose
    // one at all.
    const ModelConfig speechModel = preferredMode ? preferredMode->effectiveSTTModelConfig(m_collaborators.settings)
                                                  : chosenDefault.value_or(ModelConfig::defaultSTTModel());
    const std::optional<QString> language = preferredMode
        ? std::optional<QString>(preferredMode->effectiveLanguage(m_collaborators.settings))
        : std::nullopt;
    TranscriptionRouteChoice choice = routeChoice(speechModel, language);
    QString origin = preferredMode ? QStringLiteral("preferred") : QStringLiteral("default");
    // A mode that leaves this computer still warms an on-device default the user chose for other modes.
    if (choice.route != TranscriptionRouteChoice::Route::onDevice && preferredMode && chosenDefault) {
        // Routed with the mode's language, not with one of the default's own.
        const TranscriptionRouteChoice fallback = routeChoice(*chosenDefault, language);
        // The default has to be on-device in its own right. If it would only land there because
        // its backend is missing, it is not warmed on behalf of a mode that goes elsewhere.
        if (fallback.route == TranscriptionRouteChoice::Route::onDevice && !fallback.backendFallback) {
            choice = fallback;
            origin = QStringLiteral("default");
        }
    }
    if (choice.route != TranscriptionRouteChoice::Route::onDevice || !choice.localModel) {
        m_logger.debug(QStringLiteral(
            "Skipping local model prewarm; neither the active mode nor the default STT model uses an on-device model"));
        return std::nullopt;
    }
    // A model that is not installed is skipped; no download is started from here.
    if (!m_collaborators.localModels.isInstalled(*choice.localModel)) {
        m_logger.debug(QStringLiteral("Skipping local model prewarm; ") + origin
            + QStringLiteral(" local model is not installed: ") + choice.localModel->rawValue());
        return std::nullopt;
    }
    return choice.localModel;
}

// A model with no recorded date is cold. The age is compared in seconds with its fraction kept, so
// 1500 ms counts as 1.5, and an age equal to the interval is already cold.
bool TranscriptionService::isWarm(
    const QHash<LocalTranscriptionModelId, QDateTime>& dates, LocalTranscriptionModelId model) const
{
    const auto found = dates.constFind(model);
    if (found == dates.constEnd())
        return false;
    return double(found->msecsTo(m_collaborators.clock())) / 1000 < localPrewarmInterval;
}

void TranscriptionService::prewarmLocalModelIfNeeded(
    const std::shared_ptr<TranscriptionMode>& mode, const QString& reason)
{
    const std::optional<LocalTranscriptionModelId> model = localModelIdForPrewarm(mode);
    if (!model)
        return;
    // The live engine is a recogniser of its own (a second English model, some 90 MB resident once loaded):
    // warmed only for a mode that streams, as a dictation that does not never reads it. Another mode's warm-up
    // leaves it cold and unmarked, so that the first streaming mode still warms it.
    const bool streams = mode && mode->enableStreaming();
    // True also when the mode does not stream, so it means "no streaming work to do" rather than
    // "the streaming engine is warm".
    const bool streamingWarm = !streams || isWarm(m_lastStreamingPrewarmAt, *model);
    if (streamingWarm && isWarm(m_lastBatchPrewarmAt, *model)) {
        m_logger.debug(QStringLiteral("Skipping local model prewarm for ") + model->rawValue()
            + QStringLiteral("; streaming and batch models are still warm (reason: ") + reason + QStringLiteral(")"));
        return;
    }
    // One flag covers all models: a request for a second model during a warm-up is dropped, not
    // queued.
    if (m_localPrewarmRunning) {
        m_logger.debug(QStringLiteral("Skipping local model prewarm; prewarm already in progress (reason: ") + reason
            + QStringLiteral(")"));
        return;
    }
    // Names the phase that will run first. If both engines are cold that is streaming, and
    // runLocalPrewarm() moves the preparation on to batch later.
    const QUuid preparation = beginLocalModelRuntimePreparation(*model,
        streamingWarm ? LocalModelRuntimePhase::batchPrewarm : LocalModelRuntimePhase::streamingPrewarm, reason);
    // Raised before the coroutine is called, since a QCoro task starts running at once. If it
    // finished without suspending and the flag were set afterwards, the flag would stay up and
    // block later warm-ups.
    m_localPrewarmRunning = true;
    emit localPrewarmChanged();
    QCoro::Task<void> warming = runLocalPrewarm(*model, streams, reason, preparation);
    Q_UNUSED(warming); // runs on by itself
}

// Model, reason and preparation are taken by value, because the coroutine runs on after the
// caller's own variables are gone.
QCoro::Task<void> TranscriptionService::runLocalPrewarm(
    LocalTranscriptionModelId model, bool streams, QString reason, QUuid preparation)
{
    // The warm-up holds the service weakly: a service that is gone ends it.
    QPointer<TranscriptionService> self(this);
    // Both needs are settled before the first wait and not looked at again. A batch warm-up
    // already running by itself is left to record its own success.
    const bool streamingNeeded = streams && !isWarm(m_lastStreamingPrewarmAt, model);
    const bool batchNeeded = !isWarm(m_lastBatchPrewarmAt, model) && !m_localBatchPrewarmRunning;
    // No early return here: with neither need set the code falls through to the end, where the
    // preparation and the flag are cleared.
    if (!streamingNeeded && !batchNeeded)
        m_logger.debug(QStringLiteral("Skipped detached local prewarm because model became fresh before execution: ")
            + model.rawValue() + QStringLiteral(" (reason: ") + reason + QStringLiteral(")"));
    // The exception is carried out of the handler so that the check for a vanished service comes
    // before any member is used.
    std::exception_ptr failure;
    try {
        if (streamingNeeded) {
            updateLocalModelRuntimePreparation(preparation, LocalModelRuntimePhase::streamingPrewarm);
            // Until there is an on-device streaming engine its warm-up is nothing to wait for.
            if (m_collaborators.streamingPrewarm) {
                QCoro::Task<void> warming = m_collaborators.streamingPrewarm(model);
                co_await std::move(warming);
            }
            if (!self)
                co_return;
            // Dated when the warm-up ends, and not at all if it throws, so a failed model stays
            // cold. Without a streaming engine the date is set too, which keeps the model from
            // being asked for again until the interval has passed.
            m_lastStreamingPrewarmAt.insert(model, m_collaborators.clock());
            emit localPrewarmChanged();
            m_logger.info(QStringLiteral("Prewarmed local streaming model: ") + model.rawValue()
                + QStringLiteral(" (reason: ") + reason + QStringLiteral(")"));
        }
        // Not reached when the streaming warm-up threw; the batch engine then stays as it was.
        if (batchNeeded) {
            updateLocalModelRuntimePreparation(preparation, LocalModelRuntimePhase::batchPrewarm);
            QCoro::Task<void> warming = m_collaborators.batchPrewarm(model);
            co_await std::move(warming);
            if (!self)
                co_return;
            m_lastBatchPrewarmAt.insert(model, m_collaborators.clock());
            emit localPrewarmChanged();
            m_logger.info(QStringLiteral("Prewarmed local batch model: ") + model.rawValue()
                + QStringLiteral(" (reason: ") + reason + QStringLiteral(")"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed here as well as after each wait, because an exception skips those checks.
    if (!self)
        co_return;
    if (failure) {
        const QString description = describeError(failure);
        m_logger.warning(QStringLiteral("Local model prewarm failed for ") + model.rawValue()
            + QStringLiteral(" (reason: ") + reason + QStringLiteral("): ") + description);
        // Takes the preparation out, so the finish call below finds nothing under this id and
        // returns quietly. That is why it can follow in both cases.
        failLocalModelRuntimePreparation(preparation, description);
    }
    finishLocalModelRuntimePreparation(preparation);
    // Lowered after a failure as well, otherwise no later request would get past the check.
    m_localPrewarmRunning = false;
    emit localPrewarmChanged();
}

// Clears the batch dates for all models and leaves the streaming dates alone. A warm-up still
// running adds its date again when it ends.
void TranscriptionService::forgetLocalModelWarmth()
{
    // With nothing recorded there is no change to announce.
    if (m_lastBatchPrewarmAt.isEmpty())
        return;
    m_lastBatchPrewarmAt.clear();
    emit localPrewarmChanged();
}

// Warms the batch engine alone, whether or not the mode streams.
void TranscriptionService::prewarmLocalBatchModelIfNeeded(
    const std::shared_ptr<TranscriptionMode>& mode, const QString& reason)
{
    const std::optional<LocalTranscriptionModelId> model = localModelIdForPrewarm(mode);
    if (!model)
        return;
    if (isWarm(m_lastBatchPrewarmAt, *model)) {
        m_logger.debug(QStringLiteral("Skipping local batch model prewarm for ") + model->rawValue()
            + QStringLiteral("; batch model is still warm (reason: ") + reason + QStringLiteral(")"));
        return;
    }
    // This path has a flag of its own, so it can start while the other warm-up is busy with its
    // streaming engine.
    if (m_localBatchPrewarmRunning) {
        m_logger.debug(QStringLiteral("Skipping local batch model prewarm; batch prewarm already in progress (reason: ")
            + reason + QStringLiteral(")"));
        return;
    }
    const QUuid preparation = beginLocalModelRuntimePreparation(*model, LocalModelRuntimePhase::batchPrewarm, reason);
    // Raised before the call for the same reason as in prewarmLocalModelIfNeeded().
    m_localBatchPrewarmRunning = true;
    emit localPrewarmChanged();
    QCoro::Task<void> warming = runLocalBatchPrewarm(*model, reason, preparation);
    Q_UNUSED(warming); // runs on by itself
}

QCoro::Task<void> TranscriptionService::runLocalBatchPrewarm(
    LocalTranscriptionModelId model, QString reason, QUuid preparation)
{
    QPointer<TranscriptionService> self(this);
    // Looked at again because the date may have been set since the request was accepted.
    if (isWarm(m_lastBatchPrewarmAt, model)) {
        m_logger.debug(
            QStringLiteral("Skipped detached local batch prewarm because model became fresh before execution: ")
            + model.rawValue() + QStringLiteral(" (reason: ") + reason + QStringLiteral(")"));
    } else {
        std::exception_ptr failure;
        try {
            QCoro::Task<void> warming = m_collaborators.batchPrewarm(model);
            co_await std::move(warming);
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes before the failure is handled, as the logger and the preparations belong to the
        // service.
        if (!self)
            co_return;
        if (failure) {
            const QString description = describeError(failure);
            m_logger.warning(QStringLiteral("Local batch model prewarm failed for ") + model.rawValue()
                + QStringLiteral(" (reason: ") + reason + QStringLiteral("): ") + description);
            failLocalModelRuntimePreparation(preparation, description);
        } else {
            m_lastBatchPrewarmAt.insert(model, m_collaborators.clock());
            emit localPrewarmChanged();
            m_logger.info(QStringLiteral("Prewarmed local batch model: ") + model.rawValue()
                + QStringLiteral(" (reason: ") + reason + QStringLiteral(")"));
        }
    }
    // Skipped, failed and successful runs meet here. After a failure the preparation is already
    // gone, and the flag is what remains to be cleared.
    finishLocalModelRuntimePreparation(preparation);
    m_localBatchPrewarmRunning = false;
    emit localPrewarmChanged();
}

// MARK: - Preparations

QUuid TranscriptionService::beginLocalModelRuntimePreparation(
    LocalTranscriptionModelId modelId, LocalModelRuntimePhase phase, const QString& reason)
{
    const QUuid id = QUuid::createUuid();
    // The details are stored under the id and the order in a separate list. The two must change
    // together, as the refresh walks the list and looks up each id.
    m_preparations.insert(id, {id, modelId, phase, m_collaborators.clock(), reason});
    m_preparationOrder.append(id);
    refreshLocalModelRuntimeState();
    m_logger.debug(QStringLiteral("Local model preparation started for ") + modelId.rawValue()
        + QStringLiteral(" (phase: ") + localModelRuntimePhaseName(phase) + QStringLiteral(", reason: ") + reason
        + QStringLiteral(")"));
    return id;
}

// An id that has already ended is ignored. The refresh follows because a new phase can change
// which preparation is shown.
void TranscriptionService::updateLocalModelRuntimePreparation(const QUuid& id, LocalModelRuntimePhase phase)
{
    const auto found = m_preparations.find(id);
    if (found == m_preparations.end())
        return;
    found->phase = phase;
    refreshLocalModelRuntimeState();
}

// Can be called for an id that is already gone; only a call that really removed something is
// logged.
void TranscriptionService::finishLocalModelRuntimePreparation(const QUuid& id)
{
    const std::optional<LocalModelRuntimePreparation> removed = takeLocalModelRuntimePreparation(id);
    if (!removed)
        return;
    m_logger.debug(QStringLiteral("Local model preparation finished for ") + removed->modelId.rawValue()
        + QStringLiteral(" (reason: ") + removed->reason + QStringLiteral(")"));
}

// Removes the preparation just as finishing does, but logs a warning with the message. The message
// is not kept in the state.
void TranscriptionService::failLocalModelRuntimePreparation(const QUuid& id, const QString& message)
{
    const std::optional<LocalModelRuntimePreparation> removed = takeLocalModelRuntimePreparation(id);
    if (!removed)
        return;
    m_logger.warning(QStringLiteral("Local model preparation failed for ") + removed->modelId.rawValue()
        + QStringLiteral(" (reason: ") + removed->reason + QStringLiteral("): ") + message);
}

// The one place where a preparation leaves both containers. The id is tested first because take()
// on a missing key returns a default-made value that would look like a real preparation.
std::optional<LocalModelRuntimePreparation> TranscriptionService::takeLocalModelRuntimePreparation(const QUuid& id)
{
    if (!m_preparations.contains(id))
        return std::nullopt;
    LocalModelRuntimePreparation removed = m_preparations.take(id);
    m_preparationOrder.removeAll(id);
    refreshLocalModelRuntimeState();
    return removed;
}

void TranscriptionService::refreshLocalModelRuntimeState()
{
    // A live session's start-up outranks any warm-up; otherwise the oldest preparation shows.
    std::optional<LocalModelRuntimePreparation> best;
    for (const QUuid& id : std::as_const(m_preparationOrder)) {
        // The subscript would insert an empty entry for an unknown id, so each id in the order
        // list needs its entry.
        const LocalModelRuntimePreparation& candidate = m_preparations[id];
        if (!best) {
            best = candidate;
            continue;
        }
        const bool candidateStarting = candidate.phase == LocalModelRuntimePhase::streamingStartup;
        const bool bestStarting = best->phase == LocalModelRuntimePhase::streamingStartup;
        // A start-up begun at 10:05 replaces a warm-up from 10:00, while of two warm-ups from
        // 10:00 and 10:02 the first stays. With equal times the one registered earlier is kept.
        if (candidateStarting != bestStarting) {
            if (candidateStarting)
                best = candidate;
        } else if (candidate.startedAt < best->startedAt) {
            best = candidate;
        }
    }
    // The signal goes out only when the shown preparation differs, so adding a second warm-up
    // behind an older one stays silent. Once the last has ended `best` is empty, and that is
    // announced too.
    if (best == m_runtimeState)
        return;
    m_runtimeState = best;
    emit localModelRuntimeStateChanged();
}

} // namespace orvix
