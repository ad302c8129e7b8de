/*
 * Turns chunks of 16-bit audio into a live transcript on a thread of the service's own. Public
 * calls hop to that thread; chunks are cut into fixed frames, which are kept for later batch
 * recognition and fed to the streaming recogniser, and what it reports becomes pending text or
 * committed segments, published as snapshots. Committed text is then improved in the background by
 * a batch recogniser and by speaker labels, whose late results are matched against the session id.
 * Stopping takes the audio turn, flushes the recogniser, waits for labels, may recognise the whole
 * recording again and then clears the state.
 */
#include "localstreaming/OnDeviceStreamingTranscriptionService.h"

#include "AsyncStream.h"
#include "Error.h"
#include "SharedInstance.h"
#include "local/OnDeviceTranscriptionService.h"
#include "logging/AppLogger.h"
#include "providers/LocalModelPaths.h"
#include "speechtotext/DirectSpeakerSegmentMerger.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace orvix {

using namespace LocalStreamingText;

namespace {

// Converts seconds to sample offsets and goes along with batch requests and replayed audio; live
// frames carry the rate the caller gave. At this rate the 160-sample frames of the trimming code
// last 10 ms, and the 8000-sample floor of several batch requests is half a second.
constexpr int kStreamingSampleRate = 16000;

// The function-local static is built on first use, and C++ makes that construction thread-safe, so
// a caller on another thread than the service's needs no set-up step.
const Logger& streamingLog()
{
    static const Logger logger{QString(onDeviceStreamingLogCategory)};
    return logger;
}

// Dictated words never reach the log: only their size does.
QString describedText(const QString& text)
{
    return QStringLiteral("<%1 characters>").arg(text.size());
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Loudness of one stretch in the units of its samples. The silence tests look at both values
// because a short click moves them differently: one sample of 0.03 among 160 zeros has a peak of
// 0.03 but an rms of only about 0.0024.
struct StreamingFrameLevels {
    float rms = 0;
    float peak = 0;
};

StreamingFrameLevels levelsOf(const float* samples, qsizetype count)
{
    // An empty stretch counts as fully quiet, and the division below would otherwise be by zero.
    if (count <= 0)
        return {};
    // Summed in double: a float sum over a long stretch would start to lose the tiny squares of
    // quiet samples.
    double sum = 0;
    float peak = 0;
    for (qsizetype i = 0; i < count; ++i) {
        sum += double(samples[i]) * double(samples[i]);
        const float magnitude = std::fabs(samples[i]);
        if (magnitude > peak) // a NaN never raises the peak
            peak = magnitude;
    }
    return {float(std::sqrt(sum / double(count))), peak};
}

// A 16-bit sample as the recognisers take it.
float pcm16Sample(qint16 value)
{
    // 32767 becomes exactly 1.0, while the lowest value, -32768, comes out a hair below -1.0 at
    // about -1.00003.
    return float(double(value) / 32767.0);
}

// Given to an engine that is only being warmed up, so that whatever it reports of the warm-up
// audio reaches no session.
QCoro::Task<void> noStreamingHandler(QString, QList<LocalStreamingTokenTiming>)
{
    co_return;
}

} // namespace

// The object whose thread is the service's: queued calls and resumptions run there.
class OnDeviceStreamingTranscriptionService::Actor : public QObject { };

// Types held across a coroutine's suspension have linkage: they are members of the service.
class OnDeviceStreamingTranscriptionService::HeldPermit {
public:
    // Takes over a permit the caller has already acquired; it does not acquire one. Build it right
    // after the wait for the semaphore, so that an early return or an exception still gives the
    // permit back. The semaphore is not owned and must outlive this object.
    explicit HeldPermit(AsyncSemaphore* semaphore) : m_semaphore(semaphore) { }
    ~HeldPermit() { giveBack(); }
    HeldPermit(const HeldPermit&) = delete;
    HeldPermit& operator=(const HeldPermit&) = delete;
    // Gives the permit back ahead of the end of the scope. The pointer is cleared afterwards, so a
    // second call, or the destructor after an early return of the permit, releases nothing twice.
    void giveBack()
    {
        if (m_semaphore)
            m_semaphore->release();
        m_semaphore = nullptr;
    }

private:
    AsyncSemaphore* m_semaphore;
};

// Keeps a flag raised for a scope, through the suspensions of a coroutine and when it ends by an
// exception. The destructor lowers the flag rather than restoring its earlier value, so a user
// must check the flag before raising it: a nested raise would lower it too early for the outer
// scope.
struct OnDeviceStreamingTranscriptionService::RaisedFlag {
    explicit RaisedFlag(bool& flag) : flag(flag) { flag = true; }
    ~RaisedFlag() { flag = false; }
    RaisedFlag(const RaisedFlag&) = delete;
    RaisedFlag& operator=(const RaisedFlag&) = delete;
    bool& flag;
};

// These names do more than fill the log: they become part of the stage given to the text
// processor, such as "streaming.eou.committed", so renaming one changes what the processor is
// told.
QString commitReasonName(CommitReason reason)
{
    switch (reason) {
    case CommitReason::eou:
        return QStringLiteral("eou");
    case CommitReason::silenceFallback:
        return QStringLiteral("silenceFallback");
    case CommitReason::finish:
        return QStringLiteral("finish");
    }
    // Reached only for a value outside the enumerators. The switch has no default, which lets the
    // compiler warn when a new reason is added without a name.
    return {};
}

// MARK: - Lifecycle

OnDeviceStreamingTranscriptionService::OnDeviceStreamingTranscriptionService(Configuration configuration)
    : m_configuration(std::move(configuration))
    , m_actor(new Actor)
    , m_audioTurn(new AsyncSemaphore(1, m_actor))
    , m_toService(m_actor)
    , m_toBatchThread(ResumeOn::currentThread())
{
    // The destructor compares against this thread to decide whether it has to handle events itself
    // while it waits.
    m_batchThread = QThread::currentThread();
    m_thread.setObjectName(QStringLiteral("OnDeviceStreamingTranscriptionService"));
    // The actor is built without a parent, since Qt refuses to move an object that has one. It is
    // moved before the thread starts, so the first queued call already finds it there.
    m_actor->moveToThread(&m_thread);
    // The actor is deleted through its own thread's ending, not by the destructor: Qt carries out
    // deferred deletions of a thread's objects when that thread finishes.
    QObject::connect(&m_thread, &QThread::finished, m_actor, &QObject::deleteLater);
    m_thread.start();
}

OnDeviceStreamingTranscriptionService::~OnDeviceStreamingTranscriptionService()
{
    // Work still running (a refinement the stop did not wait for, a label, an event of the recogniser) refers to
    // the service and comes back to its thread: no new work starts, and the running work is let finish. The
    // batch recogniser runs on the thread that built the service, so that thread keeps handling its events.
    m_shuttingDown = true;
    // m_inFlight counts the posted recogniser events, the background tasks and the refinement
    // processor. Each of them is counted before it is started and gives its count back as its last
    // step, so zero means that nothing still refers to the service.
    while (m_inFlight.load() > 0) {
        // Batch requests are posted to the thread that built the service. When that same thread is
        // the one waiting here, a request would stay in its queue, and the count would not reach
        // zero unless the events were handled.
        if (QThread::currentThread() == m_batchThread)
            QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    // Comes after the wait above, because running work still has to resume on this thread. Waiting
    // for the thread's end keeps the members alive until the last event on it is done.
    m_thread.quit();
    m_thread.wait();
}

OnDeviceStreamingTranscriptionService& OnDeviceStreamingTranscriptionService::shared()
{
    return SharedInstance<OnDeviceStreamingTranscriptionService>::get("OnDeviceStreamingTranscriptionService");
}

// The public calls go through here, so the session state is touched on one thread and needs no
// lock. That does not make a call atomic: another one can run wherever a body suspends, which is
// why the steps below check the session again after waiting.
template <class T>
QCoro::Task<T> OnDeviceStreamingTranscriptionService::onServiceThread(std::function<QCoro::Task<T>()> body)
{
    return callOnThreadOf<T>(m_toService, std::move(body));
}

// Runs the batch recogniser on the thread that built the service and brings the result back to the
// service's thread. Throws when no recogniser is set and passes on what the recogniser throws;
// every caller turns that into a log line or an outcome of its own.
QCoro::Task<DirectTranscriptionResult> OnDeviceStreamingTranscriptionService::transcribeInBatch(
    QList<float> samples, LocalTranscriptionModelId modelId, bool enableDiarization)
{
    const std::shared_ptr<LocalStreamingSegmentBatchTranscribing> transcriber = m_configuration.batchTranscriber;
    if (!transcriber)
        throw LocalRecognitionError(QStringLiteral("No on-device batch recogniser is set up."));
    // The request owns its samples and its share of the recogniser, so neither depends on session
    // state that a stop may clear while the recognition runs.
    QCoro::Task<DirectTranscriptionResult> running = runOnThreadOf<DirectTranscriptionResult>(
        m_toBatchThread, m_toService, [transcriber, samples = std::move(samples), modelId, enableDiarization] {
            return transcriber->transcribe(samples, kStreamingSampleRate, modelId, enableDiarization);
        });
    co_return co_await std::move(running);
}

// Waits for the time to pass or for the token to be cancelled, whichever comes first, and returns
// normally in both cases; a caller that cares which it was must look at the token. The timer lives
// in the coroutine's frame and needs the event loop of the thread it was started on.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::realSleep(
    std::chrono::milliseconds duration, CancellationToken token)
{
    auto [stream, continuation] = AsyncStream<bool>::makeStream();
    QTimer timer;
    timer.setSingleShot(true);
    // Init-captures: a structured binding cannot be captured by name with every compiler we build with.
    QObject::connect(&timer, &QTimer::timeout, [continuation = continuation] {
        continuation.yield(true);
        continuation.finish();
    });
    // Cancelling ends the stream without a value, so the wait below comes back at once and does
    // not stay until the timer fires.
    token.onCancel([continuation = continuation] { continuation.finish(); });
    timer.start(duration);
    QCoro::Task<std::optional<bool>> waiting = stream.next();
    co_await std::move(waiting);
}

QCoro::Task<void> OnDeviceStreamingTranscriptionService::start(LocalTranscriptionModelId modelId,
    std::optional<QString>, bool enableSpeakerLabels, bool, EventHandler eventHandler)
{
    return onServiceThread<void>([this, modelId, enableSpeakerLabels, eventHandler = std::move(eventHandler)] {
        return startSession(modelId, enableSpeakerLabels, eventHandler);
    });
}

QCoro::Task<void> OnDeviceStreamingTranscriptionService::prewarm(LocalTranscriptionModelId)
{
    return onServiceThread<void>([this] { return prewarmEngine(); });
}

QCoro::Task<void> OnDeviceStreamingTranscriptionService::appendPCM16AudioChunk(
    QByteArray chunk, int sampleRate, LocalStreamingAudioSource)
{
    return onServiceThread<void>(
        [this, chunk = std::move(chunk), sampleRate] { return appendChunk(chunk, sampleRate); });
}

// Just raises a flag: appendChunk drops the chunks that come while it is set, and the engine, the
// collected audio and the segments stay as they are. A chunk that had already passed that check,
// and was waiting for its turn, is still taken.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::pause()
{
    return onServiceThread<void>([this]() -> QCoro::Task<void> {
        m_isPaused = true;
        co_return;
    });
}

QCoro::Task<void> OnDeviceStreamingTranscriptionService::resume()
{
    return onServiceThread<void>([this]() -> QCoro::Task<void> {
        m_isPaused = false;
        co_return;
    });
}

QCoro::Task<std::optional<LocalStreamingFinalizationResult>> OnDeviceStreamingTranscriptionService::stop()
{
    return onServiceThread<std::optional<LocalStreamingFinalizationResult>>([this] { return stopSession(); });
}

// Copies the state in one stretch without suspending, so the fields belong to the same moment and
// agree with one another.
QCoro::Task<OnDeviceStreamingTranscriptionService::SessionInspection> OnDeviceStreamingTranscriptionService::inspect()
{
    return onServiceThread<SessionInspection>([this]() -> QCoro::Task<SessionInspection> {
        SessionInspection inspection;
        inspection.isSessionActive = m_isSessionActive;
        inspection.isPaused = m_isPaused;
        inspection.activeSessionID = m_activeSessionID;
        inspection.currentModelId = m_currentModelId;
        inspection.displaySegments = m_displaySegments;
        inspection.currentEngineCommittedText = m_currentEngineCommittedText;
        inspection.lastCommittedRawTranscriptText = m_lastCommittedRawTranscriptText;
        inspection.currentPendingText = m_currentPendingText;
        inspection.currentSegmentSampleCount = m_currentSegmentSamples.size();
        inspection.sessionSampleCount = m_sessionAudioSamples.size();
        inspection.currentSegmentStartSampleOffset = m_currentSegmentStartSampleOffset;
        inspection.currentSegmentRevision = m_currentSegmentRevision;
        inspection.trailingSilenceSamples = m_trailingSilenceSamples;
        inspection.previewTrailingSilenceSamples = m_previewTrailingSilenceSamples;
        // Walks the declared cases instead of the set itself, which gives the list a fixed order
        // whatever order the reasons were recorded in.
        for (const LocalStreamingLowConfidenceReason reason : LocalStreamingLowConfidenceReason::allCases()) {
            if (m_lowConfidenceReasons.contains(reason))
                inspection.lowConfidenceReasons.append(reason);
        }
        inspection.pendingRefinementJobCount = m_pendingRefinementJobs.size();
        inspection.refinementProcessorRunning = m_refinementProcessorTask.has_value();
        inspection.hasEngine = m_engine != nullptr;
        inspection.engineChunkSize = m_engineChunkSize;
        inspection.speakerLabelingEnabled = m_speakerLabelingEnabled;
        inspection.finalAuthoritativeSource = m_finalAuthoritativeSource;
        inspection.preparedCurrentSegmentRefinement = m_preparedCurrentSegmentRefinement;
        inspection.speakerLabelTaskCount = m_speakerLabelTasks.size();
        inspection.speakerBlockRefinementTaskCount = m_speakerBlockRefinementTasks.size();
        co_return inspection;
    });
}

// Ends an earlier session, clears the state, then prepares the speaker labeler, the engine, its
// handlers and its models in that order. The hardware check comes first, so a start that is
// refused for that reason leaves a running session alone. What a later step throws reaches the
// caller.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::startSession(
    LocalTranscriptionModelId modelId, bool enableSpeakerLabels, EventHandler eventHandler)
{
    if (!m_configuration.hardware.supportsModels)
        throw LocalRecognitionError(PlatformHardware::onDeviceSpeechRequirementDescription());
    // The earlier session is finished in full, with its own events and final snapshot, before its
    // state is overwritten; its result is not handed on.
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> finishing = stopSession();
    co_await std::move(finishing);

    m_eventHandler = std::move(eventHandler);
    // Set before the models are loaded, so that a prewarm running at the same time sees the
    // session after its next wait and gives way.
    m_isSessionActive = true;
    m_isPaused = false;
    // The new identifier is what turns away work started for an earlier session: the steps that
    // apply results compare the identifier they were started with against this one.
    m_activeSessionID = QUuid::createUuid();
    m_currentModelId = modelId;

    m_currentEngineCommittedText.clear();
    m_lastCommittedRawTranscriptText.clear();
    m_currentPendingText.clear();
    m_displaySegments.clear();
    m_currentSegmentSamples.clear();
    m_sessionAudioSamples.clear();
    m_pendingRefinementJobs.clear();
    m_appliedDictationBlockRefinementKeys.clear();
    m_preparedCurrentSegmentRefinement.reset();
    m_speakerBlockRefinedTexts.clear();
    m_speakerBlockRefinementTasks.clear();
    m_liveCurrentSegmentRefinementTask.reset();
    m_liveCurrentSegmentPreparedSampleCount = 0;
    m_currentSegmentRevision = 0;
    m_lastEmittedSnapshot.reset();
    m_trailingSilenceSamples = 0;

    // Labels need both the caller's wish and hardware that can diarize. When the second is
    // missing, the session runs without labels instead of failing.
    m_speakerLabelingEnabled = enableSpeakerLabels && m_configuration.hardware.supportsDiarization;
    m_currentSegmentStartSampleOffset = 0;
    m_speakerLabelTasks.clear();
    m_lowConfidenceReasons.clear();
    m_finalAuthoritativeSource = LocalStreamingFinalizationAuthoritativeSource::live;

    // A labelled session uses a chunk size of its own, so switching labels on or off between
    // sessions can make ensureEngine build another engine.
    EouChunkSize chunkSize = m_configuration.preferredChunkSize;
    if (m_speakerLabelingEnabled) {
        chunkSize = m_configuration.speakerLabeledChunkSize;
        if (m_configuration.speakerLabeler) {
            QCoro::Task<void> preparing = m_configuration.speakerLabeler->prepare();
            co_await std::move(preparing);
        }
    }
    const std::shared_ptr<OnDeviceStreamingEngine> engine = ensureEngine(chunkSize);
    // Installed before any audio is fed, since what the recogniser says reaches the session only
    // through these two handlers: the first for partial text, the second for the end of speech.
    QCoro::Task<void> installing = engine->setHandlers(postingHandler(false), postingHandler(true));
    co_await std::move(installing);
    QCoro::Task<QString> resolving = m_configuration.modelDirectoryResolver(chunkSize);
    const QString directory = co_await std::move(resolving);
    QCoro::Task<void> loading = engine->loadModels(directory);
    co_await std::move(loading);

    // Worked out for the log line alone; commits ask effectiveRefinementStrategy() and
    // usesSpeakerBlockRendering() themselves.
    const LocalStreamingRefinementStrategy strategy = usesSpeakerBlockRendering()
        ? LocalStreamingRefinementStrategy(LocalStreamingRefinementStrategy::speakerBlockBatch)
        : m_configuration.refinementStrategy;
    streamingLog().info(QStringLiteral("Started on-device EOU streaming with chunkSize=%1ms strategy=%2 for %3")
                            .arg(chunkSize.chunkMilliseconds())
                            .arg(strategy.rawValue(), modelId.rawValue()));
}

// Reuses the engine of the last session when the chunk size is the same and replaces it otherwise.
// Code that waits on an engine holds a shared pointer of its own, so a replaced engine lives until
// that use is over.
std::shared_ptr<OnDeviceStreamingEngine> OnDeviceStreamingTranscriptionService::ensureEngine(EouChunkSize chunkSize)
{
    if (m_engine && m_engineChunkSize == chunkSize)
        return m_engine;
    m_engine = m_configuration.engineFactory(chunkSize, 640);
    m_engineChunkSize = chunkSize;
    return m_engine;
}

// The recogniser calls its handlers from inside its processing, where a commit (which resets it) cannot run.
// Called on the service's thread, as it is while a frame is fed, a handler notes the event, and the feeding
// step handles it once the recogniser has returned, before the next frame: where a stretch ends then
// depends on the audio alone, not on how many chunks were waiting. Called on another thread, it posts a task
// to the service's thread. Either drops the event when the session it was heard in has ended.
OnDeviceStreamingEngine::Handler OnDeviceStreamingTranscriptionService::postingHandler(bool endOfSpeech)
{
    return [this, endOfSpeech](QString text, QList<LocalStreamingTokenTiming> timings) -> QCoro::Task<void> {
        const QUuid sessionID = m_activeSessionID;
        if (m_shuttingDown)
            co_return;
        if (QThread::currentThread() == &m_thread) {
            m_heardEvents.append({sessionID, endOfSpeech, std::move(text), std::move(timings)});
            co_return;
        }
        // Counted before it is posted, so the destructor cannot miss an event still waiting in the
        // queue. An event of an ended session gives the count back in the branch below; otherwise
        // the InFlightWork in handleEngineEvent takes it over.
        m_inFlight.fetch_add(1);
        QMetaObject::invokeMethod(
            m_actor,
            [this, endOfSpeech, sessionID, text, timings] {
                if (sessionID != m_activeSessionID) {
                    m_inFlight.fetch_sub(1);
                    return;
                }
                // A QCoro task begins at once and goes on after its handle is destroyed, so
                // dropping the handle does not stop the handling.
                QCoro::Task<void> handling = handleEngineEvent(endOfSpeech, text, timings);
                Q_UNUSED(handling); // runs on by itself
            },
            Qt::QueuedConnection);
        co_return;
    };
}

// The way in for events raised on another thread; those raised on the service's thread go through
// handleHeardEngineEvents. Both lead to the same two steps: the end of speech commits the text, a
// partial text replaces the pending one.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::handleEngineEvent(
    bool endOfSpeech, QString text, QList<LocalStreamingTokenTiming> timings)
{
    const InFlightWork counted(m_inFlight); // counted when the event was posted
    if (endOfSpeech) {
        QCoro::Task<std::optional<CommittedSegmentUpdate>> committing
            = commitStableTranscript(text, timings, CommitReason::eou);
        co_await std::move(committing);
    } else {
        QCoro::Task<void> handling = handlePartialTranscript(text);
        co_await std::move(handling);
    }
}

// Loads the models and runs one chunk of silence through an engine of its own, not m_engine, so a
// session that starts meanwhile is not disturbed. Each wait gives a session the chance to start,
// so the flag is read again before the models are loaded and before the warm-up audio. Loading
// errors reach the caller.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::prewarmEngine()
{
    if (!m_configuration.hardware.supportsModels)
        throw LocalRecognitionError(PlatformHardware::onDeviceSpeechRequirementDescription());
    if (m_isSessionActive) {
        streamingLog().debug(QStringLiteral("Skipping streaming prewarm during active streaming session"));
        co_return;
    }
    const EouChunkSize chunkSize = m_configuration.preferredChunkSize;
    const std::shared_ptr<OnDeviceStreamingEngine> engine = m_configuration.engineFactory(chunkSize, 640);
    QCoro::Task<void> installing = engine->setHandlers(noStreamingHandler, noStreamingHandler);
    co_await std::move(installing);
    QCoro::Task<QString> resolving = m_configuration.modelDirectoryResolver(chunkSize);
    const QString directory = co_await std::move(resolving);
    if (m_isSessionActive) {
        streamingLog().debug(QStringLiteral("Skipping streaming prewarm because a streaming session started"));
        co_return;
    }
    QCoro::Task<void> loading = engine->loadModels(directory);
    co_await std::move(loading);
    if (m_isSessionActive) {
        streamingLog().debug(
            QStringLiteral("Skipping streaming prewarm warmup audio because a streaming session started"));
        co_return;
    }
    // One chunk of zeros, as many samples as the engine takes in a step, makes it run once.
    QCoro::Task<void> warming = engine->process(QList<float>(chunkSize.chunkSampleCount(), 0.0f), kStreamingSampleRate);
    co_await std::move(warming);
    if (!m_isSessionActive) {
        QCoro::Task<void> resetting = engine->reset();
        co_await std::move(resetting);
    }
    streamingLog().info(
        QStringLiteral("Prewarmed on-device EOU streaming with chunkSize=%1ms").arg(chunkSize.chunkMilliseconds()));
}

QCoro::Task<void> OnDeviceStreamingTranscriptionService::sendError(QString message)
{
    if (!m_eventHandler)
        co_return;
    // A copy, because a stop that runs while the handler is suspended clears m_eventHandler, and
    // the function being run must not be destroyed under it.
    const EventHandler handler = m_eventHandler;
    QCoro::Task<void> sending = handler(LocalStreamingTranscriptionEvent::error(std::move(message)));
    co_await std::move(sending);
}

// Takes one chunk: waits for the audio turn, joins the chunk to the samples left from the one
// before, cuts whole frames off and hands them to takeAudioFrame. Input that comes outside a
// session, while paused or before there is an engine is dropped without an error. Failures of the
// recogniser go to the event handler and do not reach the caller.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::appendChunk(QByteArray chunk, int sampleRate)
{
    if (!m_isSessionActive || m_isPaused || chunk.isEmpty() || !m_engine)
        co_return;
    // A trailing odd byte is ignored, so a chunk of one byte gives no values and ends here.
    const QList<qint16> values = pcm16Values(chunk);
    if (values.isEmpty())
        co_return;
    // Handling a frame suspends several times. Without the turn, a second chunk could run in those
    // gaps and mix its samples and events into the first one's.
    QCoro::Task<void> waiting = m_audioTurn->acquire();
    co_await std::move(waiting);
    const HeldPermit held(m_audioTurn);
    // The session may have stopped while this chunk waited for its turn.
    if (!m_isSessionActive || !m_engine)
        co_return;

    // A rate of zero or less is reported, but the samples are still framed and kept; only the
    // feeding of the recogniser is left out.
    const bool playable = sampleRate > 0;
    if (!playable) {
        QCoro::Task<void> reporting
            = sendError(QStringLiteral("Failed to construct a PCM buffer for on-device streaming."));
        co_await std::move(reporting);
    }
    // A partial frame of another rate is taken as it is: frames never mix rates.
    std::optional<QString> failure;
    // The samples left over from the old rate go through as a short frame under that rate, and the
    // new chunk then starts a frame of its own.
    if (!m_unframedSamples.isEmpty() && m_unframedSampleRate != sampleRate) {
        QCoro::Task<std::optional<QString>> taking
            = takeAudioFrame(std::exchange(m_unframedSamples, {}), m_unframedSampleRate, m_unframedSampleRate > 0);
        failure = co_await std::move(taking);
    }
    QList<qint16> pending = std::exchange(m_unframedSamples, {});
    pending.append(values);
    // Integer division rounds down to whole frames. With frames of F samples, F - 1 left over and
    // 2 new ones make F + 1: one frame goes on and one sample waits for the next chunk or for the
    // stop.
    const qsizetype whole = pending.size() / audioFrameSampleCount * audioFrameSampleCount;
    m_unframedSamples = pending.mid(whole);
    m_unframedSampleRate = sampleRate;
    // After a failure of the recogniser the chunk's frames are still kept for the session's final recognition;
    // the failure is reported once.
    for (qsizetype at = 0; at < whole; at += audioFrameSampleCount) {
        // Once a frame has failed, the later ones of the chunk are passed with feeding switched
        // off, so they are stored without running into the same error again. The next chunk tries
        // the recogniser anew.
        QCoro::Task<std::optional<QString>> taking
            = takeAudioFrame(pending.mid(at, audioFrameSampleCount), sampleRate, playable && !failure);
        std::optional<QString> frameFailure = co_await std::move(taking);
        if (!failure)
            failure = std::move(frameFailure);
    }
    if (failure) {
        QCoro::Task<void> reporting = sendError(*failure);
        co_await std::move(reporting);
    }
}

// Stores one frame and, when asked, feeds it to the recogniser and handles what it heard. Returns
// the error text, or nothing on success or when feeding is off. The frame is stored before it is
// fed, because a commit it sets off splits m_currentSegmentSamples and must find the frame's
// samples there.
QCoro::Task<std::optional<QString>> OnDeviceStreamingTranscriptionService::takeAudioFrame(
    QList<qint16> values, int sampleRate, bool feedEngine)
{
    QList<float> samples(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        samples[i] = pcm16Sample(values[i]);
    // The segment's audio is kept as floats and shrinks with each commit; the session's is kept as
    // 16-bit values and grows until the stop. Both receive the same number of samples, so segment
    // offsets count positions in the session's audio.
    m_currentSegmentSamples.append(samples);
    m_sessionAudioSamples.append(values);
    updateTrailingSilence(samples);
    scheduleLiveCurrentSegmentRefinementIfNeeded();
    if (!feedEngine || !m_engine)
        co_return std::nullopt;
    // A share of its own keeps the engine alive while this step waits, even if m_engine is
    // replaced meanwhile.
    const std::shared_ptr<OnDeviceStreamingEngine> engine = m_engine;
    std::optional<QString> failure;
    try {
        QCoro::Task<void> processing = engine->process(std::move(samples), sampleRate);
        co_await std::move(processing);
    } catch (const Error& error) {
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        // Events noted before the recogniser failed are dropped with the failed step, so that they
        // are not handled together with the next frame.
        m_heardEvents.clear();
        co_return failure;
    }
    QCoro::Task<void> handling = handleHeardEngineEvents();
    co_await std::move(handling);
    // Runs after the frame's own events: an end of speech heard in this frame commits first,
    // clears the pending text and resets the silence count, which leaves the fallback nothing to
    // commit a second time.
    QCoro::Task<void> promoting = promotePendingTranscriptAfterSilence();
    co_await std::move(promoting);
    // A commit there replays the residual audio, and the recogniser may say something of it.
    QCoro::Task<void> handlingReplayed = handleHeardEngineEvents();
    co_await std::move(handlingReplayed);
    co_return std::nullopt;
}

// Handles the noted events one at a time, in the order they were heard, until none is left. A
// commit can suspend and can add events of its own by replaying audio, so the queue is read again
// on every round rather than walked as a list.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::handleHeardEngineEvents()
{
    // A commit replays audio into the recogniser; what it says of it joins this queue and is handled here.
    if (m_handlingHeardEvents)
        co_return;
    const RaisedFlag handling(m_handlingHeardEvents);
    while (!m_heardEvents.isEmpty()) {
        // Taken out and copied before the first wait, since the queue can grow or be cleared while
        // the event is handled.
        const HeardEngineEvent event = m_heardEvents.takeFirst();
        if (event.sessionID != m_activeSessionID)
            continue;
        if (event.endOfSpeech) {
            QCoro::Task<std::optional<CommittedSegmentUpdate>> committing
                = commitStableTranscript(event.text, event.timings, CommitReason::eou);
            co_await std::move(committing);
        } else {
            QCoro::Task<void> partial = handlePartialTranscript(event.text);
            co_await std::move(partial);
        }
    }
}

// Reads little-endian 16-bit samples byte by byte, so neither the byte order of the machine nor
// the alignment of the buffer matters. The bytes 34 12 give 0x1234, which is 4660, and FF FF give
// -1. An odd last byte is left out.
QList<qint16> OnDeviceStreamingTranscriptionService::pcm16Values(const QByteArray& data)
{
    const qsizetype count = data.size() / 2;
    QList<qint16> values(count);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    for (qsizetype i = 0; i < count; ++i)
        values[i] = qint16(quint16(bytes[2 * i]) | quint16(quint16(bytes[2 * i + 1]) << 8));
    return values;
}

QList<float> OnDeviceStreamingTranscriptionService::pcm16ToFloatSamples(const QByteArray& data)
{
    const QList<qint16> values = pcm16Values(data);
    QList<float> samples(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        samples[i] = pcm16Sample(values[i]);
    return samples;
}

// MARK: - Commit and boundaries

LocalStreamingRefinementStrategy OnDeviceStreamingTranscriptionService::effectiveRefinementStrategy() const
{
    // With speaker labels on, refining segment by segment gives way to refining whole speaker
    // blocks, unless the fast path is chosen. Other configured strategies stay as they are.
    if (m_speakerLabelingEnabled
        && m_configuration.refinementStrategy == LocalStreamingRefinementStrategy::confirmedSegmentBatch
        && !m_configuration.useFastSpeakerLabelingPath)
        return LocalStreamingRefinementStrategy::speakerBlockBatch;
    return m_configuration.refinementStrategy;
}

// Nothing is recorded while speaker labels are on, so an empty list of reasons tells nothing about
// the quality of a labelled session.
void OnDeviceStreamingTranscriptionService::recordReason(LocalStreamingLowConfidenceReason reason)
{
    if (!m_speakerLabelingEnabled)
        m_lowConfidenceReasons.insert(reason);
}

// Turns a stable transcript into a display segment: finds the new words, splits the audio at their
// end, appends or rewrites a segment, then starts labels and refinement and publishes. If "hello
// there" was committed and "hello there how are you" comes in, the new words are "how are you".
// Returns nothing when no new words are left; otherwise the segment's id, start and audio, which
// the stop needs to refine the tail.
QCoro::Task<std::optional<CommittedSegmentUpdate>> OnDeviceStreamingTranscriptionService::commitStableTranscript(
    QString text, QList<LocalStreamingTokenTiming> tokenTimings, CommitReason reason)
{
    const QString incoming = normalizedWhitespace(text);
    if (incoming.isEmpty())
        co_return std::nullopt;
    const QString reasonName = commitReasonName(reason);
    // These three are read before the fields are overwritten below; the split, the overlap check
    // and the drift check all need the state from before this commit.
    const QString previous = m_currentEngineCommittedText;
    const QString rendered = renderSegmentText();
    const QString lastRaw = m_lastCommittedRawTranscriptText;

    const auto [split, rest] = splitMatchingWordPrefix(incoming, previous);
    const QString newText = normalizedWhitespace(rest);
    // The recogniser may repeat words that are already shown without repeating its own prefix, so
    // the remainder is also checked against the last raw transcript and the rendered segments.
    const QString trimmed = removeOverlapWithCommittedText(newText, {lastRaw, rendered});
    // The whole incoming text is stored, not just the new words, because the recogniser's next
    // transcript is expected to begin with all of it again.
    m_currentEngineCommittedText = incoming;
    // Unlike the engine's committed text, this one outlives the clearing in replayResidualAudio,
    // so words said again after the engine's reset can still be recognised as a repeat.
    m_lastCommittedRawTranscriptText = incoming;
    m_currentPendingText.clear();

    // Drift: the recogniser changed words it had already reported, or said the last stretch again.
    bool rewriteWanted = false;
    const QString p = normalizedWhitespace(previous);
    const QString s = normalizedWhitespace(split);
    // The words already committed must come back unchanged. After "see you there", an incoming
    // "see you their soon" does not contain the whole earlier text as its prefix, so the last
    // segment is a candidate for rewriting.
    if (!p.isEmpty() && s != p) {
        recordReason(LocalStreamingLowConfidenceReason::prefixDrift);
        streamingLog().warning(QStringLiteral("Stable transcript prefix drift detected from %1; previouslyCommitted=%2 "
                                              "splitConfirmed=%3 incoming=%4")
                                   .arg(reasonName, describedText(p), describedText(s), describedText(incoming)));
        rewriteWanted = true;
    } else if (p.isEmpty() && normalizedWhitespace(newText) == normalizedWhitespace(trimmed)) {
        // There is no earlier text to compare with, as after a replay, and no overlap was cut off.
        // The incoming words may still be a new wording of the last segment, so the two are
        // compared by the words they share.
        const bool looks = trailingSegmentLooksRewritten(incoming);
        if (looks)
            recordReason(LocalStreamingLowConfidenceReason::prefixDrift);
        rewriteWanted = looks;
    }

    if (reason == CommitReason::silenceFallback)
        recordReason(LocalStreamingLowConfidenceReason::silenceFallbackCommit);
    if (reason == CommitReason::finish)
        recordReason(LocalStreamingLowConfidenceReason::finishOnlyFinalization);

    if (!newText.isEmpty() && newText != trimmed)
        streamingLog().debug(QStringLiteral("Trimmed overlapping committed suffix from stable on-device transcript %1; "
                                            "pendingBefore=%2 pendingAfter=%3")
                                 .arg(reasonName, describedText(newText), describedText(trimmed)));
    // No segment is made, but the pending text was cleared above, so the view still has to be
    // published.
    if (trimmed.isEmpty()) {
        streamingLog().debug(QStringLiteral("Ignored stable on-device transcript from %1; no newly committed text "
                                            "after prefix split. incoming=%2")
                                 .arg(reasonName, describedText(incoming)));
        QCoro::Task<void> publishing = publishSnapshot(true);
        co_await std::move(publishing);
        co_return std::nullopt;
    }

    const QString draft = m_configuration.textProcessor->process(
        trimmed, QStringLiteral("streaming.") + reasonName + QStringLiteral(".committed"));

    const qint64 n = m_currentSegmentSamples.size();
    // The text comes with times when the recogniser gave them. Without a usable one, all of the
    // segment's audio is committed, and the result is marked as having no timed boundary.
    const std::optional<qint64> timed = tokenTimedBoundarySampleCount(incoming, tokenTimings);
    qint64 boundary = n;
    if (timed) {
        boundary = *timed;
    } else if (n > 0) {
        recordReason(LocalStreamingLowConfidenceReason::missingTokenTimedBoundary);
    }
    // A token time can lie past the audio collected so far. Example: with 32000 samples and a last
    // word ending at 1.5 s, 24000 are committed and 8000 remain for the next segment; a word
    // ending at 2.5 s would commit the 32000 there are.
    const qint64 clamped = std::clamp<qint64>(boundary, 0, n);
    const QList<float> committed = m_currentSegmentSamples.mid(0, clamped);
    const QList<float> residual = m_currentSegmentSamples.mid(clamped);
    const qint64 segmentStart = m_currentSegmentStartSampleOffset;
    // Advanced by what was cut off, so the offset keeps pointing at the first sample of
    // m_currentSegmentSamples. It is taken before any trimming, which affects only the audio
    // handed on.
    m_currentSegmentStartSampleOffset += clamped;
    m_currentSegmentSamples = residual;

    const bool trim = m_speakerLabelingEnabled && m_configuration.trimSpeakerLabelAudioForDiarization;
    const TrimmedStreamingAudio kept = trimCommittedSegmentAudio(committed, trim);
    // The segment begins where its kept audio begins, so that its label and its later slices of
    // the session's audio line up with the trimmed samples.
    const qint64 start = segmentStart + kept.leadingTrimmedSampleCount;
    if (timed && boundary != n)
        streamingLog().debug(QStringLiteral("Resolved committed on-device audio boundary from token timings %1; "
                                            "committedSamples=%2 residualSamples=%3")
                                 .arg(reasonName)
                                 .arg(clamped)
                                 .arg(residual.size()));

    std::optional<CommittedSegmentUpdate> result;
    // The offset has already moved on, so here it is the end of the committed audio. When the last
    // segment cannot be rewritten, nothing has been changed and a new segment is appended instead.
    if (rewriteWanted)
        result = rewriteTrailingSegment(incoming, reason, draft, m_currentSegmentStartSampleOffset);
    if (!result) {
        CommittedTranscriptSegment segment;
        segment.id = QUuid::createUuid();
        segment.draftText = draft;
        // The last stretch of a session has nothing after it, so it gets no boundary hint.
        segment.boundaryHint = reason == CommitReason::finish ? SegmentBoundaryHint::none : SegmentBoundaryHint::soft;
        segment.startSampleOffset = start;
        segment.sampleCount = kept.samples.size();
        m_displaySegments.append(segment);
        streamingLog().debug(
            QStringLiteral("Appended committed on-device segment from %1 id=%2 draft=%3 totalSegments=%4")
                .arg(reasonName, uuidText(segment.id), describedText(trimmed))
                .arg(m_displaySegments.size()));
        if (m_configuration.committedSegmentObserver) {
            QCoro::Task<void> observing = m_configuration.committedSegmentObserver(kept.samples);
            co_await std::move(observing);
        }
        if (m_speakerLabelingEnabled)
            scheduleSpeakerLabeling(segment.id, kept.samples, start);
        result = CommittedSegmentUpdate{segment.id, start, kept.samples};
    }

    // A finish comes from a recogniser that has been flushed: nothing is replayed and no job is
    // queued, and stopSession deals with the refinement of the tail itself.
    if (reason != CommitReason::finish) {
        resetLiveCurrentSegmentRefinement();
        // A live refinement still running was started for the earlier revision, and its result is
        // refused when it comes back.
        m_currentSegmentRevision += 1;
        m_trailingSilenceSamples = 0;
        m_previewTrailingSilenceSamples = 0;
        m_lastNonSilentPendingPreviewText.clear();
        if (!residual.isEmpty())
            recordReason(LocalStreamingLowConfidenceReason::residualReplayRequired);
        // The audio after the boundary belongs to the next segment. The recogniser is reset and
        // hears it again, so that its new transcript starts where m_currentSegmentSamples starts.
        QCoro::Task<void> replaying = replayResidualAudio(residual);
        co_await std::move(replaying);
        if (effectiveRefinementStrategy() == LocalStreamingRefinementStrategy::confirmedSegmentBatch
            && m_currentModelId) {
            QCoro::Task<void> enqueueing = enqueueSegmentRefinement(
                result->segmentID, result->startSampleOffset, *m_currentModelId, result->audioSamples);
            co_await std::move(enqueueing);
        }
        // Besides the segment on its own, a dictation without labels also has its latest block of
        // two neighbouring segments recognised as one, which gives the batch recogniser the
        // context across their border.
        if (!m_speakerLabelingEnabled
            && m_configuration.refinementStrategy == LocalStreamingRefinementStrategy::confirmedSegmentBatch) {
            QCoro::Task<void> enqueueing = enqueueLatestDictationBlockRefinement();
            co_await std::move(enqueueing);
        }
        if (usesSpeakerBlockRendering())
            scheduleSpeakerBlockRefinements(false);
    }
    QCoro::Task<void> publishing = publishSnapshot(true);
    co_await std::move(publishing);
    co_return result;
}

// Finds where the text's last word ends, in samples from the start of the recogniser's stream.
// That is also the start of the current segment, since a commit resets the recogniser and replays
// what is left. Returns nothing for a text without words or without a usable time.
std::optional<qint64> OnDeviceStreamingTranscriptionService::tokenTimedBoundarySampleCount(
    const QString& text, const QList<LocalStreamingTokenTiming>& tokenTimings)
{
    if (wordKeys(text).isEmpty())
        return std::nullopt;
    // Searched from the end, because a transcript can close with tokens that hold no word, such as
    // punctuation, and their time is not the end of speech.
    for (auto it = tokenTimings.rbegin(); it != tokenTimings.rend(); ++it) {
        QString token = it->token;
        // U+2581 marks the start of a word in subword vocabularies. As a space it disappears in
        // the trimming, so a token that is only this mark does not count as a word.
        token.replace(QChar(0x2581), u' ');
        if (wordKey(token.trimmed()).isEmpty())
            continue;
        const double end = std::max(it->startTime, it->endTime);
        // Rounded up so that the last word is not cut short: an end at 1.00001 s is 16000.16
        // samples and gives 16001.
        const auto samples = qint64(std::ceil(end * kStreamingSampleRate));
        // A time at or before zero ends the search: an earlier token would put the boundary before
        // the last word.
        if (samples <= 0)
            return std::nullopt;
        return samples;
    }
    return std::nullopt;
}

// The words of a text in comparable form. Those with an empty key are left out, so the result can
// be shorter than the list of words.
QStringList OnDeviceStreamingTranscriptionService::wordKeys(const QString& text)
{
    QStringList keys;
    for (const QString& word : words(text)) {
        const QString key = wordKey(word);
        if (!key.isEmpty())
            keys.append(key);
    }
    return keys;
}

// Looks through steps of 160 samples for the first one that is not almost silent and keeps 30
// steps, 300 ms, before it, so a soft word start survives. If step 50 is the first, 20 steps, or
// 3200 samples, are cut; up to step 30 nothing is. Audio that is quiet throughout comes back
// whole.
TrimmedStreamingAudio OnDeviceStreamingTranscriptionService::trimLeadingSilence(const QList<float>& samples)
{
    const qsizetype n = samples.size();
    if (n <= 160)
        return {samples, 0, 0};
    for (qsizetype frame = 0; frame * 160 < n; ++frame) {
        const qsizetype at = frame * 160;
        const StreamingFrameLevels levels = levelsOf(samples.constData() + at, std::min<qsizetype>(160, n - at));
        if (levels.rms >= 0.0005f || levels.peak >= 0.0015f) {
            const qint64 leading = std::max<qint64>(0, frame - 30) * 160;
            if (leading == 0)
                return {samples, 0, 0};
            return {samples.mid(leading), leading, 0};
        }
    }
    return {samples, 0, 0};
}

// Trims the start alone; the end stays as it was committed. When trimming is off, the samples come
// back unchanged with both counts at zero, so the caller can add the leading count to the offset
// in either case.
TrimmedStreamingAudio OnDeviceStreamingTranscriptionService::trimCommittedSegmentAudio(
    const QList<float>& samples, bool enabled) const
{
    if (!enabled)
        return {samples, 0, 0};
    TrimmedStreamingAudio trimmed = trimLeadingSilence(samples);
    if (trimmed.leadingTrimmedSampleCount > 0 || trimmed.trailingTrimmedSampleCount > 0)
        streamingLog().debug(QStringLiteral("Trimmed committed on-device speaker segment audio leadingSamples=%1 "
                                            "trailingSamples=%2")
                                 .arg(trimmed.leadingTrimmedSampleCount)
                                 .arg(trimmed.trailingTrimmedSampleCount));
    return trimmed;
}

QString OnDeviceStreamingTranscriptionService::removeOverlapWithCommittedText(
    const QString& text, const QStringList& candidates)
{
    QString result = text;
    // Applied twice for each candidate, so text that opens with the same words two times in a row
    // loses both repeats. A later candidate is checked against what the earlier ones left.
    for (const QString& candidate : candidates)
        result = removeRepeatedLeadingWords(removeRepeatedLeadingWords(result, candidate), candidate);
    return result;
}

// MARK: - Silence, replay and drift

bool OnDeviceStreamingTranscriptionService::isCommitSilence(const QList<float>& samples)
{
    // Silence needs a low rms and a low peak together, so either a steady murmur or a single click
    // ends it. An empty frame counts as silent.
    if (samples.isEmpty())
        return true;
    const StreamingFrameLevels levels = levelsOf(samples.constData(), samples.size());
    return levels.rms < 0.008f && levels.peak < 0.025f;
}

// Both limits are higher than those for a commit, so whatever is silent there is silent here too,
// while soft noise can be silent here alone.
bool OnDeviceStreamingTranscriptionService::isPreviewSilence(const QList<float>& samples)
{
    if (samples.isEmpty())
        return true;
    const StreamingFrameLevels levels = levelsOf(samples.constData(), samples.size());
    return levels.rms < 0.015f && levels.peak < 0.045f;
}

// Each count grows by the length of a frame that is silent as a whole and falls to zero at the
// first frame that is not. Silence is therefore measured in whole frames, and one loud sample is
// enough to start it again.
void OnDeviceStreamingTranscriptionService::updateTrailingSilence(const QList<float>& samples)
{
    m_trailingSilenceSamples = isCommitSilence(samples) ? m_trailingSilenceSamples + samples.size() : 0;
    m_previewTrailingSilenceSamples = isPreviewSilence(samples) ? m_previewTrailingSilenceSamples + samples.size() : 0;
}

// Commits the pending words when the speaker has been quiet long enough but the recogniser has
// reported no end of speech. Without pending words nothing happens, however long the silence
// lasts.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::promotePendingTranscriptAfterSilence()
{
    if (m_trailingSilenceSamples < m_configuration.silenceFallbackCommitSamples)
        co_return;
    const QString pending = normalizedWhitespace(m_currentPendingText);
    if (pending.isEmpty())
        co_return;
    // The committed text goes in front because commitStableTranscript expects a full transcript:
    // it splits that part off again and takes just the pending words as new.
    const QString text = joinNonEmpty({m_currentEngineCommittedText, pending});
    if (text.isEmpty())
        co_return;
    streamingLog().debug(QStringLiteral("Promoting pending transcript after %1 silent samples without EOU")
                             .arg(m_trailingSilenceSamples));
    // No times are passed, so the whole of the segment's audio is committed and there is nothing
    // left to replay.
    QCoro::Task<std::optional<CommittedSegmentUpdate>> committing
        = commitStableTranscript(text, {}, CommitReason::silenceFallback);
    co_await std::move(committing);
}

// Resets the recogniser and lets it hear the audio that belongs to the next segment. A failure is
// reported to the event handler and not thrown, so the commit that asked for the replay still
// queues its refinements and publishes.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::replayResidualAudio(QList<float> residual)
{
    if (!m_engine)
        co_return;
    const std::shared_ptr<OnDeviceStreamingEngine> engine = m_engine;
    // After the reset the recogniser's transcript begins empty; the old prefix kept here would
    // look like drift at the next commit.
    m_currentEngineCommittedText.clear();
    QCoro::Task<void> resetting = engine->reset();
    co_await std::move(resetting);
    if (residual.isEmpty())
        co_return;
    std::optional<QString> failure;
    try {
        QCoro::Task<void> processing = engine->process(residual, kStreamingSampleRate);
        co_await std::move(processing);
    } catch (const Error& error) {
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        QCoro::Task<void> reporting = sendError(*failure);
        co_await std::move(reporting);
    }
}

// Tells whether the incoming words are a new wording of the last segment: at least two words must
// be shared, and they must make up half of the shorter text. "We meet on Monday" and "we meet on
// Tuesday" share 3 of 4, so they match. Texts of fewer than two words are too short to judge.
bool OnDeviceStreamingTranscriptionService::trailingSegmentLooksRewritten(const QString& incoming) const
{
    if (m_speakerLabelingEnabled || m_displaySegments.isEmpty())
        return false;
    QStringList a = wordKeys(m_displaySegments.last().draftText);
    const QStringList b = wordKeys(incoming);
    if (a.size() < 2 || b.size() < 2)
        return false;
    qsizetype overlap = 0;
    for (const QString& key : b) {
        const qsizetype at = a.indexOf(key);
        if (at >= 0) {
            // A matched word is used up, so a word repeated in the incoming text counts no more
            // often than it occurs in the segment.
            a.removeAt(at);
            ++overlap;
        }
    }
    // Counted anew from the segment, because the list above has lost its matched words by now.
    const qsizetype smaller = std::min(wordKeys(m_displaySegments.last().draftText).size(), b.size());
    return overlap >= 2 && 2 * overlap >= smaller;
}

// Replaces the last segment with one that covers its audio and the newly committed audio together.
// All the checks come before the first change, so an empty result leaves the segments and the
// queue untouched. Not used with speaker labels, where a segment is tied to the label of its own
// audio.
std::optional<CommittedSegmentUpdate> OnDeviceStreamingTranscriptionService::rewriteTrailingSegment(
    const QString& incoming, CommitReason reason, const QString& draftText, qint64 committedEndSampleOffset)
{
    if (m_speakerLabelingEnabled || m_displaySegments.isEmpty())
        return std::nullopt;
    // A copy, since the original is removed from the list while its id is still needed for the
    // log.
    const CommittedTranscriptSegment last = m_displaySegments.last();
    QStringList earlier;
    for (qsizetype i = 0; i + 1 < m_displaySegments.size(); ++i)
        earlier.append(m_displaySegments[i].draftText);
    const QString prefixText = joinNonEmpty(earlier);
    const auto [split, rest] = splitMatchingWordPrefix(incoming, prefixText);
    // The segments before the last must be found unchanged at the start of the incoming text.
    // Otherwise it is unknown which of the new words belong to the last one.
    if (normalizedWhitespace(split) != normalizedWhitespace(prefixText))
        return std::nullopt;
    const QString tail = removeRepeatedLeadingWords(normalizedWhitespace(rest), prefixText);
    if (tail.isEmpty())
        return std::nullopt;
    const qint64 start = last.startSampleOffset;
    // From the old segment's start to the end of this commit: with a start at 16000 and an end at
    // 48000, the new segment has 32000 samples, whatever the old one's length was.
    const qint64 length = committedEndSampleOffset - start;
    if (length <= 0)
        return std::nullopt;
    const QUuid newID = QUuid::createUuid();
    const QList<float> audio = sessionAudioSlice(start, length);
    if (audio.isEmpty())
        return std::nullopt;

    // The old id is about to disappear. Jobs that name it, alone or as half of a block, would
    // recognise audio for a segment that is no longer shown.
    m_pendingRefinementJobs.removeIf([&last](const BatchRefinementJob& job) {
        if (const QUuid* segment = std::get_if<QUuid>(&job.target))
            return *segment == last.id;
        return std::get<DictationRefinementBlock>(job.target).key.segmentIDs.contains(last.id);
    });
    m_appliedDictationBlockRefinementKeys.removeIf(
        [&last](const DictationBlockRefinementKey& key) { return key.segmentIDs.contains(last.id); });
    m_speakerBlockRefinedTexts.remove(last.id);

    CommittedTranscriptSegment replacement;
    replacement.id = newID;
    // The incoming transcript repeats the earlier stretches, which keep their own segments: the new draft is
    // what follows them.
    replacement.draftText = prefixText.isEmpty()
        ? draftText
        : m_configuration.textProcessor->process(
            tail, QStringLiteral("streaming.") + commitReasonName(reason) + QStringLiteral(".committed"));
    replacement.boundaryHint = reason == CommitReason::finish ? SegmentBoundaryHint::none : SegmentBoundaryHint::soft;
    replacement.startSampleOffset = start;
    replacement.sampleCount = audio.size();
    m_displaySegments.removeLast();
    m_displaySegments.append(replacement);
    streamingLog().debug(
        QStringLiteral("Rewrote trailing on-device segment after prefix drift from %1; oldSegment=%2 newSegment=%3")
            .arg(commitReasonName(reason), uuidText(last.id), uuidText(newID)));
    // Carries the joined audio, so the refinement queued by the caller covers the whole rewritten
    // segment.
    return CommittedSegmentUpdate{newID, start, audio};
}

// Shows words the recogniser has not settled yet. The text replaces the pending one rather than
// adding to it, because a partial transcript repeats what came before it; the committed prefix and
// words already shown are taken off first. An empty partial leaves the pending text as it is.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::handlePartialTranscript(QString text)
{
    const QString p = normalizedWhitespace(text);
    if (p.isEmpty())
        co_return;
    const QString rendered = renderSegmentText();
    const QString candidate = normalizedWhitespace(splitMatchingWordPrefix(p, m_currentEngineCommittedText).second);
    const QString pending = removeOverlapWithCommittedText(candidate, {m_lastCommittedRawTranscriptText, rendered});
    if (!candidate.isEmpty() && candidate != pending)
        streamingLog().debug(QStringLiteral("Trimmed overlapping committed suffix from partial on-device transcript; "
                                            "pendingBefore=%1 pendingAfter=%2")
                                 .arg(describedText(candidate), describedText(pending)));
    m_currentPendingText = pending;
    QCoro::Task<void> publishing = publishSnapshot(false);
    co_await std::move(publishing);
}

// MARK: - Refinement

void OnDeviceStreamingTranscriptionService::resetLiveCurrentSegmentRefinement()
{
    // Forgets what was prepared for the segment being spoken, so that the next segment can start a
    // refinement of its own. The task's handle has to go as well: while it is set, no other live
    // refinement is scheduled.
    m_preparedCurrentSegmentRefinement.reset();
    m_liveCurrentSegmentPreparedSampleCount = 0;
    if (m_liveCurrentSegmentRefinementTask)
        m_liveCurrentSegmentRefinementTask->token.cancel();
    m_liveCurrentSegmentRefinementTask.reset();
}

// Recognises the segment being spoken while it still grows, so that a better text may be ready at
// the stop. With the strategy rule above, this happens only for labelled sessions on the fast
// path. Called for each frame, so nearly all calls end at one of the checks.
void OnDeviceStreamingTranscriptionService::scheduleLiveCurrentSegmentRefinementIfNeeded()
{
    if (!m_speakerLabelingEnabled
        || effectiveRefinementStrategy() != LocalStreamingRefinementStrategy::confirmedSegmentBatch)
        return;
    if (!m_currentModelId)
        return;
    const qint64 n = m_currentSegmentSamples.size();
    if (n < m_configuration.minimumRefinementSamples || m_liveCurrentSegmentRefinementTask)
        return;
    // Refinement of committed segments goes first: the live one waits until the queue is empty and
    // its processor has ended.
    if (!m_pendingRefinementJobs.isEmpty() || m_refinementProcessorTask)
        return;
    // Asks for enough new audio since the last prepared text. With a trigger of 16000 and a text
    // prepared from 32000 samples, the next run starts at 48000.
    if (n - m_liveCurrentSegmentPreparedSampleCount < m_configuration.liveRefinementTriggerSamples)
        return;
    const QUuid sessionID = m_activeSessionID;
    const qint64 revision = m_currentSegmentRevision;
    const LocalTranscriptionModelId modelId = *m_currentModelId;
    // A copy of the audio as it is now; the segment goes on growing while it is recognised, and
    // the count captured with it tells how much was covered.
    QList<float> samples = prepareRefinementAudio(m_currentSegmentSamples, 8000).samples;
    m_liveCurrentSegmentRefinementTask
        = startBackgroundTask([this, sessionID, revision, modelId, samples = std::move(samples), n](CancellationToken) {
              return runLiveCurrentSegmentRefinement(sessionID, revision, modelId, samples, n);
          });
}

QCoro::Task<void> OnDeviceStreamingTranscriptionService::runLiveCurrentSegmentRefinement(
    QUuid sessionID, qint64 revision, LocalTranscriptionModelId modelId, QList<float> samples, qint64 sampleCount)
{
    std::optional<DirectTranscriptionResult> result;
    try {
        QCoro::Task<DirectTranscriptionResult> recognizing = transcribeInBatch(std::move(samples), modelId, false);
        result.emplace(co_await std::move(recognizing));
    } catch (...) {
        streamingLog().debug(
            QStringLiteral("Live current-segment refinement failed: %1").arg(describeError(std::current_exception())));
    }
    // The session check alone would not do: within a session a commit can begin another segment
    // during the recognition, and this text would then be shown for the wrong words.
    if (result && sessionID == m_activeSessionID && revision == m_currentSegmentRevision) {
        const QString text = normalizedWhitespace(result->text);
        if (!text.isEmpty()) {
            // Stores the count before trimming and padding, since the stop compares it with the
            // segment's own length to see how much speech the text lacks.
            m_preparedCurrentSegmentRefinement = PreparedCurrentSegmentRefinement{text, sampleCount};
            m_liveCurrentSegmentPreparedSampleCount = std::max(m_liveCurrentSegmentPreparedSampleCount, sampleCount);
            QCoro::Task<void> publishing = publishSnapshot(false);
            co_await std::move(publishing);
        }
    }
    // Queued rather than called, so the handle is cleared after this coroutine has returned and
    // not from inside the task it stands for.
    QMetaObject::invokeMethod(
        m_actor, [this, sessionID, revision] { finishLiveCurrentSegmentRefinement(sessionID, revision); },
        Qt::QueuedConnection);
}

void OnDeviceStreamingTranscriptionService::finishLiveCurrentSegmentRefinement(QUuid sessionID, qint64 revision)
{
    if (sessionID != m_activeSessionID || revision != m_currentSegmentRevision)
        return;
    m_liveCurrentSegmentRefinementTask.reset();
    // Audio may have gathered while the recognition ran, so the conditions are checked again at
    // once and not at the next frame.
    scheduleLiveCurrentSegmentRefinementIfNeeded();
}

// Queues the most recent pair of neighbouring segments for one joint recognition. A pair that was
// already applied or rejected, or is waiting in the queue, is not queued again.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::enqueueLatestDictationBlockRefinement()
{
    if (m_speakerLabelingEnabled
        || m_configuration.refinementStrategy != LocalStreamingRefinementStrategy::confirmedSegmentBatch
        || !m_currentModelId)
        co_return;
    const LocalTranscriptionModelId modelId = *m_currentModelId;
    const QList<DictationRefinementBlock> blocks = adjacentDictationRefinementBlocks();
    if (blocks.isEmpty())
        co_return;
    const DictationRefinementBlock block = blocks.last();
    if (m_appliedDictationBlockRefinementKeys.contains(block.key))
        co_return;
    for (const BatchRefinementJob& job : std::as_const(m_pendingRefinementJobs)) {
        const auto* queued = std::get_if<DictationRefinementBlock>(&job.target);
        if (queued && queued->key == block.key)
            co_return;
    }
    const QList<float> slice = sessionAudioSlice(block.startSampleOffset, block.sampleCount);
    if (slice.isEmpty())
        co_return;
    PreparedRefinementAudio prepared = prepareRefinementAudio(slice, 8000);
    if (m_configuration.batchRefinementObserver) {
        LocalStreamingBatchRefinementObservation observation;
        observation.target = LocalStreamingBatchRefinementObservation::DictationBlock{block.key.segmentIDs};
        observation.rawStartSampleOffset = block.startSampleOffset;
        observation.rawSampleCount = slice.size();
        observation.leadingTrimmedSampleCount = prepared.leadingTrimmedSampleCount;
        observation.trailingTrimmedSampleCount = prepared.trailingTrimmedSampleCount;
        observation.paddingSampleCount = prepared.paddingSampleCount;
        observation.requestSampleCount = prepared.samples.size();
        for (const QUuid& id : block.key.segmentIDs) {
            // Ids are looked up anew and skipped when not found, so the observation lists ranges
            // only for segments that are still shown.
            if (const qsizetype index = displaySegmentIndex(id); index >= 0) {
                const CommittedTranscriptSegment& segment = m_displaySegments[index];
                observation.segmentSampleRanges.append(
                    {segment.startSampleOffset, segment.startSampleOffset + segment.sampleCount});
            }
        }
        QCoro::Task<void> observing = m_configuration.batchRefinementObserver(observation);
        co_await std::move(observing);
    }
    m_pendingRefinementJobs.append({m_activeSessionID, block, modelId, std::move(prepared.samples)});
    startRefinementProcessorIfNeeded();
}

// Counts the words of the first text that are missing from the second, keeping their order: its
// length less that of the longest common subsequence. From "a b c d" to "a c e" the common part is
// "a c", so 2 are dropped. A word moved out of order counts as dropped; added words do not count.
qsizetype OnDeviceStreamingTranscriptionService::droppedWordCount(const QString& from, const QString& to)
{
    const QStringList a = wordKeys(from);
    const QStringList b = wordKeys(to);
    if (a.isEmpty())
        return 0;
    if (b.isEmpty())
        return a.size();
    std::vector<qsizetype> previous(std::size_t(b.size() + 1), 0);
    std::vector<qsizetype> current(std::size_t(b.size() + 1), 0);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            current[std::size_t(j)] = a[i - 1] == b[j - 1]
                ? previous[std::size_t(j - 1)] + 1
                : std::max(previous[std::size_t(j)], current[std::size_t(j - 1)]);
        }
        // Two rows are enough for the table. After the swap, previous holds the finished row,
        // which is also why the result is read from it after the loop.
        std::swap(previous, current);
    }
    return std::max<qsizetype>(0, a.size() - previous[std::size_t(b.size())]);
}

// Counts each side on its own. A word moved from the left text to the right one is no loss in the
// joined text but counts here, which shows a split in the wrong place.
qsizetype OnDeviceStreamingTranscriptionService::pairDroppedWordCount(
    const std::pair<QString, QString>& from, const std::pair<QString, QString>& to)
{
    return droppedWordCount(from.first, to.first) + droppedWordCount(from.second, to.second);
}

// Divides the joint recognition of two neighbouring segments between them. It tries a split by
// word times and one by the left draft's words, takes the better and refuses it when four or more
// words of the current text would be lost. Nothing changes when the session has ended or the two
// segments no longer stand side by side.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::applyDictationBlockRefinement(
    DirectTranscriptionResult result, DictationRefinementBlock block, BatchRefinementJob job)
{
    if (job.sessionID != m_activeSessionID)
        co_return;
    const QString stage = QStringLiteral("streaming.dictationBlockRefinement");
    const QString blockText = normalizedWhitespace(m_configuration.textProcessor->process(result.text, stage));
    if (blockText.isEmpty() || block.key.segmentIDs.size() != 2)
        co_return;
    const QUuid leftID = block.key.segmentIDs[0];
    const QUuid rightID = block.key.segmentIDs[1];
    const qsizetype left = displaySegmentIndex(leftID);
    if (left < 0 || left + 1 >= m_displaySegments.size() || m_displaySegments[left + 1].id != rightID)
        co_return;
    // These references into the list stay valid because nothing below suspends or changes its
    // length before the last use.
    const CommittedTranscriptSegment& leftSegment = m_displaySegments[left];
    const CommittedTranscriptSegment& rightSegment = m_displaySegments[left + 1];
    // Compared against what the user sees now, an earlier refinement if there is one, so that a
    // joint result cannot quietly undo it.
    const QString l = normalizedWhitespace(leftSegment.refinedText.value_or(leftSegment.draftText));
    const QString r = normalizedWhitespace(rightSegment.refinedText.value_or(rightSegment.draftText));
    const QString current = joinNonEmpty({l, r});
    // A std::function, not a bare lambda: a coroutine frame may only hold types with linkage.
    const std::function<QString(const QString&, const QString&, const QString&)> processedHalf
        = [this, &stage](const QString& kind, const QString& side, const QString& text) {
              return normalizedWhitespace(m_configuration.textProcessor->process(
                  text, stage + QStringLiteral(".") + kind + QStringLiteral(".") + side));
          };

    // Timed: every word goes to the one segment its time overlaps.
    std::optional<std::pair<QString, QString>> timed;
    // Needs word times. One word that cannot be placed in exactly one segment gives up the whole
    // timed split rather than guessing for that word.
    if (result.words && !result.words->isEmpty()) {
        const qint64 leftStart = leftSegment.startSampleOffset;
        const qint64 leftEnd = leftStart + leftSegment.sampleCount;
        const qint64 rightStart = rightSegment.startSampleOffset;
        const qint64 rightEnd = rightStart + rightSegment.sampleCount;
        QStringList leftWords;
        QStringList rightWords;
        bool placed = true;
        for (const DirectTranscriptionWord& word : *result.words) {
            const QString text = normalizedWhitespace(word.text);
            if (text.isEmpty())
                continue;
            const double low = std::min(word.startTime, word.endTime) * kStreamingSampleRate;
            const double high = std::max(word.startTime, word.endTime) * kStreamingSampleRate;
            // A time that cannot be placed makes the timed split unusable.
            if (!std::isfinite(low) || !std::isfinite(high) || std::fabs(high) > 9.0e15) {
                placed = false;
                break;
            }
            // Word times count from the start of the block, so the block's offset is added to
            // compare them with the segments. Rounding outward and giving an empty word one sample
            // means that each has something to overlap.
            const qint64 start = block.startSampleOffset + qint64(std::floor(low));
            qint64 end = block.startSampleOffset + qint64(std::ceil(high));
            if (end == start)
                end = start + 1;
            const bool inLeft = std::min(end, leftEnd) - std::max(start, leftStart) > 0;
            const bool inRight = std::min(end, rightEnd) - std::max(start, rightStart) > 0;
            // Equal means both segments or neither. With borders 0 to 16000 and 16000 to 32000, a
            // word from 0.9 s to 1.1 s covers 14400 to 17600 and touches both, so the times cannot
            // decide.
            if (inLeft == inRight) {
                placed = false;
                break;
            }
            (inLeft ? leftWords : rightWords).append(text);
        }
        const QString leftText = normalizedWhitespace(leftWords.join(u' '));
        if (placed && !leftText.isEmpty()) {
            const QString leftRefined = processedHalf(QStringLiteral("timed"), QStringLiteral("left"), leftText);
            if (!leftRefined.isEmpty()) {
                const QString rightRefined = processedHalf(
                    QStringLiteral("timed"), QStringLiteral("right"), normalizedWhitespace(rightWords.join(u' ')));
                // An empty right half keeps its present text. An empty left half was turned away
                // above, since such a split says nothing about where the border lies.
                timed = std::pair{leftRefined, rightRefined.isEmpty() ? r : rightRefined};
            }
        }
    }

    // Text: the batch words that agree with the left draft from its start stay left, the rest go right.
    std::optional<std::pair<QString, QString>> byText;
    const QString draft = normalizedWhitespace(leftSegment.draftText);
    if (!draft.isEmpty()) {
        // Uses the draft, not the refined text, because the draft is the recogniser's own wording
        // of the left stretch and marks where it ended.
        const auto [head, rest] = splitMatchingWordPrefix(blockText, draft);
        const QString leftRefined = processedHalf(QStringLiteral("text"), QStringLiteral("left"), head);
        if (!leftRefined.isEmpty()) {
            const QString rightRefined = processedHalf(QStringLiteral("text"), QStringLiteral("right"), rest);
            byText = std::pair{leftRefined, rightRefined.isEmpty() ? r : rightRefined};
        }
    }

    std::pair<QString, QString> chosen;
    if (!timed && !byText)
        co_return;
    if (!timed || !byText) {
        chosen = timed ? *timed : *byText;
    } else {
        const qsizetype textDrop = droppedWordCount(current, joinNonEmpty({byText->first, byText->second}));
        const qsizetype timedDrop = droppedWordCount(current, joinNonEmpty({timed->first, timed->second}));
        const qsizetype textPairDrop = pairDroppedWordCount({l, r}, *byText);
        const qsizetype timedPairDrop = pairDroppedWordCount({l, r}, *timed);
        // The split by text is the default. The timed one wins only when the text split loses at
        // least four words and the timed split loses fewer, both in the joined text and side by
        // side.
        chosen = textDrop < 4 || !(timedDrop < textDrop && timedPairDrop < textPairDrop) ? *byText : *timed;
    }

    const qsizetype dropped = droppedWordCount(current, joinNonEmpty({chosen.first, chosen.second}));
    // Losing up to three words is accepted as the recogniser's correction. With more, the result
    // is thrown away, and the pair is remembered so that the same audio is not recognised again.
    if (dropped >= 4) {
        m_appliedDictationBlockRefinementKeys.append(block.key);
        streamingLog().debug(QStringLiteral(
            "Rejecting dictation block refinement for %1 after dropping %2 words from the current preview")
                                 .arg(uuidText(leftID) + QStringLiteral(",") + uuidText(rightID))
                                 .arg(dropped));
        co_return;
    }
    bool changed = false;
    if (chosen.first != l) {
        m_displaySegments[left].refinedText = chosen.first;
        changed = true;
    }
    // An empty right text would blank a segment that is shown, so it is skipped.
    if (!chosen.second.isEmpty() && chosen.second != r) {
        m_displaySegments[left + 1].refinedText = chosen.second;
        changed = true;
    }
    m_appliedDictationBlockRefinementKeys.append(block.key);
    if (changed) {
        QCoro::Task<void> publishing = publishSnapshot(m_currentPendingText.isEmpty());
        co_await std::move(publishing);
    }
}

// MARK: - Speaker blocks and labels

StreamingBackgroundTask OnDeviceStreamingTranscriptionService::startBackgroundTask(
    std::function<QCoro::Task<void>(CancellationToken)> body)
{
    // Runs a body on the service's thread and returns at once with a token to cancel it and a
    // future that finishes when the body is over, even if it threw. The body starts from the event
    // queue, so the caller can store the handle before the task's first step.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    StreamingBackgroundTask task{CancellationToken(), promise->future()};
    // During shutdown the body is not run, but the future is already finished, so code waiting on
    // the task does not hang.
    if (m_shuttingDown) {
        promise->finish();
        return task;
    }
    const CancellationToken token = task.token;
    std::atomic<int>* inFlight = &m_inFlight;
    // Raised before posting, so that the destructor also waits for a body that has not begun yet.
    inFlight->fetch_add(1);
    QMetaObject::invokeMethod(
        m_actor,
        [body = std::move(body), promise, token, inFlight] {
            // The body runs on by itself; its last step settles the handle, whatever happened.
            const auto running
                = [](std::function<QCoro::Task<void>(CancellationToken)> work, std::shared_ptr<QPromise<void>> settled,
                      CancellationToken cancelled, std::atomic<int>* counter) -> QCoro::Task<void> {
                // The work and its handles are parameters of the inner coroutine, not captures:
                // parameters are copied into its frame, while the closure around it is gone as
                // soon as the queued call returns.
                try {
                    QCoro::Task<void> inner = work(cancelled);
                    co_await std::move(inner);
                } catch (...) {
                }
                settled->finish();
                // The last step, after the future is settled: once the count is down the
                // destructor may go on, and the service must not be touched after that.
                counter->fetch_sub(1);
            };
            QCoro::Task<void> detached = running(body, promise, token, inFlight);
            Q_UNUSED(detached);
        },
        Qt::QueuedConnection);
    return task;
}

// Takes the list by value, because tasks remove themselves from the service's tables as they end.
// A task that failed counts as finished.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::awaitBackgroundTasks(QList<StreamingBackgroundTask> tasks)
{
    for (const StreamingBackgroundTask& task : tasks) {
        QFuture<void> finished = task.finished;
        co_await finished;
        // The future may resume this coroutine elsewhere, so each round returns to the service's
        // thread before going on.
        co_await m_toService;
    }
}

// Picks the blocks that have come to their end: those followed by a block of a known, different
// speaker. With speakers A, B and then an unlabelled block, A is taken, and B is not, since the
// next block may turn out to be B's. The last block can still grow and is taken only on request.
// Blocks without a speaker are left out.
QList<OnDeviceStreamingTranscriptionService::StreamingSpeakerBlock>
OnDeviceStreamingTranscriptionService::refinableSpeakerBlocks(
    const QList<StreamingSpeakerBlock>& blocks, bool includeLastBlock)
{
    QList<StreamingSpeakerBlock> selected;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const std::optional<QString> own = trimmedSpeakerId(blocks[i].speakerId);
        if (!own)
            continue;
        if (i + 1 < blocks.size()) {
            const std::optional<QString> next = trimmedSpeakerId(blocks[i + 1].speakerId);
            if (next && *next != *own)
                selected.append(blocks[i]);
        } else if (includeLastBlock) {
            selected.append(blocks[i]);
        }
    }
    return selected;
}

void OnDeviceStreamingTranscriptionService::scheduleSpeakerBlockRefinements(bool includeLastBlock)
{
    if (!usesSpeakerBlockRendering() || !m_currentModelId)
        return;
    const QList<StreamingSpeakerBlock> blocks = buildSpeakerBlocks(renderAtomicSpeakerSegments());
    if (blocks.isEmpty())
        return;
    for (const StreamingSpeakerBlock& block : refinableSpeakerBlocks(blocks, includeLastBlock)) {
        // A block is recognised once per id. Since labels and commits call this again and again, a
        // finished or running block has to be passed over here.
        if (m_speakerBlockRefinedTexts.contains(block.id) || m_speakerBlockRefinementTasks.contains(block.id))
            continue;
        const QList<float> slice = sessionAudioSlice(block.startSampleOffset, block.sampleCount);
        if (slice.isEmpty())
            continue;
        QList<float> samples = trimSilence(slice).samples;
        // Short blocks are filled up with silence to half a second; the block's own length and
        // place are not changed by that.
        if (samples.size() < 8000)
            samples.append(QList<float>(8000 - samples.size(), 0.0f));
        SpeakerBlockRefinementTaskPayload payload{m_activeSessionID, block.id, *m_currentModelId, std::move(samples)};
        m_speakerBlockRefinementTasks.insert(block.id,
            startBackgroundTask([this, payload](CancellationToken) { return runSpeakerBlockRefinement(payload); }));
    }
}

// Recognises one speaker's block as a whole and stores the text under the block's id. On failure
// the block keeps the text it had, and the error is logged.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::runSpeakerBlockRefinement(
    SpeakerBlockRefinementTaskPayload payload)
{
    std::optional<DirectTranscriptionResult> result;
    try {
        QCoro::Task<DirectTranscriptionResult> recognizing
            = transcribeInBatch(payload.audioSamples, payload.modelId, false);
        result.emplace(co_await std::move(recognizing));
    } catch (...) {
        streamingLog().debug(QStringLiteral("Speaker-block refinement failed for block %1: %2")
                                 .arg(uuidText(payload.blockID), describeError(std::current_exception())));
    }
    if (result) {
        QCoro::Task<void> applying = applySpeakerBlockRefinement(result->text, payload);
        co_await std::move(applying);
    }
    const QUuid sessionID = payload.sessionID;
    const QUuid blockID = payload.blockID;
    // Queued so that the entry goes after the task itself has ended. The session check keeps an
    // old task from removing an entry of a later session.
    QMetaObject::invokeMethod(
        m_actor,
        [this, sessionID, blockID] {
            if (sessionID == m_activeSessionID)
                m_speakerBlockRefinementTasks.remove(blockID);
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> OnDeviceStreamingTranscriptionService::applySpeakerBlockRefinement(
    QString text, SpeakerBlockRefinementTaskPayload payload)
{
    if (payload.sessionID != m_activeSessionID)
        co_return;
    const QString refined = normalizedWhitespace(
        m_configuration.textProcessor->process(text, QStringLiteral("streaming.speakerBlockRefinement")));
    if (refined.isEmpty())
        co_return;
    // The same text again changes nothing, so no snapshot is published for it.
    const auto stored = m_speakerBlockRefinedTexts.constFind(payload.blockID);
    if (stored != m_speakerBlockRefinedTexts.constEnd() && *stored == refined)
        co_return;
    m_speakerBlockRefinedTexts.insert(payload.blockID, refined);
    QCoro::Task<void> publishing = publishSnapshot(m_currentPendingText.isEmpty());
    co_await std::move(publishing);
}

// Starts one labelling task per segment. The stop waits for the tasks kept in this table, so that
// late labels still reach the final text. Without a labeler nothing is started.
void OnDeviceStreamingTranscriptionService::scheduleSpeakerLabeling(
    QUuid segmentID, QList<float> samples, qint64 startSampleOffset)
{
    const std::shared_ptr<LocalStreamingSpeakerLabeling> labeler = m_configuration.speakerLabeler;
    if (!labeler)
        return;
    const QUuid sessionID = m_activeSessionID;
    m_speakerLabelTasks.insert(segmentID,
        startBackgroundTask(
            [this, segmentID, sessionID, labeler, samples = std::move(samples), startSampleOffset](CancellationToken) {
                return runSpeakerLabeling(segmentID, sessionID, labeler, samples, startSampleOffset);
            }));
}

QCoro::Task<void> OnDeviceStreamingTranscriptionService::runSpeakerLabeling(QUuid segmentID, QUuid sessionID,
    std::shared_ptr<LocalStreamingSpeakerLabeling> labeler, QList<float> samples, qint64 startSampleOffset)
{
    // The two levels mean different things: the outer one is empty when the labeler failed, the
    // inner one when it ran but found no speaker. A failure leaves the segment as it is; no
    // speaker lets it inherit the one before.
    std::optional<std::optional<LocalStreamingSpeakerLabel>> label;
    try {
        QCoro::Task<std::optional<LocalStreamingSpeakerLabel>> labelling
            = labeler->labelSpeaker(std::move(samples), startSampleOffset);
        label.emplace(co_await std::move(labelling));
    } catch (...) {
        streamingLog().debug(QStringLiteral("Speaker labeling failed for segment %1: %2")
                                 .arg(uuidText(segmentID), describeError(std::current_exception())));
    }
    // The labeler may end on another thread, and after an exception the coroutine goes on wherever
    // it was, so the return to the service's thread stands outside the try block.
    co_await m_toService;
    if (label) {
        QCoro::Task<void> applying = applySpeakerLabel(*label, segmentID, sessionID);
        co_await std::move(applying);
    }
    QMetaObject::invokeMethod(
        m_actor,
        [this, sessionID, segmentID] {
            if (sessionID == m_activeSessionID)
                m_speakerLabelTasks.remove(segmentID);
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> OnDeviceStreamingTranscriptionService::applySpeakerLabel(
    std::optional<LocalStreamingSpeakerLabel> label, QUuid segmentID, QUuid sessionID)
{
    if (sessionID != m_activeSessionID)
        co_return;
    // Looked up by id, since the segment may have moved or been replaced while the labeler worked.
    const qsizetype index = displaySegmentIndex(segmentID);
    if (index < 0)
        co_return;
    // The label is settled before a writable reference is taken. An empty outcome becomes a
    // default label, which clears the speaker fields rather than leaving old ones.
    const std::optional<LocalStreamingSpeakerLabel> resolved = resolveSpeakerLabel(label, index);
    const LocalStreamingSpeakerLabel wanted = resolved.value_or(LocalStreamingSpeakerLabel{});
    CommittedTranscriptSegment& segment = m_displaySegments[index];
    if (segment.speakerId == wanted.speakerId && segment.speakerName == wanted.speakerName
        && segment.speakerSpans == wanted.speakerSpans)
        co_return;
    segment.speakerId = wanted.speakerId;
    segment.speakerName = wanted.speakerName;
    segment.speakerSpans = wanted.speakerSpans;
    if (usesSpeakerBlockRendering())
        scheduleSpeakerBlockRefinements(false);
    QCoro::Task<void> publishing = publishSnapshot(m_currentPendingText.isEmpty());
    co_await std::move(publishing);
}

// Fills the gaps of a label from the speaker in force before the segment. The id comes from the
// longest span, then from the label itself, then from that earlier speaker. Returns nothing when
// there is neither a span nor a speaker to show.
std::optional<LocalStreamingSpeakerLabel> OnDeviceStreamingTranscriptionService::resolveSpeakerLabel(
    const std::optional<LocalStreamingSpeakerLabel>& label, qsizetype index) const
{
    const auto [inheritedId, inheritedName] = speakerInForce(index);
    if (!label) {
        if (!inheritedId)
            return std::nullopt;
        streamingLog().debug(
            QStringLiteral("On-device speaker labeling returned no label for segment %1; inheriting speaker %2")
                .arg(uuidText(m_displaySegments[index].id), *inheritedId));
        return LocalStreamingSpeakerLabel{inheritedId, inheritedName, std::nullopt};
    }
    const std::optional<QList<LocalStreamingSpeakerSpan>> spans
        = resolveSpanSpeakers(label->speakerSpans, inheritedId, inheritedName);
    const LocalStreamingSpeakerSpan* dominant = nullptr;
    if (spans) {
        for (const LocalStreamingSpeakerSpan& span : *spans) {
            // The comparison is strict, so of two spans of equal length the earlier one gives the
            // speaker.
            if (!dominant || span.sampleCount > dominant->sampleCount)
                dominant = &span;
        }
    }
    std::optional<QString> speakerId = dominant ? trimmedSpeakerId(dominant->speakerId) : std::nullopt;
    if (!speakerId)
        speakerId = trimmedSpeakerId(label->speakerId);
    if (!speakerId)
        speakerId = inheritedId;
    std::optional<QString> speakerName = dominant ? dominant->speakerName : std::nullopt;
    // A bare "Speaker" is a placeholder, not a name, and is ignored like an empty one.
    if (!speakerName && label->speakerName) {
        const QString trimmed = label->speakerName->trimmed();
        if (!trimmed.isEmpty() && trimmed != QStringLiteral("Speaker"))
            speakerName = trimmed;
    }
    // Only the speaker carried on keeps its name: a voice the labeler told apart but left unnamed is not given
    // the previous speaker's ("Me" on a second voice would show one person twice).
    if (!speakerName && inheritedId && speakerId == inheritedId)
        speakerName = inheritedName;
    if (!spans && !speakerId)
        return std::nullopt;
    return LocalStreamingSpeakerLabel{speakerId, speakerName, spans};
}

// Gives each span a speaker by carrying the last known one forward. With M in force before the
// segment, spans without id, A, without id, B become M, A, A, B. An empty list counts as no spans.
// A span stays without a speaker only when none is known before it.
std::optional<QList<LocalStreamingSpeakerSpan>> OnDeviceStreamingTranscriptionService::resolveSpanSpeakers(
    const std::optional<QList<LocalStreamingSpeakerSpan>>& spans, std::optional<QString> inheritedSpeakerId,
    std::optional<QString> inheritedSpeakerName)
{
    if (!spans || spans->isEmpty())
        return std::nullopt;
    std::optional<QString> carriedId = std::move(inheritedSpeakerId);
    std::optional<QString> carriedName = std::move(inheritedSpeakerName);
    QList<LocalStreamingSpeakerSpan> resolved;
    for (const LocalStreamingSpeakerSpan& span : *spans) {
        std::optional<QString> id = trimmedSpeakerId(span.speakerId);
        std::optional<QString> name = span.speakerName;
        // A span without an id is the speaker carried on, under that speaker's name: a name built from the id
        // would show one person under two names ("Me" and "Speaker microphone").
        if (!id) {
            id = carriedId;
            if (!name)
                name = carriedName;
        }
        // A span with an id of its own but no name is named after the id: "2" becomes "Speaker 2".
        if (!name && id)
            name = QStringLiteral("Speaker ") + *id;
        resolved.append({span.id, id, name, span.startSampleOffset, span.sampleCount});
        if (id) {
            carriedId = id;
            carriedName = name;
        } else {
            streamingLog().debug(
                QStringLiteral("On-device speaker span retained no resolved speaker identity at sample %1")
                    .arg(span.startSampleOffset));
        }
    }
    return resolved;
}

// Cuts silence from both ends while keeping what belongs to the speech. Loud steps of 160 samples
// mark the speech, softer steps next to them extend it, and a margin is added on both sides.
// Returns the samples with the counts cut off in front and behind, so offsets can be corrected.
TrimmedStreamingAudio OnDeviceStreamingTranscriptionService::trimSilence(const QList<float>& samples)
{
    const qsizetype n = samples.size();
    if (n < 161)
        return {samples, 0, 0};
    // Rounded up, so a short last step is measured too: 161 samples make 2 steps, the second of a
    // single sample.
    const qsizetype frames = (n + 159) / 160;
    QList<StreamingFrameLevels> levels(frames);
    QList<qsizetype> speech;
    for (qsizetype f = 0; f < frames; ++f) {
        levels[f] = levelsOf(samples.constData() + f * 160, std::min<qsizetype>(160, n - f * 160));
        if (levels[f].rms >= 0.008f || levels[f].peak >= 0.025f)
            speech.append(f);
    }
    // One loud step alone may be a click. With fewer than two there is no speech to find the edges
    // of, and the audio is left whole.
    if (speech.size() < 2)
        return {samples, 0, 0};
    // A lower limit than the one that finds speech: the fading start or end of a word is followed
    // outward until a step is almost silent.
    const auto continues = [&levels](qsizetype f) { return levels[f].rms >= 0.0015f || levels[f].peak >= 0.004f; };
    qsizetype s = speech.first();
    qsizetype e = speech.last();
    while (s > 0 && continues(s - 1))
        --s;
    while (e < frames - 1 && continues(e + 1))
        ++e;
    // Keeps 30 steps, 300 ms, before the speech and up to 50, 500 ms, after it. In 32000 samples
    // with speech in steps 60 to 100, the slice runs from 4800 to 24160, so 4800 are cut in front
    // and 7840 behind.
    const qsizetype startSample = std::max<qsizetype>(s - 30, 0) * 160;
    const qsizetype endFrame = std::min<qsizetype>(e + 50, frames - 1) + 1;
    const qsizetype endSample = std::min(endFrame * 160, n);
    if (endSample <= startSample)
        return {samples, 0, 0};
    return {samples.mid(startSample, endSample - startSample), startSample, n - endSample};
}

// Trims silence first and then adds zeros at the end up to the minimum, so padding does not count
// as trimmed audio. If 6000 samples are kept and 8000 are asked for, 2000 zeros follow. The three
// counts let an observer work back to the raw audio.
PreparedRefinementAudio OnDeviceStreamingTranscriptionService::prepareRefinementAudio(
    const QList<float>& samples, qint64 minimumSampleCount)
{
    TrimmedStreamingAudio trimmed = trimSilence(samples);
    PreparedRefinementAudio prepared{
        std::move(trimmed.samples), trimmed.leadingTrimmedSampleCount, trimmed.trailingTrimmedSampleCount, 0};
    if (prepared.samples.size() < minimumSampleCount) {
        prepared.paddingSampleCount = minimumSampleCount - prepared.samples.size();
        prepared.samples.append(QList<float>(prepared.paddingSampleCount, 0.0f));
    }
    return prepared;
}

// Queues one committed segment for the batch recogniser and starts the processor if it is idle.
// The samples are prepared here, so the job does not depend on the session's audio later on. A
// segment without audio is not queued.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::enqueueSegmentRefinement(
    QUuid segmentID, qint64 startSampleOffset, LocalTranscriptionModelId modelId, QList<float> audioSamples)
{
    if (audioSamples.isEmpty())
        co_return;
    PreparedRefinementAudio prepared = prepareRefinementAudio(audioSamples, m_configuration.minimumRefinementSamples);
    if (m_configuration.batchRefinementObserver) {
        LocalStreamingBatchRefinementObservation observation;
        observation.target = LocalStreamingBatchRefinementObservation::Segment{segmentID};
        observation.rawStartSampleOffset = startSampleOffset;
        observation.rawSampleCount = audioSamples.size();
        observation.leadingTrimmedSampleCount = prepared.leadingTrimmedSampleCount;
        observation.trailingTrimmedSampleCount = prepared.trailingTrimmedSampleCount;
        observation.paddingSampleCount = prepared.paddingSampleCount;
        observation.requestSampleCount = prepared.samples.size();
        observation.segmentSampleRanges = {{startSampleOffset, startSampleOffset + audioSamples.size()}};
        QCoro::Task<void> observing = m_configuration.batchRefinementObserver(observation);
        co_await std::move(observing);
    }
    m_pendingRefinementJobs.append({m_activeSessionID, segmentID, modelId, std::move(prepared.samples)});
    startRefinementProcessorIfNeeded();
}

void OnDeviceStreamingTranscriptionService::startRefinementProcessorIfNeeded()
{
    if (m_refinementProcessorTask || m_shuttingDown)
        return;
    // The number is stored before the processor is called, because the coroutine starts inside the
    // call and may, when its jobs fail at once, have finished and cleared the mark before the call
    // returns.
    const quint64 generation = ++m_refinementProcessorGenerations;
    m_refinementProcessorTask = generation;
    m_inFlight.fetch_add(1);
    QCoro::Task<void> processing = processRefinementQueue(generation);
    Q_UNUSED(processing); // runs on by itself
}

// Works through the queue one job after another, so batch refinements of the queue do not run side
// by side. A failed job is logged and passed over, and its segment keeps the text it has.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::processRefinementQueue(quint64 generation)
{
    const InFlightWork counted(m_inFlight); // counted when the processor was started
    while (true) {
        if (m_pendingRefinementJobs.isEmpty() || m_shuttingDown) {
            // A stop clears the mark while this coroutine may still be waiting for a recognition,
            // and a later session can start a processor with a higher number. Only the processor
            // that owns the mark may clear it.
            if (m_refinementProcessorTask == generation)
                m_refinementProcessorTask.reset();
            co_return;
        }
        // Taken out of the queue before the wait: the queue can be cleared or filtered meanwhile,
        // and the job must not go with it.
        const BatchRefinementJob job = m_pendingRefinementJobs.takeFirst();
        std::optional<DirectTranscriptionResult> result;
        QString failure;
        try {
            QCoro::Task<DirectTranscriptionResult> recognizing
                = transcribeInBatch(job.audioSamples, job.modelId, false);
            result.emplace(co_await std::move(recognizing));
        } catch (const Error& error) {
            failure = error.errorDescription();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!result) {
            if (const QUuid* segment = std::get_if<QUuid>(&job.target)) {
                streamingLog().warning(
                    QStringLiteral("Batch refinement failed for segment %1: %2").arg(uuidText(*segment), failure));
            } else {
                QStringList ids;
                for (const QUuid& id : std::get<DictationRefinementBlock>(job.target).key.segmentIDs)
                    ids.append(uuidText(id));
                streamingLog().warning(
                    QStringLiteral("Batch refinement failed for dictation block %1: %2").arg(ids.join(u','), failure));
            }
            continue;
        }
        // The job carries the session it was queued in, and the two apply steps compare it, so a
        // result that comes after the stop is dropped there.
        if (const QUuid* segment = std::get_if<QUuid>(&job.target)) {
            QCoro::Task<void> applying = applySegmentRefinement(result->text, *segment, job.sessionID);
            co_await std::move(applying);
        } else {
            QCoro::Task<void> applying
                = applyDictationBlockRefinement(*result, std::get<DictationRefinementBlock>(job.target), job);
            co_await std::move(applying);
        }
    }
}

// Puts a batch text on one segment. It is dropped when the session has changed, when the text is
// empty after processing or when the segment is no longer shown; a text equal to the one on
// display causes no snapshot.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::applySegmentRefinement(
    QString text, QUuid segmentID, QUuid jobSessionID)
{
    if (jobSessionID != m_activeSessionID)
        co_return;
    const QString refined = normalizedWhitespace(
        m_configuration.textProcessor->process(text, QStringLiteral("streaming.segmentBatchRefinement")));
    if (refined.isEmpty())
        co_return;
    const qsizetype index = displaySegmentIndex(segmentID);
    if (index < 0)
        co_return;
    CommittedTranscriptSegment& segment = m_displaySegments[index];
    if (normalizedWhitespace(segment.refinedText.value_or(segment.draftText)) == refined)
        co_return;
    segment.refinedText = refined;
    QCoro::Task<void> publishing = publishSnapshot(m_currentPendingText.isEmpty());
    co_await std::move(publishing);
}

// MARK: - Stop

QCoro::Task<std::optional<LocalStreamingFinalizationResult>> OnDeviceStreamingTranscriptionService::stopSession()
{
    // The chunk being taken is taken whole before the partial frame after it and the recogniser's flush; audio
    // that comes while the stop then waits for its batch recognitions is taken as before.
    QCoro::Task<void> waiting = m_audioTurn->acquire();
    co_await std::move(waiting);
    HeldPermit held{m_audioTurn};
    // Without an engine there has been no audio to finish, but the state is still cleared, so the
    // session id changes here too.
    if (!m_engine) {
        resetSessionState();
        co_return std::nullopt;
    }
    const std::shared_ptr<OnDeviceStreamingEngine> engine = m_engine;
    // The samples that did not fill a frame are the end of the recording. When paused they are
    // kept for the batch recognition but not fed to the recogniser.
    if (m_isSessionActive && !m_unframedSamples.isEmpty()) {
        QCoro::Task<std::optional<QString>> taking = takeAudioFrame(
            std::exchange(m_unframedSamples, {}), m_unframedSampleRate, !m_isPaused && m_unframedSampleRate > 0);
        if (const std::optional<QString> failure = co_await std::move(taking)) {
            QCoro::Task<void> reporting = sendError(*failure);
            co_await std::move(reporting);
        }
    }
    if (m_isSessionActive) {
        std::optional<QString> finalText;
        std::optional<QString> failure;
        try {
            QCoro::Task<QString> finishing = engine->finish();
            finalText = co_await std::move(finishing);
        } catch (const Error& error) {
            failure = error.errorDescription();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (failure) {
            QCoro::Task<void> reporting = sendError(*failure);
            co_await std::move(reporting);
        } else {
            // The final text comes without times, so all the audio still open goes to the last
            // segment. An empty final text commits nothing.
            QCoro::Task<std::optional<CommittedSegmentUpdate>> committing
                = commitStableTranscript(*finalText, {}, CommitReason::finish);
            const std::optional<CommittedSegmentUpdate> update = co_await std::move(committing);
            if (update
                && (m_speakerLabelingEnabled
                    || m_configuration.refinementStrategy != LocalStreamingRefinementStrategy::confirmedSegmentBatch)) {
                // A live refinement on its way may cover nearly all of the tail, so waiting for it
                // can save a recognition of the same audio.
                if (m_liveCurrentSegmentRefinementTask) {
                    QCoro::Task<void> waiting = awaitBackgroundTasks({*m_liveCurrentSegmentRefinementTask});
                    co_await std::move(waiting);
                }
                // The prepared text is tried first because it costs no further recognition; the
                // tail is recognised now only when it cannot be used.
                QCoro::Task<bool> applyingPrepared = applyPreparedRefinementAtStop(*update, *finalText);
                if (!co_await std::move(applyingPrepared)) {
                    QCoro::Task<void> refining = refineTailAtStop(*update);
                    co_await std::move(refining);
                }
            }
        }
        // The recogniser is flushed and its last words committed: a prepared text no longer stands for words
        // still being spoken, and left in place it would keep the final snapshot from being stable.
        m_preparedCurrentSegmentRefinement.reset();
    }
    held.giveBack();
    // Labels on their way are applied before the final text.
    QCoro::Task<void> labelling = awaitBackgroundTasks(m_speakerLabelTasks.values());
    co_await std::move(labelling);
    // The full batch goes before the refinement of the speaker blocks still unrefined, the last one included: a
    // full batch that gives the final text replaces every block and drops their refined texts, so re-recognising
    // them first only made the stop wait longer. They are refined when the live transcript stays. A caller that
    // recognises the whole recording itself afterwards wants neither.
    bool replacedByFullBatch = false;
    // Runs after the labels, since with full-batch diarization off its single segment takes the
    // speaker in force from the segments it replaces.
    if (m_configuration.finalizeWithFullBatch) {
        QCoro::Task<bool> finalizing = finalizeWithFullBatch();
        replacedByFullBatch = co_await std::move(finalizing);
    }
    if (m_configuration.finalizeWithFullBatch && !replacedByFullBatch && usesSpeakerBlockRendering()) {
        scheduleSpeakerBlockRefinements(true);
        QCoro::Task<void> refining = awaitBackgroundTasks(m_speakerBlockRefinementTasks.values());
        co_await std::move(refining);
    }
    QCoro::Task<void> publishing = publishSnapshot(true);
    co_await std::move(publishing);

    std::optional<LocalStreamingFinalizationResult> result;
    // A result needs a stable snapshot with text. A session in which nothing was said ends without
    // one, although it was stopped normally.
    if (m_lastEmittedSnapshot && m_lastEmittedSnapshot->isStable && !m_lastEmittedSnapshot->fullText.isEmpty()) {
        LocalStreamingFinalizationResult finished;
        finished.snapshot = *m_lastEmittedSnapshot;
        finished.completedAt = m_configuration.now();
        finished.authoritativeSource = m_finalAuthoritativeSource;
        for (const LocalStreamingLowConfidenceReason reason : LocalStreamingLowConfidenceReason::allCases()) {
            if (m_lowConfidenceReasons.contains(reason))
                finished.lowConfidenceReasons.append(reason);
        }
        result = finished;
    }
    // The engine object is kept with its models for the next session of the same chunk size, so
    // its transcript has to be emptied here. The labeler is reset too, which ends its knowledge of
    // this session's speakers.
    QCoro::Task<void> resetting = engine->reset();
    co_await std::move(resetting);
    if (m_configuration.speakerLabeler) {
        QCoro::Task<void> forgetting = m_configuration.speakerLabeler->reset();
        co_await std::move(forgetting);
    }
    resetSessionState();
    co_return result;
}

// Brings the session back to idle. Called as the last step of a stop, after the result has been
// copied out, because the last snapshot, the source and the reasons are cleared here.
void OnDeviceStreamingTranscriptionService::resetSessionState()
{
    m_isSessionActive = false;
    m_isPaused = false;
    m_eventHandler = {};
    m_currentModelId.reset();
    // A fresh id rather than a null one: work still on its way compares its own id with this,
    // finds a difference and drops its result.
    m_activeSessionID = QUuid::createUuid();

    m_currentEngineCommittedText.clear();
    m_lastCommittedRawTranscriptText.clear();
    m_displaySegments.clear();
    m_currentPendingText.clear();
    m_currentSegmentSamples.clear();
    m_sessionAudioSamples.clear();
    m_unframedSamples.clear();
    m_unframedSampleRate = 0;
    m_heardEvents.clear();
    m_pendingRefinementJobs.clear();
    // Gives up the mark without waiting for the processor. If it is in the middle of a
    // recognition, it finds the queue empty or continues with what has been queued since, and its
    // number no longer matches the mark.
    m_refinementProcessorTask.reset();
    m_appliedDictationBlockRefinementKeys.clear();
    m_preparedCurrentSegmentRefinement.reset();
    m_speakerBlockRefinedTexts.clear();

    // Cancelling only raises the token. The tasks are not awaited; they end by themselves, and the
    // session id turns away what they bring.
    for (const StreamingBackgroundTask& task : std::as_const(m_speakerBlockRefinementTasks))
        task.token.cancel();
    m_speakerBlockRefinementTasks.clear();
    if (m_liveCurrentSegmentRefinementTask)
        m_liveCurrentSegmentRefinementTask->token.cancel();
    m_liveCurrentSegmentRefinementTask.reset();
    m_liveCurrentSegmentPreparedSampleCount = 0;
    m_currentSegmentRevision = 0;
    m_lastEmittedSnapshot.reset();
    m_trailingSilenceSamples = 0;
    m_previewTrailingSilenceSamples = 0;
    m_lastNonSilentPendingPreviewText.clear();
    m_speakerLabelingEnabled = false;
    m_currentSegmentStartSampleOffset = 0;
    m_lowConfidenceReasons.clear();
    m_finalAuthoritativeSource = LocalStreamingFinalizationAuthoritativeSource::live;

    for (const StreamingBackgroundTask& task : std::as_const(m_speakerLabelTasks))
        task.token.cancel();
    m_speakerLabelTasks.clear();
}

// Uses the text prepared while the last segment was being spoken. Returns false when the strategy
// does not allow it, none was prepared, too much speech came after it or it cannot be merged with
// the final text; the caller then recognises the tail.
QCoro::Task<bool> OnDeviceStreamingTranscriptionService::applyPreparedRefinementAtStop(
    CommittedSegmentUpdate update, QString finalText)
{
    if (m_configuration.refinementStrategy != LocalStreamingRefinementStrategy::confirmedSegmentBatch
        || (m_speakerLabelingEnabled && !m_configuration.useFastSpeakerLabelingPath))
        co_return false;
    if (!m_preparedCurrentSegmentRefinement)
        co_return false;
    const PreparedCurrentSegmentRefinement prepared = *m_preparedCurrentSegmentRefinement;
    // The difference is the audio the prepared text has not heard. For a segment of 50000 samples
    // and a text prepared from 48000, 2000 samples must be within the limit; the final transcript
    // supplies their words in the merge.
    if (update.audioSamples.size() - prepared.sampleCount > m_configuration.maxPreparedResidualSamples)
        co_return false;
    const std::optional<QString> merged = mergePreparedRefinement(prepared.text, finalText);
    if (!merged)
        co_return false;
    QCoro::Task<void> applying = applySegmentRefinement(*merged, update.segmentID, m_activeSessionID);
    co_await std::move(applying);
    co_return true;
}

// Recognises the last segment once more, with a limit on how long the result is useful. It does
// nothing while queued refinements are pending or running. When the recognition fails or comes too
// late, the streamed text stays.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::refineTailAtStop(CommittedSegmentUpdate update)
{
    if (m_configuration.refinementStrategy != LocalStreamingRefinementStrategy::confirmedSegmentBatch
        || (m_speakerLabelingEnabled && !m_configuration.useFastSpeakerLabelingPath) || !m_currentModelId
        || !m_pendingRefinementJobs.isEmpty() || m_refinementProcessorTask)
        co_return;
    const QUuid sessionID = m_activeSessionID;
    const LocalTranscriptionModelId modelId = *m_currentModelId;
    QList<float> audio = prepareRefinementAudio(update.audioSamples, m_configuration.minimumRefinementSamples).samples;

    // The recognition races a timer; the first outcome wins, and the loser is awaited before the stop goes on.
    auto [outcomes, delivery] = AsyncStream<StopTimeRefinementOutcome>::makeStream();
    CancellationToken timerToken;
    const std::chrono::milliseconds limit(m_configuration.finishRefinementTimeoutMs);
    // Both tasks start when they are called, so they run side by side although neither has been
    // awaited. Each delivers exactly one outcome into the stream, which is why two are taken from
    // it.
    QCoro::Task<void> recognition = raceRecognition(std::move(audio), modelId, delivery);
    QCoro::Task<void> timer = raceTimer(m_configuration.sleep, limit, timerToken, delivery);
    QCoro::Task<std::optional<StopTimeRefinementOutcome>> firstArrival = outcomes.next();
    const std::optional<StopTimeRefinementOutcome> first = co_await std::move(firstArrival);
    // When the recognition came first, this ends the timer early, so the second arrival does not
    // take the rest of the limit. When the timer came first, it has no effect.
    timerToken.cancel();
    QCoro::Task<std::optional<StopTimeRefinementOutcome>> secondArrival = outcomes.next();
    co_await std::move(secondArrival);
    co_await m_toService;

    if (!first || first->kind == StopTimeRefinementOutcome::Kind::failed) {
        streamingLog().debug(QStringLiteral("Stop-time batch refinement failed; keeping streamed tail"));
    } else if (first->kind == StopTimeRefinementOutcome::Kind::timedOut) {
        streamingLog().debug(QStringLiteral("Skipped stop-time batch refinement after %1ms timeout")
                                 .arg(m_configuration.finishRefinementTimeoutMs));
    } else {
        QCoro::Task<void> applying = applySegmentRefinement(first->result.text, update.segmentID, sessionID);
        co_await std::move(applying);
    }
}

// Turns every failure into an outcome: refineTailAtStop waits for two arrivals, and an exception
// that escaped here would leave it waiting for the second.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::raceRecognition(
    QList<float> samples, LocalTranscriptionModelId modelId, AsyncStream<StopTimeRefinementOutcome>::Continuation out)
{
    StopTimeRefinementOutcome outcome;
    try {
        QCoro::Task<DirectTranscriptionResult> recognizing = transcribeInBatch(std::move(samples), modelId, false);
        outcome.result = co_await std::move(recognizing);
        outcome.kind = StopTimeRefinementOutcome::Kind::completed;
    } catch (...) {
        outcome.kind = StopTimeRefinementOutcome::Kind::failed;
    }
    out.yield(outcome);
}

// The other side of the race. It delivers its outcome after a cancelled sleep as well, since the
// waiting side counts on it.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::raceTimer(Sleep sleep, std::chrono::milliseconds limit,
    CancellationToken token, AsyncStream<StopTimeRefinementOutcome>::Continuation out)
{
    // A cancelled or failed sleep counts as the time having run out.
    try {
        QCoro::Task<void> sleeping = sleep(limit, token);
        co_await std::move(sleeping);
    } catch (...) {
    }
    out.yield({StopTimeRefinementOutcome::Kind::timedOut, {}});
}

// Recognises the whole recording at once and, if that gives text, replaces the live segments with
// it. Returns false without changing the transcript when no model is set, the recognition fails or
// the text is empty, so the live result remains as the fallback.
QCoro::Task<bool> OnDeviceStreamingTranscriptionService::finalizeWithFullBatch()
{
    if (!m_currentModelId)
        co_return false;
    QList<float> audio = sessionAudioSlice(0, m_sessionAudioSamples.size());
    // Counted before the padding, so the offset set below ends at the real audio and not in the
    // added silence.
    const qint64 realCount = audio.size();
    if (audio.size() < 8000)
        audio.append(QList<float>(8000 - audio.size(), 0.0f));
    std::optional<DirectTranscriptionResult> result;
    try {
        QCoro::Task<DirectTranscriptionResult> recognizing = transcribeInBatch(
            std::move(audio), *m_currentModelId, m_speakerLabelingEnabled && m_configuration.fullBatchDiarization);
        result.emplace(co_await std::move(recognizing));
    } catch (const Error& error) {
        streamingLog().warning(QStringLiteral("Full-batch finalization failed; keeping live streaming transcript: %1")
                                   .arg(error.errorDescription()));
    } catch (const std::exception& error) {
        streamingLog().warning(QStringLiteral("Full-batch finalization failed; keeping live streaming transcript: %1")
                                   .arg(QString::fromUtf8(error.what())));
    }
    if (!result)
        co_return false;
    const QString text = normalizedWhitespace(
        m_configuration.textProcessor->process(result->text, QStringLiteral("streaming.fullBatchFinalization")));
    if (text.isEmpty())
        co_return false;
    // The new segments are built before the assignment takes effect, because fullBatchSegments may
    // still read the speaker from the old ones. The refined block texts are cleared further down,
    // as they belong to blocks of the replaced segments.
    m_displaySegments = fullBatchSegments(*result, text);
    m_currentEngineCommittedText = text;
    m_lastCommittedRawTranscriptText = text;
    m_currentPendingText.clear();
    m_currentSegmentSamples.clear();
    m_currentSegmentStartSampleOffset = realCount;
    resetLiveCurrentSegmentRefinement();
    m_appliedDictationBlockRefinementKeys.clear();
    m_speakerBlockRefinedTexts.clear();
    m_trailingSilenceSamples = 0;
    m_previewTrailingSilenceSamples = 0;
    m_lastNonSilentPendingPreviewText.clear();
    // Set only after the text has replaced the live one, so the stop's result names the source
    // that was really used.
    m_finalAuthoritativeSource = LocalStreamingFinalizationAuthoritativeSource::fullBatch;
    co_return true;
}

// Makes the segments of the full-batch text: one per speaker stretch when these carry the whole
// text, otherwise a single one over the whole session. Losing the speakers is preferred to losing
// words.
QList<CommittedTranscriptSegment> OnDeviceStreamingTranscriptionService::fullBatchSegments(
    const DirectTranscriptionResult& result, const QString& text)
{
    if (m_speakerLabelingEnabled && result.speakerSegments && !result.speakerSegments->isEmpty()) {
        QList<CommittedTranscriptSegment> segments;
        QStringList drafts;
        for (const DirectSpeakerSegment& speakerSegment : *result.speakerSegments) {
            if (std::optional<CommittedTranscriptSegment> segment = committedSegment(speakerSegment)) {
                drafts.append(segment->draftText);
                segments.append(*segment);
            }
        }
        if (!segments.isEmpty()) {
            // Compared by word keys and in order, so differences that do not change a key are
            // allowed. A missing, extra or moved word makes the stretches unusable, which also
            // happens when committedSegment leaves out one that has text.
            if (wordKeys(drafts.join(u' ')) == wordKeys(text))
                return segments;
            streamingLog().warning(QStringLiteral(
                "Full-batch diarization did not cover the full transcript; using full text without speaker labels"));
        }
    }
    CommittedTranscriptSegment whole;
    whole.id = QUuid::createUuid();
    whole.draftText = text;
    whole.boundaryHint = SegmentBoundaryHint::none;
    whole.startSampleOffset = 0;
    whole.sampleCount = m_sessionAudioSamples.size();
    // The full batch was not asked who spoke, so the text takes the speaker in force at the end of
    // the live segments. When it was asked and its answer could not be used, the text stays
    // without a speaker.
    if (m_speakerLabelingEnabled && !m_configuration.fullBatchDiarization) {
        const auto [speakerId, speakerName] = speakerInForce(m_displaySegments.size());
        whole.speakerId = speakerId;
        whole.speakerName = speakerName;
    }
    return {whole};
}

std::optional<CommittedTranscriptSegment> OnDeviceStreamingTranscriptionService::committedSegment(
    const DirectSpeakerSegment& segment)
{
    const QString text = normalizedWhitespace(segment.text);
    // A stretch without finite times cannot be placed in the audio: it is left out.
    if (text.isEmpty() || !std::isfinite(segment.startTime) || !std::isfinite(segment.endTime))
        return std::nullopt;
    // Rounded outward and kept from starting before zero. The end lies at least one sample after
    // the start: a stretch from 1.0 s to 1.0 s becomes 16000 to 16001, and reversed times also
    // give a length of one.
    const qint64 start = std::max<qint64>(0, qint64(std::floor(segment.startTime * kStreamingSampleRate)));
    const qint64 end = std::max<qint64>(start + 1, qint64(std::ceil(segment.endTime * kStreamingSampleRate)));
    CommittedTranscriptSegment result;
    result.id = QUuid::createUuid();
    result.draftText = text;
    result.boundaryHint = SegmentBoundaryHint::none;
    result.startSampleOffset = start;
    result.sampleCount = end - start;
    result.speakerId = segment.speakerId;
    result.speakerName = segment.speakerName;
    return result;
}

} // namespace orvix
