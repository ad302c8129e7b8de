/*
 * Runs one benchmark case, either by feeding its samples to a streaming service chunk by chunk or
 * by one batch recognition, and turns the outcome into a scored and timed result. runStrategy
 * picks the path. The streaming path builds an engine configuration, wraps the batch recogniser so
 * that calls still running can be counted, then starts, feeds and stops the service. Partial
 * events go to a mutex-guarded collector, whose trace is read once stop has returned. Both paths
 * read the configured clock and share the same scoring and timing helpers. Installing and
 * prewarming models are separate steps that runStrategy does not perform itself.
 */
#include "localbenchmark/LocalStreamingBenchmarkRunner.h"

#include "local/LocalSpeechModelManager.h"
#include "local/OnDeviceTranscriptionService.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "localstreaming/OnDeviceStreamingSpeakerLabeler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace orvix {

// A wait of 20.3 ms is handed on as 21 ms, while exactly 20 ms stays 20 ms.
QCoro::Task<void> LocalStreamingBenchmarkClock::realSleep(std::chrono::nanoseconds duration, CancellationToken token)
{
    // The timer counts whole milliseconds: rounding up keeps a paced chunk from going out early.
    return OnDeviceStreamingTranscriptionService::realSleep(
        std::chrono::ceil<std::chrono::milliseconds>(duration), std::move(token));
}

QCoro::Task<void> OnDeviceBenchmarkBatchModel::prepare(LocalTranscriptionModelId modelId)
{
    // A model that is already installed goes straight to the prewarm below, without a download.
    if (!m_manager.isInstalled(modelId)) {
        QCoro::Task<LocalModelInstallState> installing = m_manager.download(modelId);
        const LocalModelInstallState state = co_await std::move(installing);
        // Every end state other than installed becomes an exception, so the prewarm is not reached
        // without a model. The state's own message wins; the text naming the model id is used when
        // that message is empty.
        if (state.kind != LocalModelInstallState::Kind::installed)
            throw OnDeviceEngineError(state.message.isEmpty()
                    ? QStringLiteral("The speech model %1 could not be installed.").arg(modelId.rawValue())
                    : state.message);
    }
    QCoro::Task<void> warming = m_recogniser.prewarm(modelId);
    co_await std::move(warming);
}

// Passes the call on to the wrapped recogniser and counts it as running until it has returned or
// thrown. The counter and the waiter list are used here without a lock, so calls to this method
// and to idle() rely on sharing one thread.
QCoro::Task<DirectTranscriptionResult> BenchmarkCaseBatchTranscriber::transcribe(
    QList<float> audioSamples, int sampleRate, LocalTranscriptionModelId modelId, bool enableDiarization)
{
    ++m_running;
    std::optional<DirectTranscriptionResult> result;
    // An exception is held back until the bookkeeping below is done; otherwise a failed
    // recognition would stay counted as running and idle() would wait for ever.
    std::exception_ptr failure;
    try {
        QCoro::Task<DirectTranscriptionResult> recognizing
            = m_recogniser->transcribe(std::move(audioSamples), sampleRate, modelId, enableDiarization);
        result.emplace(co_await std::move(recognizing));
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the last of several overlapping recognitions wakes the waiters: with two running, the
    // first to end brings the counter to 1 and posts nothing. The exchange empties the list while
    // the posted call is being built, so each waiter is woken once.
    if (--m_running == 0 && !m_idleWaiters.isEmpty()) {
        // Posted: the waiters go on once this recognition's caller has taken its answer.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiters = std::exchange(m_idleWaiters, {})] {
                for (const AsyncStream<bool>::Continuation& waiter : waiters) {
                    // The yielded value answers the waiter's pending next(); finish then closes
                    // its stream.
                    waiter.yield(true);
                    waiter.finish();
                }
            },
            Qt::QueuedConnection);
    }
    if (failure)
        std::rethrow_exception(failure);
    // The optional is filled here, because without a stored failure the recognition has returned a
    // value.
    co_return std::move(*result);
}

// Returns at once when nothing is running, and otherwise suspends until the last running
// recognition has posted its wake-up. Each caller gets a stream of its own, so several can wait at
// the same time.
QCoro::Task<void> BenchmarkCaseBatchTranscriber::idle()
{
    if (m_running == 0)
        co_return;
    auto [stream, continuation] = AsyncStream<bool>::makeStream();
    // There is no suspension between the test of m_running and this append, so on one thread the
    // last recognition cannot end in between and leave this waiter unwoken.
    m_idleWaiters.append(continuation);
    QCoro::Task<std::optional<bool>> waiting = stream.next();
    co_await std::move(waiting);
}

// The moment of construction is time zero for the elapsed times. m_startedAt is read through
// m_now, since the parameter has been moved from by then; this needs m_now to be declared ahead of
// m_startedAt, because members are initialised in the order of declaration.
LocalStreamingBenchmarkCollector::LocalStreamingBenchmarkCollector(
    bool includeTrace, std::function<LocalStreamingBenchmarkClock::Instant()> now, std::chrono::nanoseconds speechOnset)
    : m_now(std::move(now))
    , m_startedAt(m_now())
    , m_speechOnset(speechOnset)
    , m_includeTrace(includeTrace)
{
}

void LocalStreamingBenchmarkCollector::record(const LocalStreamingTranscriptionEvent& event)
{
    // Other kinds of event are dropped and leave the counts and latencies as they are.
    const auto* partial = std::get_if<LocalStreamingTranscriptionEvent::Partial>(&event.value);
    if (!partial)
        return;
    const LocalStreamingTranscriptSnapshot& snapshot = partial->snapshot;
    QMutexLocker locker(&m_lock);
    // The clock is read under the lock, so that events arriving on different threads get times in
    // the order they are recorded. The clock function must therefore not call back into this
    // collector.
    const double elapsedMs = LocalStreamingBenchmarkClock::seconds(m_now() - m_startedAt) * 1000.0;
    ++m_partialUpdateCount;
    // This follows the partials in both phases, while the two live previews below freeze as soon
    // as stopping has begun.
    m_finalSnapshot = snapshot;
    if (!m_stopFinalizationStarted) {
        m_lastLivePreviewSnapshot = snapshot;
        if (snapshot.isStable)
            m_lastLiveStablePreviewSnapshot = snapshot;
    }
    if (m_includeTrace) {
        // The event keeps the time since construction, not since speech onset, and the audio
        // position last reported by the feeding loop. The sequence number grows only with an
        // appended event, so the numbers in a trace have no gaps.
        m_snapshotEvents.append({m_sequenceNumber,
            m_stopFinalizationStarted ? LocalStreamingBenchmarkSnapshotTracePhase::stopFinalization
                                      : LocalStreamingBenchmarkSnapshotTracePhase::livePreview,
            elapsedMs, m_latestAudioSecondsFed, snapshot});
        ++m_sequenceNumber;
    }
    // The first-result latencies count from the speech onset and can be negative: a partial at 300
    // ms with an onset at 500 ms gives -200 ms.
    const double sinceOnsetMs = elapsedMs - LocalStreamingBenchmarkClock::seconds(m_speechOnset) * 1000.0;
    if (!m_firstPartialLatencyMs)
        m_firstPartialLatencyMs = sinceOnsetMs;
    // The first stable snapshot may come later than the first partial, so it has a latency of its
    // own. A stable first partial sets both to the same value.
    if (snapshot.isStable) {
        ++m_stableUpdateCount;
        if (!m_firstStableLatencyMs)
            m_firstStableLatencyMs = sinceOnsetMs;
    }
}

// The feeding loop calls this before it appends a chunk, so a partial raised during the append
// already carries a position that includes that chunk.
void LocalStreamingBenchmarkCollector::setLatestAudioSecondsFed(double seconds)
{
    QMutexLocker locker(&m_lock);
    m_latestAudioSecondsFed = seconds;
}

// Must be called before the service is stopped, or partials raised while it finalizes would be
// taken for live previews. Nothing here sets the flag back, so one collector serves one case.
void LocalStreamingBenchmarkCollector::setStopFinalizationStarted()
{
    QMutexLocker locker(&m_lock);
    m_stopFinalizationStarted = true;
}

// The copy is made under the lock, so counts, latencies and snapshots belong to the same moment.
// Events that arrive later change the collector but not a trace already taken.
LocalStreamingBenchmarkTrace LocalStreamingBenchmarkCollector::makeTrace() const
{
    QMutexLocker locker(&m_lock);
    return {m_latestAudioSecondsFed, m_partialUpdateCount, m_stableUpdateCount, m_firstPartialLatencyMs,
        m_firstStableLatencyMs, m_finalSnapshot, m_lastLivePreviewSnapshot, m_lastLiveStablePreviewSnapshot,
        m_snapshotEvents};
}

// Turns a chunk duration into the step of the feeding loop. A short or zero duration is raised to
// minimumChunkSamples, and one too long to multiply becomes the largest qint64, which the loop
// treats as the whole recording in one chunk.
qint64 LocalStreamingBenchmarkRunner::chunkSampleCount(qint64 chunkDurationMs)
{
    constexpr qint64 perMillisecond = sampleRate / 1000;
    // Past this the product would not fit; the entry points turn such durations away before any case runs.
    if (chunkDurationMs > std::numeric_limits<qint64>::max() / perMillisecond)
        return std::numeric_limits<qint64>::max();
    return std::max(minimumChunkSamples, chunkDurationMs * perMillisecond);
}

// Encodes the samples from the first index up to, but not including, the second as little-endian
// 16-bit PCM. Both indexes must lie within the list; an empty or reversed range gives an empty
// array.
QByteArray LocalStreamingBenchmarkRunner::pcm16Bytes(const QList<float>& samples, qsizetype from, qsizetype to)
{
    // The buffer can start uninitialised because the loop writes both bytes of each sample it was
    // sized for.
    QByteArray bytes(std::max<qsizetype>(0, to - from) * 2, Qt::Uninitialized);
    char* out = bytes.data();
    for (qsizetype i = from; i < to; ++i) {
        const double x = samples[i];
        // The comparison is written so that a NaN fails it and becomes 1.0, which keeps lround
        // away from a value it cannot convert.
        const double clamped = x < 1.0 ? std::max(x, -1.0) : 1.0;
        // Scaling by 32767 on both sides keeps the range symmetric: 1.0 gives 32767, -1.0 gives
        // -32767 and 0.5 gives 16384, as halves round away from zero. The value -32767 is 0x8001
        // and is written as the bytes 01 80.
        const auto value = qint16(std::lround(clamped * 32767.0));
        *out++ = char(quint16(value) & 0xff);
        *out++ = char((quint16(value) >> 8) & 0xff);
    }
    return bytes;
}

std::unique_ptr<LocalStreamingTranscriptionServicing> LocalStreamingBenchmarkRunner::defaultStreamingService(
    OnDeviceStreamingTranscriptionService::Configuration configuration)
{
    return std::make_unique<OnDeviceStreamingTranscriptionService>(std::move(configuration));
}

std::function<std::shared_ptr<LocalStreamingSpeakerLabeling>()> LocalStreamingBenchmarkRunner::onDeviceSpeakerLabelers(
    std::shared_ptr<SpeakerDiarizationEngine> engine, std::function<QString()> modelsDirectory)
{
    // Each call makes a new labeler around the one shared engine, so labelers are separate objects
    // while the engine is kept alive by this function and by whoever else holds it.
    return [engine = std::move(engine), modelsDirectory = std::move(modelsDirectory)] {
        return std::make_shared<OnDeviceStreamingSpeakerLabeler>(engine, modelsDirectory);
    };
}

// Does nothing, and reports no error, when the configuration has no batch model to prepare.
QCoro::Task<void> LocalStreamingBenchmarkRunner::prepareBatchModel(LocalTranscriptionModelId modelId)
{
    if (!m_configuration.batchModel)
        co_return;
    QCoro::Task<void> preparing = m_configuration.batchModel->prepare(modelId);
    co_await std::move(preparing);
}

QCoro::Task<void> LocalStreamingBenchmarkRunner::prewarmStreamingModel(LocalTranscriptionModelId modelId)
{
    // The application's service prewarms with its own configuration; nothing of a case's matters to it.
    OnDeviceStreamingTranscriptionService::Configuration engine;
    engine.batchTranscriber = m_configuration.batchTranscriber;
    const std::unique_ptr<LocalStreamingTranscriptionServicing> service = m_configuration.makeStreamingService(engine);
    // The service is owned by this coroutine's frame, which keeps it alive until the prewarm has
    // ended.
    QCoro::Task<void> prewarming = service->prewarm(modelId);
    co_await std::move(prewarming);
}

QCoro::Task<void> LocalStreamingBenchmarkRunner::pace(std::chrono::nanoseconds wait, CancellationToken cancellation)
{
    QCoro::Task<void> sleeping = m_configuration.clock.sleep(wait, cancellation);
    co_await std::move(sleeping);
    // Checked after the sleep as well, since a sleep cut short by cancellation could otherwise
    // pass for a wait that ran its full time.
    cancellation.checkCancellation();
}

// Not a coroutine itself: it hands back the task of the chosen path. The case and the token are
// moved into that coroutine's own parameters, so nothing refers to this call once it has returned.
QCoro::Task<LocalStreamingBenchmarkCaseResult> LocalStreamingBenchmarkRunner::runStrategy(
    LocalStreamingBenchmarkCase benchmarkCase, CancellationToken cancellation)
{
    if (benchmarkCase.strategy == BenchmarkStrategy::batchOnly)
        return runBatchCase(std::move(benchmarkCase), std::move(cancellation));
    return runStreamingCase(std::move(benchmarkCase), std::move(cancellation));
}

namespace {

using CaseResult = LocalStreamingBenchmarkCaseResult;
using Clock = LocalStreamingBenchmarkClock;

// The fields every strategy fills the same way from its hypothesis.
CaseResult scoredCaseResult(const LocalStreamingBenchmarkCase& c, QString hypothesis)
{
    CaseResult result;
    // A case without an id is listed under its audio file's name, without the directory.
    result.fileID = c.id.value_or(QFileInfo(c.audioPath).fileName());
    result.audioPath = c.audioPath;
    result.strategy = c.strategy.rawValue();
    result.pacing = c.pacing.rawValue();
    result.reference = c.reference;
    result.wer = TranscriptAccuracy::wordErrorRate(hypothesis, c.reference);
    const FormattingAccuracies accuracies = TranscriptAccuracy::formattingAccuracies(hypothesis, c.reference);
    result.punctuationAccuracy = accuracies.punctuation;
    result.capitalizationAccuracy = accuracies.capitalization;
    result.sentenceStartCapitalizationAccuracy = accuracies.sentenceStartCapitalization;
    result.audioDurationSeconds = c.audioDurationSeconds;
    result.boundaryDuplicationCount = TranscriptAccuracy::adjacentDuplicateWordCount(hypothesis);
    // Moved last, because the scores above still read the text.
    result.hypothesis = std::move(hypothesis);
    return result;
}

// Only a recording fed as fast as it is spoken has a moment its speech starts at; one fed faster counts
// from the case's start.
double countedSpeechOnsetSeconds(const LocalStreamingBenchmarkCase& c)
{
    // A negative onset counts as 0. An onset of 1.5 s is kept in real time and becomes 0 when the
    // case is fed faster.
    return c.pacing == LocalStreamingBenchmarkPacing::realTime ? std::max(0.0, c.speechOnsetSeconds) : 0.0;
}

// Needs audioDurationSeconds to be set already, so it has to follow scoredCaseResult. The stop
// time is stored in milliseconds: 0.25 s becomes 250.
void fillTimes(CaseResult& result, double wallClockSeconds, double activeSeconds, double stopSeconds)
{
    result.wallClockTimeSeconds = wallClockSeconds;
    result.activeProcessingTimeSeconds = activeSeconds;
    result.recordingEndToAuthoritativeTranscriptMs = stopSeconds * 1000.0;
    result.wallClockRTFx
        = LocalStreamingBenchmarkRecords::realTimeFactor(result.audioDurationSeconds, wallClockSeconds);
    result.computeRTFx = LocalStreamingBenchmarkRecords::realTimeFactor(result.audioDurationSeconds, activeSeconds);
}

} // namespace

// Sets up the collector, the engine and its service for one case, lets driveStreamingCase do the
// run, and holds the service until the batch wrapper is idle. The runner must outlive the returned
// task, which keeps using m_configuration after each suspension.
QCoro::Task<LocalStreamingBenchmarkCaseResult> LocalStreamingBenchmarkRunner::runStreamingCase(
    LocalStreamingBenchmarkCase c, CancellationToken cancellation)
{
    const Clock& clock = m_configuration.clock;
    // Shared with the engine's event handler, which may still be called after the case is over.
    auto collector = std::make_shared<LocalStreamingBenchmarkCollector>(
        c.includeTrace, clock.now, std::chrono::nanoseconds(qint64(countedSpeechOnsetSeconds(c) * 1e9)));

    OnDeviceStreamingTranscriptionService::Configuration engine;
    engine.preferredChunkSize = EouChunkSize::chunk320ms;
    engine.speakerLabeledChunkSize = EouChunkSize::chunk1280ms;
    engine.eouDebounceMilliseconds = 640;
    // Batch refinement is switched on for this one strategy; any other strategy that gets here
    // runs on streaming alone.
    engine.refinementStrategy = c.strategy == BenchmarkStrategy::confirmedSegmentBatch
        ? LocalStreamingRefinementStrategy::confirmedSegmentBatch
        : LocalStreamingRefinementStrategy::streamingOnly;
    engine.minimumRefinementSamples = 8000;
    engine.finishRefinementTimeoutMs = 180;
    engine.liveRefinementTriggerSamples = 4800;
    engine.maxPreparedResidualSamples = 6400;
    engine.silenceFallbackCommitSamples = 12800;
    // A fresh wrapper for each case makes idle() wait for this case's recognitions only, although
    // the recogniser underneath is shared.
    auto batch = std::make_shared<BenchmarkCaseBatchTranscriber>(m_configuration.batchTranscriber);
    engine.batchTranscriber = batch;
    engine.committedSegmentObserver = {};
    engine.batchRefinementObserver = {};
    // Without a labeler factory the engine gets a null labeler.
    engine.speakerLabeler = m_configuration.makeSpeakerLabeler ? m_configuration.makeSpeakerLabeler() : nullptr;
    engine.textProcessor = std::make_shared<LocalTranscriptTextProcessor>();
    engine.useFastSpeakerLabelingPath = false;
    engine.trimSpeakerLabelAudioForDiarization = true;
    engine.mergeAdjacentSpeakerBlocks = true;
    std::unique_ptr<LocalStreamingTranscriptionServicing> service = m_configuration.makeStreamingService(engine);

    std::optional<LocalStreamingBenchmarkCaseResult> result;
    std::exception_ptr failure;
    try {
        // The service is passed by reference, which holds because this frame owns it and awaits
        // the run. The case is moved away here, so it must not be read below.
        QCoro::Task<LocalStreamingBenchmarkCaseResult> driving
            = driveStreamingCase(std::move(c), *service, collector, std::move(cancellation));
        result.emplace(co_await std::move(driving));
    } catch (...) {
        // The language allows no co_await inside a catch handler, so the exception is stored and
        // the settling is done after it, on success and failure alike.
        failure = std::current_exception();
    }
    // The engine goes with this frame: first let whatever recognition it left running come back to it.
    QCoro::Task<void> settling = batch->idle();
    co_await std::move(settling);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

// Starts the service, feeds the chunks in order, marks the end of the recording, stops the service
// and only then reads the trace. An exception from any step leaves without a result and is passed
// on by runStreamingCase once the batch wrapper is idle.
QCoro::Task<LocalStreamingBenchmarkCaseResult> LocalStreamingBenchmarkRunner::driveStreamingCase(
    LocalStreamingBenchmarkCase c, LocalStreamingTranscriptionServicing& service,
    std::shared_ptr<LocalStreamingBenchmarkCollector> collector, CancellationToken cancellation)
{
    const Clock& clock = m_configuration.clock;

    const qint64 chunk = chunkSampleCount(c.chunkDurationMs);
    // Taken before start(), so start-up counts towards the wall-clock time, and under real-time
    // pacing it uses up part of the first chunk's wait.
    const Clock::Instant runStart = clock.now();
    QCoro::Task<void> starting = service.start(
        c.modelId, std::nullopt, true, false, [collector](LocalStreamingTranscriptionEvent event) -> QCoro::Task<void> {
            collector->record(event);
            co_return;
        });
    co_await std::move(starting);

    const qint64 count = c.samples.size();
    Clock::Instant::duration appendTime{};
    for (qint64 start = 0; start < count; start += chunk) {
        // The last chunk is cut to what is left: with 10000 samples and a chunk of 4096, the third
        // runs from 8192 to 10000. Comparing with the remainder avoids adding a huge chunk to
        // start, which could overflow.
        const qint64 end = chunk >= count - start ? count : start + chunk;
        if (c.pacing == LocalStreamingBenchmarkPacing::realTime) {
            // A chunk is due when its last sample would have been spoken, counted from the start
            // of the run and not from the previous chunk, so delays do not add up. A chunk ending
            // at 0.64 s waits 0.14 s if 0.5 s have passed, and goes out at once if 0.7 s have.
            const double wait = double(end) / sampleRate - Clock::seconds(clock.now() - runStart);
            if (wait > 0) {
                QCoro::Task<void> pacing = pace(std::chrono::nanoseconds(qint64(wait * 1e9)), cancellation);
                co_await std::move(pacing);
            }
        }
        collector->setLatestAudioSecondsFed(double(end) / sampleRate);
        // Only the append is timed; the pacing wait lies before this reading and stays out of the
        // processing time.
        const Clock::Instant t0 = clock.now();
        QCoro::Task<void> appending = service.appendPCM16AudioChunk(
            pcm16Bytes(c.samples, start, end), sampleRate, LocalStreamingAudioSource::microphone);
        co_await std::move(appending);
        appendTime += clock.now() - t0;
    }

    // The flag is set after the last append and before stop(), which puts partials from
    // finalization in the second phase and keeps the last live previews as they were.
    const Clock::Instant recordingEnd = clock.now();
    collector->setStopFinalizationStarted();
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stopping = service.stop();
    const std::optional<LocalStreamingFinalizationResult> finalization = co_await std::move(stopping);
    // Read before the trace is copied and scored, so that the benchmark's own work is not charged
    // to the service.
    const Clock::Instant end = clock.now();
    const LocalStreamingBenchmarkTrace trace = collector->makeTrace();

    // The finalized text wins, then the last partial of either phase. With neither, the hypothesis
    // stays empty, which gives a word error rate of 1 against a reference that has words.
    QString hypothesis;
    if (finalization)
        hypothesis = finalization->snapshot.fullText;
    else if (trace.finalSnapshot)
        hypothesis = trace.finalSnapshot->fullText;
    CaseResult result = scoredCaseResult(c, std::move(hypothesis));
    // With 1.2 s spent in appends and 0.3 s in stop(), the active time is 1.5 s and the stop time
    // 300 ms. The time spent in start() is part of the wall clock only.
    fillTimes(result, Clock::seconds(end - runStart), Clock::seconds(appendTime + (end - recordingEnd)),
        Clock::seconds(end - recordingEnd));
    result.speechOnsetSeconds = countedSpeechOnsetSeconds(c);
    result.firstPartialLatencyMs = trace.firstPartialLatencyMs;
    result.firstStableLatencyMs = trace.firstStableLatencyMs;
    result.partialUpdateCount = trace.partialUpdateCount;
    result.stableUpdateCount = trace.stableUpdateCount;
    // The preview is compared with the leading part of the reference, so words it had not reached
    // yet do not count as errors; liveWER below uses the whole reference.
    if (trace.lastLivePreviewSnapshot) {
        result.lastLivePreviewHypothesis = trace.lastLivePreviewSnapshot->fullText;
        result.lastLivePreviewPrefixWER
            = TranscriptAccuracy::prefixWordErrorRate(*result.lastLivePreviewHypothesis, c.reference);
    }
    // A case that showed no live text missed every word of it.
    result.liveWER
        = TranscriptAccuracy::wordErrorRate(result.lastLivePreviewHypothesis.value_or(QString()), c.reference);
    if (trace.lastLiveStablePreviewSnapshot) {
        result.lastLiveStablePreviewHypothesis = trace.lastLiveStablePreviewSnapshot->fullText;
        result.lastLiveStablePreviewPrefixWER
            = TranscriptAccuracy::prefixWordErrorRate(*result.lastLiveStablePreviewHypothesis, c.reference);
    }
    if (c.includeTrace) {
        QStringList previousWords;
        QList<LocalStreamingBenchmarkSnapshotTraceEvent> events
            = LocalStreamingBenchmarkRecords::makeSnapshotTraceEvents(trace.snapshotEvents, c.reference, previousWords);
        const QString livePreview
            = LocalStreamingBenchmarkSnapshotTracePhase(LocalStreamingBenchmarkSnapshotTracePhase::livePreview)
                  .rawValue();
        // Only live previews count as regressions, though events of both phases stay in the stored
        // trace. Drops of 0, 2 and 1 words give a count of 2 and a maximum of 2.
        for (const LocalStreamingBenchmarkSnapshotTraceEvent& event : events) {
            if (event.phase != livePreview)
                continue;
            result.livePreviewRegressionCount += event.droppedWordCountFromPrevious > 0;
            result.livePreviewMaxDroppedWordCount
                = std::max(result.livePreviewMaxDroppedWordCount, event.droppedWordCountFromPrevious);
        }
        result.snapshotTrace = std::move(events);
    }
    // Without a finalization result these fields keep their defaults, and the lookup below is left
    // with no reasons to find.
    if (finalization) {
        result.usedStopBatchFallback
            = finalization->authoritativeSource != LocalStreamingFinalizationAuthoritativeSource::live;
        result.lowConfidenceReasonCounts
            = LocalStreamingBenchmarkRecords::countLowConfidenceReasons(finalization->lowConfidenceReasons);
    }
    // Taken from the number of residualReplayRequired reasons, not from comparing words; it is 0
    // when that reason did not occur.
    result.leadingWordDropCountAfterSilence = result.lowConfidenceReasonCounts.value(
        LocalStreamingLowConfidenceReason(LocalStreamingLowConfidenceReason::residualReplayRequired).rawValue(), 0);
    co_return result;
}

// Waits out the recording if the case is paced in real time, then takes the transcript from a
// precomputed result or from one recognition of all samples.
QCoro::Task<LocalStreamingBenchmarkCaseResult> LocalStreamingBenchmarkRunner::runBatchCase(
    LocalStreamingBenchmarkCase c, CancellationToken cancellation)
{
    const Clock& clock = m_configuration.clock;
    const Clock::Instant runStart = clock.now();
    if (c.pacing == LocalStreamingBenchmarkPacing::realTime && c.audioDurationSeconds > 0) {
        // Stands for the time the recording takes; nothing is transcribed meanwhile.
        QCoro::Task<void> pacing = pace(std::chrono::nanoseconds(qint64(c.audioDurationSeconds * 1e9)), cancellation);
        co_await std::move(pacing);
    }
    // From here on counts as work: the active time and the stop time of a batch case are the same
    // span, while the wait above shows only in the wall clock.
    const Clock::Instant recordingEnd = clock.now();
    QString hypothesis;
    // With a precomputed result that span covers no more than copying the text, so it says nothing
    // about recognition speed.
    if (c.precomputedBatchResult) {
        hypothesis = c.precomputedBatchResult->text;
    } else {
        QCoro::Task<DirectTranscriptionResult> transcribing
            = m_configuration.batchTranscriber->transcribe(c.samples, sampleRate, c.modelId, false);
        hypothesis = (co_await std::move(transcribing)).text;
    }
    const Clock::Instant end = clock.now();

    CaseResult result = scoredCaseResult(c, std::move(hypothesis));
    fillTimes(
        result, Clock::seconds(end - runStart), Clock::seconds(end - recordingEnd), Clock::seconds(end - recordingEnd));
    // The single batch transcript counts as one stable update.
    result.stableUpdateCount = 1;
    // A requested trace is an empty list, as a batch run has no snapshots to show.
    if (c.includeTrace)
        result.snapshotTrace = QList<LocalStreamingBenchmarkSnapshotTraceEvent>{};
    co_return result;
}

} // namespace orvix
