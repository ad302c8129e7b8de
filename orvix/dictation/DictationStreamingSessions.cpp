/*
 * Turns dictation audio handed over in chunks into one final transcript, by an on-device path or a
 * cloud one. Each session puts callbacks on a coordinator, starts it, feeds it audio, and at stop
 * builds a result from the text, speaker segments and completion time it gives back. The on-device
 * session borrows a shared coordinator and must give its callbacks back when a start is refused;
 * the cloud session owns its coordinator and also keeps the raw audio for a second transcription.
 * The cloud stop depends on its order: commit, wait, read the live text, stop the coordinator,
 * transcribe again, release the audio.
 */
#include "dictation/DictationStreamingSessions.h"

#include "Error.h"
#include "localstreaming/LocalStreamingTranscription.h"

#include <QPointer>

#include <cmath>

namespace orvix {

namespace {

LocalStreamingAudioSource localSource(AudioRecordingFrameSource source)
{
    switch (source) {
    case AudioRecordingFrameSource::microphone:
        return LocalStreamingAudioSource::microphone;
    case AudioRecordingFrameSource::system:
        return LocalStreamingAudioSource::system;
    case AudioRecordingFrameSource::mixed:
        return LocalStreamingAudioSource::mixed;
    }
    // Reached only by a value outside the three cases above; such audio counts as the
    // microphone's.
    return LocalStreamingAudioSource::microphone;
}

// A live segment as a transcription result's, under the speaker id the path chose.
template <class Segment>
DirectSpeakerSegment directSegment(const Segment& segment, QString speakerId)
{
    // Both live segment types pass through here, so each needs these field names. The id is a
    // parameter because the two paths fill in a missing one differently.
    return DirectSpeakerSegment{.speakerId = std::move(speakerId),
        .speakerName = segment.speakerName,
        .text = segment.text,
        .startTime = segment.startTime,
        .endTime = segment.endTime,
        .confidence = segment.confidence,
        .words = std::nullopt};
}

// A live session's segments as a result's. A segment without a speaker takes the speaker (its id, and its name
// where it has none of its own) of the nearest segment before it, else after it, that has one and is not the
// microphone's: the microphone's side always labels its words, so a segment without a label is the other
// side's, and taking "0" for it joined it to the first voice there whoever spoke it. With no such neighbour it is
// a speaker of its own, "unknown".
QList<DirectSpeakerSegment> resolvedSpeakerSegments(const QList<LocalStreamingSpeakerSegment>& segments)
{
    // Runs parallel to segments by index. An absent, empty or blank id becomes an empty string
    // here, so all three count as no speaker.
    QStringList ids;
    for (const LocalStreamingSpeakerSegment& segment : segments)
        ids.append(segment.speakerId.value_or(QString()).trimmed());
    // Looks at the original ids, never at borrowed ones, so a filled-in segment is not itself a
    // donor. With ids "", "1", "", microphone, "" the three gaps all become "1": the last one
    // skips the microphone and the empty id before it.
    const auto usable
        = [&ids](qsizetype i) { return !ids[i].isEmpty() && ids[i] != localStreamingMicrophoneSpeakerId; };
    QList<DirectSpeakerSegment> resolved;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (!ids[i].isEmpty()) {
            resolved.append(directSegment(segments[i], ids[i]));
            continue;
        }
        qsizetype donor = -1;
        // The backward search runs to the start before the forward one gets a turn, so an earlier
        // speaker wins even when a later one is closer: in "1", "", "", "2" both gaps become "1".
        for (qsizetype before = i - 1; before >= 0 && donor < 0; --before)
            donor = usable(before) ? before : -1;
        for (qsizetype after = i + 1; after < segments.size() && donor < 0; ++after)
            donor = usable(after) ? after : -1;
        DirectSpeakerSegment segment = directSegment(segments[i], donor >= 0 ? ids[donor] : QStringLiteral("unknown"));
        // A segment's own name is kept even under a borrowed id. If the donor has no name either,
        // the segment stays nameless.
        if (!segment.speakerName && donor >= 0)
            segment.speakerName = segments[donor].speakerName;
        resolved.append(std::move(segment));
    }
    return resolved;
}

DirectTranscriptionResult transcriptResult(QString text, std::optional<QList<DirectSpeakerSegment>> segments)
{
    return DirectTranscriptionResult::make(std::move(text), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::move(segments), std::nullopt);
}

} // namespace

qint64 streamingTranscriptionDurationMs(const QDateTime& completedAt, const std::optional<QDateTime>& recordingEndedAt)
{
    // A completion stamped before the recording's end gives a negative span, which is held at 0
    // and then raised to 1 below. A span of 1234 ms becomes 1.234 s and is rounded back to 1234,
    // so a floating-point error cannot cut off a millisecond.
    const double interval
        = recordingEndedAt ? std::max(0.0, double(recordingEndedAt->msecsTo(completedAt)) / 1000.0) : 0.0;
    return std::max<qint64>(1, qint64(std::round(interval * 1000)));
}

QString joinedLiveTranscript(const QString& confirmed, const QString& pending)
{
    // Dropping empty parts before the join avoids a stray space: "Hello " and " world" give "Hello
    // world", while "" and "world" give "world".
    QStringList parts;
    for (const QString& part : {confirmed.trimmed(), pending.trimmed()}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u' ').trimmed();
}

// Only stores its settings. The shared coordinator is first touched in start(), so a session made
// but never started does not disturb a running one.
LocalOnDeviceDictationStreamingSession::LocalOnDeviceDictationStreamingSession(
    DictationLocalStreamingCoordinator& coordinator, LocalTranscriptionModelId modelId, std::optional<QString> language,
    bool enableSpeakerLabels, bool enableSourceSeparation, QUuid sessionID)
    : m_coordinator(coordinator)
    , m_modelId(modelId)
    , m_language(std::move(language))
    , m_enableSpeakerLabels(enableSpeakerLabels)
    , m_enableSourceSeparation(enableSourceSeparation)
    , m_sessionID(sessionID)
{
}

bool LocalOnDeviceDictationStreamingSession::start()
{
    // The coordinator reports through this session's callbacks; a start it refuses leaves another session's
    // callbacks in place.
    auto previousTerminated = m_coordinator.onStreamingTerminated;
    auto previousEvent = m_coordinator.onStreamingEvent;
    // The session must already be held by a shared_ptr, or this pointer is empty and both
    // callbacks do nothing. The lock inside each callback keeps the session alive for that call,
    // even if the handler drops the last other reference.
    std::weak_ptr<LocalOnDeviceDictationStreamingSession> weak = weak_from_this();
    m_coordinator.onStreamingTerminated = [weak] {
        if (auto self = weak.lock(); self && self->onStreamingTerminated)
            self->onStreamingTerminated();
    };
    m_coordinator.onStreamingEvent = [weak](const DictationStreamingEvent& event) {
        if (auto self = weak.lock(); self && self->onStreamingEvent)
            self->onStreamingEvent(event);
    };
    // The callbacks are in place before this call, so anything reported during the start already
    // reaches this session.
    const bool started
        = m_coordinator.start(m_modelId, m_language, m_enableSpeakerLabels, m_enableSourceSeparation, m_sessionID);
    if (!started) {
        m_coordinator.onStreamingTerminated = std::move(previousTerminated);
        m_coordinator.onStreamingEvent = std::move(previousEvent);
    }
    return started;
}

QCoro::Task<void> LocalOnDeviceDictationStreamingSession::appendPCM16AudioChunk(
    QByteArray pcm16, qint64 sampleRate, AudioRecordingFrameSource source)
{
    // Only enqueues under the queue's lock: the hand-over to the service runs in the queue's drain.
    if (!pcm16.isEmpty())
        m_coordinator.appendAudio(std::move(pcm16), int(sampleRate), localSource(source), m_sessionID);
    co_return;
}

void LocalOnDeviceDictationStreamingSession::pause()
{
    // Passed on without a check for an active session, unlike the cloud session's pause.
    m_coordinator.pause();
}

void LocalOnDeviceDictationStreamingSession::resume()
{
    m_coordinator.resume();
}

// Clears both callbacks without checking whose they are, so it belongs only where this session is
// the coordinator's current one.
void LocalOnDeviceDictationStreamingSession::detachCoordinatorCallbacks()
{
    m_coordinator.onStreamingTerminated = nullptr;
    m_coordinator.onStreamingEvent = nullptr;
}

void LocalOnDeviceDictationStreamingSession::cancel()
{
    // Cleared first, so whatever the coordinator reports while cancelling reaches nobody. The
    // forwarding callbacks stay on the coordinator but find no handler to call.
    onStreamingTerminated = nullptr;
    onStreamingEvent = nullptr;
    m_coordinator.cancel();
}

DictationStreamingFinalizationResult LocalOnDeviceDictationStreamingSession::finalizationResult(
    const std::optional<LocalStreamingFinalizationResult>& result, const std::optional<QDateTime>& recordingEndedAt)
{
    DictationStreamingFinalizationResult finalization;
    if (!result)
        return finalization;
    // Set before the text is checked, so a dictation without words still reports when it completed
    // and how long that took. Without any result, both stay at their defaults.
    finalization.completedAt = result->completedAt;
    finalization.transcriptionDurationMs = streamingTranscriptionDurationMs(result->completedAt, recordingEndedAt);
    const QString transcript = result->snapshot.fullText.trimmed();
    if (transcript.isEmpty())
        return finalization;
    std::optional<QList<DirectSpeakerSegment>> segments;
    // Absent segments stay absent, while an empty list stays an empty list.
    if (result->snapshot.speakerSegments)
        segments = resolvedSpeakerSegments(*result->snapshot.speakerSegments);
    finalization.authoritativeTranscript = transcript;
    finalization.authoritativeResult = transcriptResult(transcript, std::move(segments));
    return finalization;
}

QCoro::Task<std::optional<DictationStreamingFinalizationResult>> LocalOnDeviceDictationStreamingSession::stop(
    std::optional<QDateTime> recordingEndedAt)
{
    // Keeps the session alive across the wait below, because the code after it still uses members
    // and the owner may have let go by then.
    std::shared_ptr<LocalOnDeviceDictationStreamingSession> keep = shared_from_this();
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stopping = m_coordinator.stop();
    const std::optional<LocalStreamingFinalizationResult> result = co_await std::move(stopping);
    // Detached only after the wait, so events sent while the coordinator is stopping can still
    // reach the owner.
    detachCoordinatorCallbacks();
    co_return finalizationResult(result, recordingEndedAt);
}

// The coordinator must not be null, as the body uses it at once. The finalizer may be empty; the
// live transcript then stands.
DirectRealtimeDictationStreamingSession::DirectRealtimeDictationStreamingSession(
    std::unique_ptr<DictationRealtimeStreamingCoordinator> coordinator, QString model, std::optional<QString> language,
    bool enableSpeakerLabels, AuthoritativeFinalizer authoritativeFinalizer)
    : m_coordinator(std::move(coordinator))
    , m_model(std::move(model))
    , m_language(std::move(language))
    , m_enableSpeakerLabels(enableSpeakerLabels)
    , m_authoritativeFinalizer(std::move(authoritativeFinalizer))
{
    // The coordinator lives and dies with this session, so it may call back into it directly.
    m_coordinator->onStreamingTerminated = [this] {
        if (onStreamingTerminated)
            onStreamingTerminated();
    };
    m_coordinator->onStreamingEvent = [this](const DictationStreamingEvent& event) {
        if (onStreamingEvent)
            onStreamingEvent(event);
    };
}

DirectRealtimeDictationStreamingSession::~DirectRealtimeDictationStreamingSession()
{
    // Detached before the stop, so the coordinator cannot call into a session that is being
    // destroyed. This also runs after stop() or cancel(), so the coordinator has to accept being
    // stopped more than once.
    detachCoordinatorCallbacks();
    m_coordinator->stop();
}

bool DirectRealtimeDictationStreamingSession::start()
{
    return m_coordinator->start(m_model, m_language, m_enableSpeakerLabels);
}

QCoro::Task<void> DirectRealtimeDictationStreamingSession::appendPCM16AudioChunk(
    QByteArray pcm16, qint64 sampleRate, AudioRecordingFrameSource source)
{
    Q_UNUSED(source);
    if (!pcm16.isEmpty()) {
        // The buffer has one sample rate for all its audio, the last positive one given, so the
        // chunks of a recording must share a rate. A rate of 0 or less leaves the earlier one in
        // place.
        m_capturedPCM16Audio.append(pcm16);
        if (sampleRate > 0)
            m_capturedSampleRate = int(sampleRate);
    }
    // Empty chunks are still passed on here, unlike on the device; they are only kept out of the
    // captured audio.
    m_coordinator->appendAudio(pcm16, sampleRate);
    co_return;
}

void DirectRealtimeDictationStreamingSession::pause()
{
    if (m_coordinator->isSessionActive())
        m_coordinator->setPaused(true);
}

void DirectRealtimeDictationStreamingSession::resume()
{
    if (m_coordinator->isSessionActive())
        m_coordinator->setPaused(false);
}

void DirectRealtimeDictationStreamingSession::detachCoordinatorCallbacks()
{
    m_coordinator->onStreamingTerminated = nullptr;
    m_coordinator->onStreamingEvent = nullptr;
}

void DirectRealtimeDictationStreamingSession::releaseCapturedAudio()
{
    m_capturedPCM16Audio = QByteArray();
    m_capturedSampleRate = 16000;
}

void DirectRealtimeDictationStreamingSession::cancel()
{
    // Gives up the dictation: no final commit, no wait and no second transcription.
    onStreamingTerminated = nullptr;
    onStreamingEvent = nullptr;
    detachCoordinatorCallbacks();
    m_coordinator->stop();
    releaseCapturedAudio();
}

// A failure of the finalizer does not reach the caller: with no finalizer, no audio, an exception
// or a blank answer, the live text comes back unchanged.
QCoro::Task<QString> DirectRealtimeDictationStreamingSession::resolveAuthoritativeTranscript(QString liveTranscript)
{
    if (!m_authoritativeFinalizer || m_capturedPCM16Audio.isEmpty())
        co_return liveTranscript;
    QString resolved;
    try {
        // Both the call and the wait stand inside the try, since the finalizer can throw before it
        // returns a task as well as while it runs.
        QCoro::Task<QString> finalizing = m_authoritativeFinalizer(m_capturedPCM16Audio, m_capturedSampleRate);
        resolved = co_await std::move(finalizing);
    } catch (...) {
        m_log.error(QStringLiteral("Failed to resolve authoritative OpenAI realtime transcript: %1")
                        .arg(describeError(std::current_exception())));
        co_return liveTranscript;
    }
    resolved = resolved.trimmed();
    if (resolved.isEmpty())
        co_return liveTranscript;
    m_log.info(QStringLiteral("Resolved authoritative OpenAI realtime transcript via streamed file transcription"));
    co_return resolved;
}

// The caller must keep this session alive until the task ends, because the code after each wait
// uses its members.
QCoro::Task<std::optional<DictationStreamingFinalizationResult>> DirectRealtimeDictationStreamingSession::stop(
    std::optional<QDateTime> recordingEndedAt)
{
    DictationStreamingFinalizationResult result;
    // Without an end time the audio is discarded and the answer is a default result, not an empty
    // optional.
    if (!recordingEndedAt) {
        m_coordinator->stop();
        releaseCapturedAudio();
        detachCoordinatorCallbacks();
        co_return result;
    }
    // The commit comes before the wait, so that the transcript being waited for can include the
    // last audio.
    QCoro::Task<void> committing = m_coordinator->requestFinalCommit();
    co_await std::move(committing);
    QCoro::Task<std::optional<QDateTime>> waiting
        = m_coordinator->waitForStableTranscript(*recordingEndedAt, stableTranscriptTimeoutSeconds);
    result.completedAt = co_await std::move(waiting);
    // Text and segments are read before the coordinator is stopped below, so they do not depend on
    // what it keeps afterwards.
    const QString confirmed = m_coordinator->transcriptText(true, false, false);
    const QString pending = m_coordinator->transcriptText(false, true, true);
    const auto segments = m_coordinator->speakerSegments(true, true);
    const QString liveTranscript = joinedLiveTranscript(confirmed, pending);
    std::optional<QList<DirectSpeakerSegment>> directSegments;
    if (segments) {
        directSegments.emplace();
        for (const DictationStreamingSpeakerSegment& segment : *segments) {
            // Unlike the on-device path, an empty id stays empty: only an absent one becomes "0".
            directSegments->append(directSegment(segment, segment.speakerId.value_or(QStringLiteral("0"))));
        }
    }
    m_coordinator->stop();
    QCoro::Task<QString> resolving = resolveAuthoritativeTranscript(liveTranscript);
    const QString finalTranscript = co_await std::move(resolving);
    releaseCapturedAudio();
    // The completion time was taken before the second transcription, so that work is not counted:
    // live text stable 800 ms after the end gives 800, even if the finalizer then takes two
    // seconds.
    if (result.completedAt)
        result.transcriptionDurationMs = streamingTranscriptionDurationMs(*result.completedAt, recordingEndedAt);
    if (!finalTranscript.isEmpty()) {
        result.authoritativeTranscript = finalTranscript;
        // The segments come from the live stream even when the text is the finalizer's, so their
        // wording can differ. With no text, the segments are dropped.
        result.authoritativeResult = transcriptResult(finalTranscript, std::move(directSegments));
    }
    detachCoordinatorCallbacks();
    co_return result;
}

} // namespace orvix
