#include "dictation/DictationLocalStreamingCoordinator.h"

#include "Error.h"
#include "common/SharedOutcome.h"

#include <QMetaObject>
#include <QPointer>

namespace orvix {

struct DictationLocalStreamingCoordinator::StartTask {
    std::shared_ptr<SharedOutcome> done = std::make_shared<SharedOutcome>();
};

DictationLocalStreamingCoordinator::DictationLocalStreamingCoordinator(
    DictationLocalStreamingServicing& streamingService,
    DictationLocalStreamingServicing& sourceSeparatedStreamingService, Preparations preparations, QObject* parent)
    : QObject(parent)
    , m_streamingService(streamingService)
    , m_sourceSeparatedStreamingService(sourceSeparatedStreamingService)
    , m_preparations(std::move(preparations))
{
}

DictationLocalStreamingCoordinator::~DictationLocalStreamingCoordinator() = default;

DictationStreamingTranscriptSnapshot DictationLocalStreamingCoordinator::dictationSnapshot(
    const LocalStreamingTranscriptSnapshot& snapshot)
{
    DictationStreamingTranscriptSnapshot converted{.confirmedText = snapshot.confirmedText,
        .pendingText = snapshot.pendingText,
        .isStable = snapshot.isStable,
        .speakerSegments = std::nullopt};
    if (snapshot.speakerSegments) {
        QList<DictationStreamingSpeakerSegment> segments;
        segments.reserve(snapshot.speakerSegments->size());
        for (const LocalStreamingSpeakerSegment& segment : *snapshot.speakerSegments) {
            segments.append(DictationStreamingSpeakerSegment{.id = segment.id,
                .speakerId = segment.speakerId,
                .speakerName = segment.speakerName,
                .text = segment.text,
                .startTime = segment.startTime,
                .endTime = segment.endTime,
                .confidence = segment.confidence});
        }
        converted.speakerSegments = std::move(segments);
    }
    return converted;
}

bool DictationLocalStreamingCoordinator::start(LocalTranscriptionModelId modelId,
    const std::optional<QString>& language, bool enableSpeakerLabels, bool enableSourceSeparation,
    const QUuid& sessionID)
{
    // A second session would get a true start and then lose all its audio to the queue's session check: it is
    // told no instead, so that its dictation is transcribed from the file.
    if (m_isSessionActive)
        return sessionID == m_sessionID;
    m_isSessionActive = true;
    m_isStopping = false;
    m_isStreamingServiceReady = false;
    m_sessionID = sessionID;
    m_startTask.reset();
    m_activeStreamingService = enableSourceSeparation ? &m_sourceSeparatedStreamingService : &m_streamingService;
    m_audioAppendQueue->beginSession(sessionID, m_activeStreamingService);
    const QUuid preparationID = m_preparations.beginStreamingStartup
        ? m_preparations.beginStreamingStartup(modelId, QStringLiteral("recording-start"))
        : QUuid::createUuid();
    m_localModelPreparationID = preparationID;
    auto task = std::make_shared<StartTask>();
    m_startTask = task;
    QCoro::Task<void> starting
        = runStart(task, modelId, language, enableSpeakerLabels, enableSourceSeparation, sessionID, preparationID);
    Q_UNUSED(starting);
    return true;
}

QCoro::Task<void> DictationLocalStreamingCoordinator::runStart(std::shared_ptr<StartTask> task,
    LocalTranscriptionModelId modelId, std::optional<QString> language, bool enableSpeakerLabels,
    bool enableSourceSeparation, QUuid sessionID, QUuid preparationID)
{
    QPointer<DictationLocalStreamingCoordinator> self(this);
    DictationLocalStreamingServicing* service = m_activeStreamingService;
    std::shared_ptr<LocalStreamingAudioAppendQueue> queue = m_audioAppendQueue;
    if (!service) {
        task->done->finish(false);
        co_return;
    }
    // The service calls from its own threads: the event is handed to the main thread and the service goes on.
    LocalStreamingTranscriptionServicing::EventHandler handler
        = [self, sessionID](LocalStreamingTranscriptionEvent event) -> QCoro::Task<void> {
        DictationLocalStreamingCoordinator* coordinator = self.data();
        if (!coordinator)
            co_return;
        QMetaObject::invokeMethod(
            coordinator,
            [self, sessionID, event = std::move(event)] {
                if (self && self->m_sessionID == sessionID && self->m_isSessionActive)
                    self->handleEvent(event);
            },
            Qt::QueuedConnection);
    };
    std::optional<QString> failure;
    try {
        QCoro::Task<void> starting
            = service->start(modelId, language, enableSpeakerLabels, enableSourceSeparation, std::move(handler));
        co_await std::move(starting);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self) {
        task->done->finish(false);
        co_return;
    }
    const bool isCurrent = self->m_sessionID == sessionID && self->m_isSessionActive;
    if (!failure) {
        if (isCurrent) {
            self->m_isStreamingServiceReady = true;
            self->finishPreparation(preparationID);
            queue->markServiceReady(sessionID);
            self->m_log.info(QStringLiteral("Local dictation streaming started for %1").arg(modelId.rawValue()));
            if (self->m_sessionID == sessionID && self->m_startTask == task)
                self->m_startTask.reset();
            task->done->finish(true);
        } else {
            // A start that ended after its session did: the service is stopped again, nothing is reported.
            self->finishPreparation(preparationID);
            queue->endSession(sessionID);
            task->done->finish(true);
            QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stopping = service->stop();
            co_await std::move(stopping);
        }
        co_return;
    }
    if (isCurrent) {
        self->failPreparation(preparationID, *failure);
        self->failSession(*failure);
    }
    queue->endSession(sessionID);
    if (self->m_sessionID == sessionID && self->m_startTask == task)
        self->m_startTask.reset();
    task->done->finish(false);
}

void DictationLocalStreamingCoordinator::handleEvent(const LocalStreamingTranscriptionEvent& event)
{
    if (!m_isSessionActive && !m_isStopping)
        return;
    if (const auto* failure = std::get_if<LocalStreamingTranscriptionEvent::Failure>(&event.value)) {
        failSession(failure->message);
        return;
    }
    const auto& partial = std::get<LocalStreamingTranscriptionEvent::Partial>(event.value);
    if (onStreamingEvent)
        onStreamingEvent(DictationStreamingEvent::transcriptUpdated(dictationSnapshot(partial.snapshot)));
}

void DictationLocalStreamingCoordinator::failSession(const QString& message)
{
    m_log.error(QStringLiteral("Local dictation streaming failed: %1").arg(message));
    m_audioAppendQueue->endSession(m_sessionID);
    m_isStreamingServiceReady = false;
    QPointer<DictationLocalStreamingCoordinator> self(this);
    if (onStreamingEvent)
        onStreamingEvent(DictationStreamingEvent::failed(message));
    if (self && onStreamingTerminated)
        onStreamingTerminated();
    if (self)
        stopInBackground();
}

void DictationLocalStreamingCoordinator::stopInBackground()
{
    QPointer<DictationLocalStreamingCoordinator> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stopping = self->stop();
            Q_UNUSED(stopping);
        },
        Qt::QueuedConnection);
}

void DictationLocalStreamingCoordinator::finishPreparation(const QUuid& preparationID)
{
    if (m_localModelPreparationID == preparationID)
        m_localModelPreparationID.reset();
    if (m_preparations.finish)
        m_preparations.finish(preparationID);
}

void DictationLocalStreamingCoordinator::failPreparation(const QUuid& preparationID, const QString& message)
{
    if (m_localModelPreparationID == preparationID)
        m_localModelPreparationID.reset();
    if (m_preparations.fail)
        m_preparations.fail(preparationID, message);
}

void DictationLocalStreamingCoordinator::appendAudio(
    QByteArray pcm16, int sampleRate, LocalStreamingAudioSource source, const QUuid& sessionID)
{
    if (pcm16.isEmpty())
        return;
    m_audioAppendQueue->enqueue(std::move(pcm16), sampleRate, source, sessionID);
}

void DictationLocalStreamingCoordinator::pause()
{
    onActiveServiceLater([](DictationLocalStreamingServicing& service) { return service.pause(); });
}

void DictationLocalStreamingCoordinator::resume()
{
    onActiveServiceLater([](DictationLocalStreamingServicing& service) { return service.resume(); });
}

void DictationLocalStreamingCoordinator::onActiveServiceLater(
    std::function<QCoro::Task<void>(DictationLocalStreamingServicing&)> call)
{
    if (!m_isSessionActive)
        return;
    // The service that is active when the task runs, if any.
    QPointer<DictationLocalStreamingCoordinator> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, call = std::move(call)] {
            if (!self || !self->m_activeStreamingService)
                return;
            QCoro::Task<void> calling = call(*self->m_activeStreamingService);
            Q_UNUSED(calling);
        },
        Qt::QueuedConnection);
}

void DictationLocalStreamingCoordinator::cancel()
{
    onStreamingTerminated = nullptr;
    onStreamingEvent = nullptr;
    stopInBackground();
}

QCoro::Task<std::optional<LocalStreamingFinalizationResult>> DictationLocalStreamingCoordinator::stop()
{
    if (!m_isSessionActive || m_isStopping)
        co_return std::nullopt;
    QPointer<DictationLocalStreamingCoordinator> self(this);
    m_isStopping = true;
    m_log.info(QStringLiteral("Local dictation streaming stopped"));
    m_isStreamingServiceReady = false;
    if (m_localModelPreparationID)
        finishPreparation(*m_localModelPreparationID);
    const QUuid sessionID = m_sessionID;
    std::shared_ptr<LocalStreamingAudioAppendQueue> queue = m_audioAppendQueue;
    queue->markStopping(sessionID);
    // A stop during the model's start waits for it: the audio of the start-up is then handed over first.
    if (std::shared_ptr<StartTask> task = m_startTask) {
        QCoro::Task<bool> waiting = SharedOutcome::wait(task->done);
        co_await std::move(waiting);
        if (!self)
            co_return std::nullopt;
    }
    m_startTask.reset();
    if (m_isStreamingServiceReady)
        queue->markServiceReady(sessionID);
    QCoro::Task<void> draining = queue->waitUntilDrained(sessionID);
    co_await std::move(draining);
    if (!self)
        co_return std::nullopt;
    std::optional<LocalStreamingFinalizationResult> result;
    if (DictationLocalStreamingServicing* service = m_activeStreamingService) {
        QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stopping = service->stop();
        result = co_await std::move(stopping);
        if (!self)
            co_return result;
    }
    queue->endSession(sessionID);
    m_isSessionActive = false;
    m_isStopping = false;
    m_activeStreamingService = nullptr;
    co_return result;
}

} // namespace orvix
