/*
 * Drives LocalStreamingBenchmarkRunner through streaming and batch cases with a scripted engine, a
 * scripted batch transcriber and a manual clock, so that timings can be checked as exact figures
 * without real waiting. A test fills in the script or the batch answer, makes a case, runs it and
 * then reads the result together with what the fakes recorded. The script has to be filled before
 * the run, because the engine plays it back as chunks arrive. Runner, engine and test share one
 * clock, so a delay scripted in the engine shows up in the runner's measurements. Chunk sizing,
 * PCM conversion and the snapshot collector are also tested directly.
 */
#include "localbenchmark/LocalStreamingBenchmarkRunner.h"

#include "AwaitWithin.h"
#include "FakeStreamingEngine.h"
#include "LocalBenchmarkFakes.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

using Script = test::ScriptedBenchmarkStreamingService::Script;

// Owns everything one run needs. The clock is declared first and the runner last, so the runner,
// which is configured with that clock, is destroyed before it. The script and the batch
// transcriber are shared pointers: the runner's configuration holds them as well, while the test
// goes on reading what was recorded in them. A test that compares two runs makes a second fixture,
// so that sleeps and chunks do not add up across the runs.
struct StrategyFixture {
    test::ManualBenchmarkClock clock;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<test::ScriptedBatchTranscriber> batch = std::make_shared<test::ScriptedBatchTranscriber>();
    std::unique_ptr<LocalStreamingBenchmarkRunner> runner;

    StrategyFixture()
    {
        LocalStreamingBenchmarkRunner::Configuration configuration;
        configuration.batchTranscriber = batch;
        configuration.makeStreamingService = test::ScriptedBenchmarkStreamingService::factory(script, clock);
        configuration.clock = clock.clock();
        // Off for the runner as a whole. A case that sets includeTrace still gets its snapshot
        // trace, which the tests below rely on.
        configuration.traceEnabled = false;
        runner = std::make_unique<LocalStreamingBenchmarkRunner>(configuration);
    }

    // Builds a case whose duration follows from its sample count at 16000 samples a second: 8000
    // samples are 0.5 s, which makes two chunks at the default 250 ms. The samples are a constant
    // level because the scripted engine answers by chunk index. The reference has three words, so
    // one wrong word in a result costs a third in word error rate.
    static LocalStreamingBenchmarkCase makeCase(BenchmarkStrategy strategy, qsizetype sampleCount,
        LocalStreamingBenchmarkPacing pacing = LocalStreamingBenchmarkPacing::asFastAsPossible, qint64 chunkMs = 250)
    {
        LocalStreamingBenchmarkCase c;
        c.strategy = strategy;
        c.modelId = LocalTranscriptionModelId::pocketSphinxEnglish;
        c.pacing = pacing;
        c.chunkDurationMs = chunkMs;
        c.samples = QList<float>(sampleCount, 0.25f);
        c.audioDurationSeconds = double(sampleCount) / 16000;
        c.audioPath = QStringLiteral("/recordings/clip one.wav");
        c.reference = QStringLiteral("The cat sat.");
        return c;
    }

    // Waits for the strategy's task and returns its result; an exception thrown inside the run
    // comes out here, as the failing start test expects. It passes no cancellation token, so the
    // cancellation test calls the runner itself.
    LocalStreamingBenchmarkCaseResult run(LocalStreamingBenchmarkCase c)
    {
        return test::awaitWithin(runner->runStrategy(std::move(c)));
    }
};

} // namespace

// A chunk length becomes samples at 16 per millisecond, after lengths under 100 ms, zero and
// negatives included, are raised to 100 ms. So -5 gives 1600, while 101 gives 1616 and is not
// rounded to a coarser step.
TEST(LocalStreamingBenchmarkStrategiesTest, ChunksHaveAFloorOfAHundredMillisecondsAndTheLastIsShort)
{
    const struct {
        qint64 chunkMs;
        qint64 samples;
    } lengths[] = {{-5, 1600}, {0, 1600}, {100, 1600}, {101, 1616}, {250, 4000}, {1000, 16000}};
    for (const auto& l : lengths)
        EXPECT_EQ(LocalStreamingBenchmarkRunner::chunkSampleCount(l.chunkMs), l.samples) << l.chunkMs;

    StrategyFixture f;
    f.script->afterChunk[0] = {test::benchmarkSnapshot("the")};
    f.script->afterChunk[2] = {test::benchmarkSnapshot("the cat")};
    const LocalStreamingBenchmarkCaseResult result
        = f.run(StrategyFixture::makeCase(BenchmarkStrategy::streamingOnly, 10000));
    QList<qsizetype> sizes;
    // The engine receives 16-bit PCM, two bytes a sample. 10000 samples at 4000 a chunk leave 2000
    // for the last one, which is sent short and not padded.
    for (const QByteArray& chunk : f.script->chunks)
        sizes.append(chunk.size() / 2);
    EXPECT_EQ(sizes, (QList<qsizetype>{4000, 4000, 2000}));
    EXPECT_EQ(f.script->sampleRates, (QList<int>{16000, 16000, 16000}));
    EXPECT_TRUE(f.script->speakerLabelsRequested);
    EXPECT_TRUE(f.script->stopped);
    EXPECT_EQ(result.partialUpdateCount, 2);
    EXPECT_EQ(result.hypothesis, "the cat"); // no finalization: the last snapshot
}

TEST(LocalStreamingBenchmarkStrategiesTest, PcmRoundsHalvesAwayFromZeroAndClampsSymmetrically)
{
    const QList<float> samples{1.5f, -1.5f, 0.5f, -0.5f, 1.0f, -1.0f, 0.0f, 0.25f};
    const QByteArray bytes = LocalStreamingBenchmarkRunner::pcm16Bytes(samples, 0, samples.size());
    ASSERT_EQ(bytes.size(), 16);
    QList<qint16> values;
    // Puts each sample together from its low byte first. The casts to quint8 keep a byte of 0x80
    // or more from being sign-extended and spoiling the other half.
    for (qsizetype i = 0; i < bytes.size(); i += 2)
        values.append(qint16(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
    EXPECT_EQ(values, (QList<qint16>{32767, -32767, 16384, -16384, 32767, -32767, 0, 8192}));
    // The last argument is an exclusive end index, not a count: 3 to 4 is the single sample -0.5,
    // which is -16384 or 0xC000, stored low byte first. The explicit length is needed because the
    // expected bytes begin with a zero.
    EXPECT_EQ(LocalStreamingBenchmarkRunner::pcm16Bytes(samples, 3, 4), QByteArray("\x00\xc0", 2));
}

// 48000 samples are 3 s, or twelve chunks of 250 ms. The wait before a chunk is worked out from
// the start of the case and not from the chunk before, so the 10 ms an append takes shortens the
// next wait and the delays do not pile up.
TEST(LocalStreamingBenchmarkStrategiesTest, RealTimePacingHandsEachChunkOverOnceItsAudioWouldHaveBeenRecorded)
{
    StrategyFixture f;
    f.script->appendTime = 10ms;
    f.script->stopTime = 200ms;
    const LocalStreamingBenchmarkCaseResult paced = f.run(
        StrategyFixture::makeCase(BenchmarkStrategy::streamingOnly, 48000, LocalStreamingBenchmarkPacing::realTime));
    // The first chunk's 250 ms are waited for; each later one waits for its own end less the append before it.
    ASSERT_EQ(f.clock.sleeps().size(), 12);
    EXPECT_EQ(f.clock.sleeps().first(), 250ms);
    // The sleeps are counted in nanoseconds: 250 ms less the 10 ms append is 240 ms, or 240e6.
    EXPECT_NEAR(double(f.clock.sleeps()[1].count()), 240e6, 10);
    // Waits are cut to whole nanoseconds, so the schedule may run a few nanoseconds early.
    EXPECT_GE(paced.wallClockTimeSeconds, 3.0 + 0.2 - 1e-6);
    // The last chunk is handed over at 3.0 s, its append ends at 3.01 s and the stop adds 0.2 s.
    EXPECT_NEAR(paced.wallClockTimeSeconds, 3.21, 1e-6);
    // Only the engine's work counts as processing: twelve appends and the stop.
    EXPECT_NEAR(paced.activeProcessingTimeSeconds, 0.32, 1e-9);
    // Counted from the end of the last append, so just the 200 ms of the stop are in it.
    EXPECT_NEAR(paced.recordingEndToAuthoritativeTranscriptMs, 200, 1e-6);
    // Both factors divide the 3 s of audio by a time, so higher is faster. The compute factor
    // leaves the pacing waits out, about 9.4 here, while the wall clock factor includes them and
    // stays just under 1.
    EXPECT_NEAR(paced.computeRTFx, 3.0 / 0.32, 1e-6);
    EXPECT_NEAR(paced.wallClockRTFx, 3.0 / 3.21, 1e-6);

    StrategyFixture fast;
    fast.script->appendTime = 10ms;
    const LocalStreamingBenchmarkCaseResult unpaced
        = fast.run(StrategyFixture::makeCase(BenchmarkStrategy::streamingOnly, 48000));
    EXPECT_TRUE(fast.clock.sleeps().isEmpty());
    // Without pacing the clock moves by the twelve appends alone, as this script sets no stop
    // time.
    EXPECT_NEAR(unpaced.wallClockTimeSeconds, 0.12, 1e-9);
}

// The schedule begins before the engine is started, so a slow start has to be caught up. 32000
// samples are 2 s in eight chunks; after a start of 1 s, those ending at 0.25, 0.5, 0.75 and 1.0 s
// are already due.
TEST(LocalStreamingBenchmarkStrategiesTest, TimeTheEngineTakesToStartCountsAgainstTheSchedule)
{
    StrategyFixture f;
    f.script->startTime = 1s;
    f.run(StrategyFixture::makeCase(
        BenchmarkStrategy::streamingOnly, 32000, LocalStreamingBenchmarkPacing::realTime, 250));
    // The four chunks that end by the first second go at once; none is skipped.
    EXPECT_EQ(f.script->chunks.size(), 8);
    // The chunks ending at 1.25, 1.5, 1.75 and 2.0 s each wait a full 250 ms, because appending
    // takes no time in this script. A chunk that is overdue asks for no sleep at all, not for one
    // of zero length.
    EXPECT_EQ(f.clock.sleeps(), (QList<std::chrono::nanoseconds>{250ms, 250ms, 250ms, 250ms}));
}

// The wait comes before the chunk it belongs to, so cancelling the first sleep leaves the engine
// without any audio. The error has to leave the strategy as CancellationError and not turn into a
// result.
TEST(LocalStreamingBenchmarkStrategiesTest, ACancelledPacingWaitEndsTheCase)
{
    StrategyFixture f;
    f.clock.cancelOnSleep();
    CancellationToken token;
    EXPECT_THROW(test::awaitWithin(f.runner->runStrategy(StrategyFixture::makeCase(BenchmarkStrategy::streamingOnly,
                                                             8000, LocalStreamingBenchmarkPacing::realTime),
                     token)),
        CancellationError);
    EXPECT_TRUE(f.script->chunks.isEmpty());
}

// Times are counted from the collector's construction on the given clock. Snapshots recorded
// before setStopFinalizationStarted are live previews; later ones still count as updates and
// replace the final snapshot, but leave the last live previews as they were.
TEST(LocalStreamingBenchmarkStrategiesTest, CollectorSeparatesTheLivePreviewFromStopFinalization)
{
    test::ManualBenchmarkClock clock;
    LocalStreamingBenchmarkCollector collector(true, clock.clock().now);
    const auto send = [&](const char* text, bool stable) {
        collector.record(LocalStreamingTranscriptionEvent::partial(test::benchmarkSnapshot(text, stable)));
    };
    clock.advance(40ms);
    // An error event must leave no mark: the first partial latency below is 100 ms and not 40, and
    // the counts and the trace hold four entries and not five.
    collector.record(LocalStreamingTranscriptionEvent::error("ignored"));
    clock.advance(60ms);
    // The collector stamps a snapshot with the amount fed most recently, so this has to be set
    // before the snapshots it should apply to.
    collector.setLatestAudioSecondsFed(0.25);
    send("the", false);
    clock.advance(100ms);
    send("the cat", true);
    // Unstable, so it becomes the last live preview while "the cat" stays the last stable one.
    send("the cat sat", false);
    collector.setStopFinalizationStarted();
    clock.advance(50ms);
    send("The cat sat.", true);

    const LocalStreamingBenchmarkTrace trace = collector.makeTrace();
    EXPECT_EQ(trace.partialUpdateCount, 4);
    EXPECT_EQ(trace.stableUpdateCount, 2);
    EXPECT_EQ(trace.firstPartialLatencyMs, 100.0);
    EXPECT_EQ(trace.firstStableLatencyMs, 200.0);
    EXPECT_EQ(trace.finalSnapshot->fullText, "The cat sat.");
    EXPECT_EQ(trace.lastLivePreviewSnapshot->fullText, "the cat sat");
    EXPECT_EQ(trace.lastLiveStablePreviewSnapshot->fullText, "the cat");
    ASSERT_EQ(trace.snapshotEvents.size(), 4);
    EXPECT_EQ(trace.snapshotEvents[0].sequenceNumber, 0);
    EXPECT_EQ(trace.snapshotEvents[0].audioSecondsFed, 0.25);
    EXPECT_EQ(trace.snapshotEvents[2].phase, LocalStreamingBenchmarkSnapshotTracePhase::livePreview);
    EXPECT_EQ(trace.snapshotEvents[3].phase, LocalStreamingBenchmarkSnapshotTracePhase::stopFinalization);
    EXPECT_EQ(trace.snapshotEvents[3].elapsedMs, 250.0);

    // Without the trace nothing is kept; a first stable snapshot sets both latencies; one that only comes after
    // the stop began leaves the live previews empty.
    LocalStreamingBenchmarkCollector untraced(false, clock.clock().now);
    // The clock already stands at 250 ms here. The expected 30 ms show that this collector counts
    // from its own construction and not from the clock's zero.
    clock.advance(30ms);
    untraced.record(LocalStreamingTranscriptionEvent::partial(test::benchmarkSnapshot("hi", true)));
    EXPECT_TRUE(untraced.makeTrace().snapshotEvents.isEmpty());
    EXPECT_EQ(untraced.makeTrace().firstPartialLatencyMs, 30.0);
    EXPECT_EQ(untraced.makeTrace().firstStableLatencyMs, 30.0);
    LocalStreamingBenchmarkCollector late(false, clock.clock().now);
    // Only the previews depend on the phase: a first partial that arrives after this call still
    // sets the first partial latency, here 0 ms.
    late.setStopFinalizationStarted();
    late.record(LocalStreamingTranscriptionEvent::partial(test::benchmarkSnapshot("late", false)));
    EXPECT_EQ(late.makeTrace().firstPartialLatencyMs, 0.0);
    EXPECT_FALSE(late.makeTrace().lastLivePreviewSnapshot);
}

// Follows one scripted run of two chunks from snapshots to scores. Three snapshots arrive live and
// one during the stop, and the finalization result then supplies the final text. The live text and
// the final text differ on purpose, so that a score taken from the wrong one would show.
TEST(LocalStreamingBenchmarkStrategiesTest, AStreamingCaseReportsItsFinalizationPreviewsAndRegressions)
{
    StrategyFixture f;
    f.script->startTime = 50ms;
    f.script->afterChunk[0] = {test::benchmarkSnapshot("the cat"), test::benchmarkSnapshot("the")};
    f.script->afterChunk[1] = {test::benchmarkSnapshot("the cat cat", true)};
    // Differs from the finalization text below, which must win as the hypothesis. This snapshot
    // still counts among the four updates, whereas the finalization result does not.
    f.script->whileStopping = {test::benchmarkSnapshot("the cat sat", true)};
    f.script->finalization = LocalStreamingFinalizationResult{test::benchmarkSnapshot("The cat cat sat.", true),
        QDateTime::currentDateTimeUtc(), LocalStreamingFinalizationAuthoritativeSource::fullBatchFallback,
        {LocalStreamingLowConfidenceReason::prefixDrift, LocalStreamingLowConfidenceReason::residualReplayRequired}};
    LocalStreamingBenchmarkCase c = StrategyFixture::makeCase(
        BenchmarkStrategy::confirmedSegmentBatch, 8000, LocalStreamingBenchmarkPacing::asFastAsPossible, 250);
    c.includeTrace = true;
    const LocalStreamingBenchmarkCaseResult result = f.run(c);

    ASSERT_EQ(f.script->configurations.size(), 1);
    const auto& engine = f.script->configurations.first();
    EXPECT_EQ(engine.refinementStrategy, LocalStreamingRefinementStrategy::confirmedSegmentBatch);
    EXPECT_EQ(engine.minimumRefinementSamples, 8000);
    EXPECT_EQ(engine.silenceFallbackCommitSamples, 12800);
    EXPECT_FALSE(engine.speakerLabeler); // none configured

    EXPECT_EQ(result.fileID, "clip one.wav");
    EXPECT_EQ(result.audioPath, "/recordings/clip one.wav");
    EXPECT_EQ(result.strategy, "confirmed-segment-batch");
    EXPECT_EQ(result.pacing, "as-fast-as-possible");
    EXPECT_EQ(result.hypothesis, "The cat cat sat.");
    // "The cat cat sat." has one word too many against a reference of three. The same extra "cat"
    // is the one boundary duplication, and the words that do align agree in case, which gives a
    // capitalization of 1.
    EXPECT_DOUBLE_EQ(result.wer, 1.0 / 3);
    EXPECT_DOUBLE_EQ(result.capitalizationAccuracy, 1);
    EXPECT_EQ(result.boundaryDuplicationCount, 1);
    EXPECT_EQ(result.partialUpdateCount, 4);
    EXPECT_EQ(result.stableUpdateCount, 2);
    // The appends take no time, so the first snapshot comes at the 50 ms the engine needed to
    // start. The stable one after the second chunk has the same time.
    EXPECT_EQ(result.firstPartialLatencyMs, 50.0);
    EXPECT_EQ(result.firstStableLatencyMs, 50.0);
    EXPECT_EQ(result.lastLivePreviewHypothesis, "the cat cat");
    // The preview has three words and is compared with the first three of the reference: "cat" in
    // place of "sat" is one error in three.
    EXPECT_EQ(result.lastLivePreviewPrefixWER, 1.0 / 3);
    // The live text is scored against the whole reference, apart from the final text.
    ASSERT_TRUE(result.liveWER);
    EXPECT_DOUBLE_EQ(*result.liveWER, 1.0 / 3);
    EXPECT_EQ(result.speechOnsetSeconds, 0);
    EXPECT_EQ(result.lastLiveStablePreviewHypothesis, "the cat cat");
    EXPECT_TRUE(result.usedStopBatchFallback);
    EXPECT_EQ(
        result.lowConfidenceReasonCounts, (QHash<QString, qint64>{{"prefixDrift", 1}, {"residualReplayRequired", 1}}));
    EXPECT_EQ(result.leadingWordDropCountAfterSilence, 1);
    ASSERT_TRUE(result.snapshotTrace);
    ASSERT_EQ(result.snapshotTrace->size(), 4);
    // "the cat" → "the" drops one word; the stop's "the cat sat" drops one too, but is not the live preview's.
    EXPECT_EQ(result.livePreviewRegressionCount, 1);
    EXPECT_EQ(result.livePreviewMaxDroppedWordCount, 1);
    EXPECT_EQ(result.snapshotTrace->last().phase, "stop-finalization");
    // From "the cat cat" to "the cat sat" two of three words survive. The trace event records the
    // drop even though the live regression figures leave it out.
    EXPECT_EQ(result.snapshotTrace->last().droppedWordCountFromPrevious, 1);

    // The same run without the trace: no events and no regressions, the previews still filled.
    StrategyFixture untraced;
    untraced.script->afterChunk = f.script->afterChunk;
    untraced.script->finalization = f.script->finalization;
    // The fallback flag follows this source: the full batch fallback set it in the first run, and
    // a live source has to leave it unset.
    untraced.script->finalization->authoritativeSource = LocalStreamingFinalizationAuthoritativeSource::live;
    const LocalStreamingBenchmarkCaseResult plain
        = untraced.run(StrategyFixture::makeCase(BenchmarkStrategy::streamingOnly, 8000));
    EXPECT_FALSE(plain.snapshotTrace);
    EXPECT_EQ(plain.livePreviewRegressionCount, 0);
    EXPECT_EQ(plain.livePreviewMaxDroppedWordCount, 0);
    EXPECT_EQ(plain.lastLivePreviewHypothesis, "the cat cat");
    EXPECT_FALSE(plain.usedStopBatchFallback);
    EXPECT_EQ(
        untraced.script->configurations.first().refinementStrategy, LocalStreamingRefinementStrategy::streamingOnly);
}

// With no samples there is no chunk and nothing to wait for, even in real time, but the engine
// still goes through its start and stop. What was never observed, such as the first latency and
// the last preview, is reported as absent and not as zero.
TEST(LocalStreamingBenchmarkStrategiesTest, AnEmptyRecordingStillStartsAndStopsTheEngine)
{
    StrategyFixture f;
    const LocalStreamingBenchmarkCaseResult result = f.run(
        StrategyFixture::makeCase(BenchmarkStrategy::streamingOnly, 0, LocalStreamingBenchmarkPacing::realTime));
    EXPECT_TRUE(f.script->chunks.isEmpty());
    EXPECT_TRUE(f.script->stopped);
    EXPECT_EQ(result.hypothesis, "");
    EXPECT_EQ(result.audioDurationSeconds, 0);
    // No audio gives a factor of 0, so neither factor turns into NaN or infinity.
    EXPECT_EQ(result.wallClockRTFx, 0);
    EXPECT_EQ(result.computeRTFx, 0);
    EXPECT_FALSE(result.firstPartialLatencyMs);
    EXPECT_FALSE(result.lastLivePreviewHypothesis);
    EXPECT_EQ(result.liveWER, 1.0); // no live text missed every word
    EXPECT_TRUE(result.lowConfidenceReasonCounts.isEmpty());
}

TEST(LocalStreamingBenchmarkStrategiesTest, UnderRealTimePacingLatenciesCountFromTheSpeechOnset)
{
    // Two chunks of 250 ms with the speech starting 300 ms in: the partials after the second chunk come when
    // it has been recorded, 500 ms after the case's start and 200 ms after the onset.
    const auto run = [](LocalStreamingBenchmarkPacing pacing) {
        // A new fixture for either pacing, so that both runs begin with the clock at its start.
        StrategyFixture f;
        f.script->afterChunk[1] = {test::benchmarkSnapshot("the"), test::benchmarkSnapshot("the cat", true)};
        LocalStreamingBenchmarkCase c = StrategyFixture::makeCase(BenchmarkStrategy::streamingOnly, 8000, pacing);
        c.speechOnsetSeconds = 0.3;
        c.includeTrace = true;
        return f.run(c);
    };
    const LocalStreamingBenchmarkCaseResult paced = run(LocalStreamingBenchmarkPacing::realTime);
    EXPECT_EQ(paced.speechOnsetSeconds, 0.3);
    ASSERT_TRUE(paced.firstPartialLatencyMs);
    EXPECT_NEAR(*paced.firstPartialLatencyMs, 200, 1e-6);
    ASSERT_TRUE(paced.firstStableLatencyMs);
    EXPECT_NEAR(*paced.firstStableLatencyMs, 200, 1e-6);
    ASSERT_TRUE(paced.snapshotTrace);
    EXPECT_NEAR(paced.snapshotTrace->first().elapsedMs, 500, 1e-6); // the trace keeps the case's own time

    // Fed faster than spoken, the recording has no moment its speech is spoken at: the case's start counts.
    const LocalStreamingBenchmarkCaseResult fast = run(LocalStreamingBenchmarkPacing::asFastAsPossible);
    // The case asked for 0.3, but the onset is reported as 0 when it was not used, so the result
    // shows which origin its latencies have.
    EXPECT_EQ(fast.speechOnsetSeconds, 0);
    EXPECT_EQ(fast.firstPartialLatencyMs, 0.0);
}

// The start failure comes out as OnDeviceEngineError and no audio is handed over, so a broken
// engine cannot pass for a case with an empty transcript.
TEST(LocalStreamingBenchmarkStrategiesTest, AnEngineThatFailsToStartFailsTheCaseBeforeAnyChunk)
{
    StrategyFixture f;
    f.script->startFailure = QStringLiteral("The model could not be loaded.");
    EXPECT_THROW(f.run(StrategyFixture::makeCase(BenchmarkStrategy::streamingOnly, 8000)), OnDeviceEngineError);
    EXPECT_TRUE(f.script->chunks.isEmpty());
}

// Batch has no live phase: under real-time pacing it waits for the whole recording in one sleep
// and then transcribes once. Its single result counts as one stable update and no partial ones,
// and the live scores stay absent.
TEST(LocalStreamingBenchmarkStrategiesTest, BatchOnlyWaitsOutTheRecordingAndReusesAPrecomputedTranscript)
{
    StrategyFixture f;
    // Moving the clock inside the answer is what gives the transcription its 500 ms. With the wait
    // of 3 s the wall clock reads 3.5 s, of which 0.5 s is processing.
    f.batch->answer = [&f](int, const QList<float>&) {
        f.clock.advance(500ms);
        return test::ScriptedBatchTranscriber::text(QStringLiteral("the cat sat"));
    };
    LocalStreamingBenchmarkCase paced
        = StrategyFixture::makeCase(BenchmarkStrategy::batchOnly, 48000, LocalStreamingBenchmarkPacing::realTime);
    paced.includeTrace = true;
    const LocalStreamingBenchmarkCaseResult transcribed = f.run(paced);
    EXPECT_EQ(f.clock.sleeps(), QList<std::chrono::nanoseconds>{3s});
    ASSERT_EQ(f.batch->requests.size(), 1);
    EXPECT_EQ(f.batch->requests[0].sampleRate, 16000);
    EXPECT_FALSE(f.batch->requests[0].enableDiarization);
    EXPECT_EQ(transcribed.hypothesis, "the cat sat");
    EXPECT_NEAR(transcribed.wallClockTimeSeconds, 3.5, 1e-9);
    EXPECT_NEAR(transcribed.activeProcessingTimeSeconds, 0.5, 1e-9);
    EXPECT_NEAR(transcribed.recordingEndToAuthoritativeTranscriptMs, 500, 1e-6);
    EXPECT_EQ(transcribed.partialUpdateCount, 0);
    EXPECT_EQ(transcribed.stableUpdateCount, 1);
    EXPECT_FALSE(transcribed.firstPartialLatencyMs);
    EXPECT_FALSE(transcribed.lastLiveStablePreviewPrefixWER);
    EXPECT_FALSE(transcribed.liveWER);
    // A trace that was asked for is present but empty, as batch makes no snapshots. The second
    // case did not ask and gets none.
    EXPECT_EQ(transcribed.snapshotTrace, QList<LocalStreamingBenchmarkSnapshotTraceEvent>{});
    EXPECT_FALSE(transcribed.usedStopBatchFallback);

    LocalStreamingBenchmarkCase reused = StrategyFixture::makeCase(BenchmarkStrategy::batchOnly, 48000);
    reused.precomputedBatchResult = test::ScriptedBatchTranscriber::text(QStringLiteral("The cat sat."));
    const LocalStreamingBenchmarkCaseResult precomputed = f.run(reused);
    // Still the one request of the first case: the precomputed transcript is used without calling
    // the transcriber again.
    EXPECT_EQ(f.batch->requests.size(), 1);
    EXPECT_EQ(precomputed.hypothesis, "The cat sat.");
    EXPECT_EQ(precomputed.wer, 0);
    EXPECT_EQ(precomputed.activeProcessingTimeSeconds, 0);
    // Processing took no time, so the divisor is held at a minimum of 1 ms: 3.0 / 0.001 gives 3000
    // instead of a division by zero.
    EXPECT_DOUBLE_EQ(precomputed.computeRTFx, 3.0 / 0.001);
    EXPECT_FALSE(precomputed.snapshotTrace);
}

// The engine stops while a recognition it began is still out. The case has to wait for that one,
// or its work would run on into whatever is measured next.
TEST(LocalStreamingBenchmarkStrategiesTest, ACaseEndsOnlyOnceTheRecognitionItsEngineLeftRunningIsBack)
{
    StrategyFixture f;
    // Keeps the batch request unanswered until releaseAll, which lets the test look at the moment
    // between the engine's stop and the end of the case.
    f.batch->holdAnswers = true;
    f.batch->answer = [](int, const QList<float>&) { return test::ScriptedBatchTranscriber::text("refined"); };
    f.script->leaveRecognitionRunning = true;
    f.script->finalization = LocalStreamingFinalizationResult{test::benchmarkSnapshot("final", true),
        QDateTime::currentDateTimeUtc(), LocalStreamingFinalizationAuthoritativeSource::live, {}};
    bool finished = false;
    std::optional<LocalStreamingBenchmarkCaseResult> result;
    // The coroutine takes its state as parameters and captures nothing: the lambda object is gone
    // after this statement, and captures would dangle once the coroutine resumes. The referenced
    // locals outlive it in the normal course of the test.
    QCoro::Task<void> running = [](LocalStreamingBenchmarkRunner& runner, bool& finished,
                                    std::optional<LocalStreamingBenchmarkCaseResult>& result) -> QCoro::Task<void> {
        QCoro::Task<LocalStreamingBenchmarkCaseResult> inner
            = runner.runStrategy(StrategyFixture::makeCase(BenchmarkStrategy::confirmedSegmentBatch, 4000));
        result = co_await std::move(inner);
        finished = true;
    }(*f.runner, finished, result);

    ASSERT_TRUE(test::waitUntil([&] { return f.batch->requests.size() == 1; }));
    // Gives a case that ended too early the chance to set finished, so that the check below means
    // more than that the event loop had not run yet.
    test::handlePostedEvents();
    EXPECT_TRUE(f.script->stopped);
    EXPECT_FALSE(finished);
    f.batch->releaseAll();
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_TRUE(f.script->leftRecognitionFinished);
    EXPECT_EQ(result->hypothesis, "final");
}
