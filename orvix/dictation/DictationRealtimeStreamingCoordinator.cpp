/*
 * Cuts PCM16 audio into chunks for a realtime transcription client and turns the client's events
 * into ordered transcript snapshots for onStreamingEvent. start() opens a session and connects in
 * a separate task; chunks cut before the connection is up wait in m_sendQueue, which a single pump
 * then sends in order. Events update per-item maps keyed by item ID, and each snapshot is rebuilt
 * from those maps. At the end of a recording the order is requestFinalCommit(),
 * waitForStableTranscript(), then stop(), because stop() erases the transcript. Coroutines can
 * outlive a session or the object, so they recheck both after suspending, using m_generation or a
 * QPointer.
 */
#include "dictation/DictationRealtimeStreamingCoordinator.h"

#include "Error.h"
#include "speechtotext/DirectSpeakerSegmentMerger.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QPointer>

#include <type_traits>

namespace orvix {

namespace RealtimeEvent = DirectRealtimeTranscriptionEvent;

namespace {

const QString chunkDurationVariable = QStringLiteral("ORVIX_REALTIME_OUTBOUND_CHUNK_DURATION_MS");

bool hasVisibleCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return true;
    }
    return false;
}

// A zero-length timer suspends the calling coroutine until the event loop has had a turn, so other
// pending work can run first.
QCoro::Task<void> yieldToMainLoop()
{
    QCoro::Task<void> yielding = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(yielding);
}

// Segments of a transcript event as they are stored: blank ones dropped, the others' text trimmed.
QList<DirectSpeakerSegment> normalizedSegments(const std::optional<QList<DirectSpeakerSegment>>& segments)
{
    // An absent list and a list of blank segments both come out empty, so an item without usable
    // segments is stored in one way.
    QList<DirectSpeakerSegment> kept;
    if (!segments)
        return kept;
    for (DirectSpeakerSegment segment : *segments) {
        segment.text = segment.text.trimmed();
        if (!segment.text.isEmpty())
            kept.append(std::move(segment));
    }
    return kept;
}

} // namespace

DictationRealtimeStreamingCoordinator::DictationRealtimeStreamingCoordinator(
    std::shared_ptr<DirectRealtimeTranscriptionClient> client, ApiKeyProvider apiKeyProvider,
    DebugAudioCaptureFactory debugAudioCaptureFactory, Options options, QObject* parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_apiKeyProvider(std::move(apiKeyProvider))
    , m_debugAudioCaptureFactory(std::move(debugAudioCaptureFactory))
    , m_options(std::move(options))
{
    // The defaults are filled in once here, so the other methods call now and sleep without
    // checking for an empty function.
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_options.sleep)
        m_options.sleep = [](std::chrono::milliseconds duration) { return QCoro::sleepFor(duration); };
}

DictationRealtimeStreamingCoordinator::~DictationRealtimeStreamingCoordinator() = default;

// Unset, blank, malformed or overflowing values give the default, while a well-formed number is
// clamped: "+50" gives 50, "5" and "-7" give 20, "500" gives 200, and "5 0" falls back to the
// default.
qint64 DictationRealtimeStreamingCoordinator::outboundChunkDurationMs(const QProcessEnvironment& environment)
{
    const QString value = environment.value(chunkDurationVariable).trimmed();
    if (value.isEmpty())
        return defaultOutboundChunkDurationMs;
    // A sign, then decimal digits and nothing else; QString::toLongLong alone would also take blanks inside.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'+' || c == u'-')))
            return defaultOutboundChunkDurationMs;
    }
    // A lone sign and a number too large for 64 bits both pass the character check above and are
    // caught here.
    bool ok = false;
    const qint64 parsed = value.toLongLong(&ok, 10);
    if (!ok)
        return defaultOutboundChunkDurationMs;
    return std::clamp<qint64>(parsed, 20, 200);
}

// A 16-bit sample takes two bytes. The division comes before the doubling, so a chunk never ends
// in the middle of a sample: 11025 Hz for 50 ms is 551 whole samples, thus 1102 bytes. The floor
// of 1 matters to appendAudio(), whose loop would never end with a chunk size of zero.
qint64 DictationRealtimeStreamingCoordinator::chunkSizeBytes(qint64 sampleRate, qint64 durationMs)
{
    return std::max<qint64>(1, 2 * (sampleRate * durationMs / 1000));
}

bool DictationRealtimeStreamingCoordinator::isNonFatalError(const QString& message)
{
    return RealtimeEvent::isIgnorableError(message);
}

// Moves each item to just behind its recorded predecessor and repeats until a pass moves nothing.
// With B after A and C after B, the list B, C, A becomes C, A, B when B is handled and A, B, C
// when C is handled; the second pass finds nothing to do. Returns whether anything was moved.
bool DictationRealtimeStreamingCoordinator::reorder(
    QStringList& ordered, const QHash<QString, QString>& previousItemIDByItemID)
{
    const qsizetype n = ordered.size();
    if (n == 0)
        return false;
    bool movedAny = false;
    // The limit is what ends the loop when links contradict each other. If B and C both name A as
    // predecessor, each pass puts one of them behind A and pushes the other away, so no pass would
    // ever be free of moves.
    for (qsizetype pass = 0; pass < 2 * n; ++pass) {
        bool moved = false;
        // The inner loop removes from and inserts into the list, so it walks a copy taken at the
        // start of the pass.
        const QStringList snapshot = ordered;
        for (const QString& item : snapshot) {
            const auto link = previousItemIDByItemID.constFind(item);
            if (link == previousItemIDByItemID.cend())
                continue;
            const QString& previous = *link;
            const qsizetype itemIndex = ordered.indexOf(item);
            const qsizetype previousIndex = ordered.indexOf(previous);
            // An item stays where it is when its predecessor is not in the list yet, when it names
            // itself, or when it already follows directly. A link to an unknown item is not lost:
            // it takes effect in a later call, once that item has been registered.
            if (itemIndex < 0 || previousIndex < 0 || previous == item || previousIndex + 1 == itemIndex)
                continue;
            ordered.removeAt(itemIndex);
            // The predecessor is looked up again because the removal shifts it down by one if the
            // item stood in front of it.
            ordered.insert(ordered.indexOf(previous) + 1, item);
            moved = true;
        }
        if (!moved)
            break;
        movedAny = true;
    }
    return movedAny;
}

// Runs at both ends of a session, so nothing of the transcript can be read after stop(). The send
// queue, the generation and the active and paused flags are left to the callers.
void DictationRealtimeStreamingCoordinator::resetSessionState()
{
    m_orderedTranscriptItemIDs.clear();
    m_previousItemIDByItemID.clear();
    m_transcriptTextByItemID.clear();
    m_speakerSegmentsByItemID.clear();
    m_completedItemIDs.clear();
    m_pendingAudioBytesEstimate = 0;
    m_audioBytesSinceCommitted = 0;
    m_serverReportsCommits = false;
    m_lastSampleRate = 16000;
    m_receivedDeltaCount = 0;
    m_hasRequestedFinalCommit = false;
    m_outboundAudioChunkBuffer.clear();
    m_lastCompletedTranscriptReceivedAt.reset();
}

// True means that a session is open, not that the connection is: a connection failure arrives
// later through fail(). With a session already active the arguments are ignored. A missing or
// blank key returns false before any session state is touched.
bool DictationRealtimeStreamingCoordinator::start(
    const QString& model, const std::optional<QString>& language, bool enableSpeakerLabels)
{
    if (m_isSessionActive)
        return true;
    const std::optional<QString> apiKey = m_apiKeyProvider ? m_apiKeyProvider() : std::nullopt;
    if (!apiKey || apiKey->trimmed().isEmpty()) {
        m_log.error(QStringLiteral("Realtime streaming unavailable: missing session credential"));
        return false;
    }
    ++m_generation;
    m_isSessionActive = true;
    m_isPaused = false;
    resetSessionState();
    m_outboundChunkDurationMs = outboundChunkDurationMs(m_options.environment);
    m_sendQueue.clear();
    m_clientStarted = false;
    m_debugAudioCapture = m_debugAudioCaptureFactory ? m_debugAudioCaptureFactory() : nullptr;
    m_log.info(
        QStringLiteral("Realtime outbound audio chunk duration configured to %1ms").arg(m_outboundChunkDurationMs));
    // A QCoro task starts running at once and carries on after its handle is gone, so the handle
    // can be dropped here.
    QCoro::Task<void> starting = runStart(m_generation, *apiKey, model, language, enableSpeakerLabels);
    Q_UNUSED(starting);
    return true;
}

// The strings are taken by value because this coroutine outlives the start() call that supplied
// them; references would dangle after the first suspension.
QCoro::Task<void> DictationRealtimeStreamingCoordinator::runStart(
    quint64 generation, QString apiKey, QString model, std::optional<QString> language, bool enableSpeakerLabels)
{
    QPointer<DictationRealtimeStreamingCoordinator> self(this);
    // The connection opens after start() has returned, as a task of its own.
    QCoro::Task<void> yielding = yieldToMainLoop();
    co_await std::move(yielding);
    // While suspended, the object may have been destroyed, or the session stopped or replaced by a
    // newer one, which the generation reveals.
    if (!self || self->m_generation != generation || !self->m_isSessionActive)
        co_return;
    // The local shared pointer keeps the client alive through the connection attempt even if the
    // coordinator is destroyed meanwhile.
    std::shared_ptr<DirectRealtimeTranscriptionClient> client = self->m_client;
    // An event for which handleEvent() returns true makes the handler give the main loop a turn
    // before it completes. The handler does not touch the coordinator after that yield, so it
    // needs no second check.
    DirectRealtimeTranscriptionEventHandler handler = [self](RealtimeEvent::Event event) -> QCoro::Task<> {
        if (!self)
            co_return;
        if (self->handleEvent(event)) {
            QCoro::Task<void> yielding = yieldToMainLoop();
            co_await std::move(yielding);
        }
    };
    // The failure is only recorded in the catch block, so the check for a stale session below
    // covers failed starts as well as successful ones.
    std::optional<QString> failure;
    try {
        QCoro::Task<> starting = client->start(apiKey, model, language, 16000, enableSpeakerLabels, std::move(handler));
        co_await std::move(starting);
    } catch (...) {
        failure = QStringLiteral("Failed to start realtime streaming: ") + describeError(std::current_exception());
    }
    // A start that ends after its session was stopped (or replaced) reports nothing to the new one.
    if (!self || self->m_generation != generation || !self->m_isSessionActive)
        co_return;
    if (failure) {
        self->fail(*failure);
        co_return;
    }
    self->m_log.info(QStringLiteral("Realtime dictation streaming started"));
    // The flag must be set first, since startSendingIfReady() does nothing without it. The call
    // then releases the chunks that were queued while connecting.
    self->m_clientStarted = true;
    self->startSendingIfReady();
}

// Sends whole chunks and keeps the remainder for the next call or for sendRest(). With 1600-byte
// chunks, 4000 bytes arriving at an empty buffer give two chunks and leave 800 bytes. Audio that
// arrives while paused or without a session is dropped, not buffered.
void DictationRealtimeStreamingCoordinator::appendAudio(const QByteArray& pcm16, qint64 sampleRate)
{
    if (!m_isSessionActive || m_isPaused || pcm16.isEmpty())
        return;
    m_lastSampleRate = sampleRate;
    m_pendingAudioBytesEstimate += pcm16.size();
    m_audioBytesSinceCommitted += pcm16.size();
    m_outboundAudioChunkBuffer.append(pcm16);
    const qint64 chunkSize = chunkSizeBytes(sampleRate, m_outboundChunkDurationMs);
    qsizetype offset = 0;
    while (m_outboundAudioChunkBuffer.size() - offset >= chunkSize) {
        // The constructor copies the bytes, so the chunk stays valid when the sent part is cut
        // from the buffer. That cut happens once after the loop instead of shifting the buffer for
        // each chunk.
        enqueueChunk(QByteArray(m_outboundAudioChunkBuffer.constData() + offset, chunkSize), sampleRate);
        offset += chunkSize;
    }
    if (offset > 0)
        m_outboundAudioChunkBuffer.remove(0, offset);
}

void DictationRealtimeStreamingCoordinator::enqueueChunk(QByteArray chunk, qint64 sampleRate)
{
    if (chunk.isEmpty())
        return;
    // The capture must come before the queueing, which moves the bytes out of the chunk.
    if (m_debugAudioCapture)
        m_debugAudioCapture->append(chunk, sampleRate);
    m_sendQueue.append(OutboundChunk{std::move(chunk), int(sampleRate)});
    startSendingIfReady();
}

void DictationRealtimeStreamingCoordinator::startSendingIfReady()
{
    // Audio waits for the connection: a client drops what it is given before its start has completed.
    if (m_isSending || !m_clientStarted || m_sendQueue.isEmpty())
        return;
    // The flag allows one pump at a time, which keeps the chunks in order. It is set before the
    // call because the coroutine starts running immediately.
    m_isSending = true;
    QCoro::Task<void> sending = pumpSends();
    Q_UNUSED(sending);
}

// Each chunk leaves the queue before it is sent, so stop() can clear the queue without disturbing
// the one under way. The queue is examined again after every send, so chunks added meanwhile go
// out through the same pump.
QCoro::Task<void> DictationRealtimeStreamingCoordinator::pumpSends()
{
    QPointer<DictationRealtimeStreamingCoordinator> self(this);
    std::shared_ptr<DirectRealtimeTranscriptionClient> client = m_client;
    while (self && !self->m_sendQueue.isEmpty()) {
        OutboundChunk chunk = self->m_sendQueue.takeFirst();
        QCoro::Task<> appending = client->appendAudioChunk(std::move(chunk.data), chunk.sampleRate);
        co_await std::move(appending);
    }
    if (!self)
        co_return;
    // The flag is cleared before the signal, so a listener that queues audio straight away can
    // start a new pump.
    self->m_isSending = false;
    emit self->sendQueueIdle();
}

// The condition is tested again after each signal, because new chunks may have been queued before
// this coroutine resumed.
QCoro::Task<void> DictationRealtimeStreamingCoordinator::waitForSendQueue()
{
    QPointer<DictationRealtimeStreamingCoordinator> self(this);
    while (self && self->hasPendingSends()) {
        auto idle = qCoro(self.data(), &DictationRealtimeStreamingCoordinator::sendQueueIdle);
        co_await std::move(idle);
    }
}

QCoro::Task<void> DictationRealtimeStreamingCoordinator::sendRest()
{
    if (!m_isSessionActive)
        co_return;
    // The tail is usually shorter than a full chunk, such as the 800 bytes left over from 4000.
    // Exchanging the buffer for an empty one ensures that the tail is not sent twice.
    if (!m_outboundAudioChunkBuffer.isEmpty())
        enqueueChunk(std::exchange(m_outboundAudioChunkBuffer, {}), m_lastSampleRate);
    QCoro::Task<void> waiting = waitForSendQueue();
    co_await std::move(waiting);
}

// Flushes the remaining audio, then asks the client to commit it, at most once per session. The
// conditions are tested a second time after the flush, since a stop or another call may have got
// in during the wait.
QCoro::Task<void> DictationRealtimeStreamingCoordinator::requestFinalCommit()
{
    if (!m_isSessionActive || m_hasRequestedFinalCommit)
        co_return;
    QPointer<DictationRealtimeStreamingCoordinator> self(this);
    QCoro::Task<void> sending = sendRest();
    co_await std::move(sending);
    if (!self || !self->m_isSessionActive || self->m_hasRequestedFinalCommit)
        co_return;
    // With no bytes outstanding there is nothing to commit. The request flag stays false here,
    // which lets waitForStableTranscript() accept a transcript completed before the recording
    // ended.
    if (self->m_pendingAudioBytesEstimate <= 0) {
        self->m_log.debug(QStringLiteral("Skipping final realtime commit: no pending audio buffer"));
        co_return;
    }
    // Set before the next suspension, so that an overlapping call turns back instead of committing
    // again.
    self->m_hasRequestedFinalCommit = true;
    self->m_log.debug(QStringLiteral("Requesting final realtime commit"));
    QCoro::Task<void> waiting = self->waitForSendQueue();
    co_await std::move(waiting);
    if (!self)
        co_return;
    std::shared_ptr<DirectRealtimeTranscriptionClient> client = self->m_client;
    QCoro::Task<> committing = client->commitAudioBuffer();
    co_await std::move(committing);
}

bool DictationRealtimeStreamingCoordinator::isCompletedAtOrAfter(const QDateTime& recordingEndedAt) const
{
    return m_lastCompletedTranscriptReceivedAt && *m_lastCompletedTranscriptReceivedAt >= recordingEndedAt;
}

// Gives the time of the completion it relied on, or nothing once the timeout has passed. A timeout
// of 1.5 sets the deadline 1500 ms ahead; a timeout of zero makes only the two immediate checks.
QCoro::Task<std::optional<QDateTime>> DictationRealtimeStreamingCoordinator::waitForStableTranscript(
    QDateTime recordingEndedAt, double timeoutSeconds)
{
    if (isCompletedAtOrAfter(recordingEndedAt))
        co_return m_lastCompletedTranscriptReceivedAt;
    // An earlier completion is enough when every known item is completed and there is visible
    // text. Once a final commit has been requested this shortcut is closed, because the audio it
    // covers may still produce a newer result.
    if (!m_hasRequestedFinalCommit && m_lastCompletedTranscriptReceivedAt && allTranscriptItemsCompleted()
        && (hasVisibleCharacter(transcriptText(true, false, false))
            || hasVisibleCharacter(transcriptText(false, true, true)))) {
        m_log.debug(QStringLiteral("Using stable realtime transcript completed before recording end"));
        co_return m_lastCompletedTranscriptReceivedAt;
    }
    QPointer<DictationRealtimeStreamingCoordinator> self(this);
    const QDateTime deadline = m_options.now().addMSecs(qint64(timeoutSeconds * 1000));
    // Local copies keep the functions alive if the coordinator is destroyed while a sleep is
    // suspended.
    const Sleep sleep = m_options.sleep;
    const Clock now = m_options.now;
    // A stop() clears the completion time, so a wait that it interrupts runs on to its deadline.
    while (self && now() < deadline) {
        if (self->isCompletedAtOrAfter(recordingEndedAt))
            co_return self->m_lastCompletedTranscriptReceivedAt;
        QCoro::Task<void> pausing = sleep(stableTranscriptPollInterval);
        co_await std::move(pausing);
    }
    co_return std::nullopt;
}

// Also works without an active session, in which case it still stops the client. The debug capture
// is persisted before it is released, and its exceptions are caught so that a failed write cannot
// keep the rest of the shutdown from running.
void DictationRealtimeStreamingCoordinator::stop()
{
    const bool wasActive = m_isSessionActive;
    if (m_debugAudioCapture) {
        try {
            if (const std::optional<QString> path = m_debugAudioCapture->persist())
                m_log.info(QStringLiteral("Persisted realtime streamed audio debug capture to %1").arg(*path));
        } catch (...) {
            m_log.error(QStringLiteral("Failed to persist realtime streamed audio debug capture: %1")
                            .arg(describeError(std::current_exception())));
        }
    }
    m_isSessionActive = false;
    m_isPaused = false;
    // Makes a runStart() that is still connecting recognise itself as stale, even if a new session
    // begins before it resumes.
    ++m_generation;
    resetSessionState();
    // Chunks not yet handed over are dropped: the client is being stopped.
    m_sendQueue.clear();
    m_clientStarted = false;
    m_debugAudioCapture.reset();
    // Without a running pump nobody else would wake a coroutine in waitForSendQueue(), for
    // instance one waiting on chunks queued before the connection was up. A running pump finds the
    // queue empty after its current chunk and emits the signal itself.
    if (!m_isSending)
        emit sendQueueIdle();
    if (wasActive)
        m_log.info(QStringLiteral("Realtime dictation streaming stopped"));
    std::shared_ptr<DirectRealtimeTranscriptionClient> client = m_client;
    // The client is passed as a parameter and not captured: parameters are kept in the coroutine's
    // frame, while captures live in the lambda object, which is gone at the end of this statement.
    // Stopping can therefore finish after this method has returned or the coordinator has been
    // destroyed.
    QCoro::Task<> stopping = [](std::shared_ptr<DirectRealtimeTranscriptionClient> client) -> QCoro::Task<> {
        QCoro::Task<> stopping = client->stop();
        co_await std::move(stopping);
    }(client);
    Q_UNUSED(stopping);
}

// Reports the failure, then the termination, and stops last, so the session state has not yet been
// reset by this method when the callbacks run. Either callback may destroy the coordinator, hence
// the check before each further step.
void DictationRealtimeStreamingCoordinator::fail(const QString& message)
{
    m_log.error(QStringLiteral("Realtime dictation streaming failed: %1").arg(message));
    QPointer<DictationRealtimeStreamingCoordinator> self(this);
    if (onStreamingEvent)
        onStreamingEvent(DictationStreamingEvent::failed(message));
    if (self && onStreamingTerminated)
        onStreamingTerminated();
    if (self)
        stop();
}

// Items stand in the order in which they were first seen until reorder() applies the links; a
// repeated ID keeps its place.
void DictationRealtimeStreamingCoordinator::registerItem(const QString& itemID)
{
    if (!m_orderedTranscriptItemIDs.contains(itemID))
        m_orderedTranscriptItemIDs.append(itemID);
}

void DictationRealtimeStreamingCoordinator::recordLink(
    const QString& itemID, const std::optional<QString>& previousItemID)
{
    // An absent or blank predecessor leaves a link recorded earlier in force, while a new
    // non-blank one replaces it.
    if (!previousItemID)
        return;
    const QString previous = previousItemID->trimmed();
    if (!previous.isEmpty())
        m_previousItemIDByItemID.insert(itemID, previous);
}

void DictationRealtimeStreamingCoordinator::markCompleted(const QString& itemID)
{
    m_lastCompletedTranscriptReceivedAt = m_options.now();
    m_completedItemIDs.insert(itemID);
    // If commits are reported, audio appended after the latest one is still outstanding: a commit,
    // 3200 more bytes and then a completion leave 3200, so requestFinalCommit() will still commit.
    // Without such reports, a completion is taken to cover all audio so far.
    m_pendingAudioBytesEstimate = m_serverReportsCommits ? m_audioBytesSinceCommitted : 0;
}

// The result tells the handler in runStart() whether to yield to the main loop. It is true for
// transcripts and for deltas that were applied, and false for the rest, even where a snapshot was
// published. Events arriving after stop() are ignored.
bool DictationRealtimeStreamingCoordinator::handleEvent(const RealtimeEvent::Event& event)
{
    if (!m_isSessionActive)
        return false;
    return std::visit(
        [this](const auto& e) -> bool {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, RealtimeEvent::Transcript>) {
                registerItem(e.itemID);
                recordLink(e.itemID, e.previousItemID);
                // The result is not needed here, since a snapshot is published below in any case.
                reorder(m_orderedTranscriptItemIDs, m_previousItemIDByItemID);
                m_transcriptTextByItemID.insert(e.itemID, e.text);
                m_speakerSegmentsByItemID.insert(e.itemID, normalizedSegments(e.speakerSegments));
                // A transcript that is not final turns a completed item back into a pending one,
                // so deltas for it are accepted again.
                if (e.isFinal)
                    markCompleted(e.itemID);
                else
                    m_completedItemIDs.remove(e.itemID);
                publishSnapshot(e.isFinal);
                return true;
            } else if constexpr (std::is_same_v<E, RealtimeEvent::Delta>) {
                // A late delta would otherwise be appended to text that is already complete.
                if (m_completedItemIDs.contains(e.itemID))
                    return false;
                if (++m_receivedDeltaCount == 1)
                    m_log.info(QStringLiteral("Received first realtime transcription delta"));
                registerItem(e.itemID);
                // The first delta creates the entry and later ones extend it: "Hel" and then "lo"
                // give "Hello".
                m_transcriptTextByItemID[e.itemID].append(e.textDelta);
                publishSnapshot(false);
                return true;
            } else if constexpr (std::is_same_v<E, RealtimeEvent::Committed>) {
                m_pendingAudioBytesEstimate = 0;
                m_audioBytesSinceCommitted = 0;
                m_serverReportsCommits = true;
                if (e.itemID) {
                    recordLink(*e.itemID, e.previousItemID);
                    registerItem(*e.itemID);
                    // A commit carries no text, so observers need a new snapshot only if the known
                    // items changed places.
                    if (reorder(m_orderedTranscriptItemIDs, m_previousItemIDByItemID))
                        publishSnapshot(false);
                }
                return false;
            } else if constexpr (std::is_same_v<E, RealtimeEvent::ItemCreated>) {
                recordLink(e.itemID, e.previousItemID);
                registerItem(e.itemID);
                if (reorder(m_orderedTranscriptItemIDs, m_previousItemIDByItemID))
                    publishSnapshot(false);
                return false;
            } else if constexpr (std::is_same_v<E, RealtimeEvent::Completed>) {
                markCompleted(e.itemID);
                // A completion without text keeps what the deltas or an earlier transcript have
                // already built up.
                if (e.text) {
                    registerItem(e.itemID);
                    m_transcriptTextByItemID.insert(e.itemID, *e.text);
                }
                publishSnapshot(true);
                return false;
            } else if constexpr (std::is_same_v<E, RealtimeEvent::SocketClosed>) {
                // A callback run by fail() may have destroyed this object, so nothing but the
                // return may follow.
                fail(RealtimeEvent::socketClosedFailureText(e));
                return false;
            } else {
                // This branch takes every event type not named above and relies on it having a
                // message, so a new type without one would not compile until it gets a branch of
                // its own.
                if (isNonFatalError(e.message)) {
                    m_log.info(QStringLiteral("Ignoring non-fatal realtime error: %1").arg(e.message));
                    return false;
                }
                fail(e.message);
                return false;
            }
        },
        event);
}

// An empty list counts as completed, which is why waitForStableTranscript() also asks for a
// completion time and visible text.
bool DictationRealtimeStreamingCoordinator::allTranscriptItemsCompleted() const
{
    for (const QString& id : m_orderedTranscriptItemIDs) {
        if (!m_completedItemIDs.contains(id))
            return false;
    }
    return true;
}

// Joins the text of the chosen items in list order. Snapshots call it twice: once for completed
// items, and once for pending items without speaker segments, whose text would otherwise appear
// both as pending text and in the segments.
QString DictationRealtimeStreamingCoordinator::transcriptText(
    bool includeCompleted, bool includePending, bool excludingItemsWithSpeakerSegments) const
{
    if (m_orderedTranscriptItemIDs.isEmpty())
        return {};
    qsizetype capacity = 0;
    for (const QString& text : m_transcriptTextByItemID)
        capacity += text.size();
    QString result;
    result.reserve(capacity);
    for (qsizetype i = 0; i < m_orderedTranscriptItemIDs.size(); ++i) {
        const QString& id = m_orderedTranscriptItemIDs.at(i);
        const bool completed = m_completedItemIDs.contains(id);
        if (!(completed ? includeCompleted : includePending))
            continue;
        if (excludingItemsWithSpeakerSegments) {
            const auto segments = m_speakerSegmentsByItemID.constFind(id);
            if (segments != m_speakerSegmentsByItemID.cend() && !segments->isEmpty())
                continue;
        }
        const QString text = m_transcriptTextByItemID.value(id);
        if (text.isEmpty())
            continue;
        result.append(text);
        if (i + 1 >= m_orderedTranscriptItemIDs.size())
            continue;
        // Completed items are joined by one space; pending texts and deltas carry their own spacing.
        const QString& nextID = m_orderedTranscriptItemIDs.at(i + 1);
        const QString nextText = m_transcriptTextByItemID.value(nextID);
        // The space is decided by looking ahead to the next item, so "one" and "two" become "one
        // two", while "one " and "two" get no second space. The emptiness test must precede
        // front(), which requires a non-empty string; result cannot be empty here because text was
        // just appended.
        if (completed && includeCompleted && m_completedItemIDs.contains(nextID) && !nextText.isEmpty()
            && !result.back().isSpace() && !nextText.front().isSpace())
            result.append(u' ');
    }
    return result;
}

// Segments are collected across items before merging, so a speaker who continues from one item
// into the next can be joined into one segment, as far as the thresholds allow. No value means
// that the chosen items had no segments at all.
std::optional<QList<DictationStreamingSpeakerSegment>> DictationRealtimeStreamingCoordinator::speakerSegments(
    bool includeCompleted, bool includePending) const
{
    QList<DirectSpeakerSegment> collected;
    for (const QString& id : m_orderedTranscriptItemIDs) {
        const bool completed = m_completedItemIDs.contains(id);
        if (!(completed ? includeCompleted : includePending))
            continue;
        collected.append(m_speakerSegmentsByItemID.value(id));
    }
    if (collected.isEmpty())
        return std::nullopt;
    const auto merged = DirectSpeakerSegmentMerger::mergeAdjacentSameSpeakerSegments(
        collected, DirectSpeakerSegmentMergeThresholds::accuracyOriented());
    QList<DictationStreamingSpeakerSegment> segments;
    for (const DirectSpeakerSegment& segment : merged.segments) {
        const QString text = segment.text.trimmed();
        if (text.isEmpty())
            continue;
        // The ID is new on every call, so it cannot be used to match a segment between two
        // snapshots.
        segments.append(DictationStreamingSpeakerSegment{.id = QUuid::createUuid(),
            .speakerId = segment.speakerId,
            .speakerName = segment.speakerName,
            .text = text,
            .startTime = segment.startTime,
            .endTime = segment.endTime,
            .confidence = segment.confidence});
    }
    return segments;
}

// Each snapshot holds the entire transcript, not a difference, so a receiver can skip some and
// still be up to date. isStable tells that a final result triggered this snapshot; other items may
// still be pending.
void DictationRealtimeStreamingCoordinator::publishSnapshot(bool isStable)
{
    if (!onStreamingEvent)
        return;
    onStreamingEvent(DictationStreamingEvent::transcriptUpdated(
        DictationStreamingTranscriptSnapshot{.confirmedText = transcriptText(true, false, false),
            .pendingText = transcriptText(false, true, true),
            .isStable = isStable,
            .speakerSegments = speakerSegments(true, true)}));
}

} // namespace orvix
