/*
 * Checks the data side of the local streaming benchmark: its statistics, the enumerations behind
 * its text options, the per-strategy summaries, the snapshot trace and the JSON form of manifests
 * and reports. Two helpers build a finished case and a collected snapshot from fixed values, and
 * the tests change the fields they are about. The pieces meet in the report test, where a snapshot
 * becomes a trace event, the case holding it goes into the summaries, and the whole report is
 * encoded and decoded again. Expected numbers follow by hand from the helpers' inputs, so a change
 * to a helper's formula moves them.
 */
#include "localbenchmark/LocalStreamingBenchmarkRecords.h"

#include "CodingTestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::LocalStreamingBenchmarkRecords;

namespace {

// The error rate is taken from the caller and not worked out from the two texts, so summary tests
// can choose rates freely. Optional fields stay unset, which the tests on absent values rely on.
LocalStreamingBenchmarkCaseResult recordsCase(const char* strategy, double wer)
{
    LocalStreamingBenchmarkCaseResult result;
    result.fileID = QStringLiteral("clip");
    result.audioPath = QStringLiteral("/data/clip.flac");
    result.strategy = QString::fromLatin1(strategy);
    result.pacing = QStringLiteral("real-time");
    result.hypothesis = QStringLiteral("hello world");
    result.reference = QStringLiteral("Hello, world.");
    result.wer = wer;
    return result;
}

// Times follow from the sequence number: sequence 0 is at 100 ms with 0.25 s of audio fed,
// sequence 2 at 300 ms with 0.75 s. The snapshot carries no speaker segments unless a test adds
// them.
CollectedSnapshotTraceEvent collected(qint64 sequence, const char* text,
    LocalStreamingBenchmarkSnapshotTracePhase phase = LocalStreamingBenchmarkSnapshotTracePhase::livePreview)
{
    return {sequence, phase, 100.0 * double(sequence + 1), 0.25 * double(sequence + 1),
        {QString::fromUtf8(text), {}, QString::fromUtf8(text), false, std::nullopt, std::nullopt}};
}

} // namespace

// An even count has no single middle, and the upper one is taken without averaging: index n/2
// after sorting. For {0.4, 0.1, 0.3, 0.2} that is index 2 of the sorted values, so 0.3 and not
// 0.25. No values give 0.
TEST(LocalStreamingBenchmarkRecordsTest, MedianTakesTheUpperMiddleValueAndPercentilesTheNearestRank)
{
    EXPECT_DOUBLE_EQ(median({}), 0);
    EXPECT_DOUBLE_EQ(median({0.3}), 0.3);
    EXPECT_DOUBLE_EQ(median({0.1, 0.4}), 0.4);
    EXPECT_DOUBLE_EQ(median({0.2, 0.1, 0.3}), 0.2);
    EXPECT_DOUBLE_EQ(median({0.4, 0.1, 0.3, 0.2}), 0.3);

    // Filled from 20 down to 1, so a percentile that forgot to sort would give a wrong answer.
    const QList<double> twenty = [] {
        QList<double> values;
        for (int i = 20; i >= 1; --i)
            values.append(i);
        return values;
    }();
    // The nearest rank is p/100 times the count, rounded up and counted from 1. Five values at p95
    // give 4.75, so rank 5. Twenty values at p95 give exactly rank 19, which rounding must not
    // push to 20, while p96 gives 19.2 and so rank 20.
    const struct {
        QList<double> values;
        double p;
        double expected;
    } percentiles[] = {{{}, 95, 0}, {{7}, 95, 7}, {{5, 1, 3, 2, 4}, 95, 5}, {{5, 1, 3, 2, 4}, 50, 3},
        {{5, 1, 3, 2, 4}, 20, 1}, {twenty, 95, 19}, {twenty, 100, 20}, {twenty, 96, 20}};
    for (const auto& c : percentiles)
        EXPECT_DOUBLE_EQ(percentile(c.values, c.p), c.expected) << c.values.size() << " values, p" << c.p;
}

// The order inside each list matters as well as its content, because QList compares element by
// element and the runner works through a recording's strategies in this order.
TEST(LocalStreamingBenchmarkRecordsTest, ModesStandForOrderedStrategyLists)
{
    using S = BenchmarkStrategy;
    using M = LocalStreamingBenchmarkMode;
    EXPECT_EQ(S::strategies(M::streamingOnly), QList<S>{S::streamingOnly});
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside the list would otherwise split the macro's arguments.
    EXPECT_EQ(S::strategies(M::streamingVsBatch), (QList<S>{S::streamingOnly, S::batchOnly}));
    EXPECT_EQ(S::strategies(M::confirmedSegmentBatch), QList<S>{S::confirmedSegmentBatch});
    EXPECT_EQ(S::strategies(M::batchOnly), QList<S>{S::batchOnly});
    EXPECT_EQ(S::strategies(M::all), (QList<S>{S::streamingOnly, S::confirmedSegmentBatch, S::batchOnly}));
}

TEST(LocalStreamingBenchmarkRecordsTest, EnumerationsAreBuiltFromTheirRawStringsOnly)
{
    EXPECT_EQ(LocalStreamingBenchmarkMode::fromRawValue(u"streaming-vs-batch"),
        LocalStreamingBenchmarkMode::streamingVsBatch);
    EXPECT_EQ(LocalStreamingBenchmarkMode::fromRawValue(u"all"), LocalStreamingBenchmarkMode::all);
    EXPECT_EQ(LocalStreamingBenchmarkReferenceMode::fromRawValue(u"batch-only"),
        LocalStreamingBenchmarkReferenceMode::batchOnly);
    EXPECT_EQ(LocalStreamingBenchmarkPacing::fromRawValue(u"as-fast-as-possible"),
        LocalStreamingBenchmarkPacing::asFastAsPossible);
    EXPECT_EQ(LocalStreamingBenchmarkSnapshotTracePhase::fromRawValue(u"stop-finalization"),
        LocalStreamingBenchmarkSnapshotTracePhase::stopFinalization);
    EXPECT_EQ(BenchmarkStrategy::fromRawValue(u"confirmed-segment-batch"), BenchmarkStrategy::confirmedSegmentBatch);
    // Near misses that must not match: an enumerator's own name, a capital letter, an empty
    // string, an underscore for the hyphen and a trailing space. One match in any of the three
    // types fails the check, so parsing has to be exact, with no trimming or case folding.
    for (const char* raw : {"streamingOnly", "Real-time", "", "batch_only", "all "})
        EXPECT_FALSE(LocalStreamingBenchmarkMode::fromRawValue(QString::fromLatin1(raw))
            || LocalStreamingBenchmarkPacing::fromRawValue(QString::fromLatin1(raw))
            || BenchmarkStrategy::fromRawValue(QString::fromLatin1(raw)))
            << raw;
}

TEST(LocalStreamingBenchmarkRecordsTest, SummariesFollowTheStrategyOrderWithMeansMediansAndOptionalMeans)
{
    // Four streaming cases with error rates 0.4, 0.3, 0.2 and 0.1. The optional fields are set on
    // just the first two or three, so a mean that divided by four instead of by the number of
    // present values would show up.
    QList<LocalStreamingBenchmarkCaseResult> results;
    for (int i = 0; i < 4; ++i) {
        LocalStreamingBenchmarkCaseResult streaming = recordsCase("streaming-only", 0.1 * (4 - i));
        streaming.wallClockRTFx = i + 1;
        streaming.computeRTFx = 2 * (i + 1);
        streaming.recordingEndToAuthoritativeTranscriptMs = 10.0 * (i + 1);
        streaming.livePreviewRegressionCount = i;
        streaming.boundaryDuplicationCount = i == 0 ? 2 : 0;
        if (i < 2) {
            streaming.firstPartialLatencyMs = 100.0 * (i + 1);
            streaming.lastLivePreviewPrefixWER = 0.5;
        }
        if (i < 3) {
            streaming.liveWER = 0.2 * (i + 1);
            // Runs downwards, 3000, 2000, 1000, so the median of 2000 does not depend on the order
            // in which the cases arrive.
            streaming.firstStableLatencyMs = 1000.0 * (3 - i);
        }
        streaming.usedStopBatchFallback = i == 3;
        if (i < 3)
            streaming.lowConfidenceReasonCounts.insert("prefixDrift", 1);
        if (i < 2) {
            streaming.lowConfidenceReasonCounts.insert("residualReplayRequired", 1);
            streaming.leadingWordDropCountAfterSilence = 1;
        }
        results.append(streaming);
    }
    results.append(recordsCase("batch-only", 0.2));

    // The requested order is the reverse of the usual one and puts batch-only first, although its
    // case was added last, so the output order must come from this list and not from the results.
    // The strategy without cases gets no summary, which leaves two.
    const QList<LocalStreamingBenchmarkStrategySummary> summaries = makeStrategySummaries(results,
        {BenchmarkStrategy::batchOnly, BenchmarkStrategy::confirmedSegmentBatch, BenchmarkStrategy::streamingOnly});
    ASSERT_EQ(summaries.size(), 2);
    EXPECT_EQ(summaries[0].strategy, "batch-only");
    const LocalStreamingBenchmarkStrategySummary& s = summaries[1];
    EXPECT_EQ(s.strategy, "streaming-only");
    EXPECT_EQ(s.filesProcessed, 4);
    EXPECT_DOUBLE_EQ(s.averageWER, 0.25);
    // Sorted rates are 0.1, 0.2, 0.3, 0.4 and index 2 gives 0.3, while the mean above is 0.25.
    EXPECT_DOUBLE_EQ(s.medianWER, 0.3);
    EXPECT_DOUBLE_EQ(s.averageWallClockRTFx, 2.5);
    EXPECT_DOUBLE_EQ(s.medianWallClockRTFx, 3);
    EXPECT_DOUBLE_EQ(s.medianComputeRTFx, 6);
    EXPECT_DOUBLE_EQ(s.averageRecordingEndToAuthoritativeTranscriptMs, 25);
    EXPECT_DOUBLE_EQ(s.medianRecordingEndToAuthoritativeTranscriptMs, 30);
    EXPECT_EQ(s.averageFirstPartialLatencyMs, 150.0); // over the two that have it
    EXPECT_EQ(s.medianFirstPartialLatencyMs, 200.0);
    // Two values at p95 give rank 1.9, rounded up to 2, hence the larger one. Comparing the
    // optional with a plain number also fails when it is empty.
    EXPECT_EQ(s.p95FirstPartialLatencyMs, 200.0);
    EXPECT_EQ(s.averageFirstStableLatencyMs, 2000.0);
    EXPECT_EQ(s.medianFirstStableLatencyMs, 2000.0);
    // The live text's rates are over the three that had one, apart from the final text's.
    ASSERT_TRUE(s.averageLiveWER);
    // Mean of 0.2, 0.4 and 0.6. These have no exact binary form, so the value is taken out of the
    // optional, after checking it is there, and compared with a tolerance.
    EXPECT_DOUBLE_EQ(*s.averageLiveWER, 0.4);
    ASSERT_TRUE(s.medianLiveWER);
    EXPECT_DOUBLE_EQ(*s.medianLiveWER, 0.4);
    EXPECT_EQ(s.averageLastLivePreviewPrefixWER, 0.5);
    EXPECT_DOUBLE_EQ(s.averageLivePreviewRegressionCount, 1.5);
    // A count of 2 in one case out of four. Plain counts are averaged over all the cases, zeros
    // included, unlike the optional fields.
    EXPECT_DOUBLE_EQ(s.averageBoundaryDuplicationCount, 0.5);
    EXPECT_DOUBLE_EQ(s.averageLeadingWordDropCountAfterSilence, 0.5);
    EXPECT_EQ(s.stopBatchFallbackCount, 1);
    EXPECT_EQ(s.lowConfidenceReasonCounts, (QHash<QString, qint64>{{"prefixDrift", 3}, {"residualReplayRequired", 2}}));

    // A batch-only summary has none of the optional means, and an empty reason map that is still written.
    const QJsonObject batch = toJson(summaries[0]).toObject();
    for (const char* key : {"averageFirstPartialLatencyMs", "averageFirstStableLatencyMs",
             "medianFirstPartialLatencyMs", "p95FirstPartialLatencyMs", "medianFirstStableLatencyMs", "averageLiveWER",
             "medianLiveWER", "averageLastLivePreviewPrefixWER", "averageLastLiveStablePreviewPrefixWER"})
        EXPECT_FALSE(batch.contains(QLatin1String(key))) << key;
    // A missing key would read as undefined, which is not equal to an empty object, so this also
    // proves that the key is there.
    EXPECT_EQ(batch.value("lowConfidenceReasonCounts"), QJsonObject());
    EXPECT_TRUE(makeStrategySummaries({}, BenchmarkStrategy::strategies(LocalStreamingBenchmarkMode::all)).isEmpty());
}

// Words are compared after case and punctuation are set aside, so "The quick fox." following "the
// quick fox" counts as no change. Each event is scored against as many reference words as it has
// itself, so a text that is merely unfinished is not charged for the rest.
TEST(LocalStreamingBenchmarkRecordsTest, TraceEventsCountWordsDroppedAndAddedSinceTheSnapshotBefore)
{
    QStringList previous;
    const QList<LocalStreamingBenchmarkSnapshotTraceEvent> events = makeSnapshotTraceEvents(
        {collected(0, "the quick brown"), collected(1, "the quick"), collected(2, "the quick fox"),
            collected(3, "The quick fox.", LocalStreamingBenchmarkSnapshotTracePhase::stopFinalization)},
        "The quick fox jumps.", previous);
    ASSERT_EQ(events.size(), 4);
    // The first event has nothing before it, so its three words all count as added. "brown" for
    // "fox" is one error in three words. "the quick" then drops one word but matches its two-word
    // prefix, giving a rate of 0.
    const struct {
        qint64 words, dropped, added;
        double prefixWER;
    } expected[] = {{3, 0, 3, 1.0 / 3}, {2, 1, 0, 0}, {3, 0, 1, 0}, {3, 0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].sequenceNumber, i);
        EXPECT_EQ(events[i].wordCount, expected[i].words) << i;
        EXPECT_EQ(events[i].droppedWordCountFromPrevious, expected[i].dropped) << i;
        EXPECT_EQ(events[i].addedWordCountFromPrevious, expected[i].added) << i;
        EXPECT_DOUBLE_EQ(events[i].prefixWER, expected[i].prefixWER) << i;
    }
    EXPECT_EQ(events[1].phase, "live-preview");
    EXPECT_EQ(events[3].phase, "stop-finalization");
    EXPECT_DOUBLE_EQ(events[2].elapsedMs, 300);
    EXPECT_DOUBLE_EQ(events[2].audioSecondsFed, 0.75);
    // Against the prefix "The quick fox": the full stop after fox is not the reference's, the capital is.
    EXPECT_DOUBLE_EQ(events[3].prefixPunctuationAccuracy, 2.0 / 3);
    EXPECT_DOUBLE_EQ(events[3].prefixSentenceStartCapitalizationAccuracy, 1);
    // Of "the quick fox" just the first word differs in capitals from "The quick fox", so two of
    // three match.
    EXPECT_DOUBLE_EQ(events[2].prefixCapitalizationAccuracy, 2.0 / 3);
    // The list is passed in and updated in place with the normalised words of the last event, so a
    // later call can carry on counting from there.
    EXPECT_EQ(previous, (QStringList{"the", "quick", "fox"}));

    // A replaced last word is one dropped and one added.
    QStringList before{"a", "b", "c"};
    const auto replaced = makeSnapshotTraceEvents({collected(0, "a b d")}, "a b c", before);
    EXPECT_EQ(replaced[0].droppedWordCountFromPrevious, 1);
    EXPECT_EQ(replaced[0].addedWordCountFromPrevious, 1);
}

// An absent list and an empty one are kept apart: the first leaves the key out of the JSON, the
// second is written as an empty array. The identifier is random, so copying it into the trace
// would make two runs over the same audio differ.
TEST(LocalStreamingBenchmarkRecordsTest, TraceEventsCopySpeakerSegmentsWithoutIdentifiers)
{
    CollectedSnapshotTraceEvent event = collected(0, "hello there");
    event.snapshot.speakerSegments = QList<LocalStreamingSpeakerSegment>{
        {QUuid::createUuid(), QStringLiteral("S1"), std::nullopt, QStringLiteral("hello"), 0.5, 1.25, 0.9}};
    CollectedSnapshotTraceEvent none = collected(1, "hello there");
    CollectedSnapshotTraceEvent empty = collected(2, "hello there");
    empty.snapshot.speakerSegments = QList<LocalStreamingSpeakerSegment>{};
    QStringList previous;
    const auto events = makeSnapshotTraceEvents({event, none, empty}, "hello there", previous);
    ASSERT_TRUE(events[0].speakerSegments);
    EXPECT_EQ(*events[0].speakerSegments,
        (QList<LocalStreamingBenchmarkSpeakerSegmentTrace>{{QStringLiteral("S1"), std::nullopt, "hello", 0.5, 1.25}}));
    EXPECT_FALSE(events[1].speakerSegments);
    EXPECT_FALSE(toJson(events[1]).toObject().contains("speakerSegments"));
    EXPECT_EQ(toJson(events[2]).toObject().value("speakerSegments"), QJsonArray());
}

// The result is keyed by the reason's name as text, the form in which cases and summaries hold it,
// and repeats add up.
TEST(LocalStreamingBenchmarkRecordsTest, LowConfidenceReasonsCountEveryOccurrenceByName)
{
    using R = LocalStreamingLowConfidenceReason;
    EXPECT_TRUE(countLowConfidenceReasons({}).isEmpty());
    EXPECT_EQ(countLowConfidenceReasons({R::prefixDrift, R::residualReplayRequired, R::prefixDrift}),
        (QHash<QString, qint64>{{"prefixDrift", 2}, {"residualReplayRequired", 1}}));
}

TEST(LocalStreamingBenchmarkRecordsTest, RealTimeFactorsFloorTheTimeAndNeedAudio)
{
    EXPECT_DOUBLE_EQ(realTimeFactor(3, 1.5), 2);
    // Elapsed time is raised to at least 0.001 s, so 3 s of audio in no measured time gives 3 /
    // 0.001 = 3000 and not infinity. Without audio the factor is 0, also for a negative length.
    EXPECT_DOUBLE_EQ(realTimeFactor(3, 0), 3000);
    EXPECT_DOUBLE_EQ(realTimeFactor(0, 1), 0);
    EXPECT_DOUBLE_EQ(realTimeFactor(-1, 1), 0);
}

TEST(LocalStreamingBenchmarkRecordsTest, ReportsRoundTripAndLeaveAbsentFieldsOut)
{
    LocalStreamingBenchmarkCaseResult streaming = recordsCase("streaming-only", 0.5);
    streaming.firstPartialLatencyMs = 120.5;
    streaming.lastLivePreviewHypothesis = QStringLiteral("hello");
    // A present zero must survive the round trip as zero and not turn into an absent value.
    streaming.lastLivePreviewPrefixWER = 0;
    streaming.liveWER = 0.5;
    streaming.speechOnsetSeconds = 0.5;
    streaming.lowConfidenceReasonCounts.insert("prefixDrift", 1);
    QStringList previous;
    streaming.snapshotTrace = makeSnapshotTraceEvents({collected(0, "hello")}, "hello world", previous);
    LocalStreamingBenchmarkCaseResult batch = recordsCase("batch-only", 0);
    batch.stableUpdateCount = 1;

    LocalStreamingBenchmarkReport report;
    // The 890 ms are there on purpose: a date format that dropped fractions of a second would make
    // the decoded report unequal.
    report.generatedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    report.dataset = QStringLiteral("/tmp/manifest.json");
    report.modelId = LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue();
    report.chunkDurationMs = 100;
    report.mode = QStringLiteral("all");
    report.referenceMode = QStringLiteral("provided");
    report.pacing = QStringLiteral("real-time");
    report.results = {streaming, batch};
    report.summaries
        = makeStrategySummaries(report.results, BenchmarkStrategy::strategies(LocalStreamingBenchmarkMode::all));

    const QByteArray json = encodeJson(report, LocalStreamingBenchmarkReport::codingOptions());
    EXPECT_EQ(decodeJson<LocalStreamingBenchmarkReport>(json, LocalStreamingBenchmarkReport::codingOptions()), report);

    const QJsonObject batchJson = toJson(batch).toObject();
    for (const char* key :
        {"firstPartialLatencyMs", "firstStableLatencyMs", "lastLivePreviewHypothesis", "lastLivePreviewPrefixWER",
            "liveWER", "lastLiveStablePreviewHypothesis", "lastLiveStablePreviewPrefixWER", "snapshotTrace"})
        EXPECT_FALSE(batchJson.contains(QLatin1String(key))) << key;
    EXPECT_EQ(batchJson.value("lowConfidenceReasonCounts"), QJsonObject());
    EXPECT_EQ(batchJson.value("speechOnsetSeconds"), 0.0);
    // Counts the keys written when no optional field is set. Adding a field that is always written
    // changes this number, and an optional one that leaks out is caught here too.
    EXPECT_EQ(batchJson.size(), 25);

    // null reads as absent; a missing required key or a wrong type fails.
    QJsonObject withNulls = toJson(streaming).toObject();
    withNulls.insert("firstStableLatencyMs", QJsonValue::Null);
    withNulls.insert("lastLivePreviewHypothesis", QJsonValue::Null);
    const auto decoded = fromJson<LocalStreamingBenchmarkCaseResult>(withNulls);
    EXPECT_FALSE(decoded.firstStableLatencyMs);
    EXPECT_FALSE(decoded.lastLivePreviewHypothesis);
    EXPECT_EQ(decoded.firstPartialLatencyMs, 120.5);
    // Each row gives the input, the kind of error and the path to the fault, where an array
    // position appears as "Index 0".
    test::expectDecodingFailures<LocalStreamingBenchmarkManifest>({
        {R"({})", DecodingError::Kind::keyNotFound, "items"},
        {R"({"items": [{"referenceText": "a"}]})", DecodingError::Kind::keyNotFound, "items.Index 0.audioPath"},
        {R"({"items": [{"audioPath": "a.wav", "referenceText": 3}]})", DecodingError::Kind::typeMismatch,
            "items.Index 0.referenceText"},
    });
    const auto manifest = decodeJson<LocalStreamingBenchmarkManifest>(
        R"({"items": [{"audioPath": "a.wav", "referenceText": "A.", "id": null, "extra": 1}, {"id": "b", "audioPath": "b.wav", "referenceText": "", "speechOnsetSeconds": 0.5}]})");
    // A null id reads as none, the unknown key is ignored and a missing onset takes the default.
    // An empty reference text is accepted, since the key must be present but its text may be
    // empty.
    EXPECT_EQ(manifest.items,
        (QList<LocalStreamingBenchmarkManifestItem>{
            {std::nullopt, "a.wav", "A."}, {QStringLiteral("b"), "b.wav", "", 0.5}}));
}
