/*
 * Carries recorder frames into a live transcription session and brings its result back at the
 * stop. Starting asks the router for a session, hooks up its callbacks, starts it and launches one
 * forwarding coroutine per audio source, while snapshots travel the other way into the preview.
 * Finishing lets those coroutines run dry, stops the session and, for a local model, tries a batch
 * run over the recording; abandoning cancels the forwarding and the session instead. These paths
 * share the active session and the list of forwarders.
 */
#include "Error.h"
#include "dictation/DictationOrchestratorRuns.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationStreamingRouter.h"
#include "modes/TranscriptionMode.h"
#include "providers/LocalTranscriptionModelId.h"
#include "settings/Settings.h"
#include "transcription/TranscriptionService.h"

#include <QTimer>

// Live streaming of a dictation: the session the router makes for the mode, the frames forwarded into it, and
// its result at the stop.

namespace orvix {

namespace {

bool isLocalAccess(const ModelConfig& config)
{
    return config.accessTypeRaw == QStringLiteral("local");
}

// Feeds one source's frames into the session, one at a time and in order, until the source ends or the
// forwarding is cancelled.
QCoro::Task<void> forwardStreamingFrames(std::shared_ptr<AudioRecordingFrameStream> frames,
    std::shared_ptr<DictationStreamingSession> session, std::shared_ptr<bool> cancelled)
{
    // The pointers are taken by value, so the coroutine keeps stream, session and flag alive after
    // the forwarder's record is gone.
    while (!*cancelled) {
        std::optional<AudioRecordingFrame> frame;
        try {
            QCoro::Task<std::optional<AudioRecordingFrame>> next = frames->next();
            frame = co_await std::move(next);
        } catch (...) {
            // The recorder ended the stream with an error: nothing more to forward.
            co_return;
        }
        // Cancellation can arrive during the wait, so the flag is read again: a frame delivered at
        // that moment is dropped, not appended.
        if (!frame || *cancelled)
            co_return;
        QCoro::Task<void> appending
            = session->appendPCM16AudioChunk(frame->pcm16Data, frame->sampleRate, frame->source);
        co_await std::move(appending);
    }
}

} // namespace

// With speaker identification and device output both on, a local model gets two streams,
// microphone and system, and any other model one mixed stream. Identification without device
// output stays on the microphone alone.
QList<AudioRecordingFrameSource> DictationOrchestrator::streamingSources(const Mode& mode, Settings& settings)
{
    using enum AudioRecordingFrameSource;
    if (!mode)
        return {microphone};
    const bool local = isLocalAccess(mode->effectiveSTTModelConfig(settings));
    if (mode->identifySpeakers() && mode->recordDeviceOutput())
        return local ? QList{microphone, system} : QList{mixed};
    if (mode->recordDeviceOutput())
        return {mixed};
    return {microphone};
}

bool DictationOrchestrator::usesLocalStreamingFileBatch(const Mode& mode) const
{
    if (!mode || !mode->enableStreaming() || !m_services.streamingRouter)
        return false;
    const ModelConfig config = mode->effectiveSTTModelConfig(m_services.settings);
    // A local model whose id does not parse gives false, just as a remote one does.
    return m_services.streamingRouter->anyAdapterSupports(config) && isLocalAccess(config)
        && LocalTranscriptionModelId::fromRawValue(config.modelId).has_value();
}

void DictationOrchestrator::startLiveStreaming()
{
    const Mode mode = m_currentDictationMode ? m_currentDictationMode : m_activeTranscriptionMode;
    std::shared_ptr<DictationStreamingSession> session
        = m_services.streamingRouter ? m_services.streamingRouter->makeSession(mode) : nullptr;
    // Having no session for this mode also clears away an earlier session, its forwarders and its
    // preview.
    if (!session) {
        stopLiveStreaming();
        return;
    }
    if (!m_services.frameStreams) {
        m_log.error(QStringLiteral("Realtime streaming unavailable: unsupported audio recorder implementation"));
        return;
    }
    QPointer<DictationOrchestrator> self(this);
    session->onStreamingTerminated = [self] {
        if (!self)
            return;
        // Cancelling waits for a later turn of the event loop, so the forwarders are not torn down
        // from inside the session's own callback.
        QTimer::singleShot(0, self.data(), [self] {
            if (self)
                self->cancelStreamingAudioTasks();
        });
    };
    session->onStreamingEvent = [self](const DictationStreamingEvent& event) {
        if (self)
            self->handleStreamingEvent(event);
    };
    // Both callbacks are set before this call, so whatever the session reports while starting
    // already finds its handler.
    if (!session->start()) {
        session->onStreamingTerminated = nullptr;
        session->onStreamingEvent = nullptr;
        m_activeStreamingSession.reset();
        return;
    }
    m_activeStreamingSession = session;
    const bool prefersSpeakerLabeledLayout = m_services.streamingRouter->prefersSpeakerLabeledLayout(mode);
    // While feedback is deferred the preview stays closed and only the layout it will need is
    // kept.
    if (m_feedbackDeferred)
        m_deferredPreviewLayout = prefersSpeakerLabeledLayout;
    else if (m_services.previewDisplay)
        m_services.previewDisplay->beginSession(prefersSpeakerLabeledLayout);
    // Forwarders left from an earlier start go first; otherwise they would stay in the list and be
    // drained together with the new ones.
    cancelStreamingAudioTasks();
    for (const AudioRecordingFrameSource source : streamingSources(mode, m_services.settings))
        startForwarding(session, source);
}

void DictationOrchestrator::handleStreamingEvent(const DictationStreamingEvent& event)
{
    if (!m_services.previewDisplay)
        return;
    if (const auto* snapshot = event.snapshot()) {
        // Snapshots after the preview ended have nowhere to go.
        if (m_services.previewDisplay->isSessionActive())
            m_services.previewDisplay->displayTranscriptSnapshot(*snapshot);
        return;
    }
    // Any event without a snapshot lands here and empties the preview.
    m_services.previewDisplay->resetPreview();
}

void DictationOrchestrator::startForwarding(
    const std::shared_ptr<DictationStreamingSession>& session, AudioRecordingFrameSource source)
{
    auto forwarder = std::make_shared<StreamingForwarder>();
    forwarder->source = source;
    auto frames = std::make_shared<AudioRecordingFrameStream>(m_services.frameStreams(source));
    forwarder->frames = frames;
    forwarder->cancelled = std::make_shared<bool>(false);
    // A QCoro task runs at once up to its first suspension, so the stream and the flag must exist
    // before this call.
    forwarder->task = forwardStreamingFrames(frames, session, forwarder->cancelled);
    m_streamingForwarders.append(forwarder);
}

void DictationOrchestrator::cancelStreamingAudioTasks()
{
    // The list is emptied before anything is cancelled, so code that runs in response cannot
    // change what this loop walks over.
    const auto forwarders = std::exchange(m_streamingForwarders, {});
    for (const auto& forwarder : forwarders) {
        *forwarder->cancelled = true;
        // The flag is already set here, so a coroutine woken by this call leaves without
        // appending.
        forwarder->frames->cancel();
    }
}

// Unlike cancelling, this sets no flag and waits for each source to end, so frames already
// recorded still reach the session. After the list is taken only locals are used, which lets the
// wait outlast the orchestrator.
QCoro::Task<void> DictationOrchestrator::drainStreamingAudioTasks()
{
    const auto forwarders = std::exchange(m_streamingForwarders, {});
    for (const auto& forwarder : forwarders) {
        if (!forwarder->task)
            continue;
        QCoro::Task<void> forwarding = std::move(*forwarder->task);
        forwarder->task.reset();
        co_await std::move(forwarding);
    }
}

void DictationOrchestrator::stopLiveStreaming()
{
    cancelStreamingAudioTasks();
    if (m_activeStreamingSession) {
        // Detached before the cancel, so that closing the session cannot write into the preview
        // any more.
        m_activeStreamingSession->onStreamingEvent = nullptr;
        m_activeStreamingSession->cancel();
    }
    m_activeStreamingSession.reset();
    endPreviewSession();
}

QCoro::Task<std::optional<DictationStreamingFinalizationResult>> DictationOrchestrator::finishLiveStreaming(
    std::shared_ptr<AudioRecording> recording, Mode mode, QDateTime recordingEndedAt)
{
    QPointer<DictationOrchestrator> alive(this);
    // Draining comes before the session's stop; the other way round, the last recorded frames
    // would arrive too late to count.
    QCoro::Task<void> draining = drainStreamingAudioTasks();
    co_await std::move(draining);
    if (!alive)
        co_return std::nullopt;
    if (!mode || !mode->enableStreaming() || !m_activeStreamingSession) {
        stopLiveStreaming();
        co_return std::nullopt;
    }
    // A local reference keeps this session alive through the wait, during which the member may be
    // reset or given another session.
    std::shared_ptr<DictationStreamingSession> session = m_activeStreamingSession;
    QCoro::Task<std::optional<DictationStreamingFinalizationResult>> stopping = session->stop(recordingEndedAt);
    std::optional<DictationStreamingFinalizationResult> result = co_await std::move(stopping);
    if (!alive)
        co_return std::nullopt;
    // Only now, so snapshots sent while the session was stopping could still reach the preview.
    session->onStreamingEvent = nullptr;
    if (m_activeStreamingSession == session)
        m_activeStreamingSession.reset();
    // This only logs: an incomplete or absent result still goes on to the batch run or back to the
    // caller.
    if (!result || !result->completedAt)
        m_log.error(QStringLiteral("Streaming completed transcript not received after recording end"));
    // On the device, the whole recording is recognised again by the batch engine: its result replaces the
    // streamed one whenever that run succeeds. This is the dictation's one batch recognition of the whole
    // recording; the streaming session's stop leaves it to this (orvix/transcription/TranscriptionServices.cpp).
    auto* service = dynamic_cast<TranscriptionService*>(m_services.transcriptionService);
    // Without local access, the batch-capable service or a recording, the streamed result is
    // final.
    if (!isLocalAccess(mode->effectiveSTTModelConfig(m_services.settings)) || !service || !recording)
        co_return result;
    try {
        QCoro::Task<std::pair<DirectTranscriptionResult, qint64>> batch
            = service->localBatchFinalizationResultForStreaming(recording, mode);
        const auto [batchResult, durationMs] = co_await std::move(batch);
        if (!alive)
            co_return std::nullopt;
        m_log.info(QStringLiteral("Using local file-batch result for streaming finalization"));
        // Returned even when streaming gave nothing, so a session that ended without a transcript
        // can still yield text here.
        co_return DictationStreamingFinalizationResult{
            .completedAt = m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc(),
            .transcriptionDurationMs = durationMs,
            .authoritativeResult = batchResult,
            .authoritativeTranscript = batchResult.text};
    } catch (...) {
        // A failed batch run falls through to the streamed result, which may be empty; the log is
        // a member, hence the check.
        if (alive)
            m_log.error(QStringLiteral("Local file-batch streaming finalization failed; keeping streaming result: %1")
                            .arg(describeError(std::current_exception())));
    }
    co_return result;
}

} // namespace orvix
