/*
 * Turns the raw outcome of benchmark runs into the figures that a report holds. Case results are
 * filtered by strategy and reduced to one summary each, through small helpers that take the mean,
 * median or percentile of a chosen field. Separately, the snapshots collected during a streaming
 * run are scored one by one against the reference and against the snapshot before them. The
 * functions keep no state of their own; the only thing carried between calls is the word list that
 * the caller passes to the snapshot scoring.
 */
#include "localbenchmark/LocalStreamingBenchmarkRecords.h"

#include "localbenchmark/TranscriptAccuracy.h"
#include "statistics/RunStatistics.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace orvix {

QList<BenchmarkStrategy> BenchmarkStrategy::strategies(LocalStreamingBenchmarkMode mode)
{
    switch (mode) {
    case LocalStreamingBenchmarkMode::streamingOnly:
        return {streamingOnly};
    case LocalStreamingBenchmarkMode::streamingVsBatch:
        return {streamingOnly, batchOnly};
    case LocalStreamingBenchmarkMode::confirmedSegmentBatch:
        return {confirmedSegmentBatch};
    case LocalStreamingBenchmarkMode::batchOnly:
        return {batchOnly};
    case LocalStreamingBenchmarkMode::all:
        return {streamingOnly, confirmedSegmentBatch, batchOnly};
    }
    // Reached only by a value outside the enumerators. With no default case, the compiler can warn
    // when a new mode is not handled above.
    return {};
}

CodingOptions LocalStreamingBenchmarkReport::codingOptions()
{
    CodingOptions options;
    options.dates = DateCodingStrategy::iso8601WithFractionalSeconds;
    return options;
}

namespace LocalStreamingBenchmarkRecords {

// The list is taken by value, so sorting leaves the caller's order alone. For 4, 1, 3, 2 the
// sorted index is 4 / 2 = 2 and the result is 3, not the 2.5 an averaged median would give. The
// empty case must return first, since index 0 would not exist.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(QList<double> values, double p)
{
    // Callers here give percent, while the shared helper takes a fraction: 95 becomes 0.95.
    return benchmarks::percentile(values, p / 100.0);
}

namespace {

using CaseResult = LocalStreamingBenchmarkCaseResult;

// The list must not be empty, or the division would be 0 / 0 and give NaN; makeStrategySummary
// returns before its first call when nothing matched. `value` may be a lambda or a pointer to a
// member such as &CaseResult::wer, which std::function calls on each result.
double meanOf(const QList<CaseResult>& results, const std::function<double(const CaseResult&)>& value)
{
    double sum = 0;
    for (const CaseResult& result : results)
        sum += value(result);
    return sum / double(results.size());
}

double medianOf(const QList<CaseResult>& results, const std::function<double(const CaseResult&)>& value)
{
    QList<double> values;
    values.reserve(results.size());
    for (const CaseResult& result : results)
        values.append(value(result));
    return median(std::move(values));
}

// The mean over the results that have the value, absent when none has it.
std::optional<double> meanOfPresent(
    const QList<CaseResult>& results, const std::function<std::optional<double>(const CaseResult&)>& value)
{
    double sum = 0;
    qsizetype count = 0;
    for (const CaseResult& result : results) {
        // The test is on presence, not on the number, so a measured 0 counts. With 100, absent and
        // 300 the mean is 400 / 2 = 200; the absent one does not pull it down.
        if (const std::optional<double> v = value(result)) {
            sum += *v;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / double(count);
}

// The values the results have, absent when none has one.
std::optional<QList<double>> presentValues(
    const QList<CaseResult>& results, const std::function<std::optional<double>(const CaseResult&)>& value)
{
    QList<double> values;
    for (const CaseResult& result : results) {
        if (const std::optional<double> v = value(result))
            values.append(*v);
    }
    // An empty list is turned into "absent" here because median and percentile return 0 for one,
    // and a latency of 0 ms would read as a measurement.
    if (values.isEmpty())
        return std::nullopt;
    return values;
}

std::optional<double> medianOfPresent(
    const QList<CaseResult>& results, const std::function<std::optional<double>(const CaseResult&)>& value)
{
    if (std::optional<QList<double>> values = presentValues(results, value))
        return median(std::move(*values));
    return std::nullopt;
}

std::optional<double> percentileOfPresent(
    const QList<CaseResult>& results, const std::function<std::optional<double>(const CaseResult&)>& value, double p)
{
    if (std::optional<QList<double>> values = presentValues(results, value))
        return percentile(std::move(*values), p);
    return std::nullopt;
}

} // namespace

// Each mean gives every recording the same weight, whatever its length: a short clip with a WER of
// 0.1 and a long one with 0.3 average to 0.2.
std::optional<LocalStreamingBenchmarkStrategySummary> makeStrategySummary(
    BenchmarkStrategy strategy, const QList<LocalStreamingBenchmarkCaseResult>& all)
{
    const QString raw = strategy.rawValue();
    QList<CaseResult> results;
    for (const CaseResult& result : all) {
        // Results carry their strategy as text, so the match is on the exact raw name.
        if (result.strategy == raw)
            results.append(result);
    }
    // Nothing below may run on an empty selection, as meanOf divides by its size.
    if (results.isEmpty())
        return std::nullopt;

    LocalStreamingBenchmarkStrategySummary summary;
    summary.strategy = raw;
    summary.averageWER = meanOf(results, &CaseResult::wer);
    summary.medianWER = medianOf(results, &CaseResult::wer);
    // Fields that a result may lack go through the "present" helpers, so each such figure can rest
    // on fewer results than filesProcessed says.
    summary.averageLiveWER = meanOfPresent(results, &CaseResult::liveWER);
    summary.medianLiveWER = medianOfPresent(results, &CaseResult::liveWER);
    summary.averagePunctuationAccuracy = meanOf(results, &CaseResult::punctuationAccuracy);
    summary.averageCapitalizationAccuracy = meanOf(results, &CaseResult::capitalizationAccuracy);
    summary.averageSentenceStartCapitalizationAccuracy
        = meanOf(results, &CaseResult::sentenceStartCapitalizationAccuracy);
    summary.averageWallClockRTFx = meanOf(results, &CaseResult::wallClockRTFx);
    summary.medianWallClockRTFx = medianOf(results, &CaseResult::wallClockRTFx);
    summary.averageComputeRTFx = meanOf(results, &CaseResult::computeRTFx);
    summary.medianComputeRTFx = medianOf(results, &CaseResult::computeRTFx);
    summary.averageFirstPartialLatencyMs = meanOfPresent(results, &CaseResult::firstPartialLatencyMs);
    summary.averageFirstStableLatencyMs = meanOfPresent(results, &CaseResult::firstStableLatencyMs);
    summary.medianFirstPartialLatencyMs = medianOfPresent(results, &CaseResult::firstPartialLatencyMs);
    summary.p95FirstPartialLatencyMs = percentileOfPresent(results, &CaseResult::firstPartialLatencyMs, 95);
    summary.medianFirstStableLatencyMs = medianOfPresent(results, &CaseResult::firstStableLatencyMs);
    summary.averageRecordingEndToAuthoritativeTranscriptMs
        = meanOf(results, &CaseResult::recordingEndToAuthoritativeTranscriptMs);
    summary.medianRecordingEndToAuthoritativeTranscriptMs
        = medianOf(results, &CaseResult::recordingEndToAuthoritativeTranscriptMs);
    // Counts results, so a recording that appears twice under this strategy counts twice.
    summary.filesProcessed = results.size();
    summary.averageLastLivePreviewPrefixWER = meanOfPresent(results, &CaseResult::lastLivePreviewPrefixWER);
    summary.averageLastLiveStablePreviewPrefixWER = meanOfPresent(results, &CaseResult::lastLiveStablePreviewPrefixWER);
    // The counters are integers, so a lambda converts each to double; counts of 1 and 2 average to
    // 1.5.
    summary.averageLivePreviewRegressionCount
        = meanOf(results, [](const CaseResult& r) { return double(r.livePreviewRegressionCount); });
    summary.averageLivePreviewMaxDroppedWordCount
        = meanOf(results, [](const CaseResult& r) { return double(r.livePreviewMaxDroppedWordCount); });
    summary.stopBatchFallbackCount
        = std::count_if(results.begin(), results.end(), [](const CaseResult& r) { return r.usedStopBatchFallback; });
    // These are totals over the results, not averages. A reason seen for the first time starts
    // from 0: counts of {a: 2} and {a: 1, b: 1} add up to {a: 3, b: 1}.
    for (const CaseResult& result : results) {
        for (auto it = result.lowConfidenceReasonCounts.begin(); it != result.lowConfidenceReasonCounts.end(); ++it)
            summary.lowConfidenceReasonCounts[it.key()] += it.value();
    }
    summary.averageBoundaryDuplicationCount
        = meanOf(results, [](const CaseResult& r) { return double(r.boundaryDuplicationCount); });
    summary.averageLeadingWordDropCountAfterSilence
        = meanOf(results, [](const CaseResult& r) { return double(r.leadingWordDropCountAfterSilence); });
    return summary;
}

QList<LocalStreamingBenchmarkStrategySummary> makeStrategySummaries(
    const QList<LocalStreamingBenchmarkCaseResult>& results, const QList<BenchmarkStrategy>& strategies)
{
    QList<LocalStreamingBenchmarkStrategySummary> summaries;
    // The output follows the order of `strategies`. One without results is left out, and results
    // of a strategy that is not listed appear in no summary.
    for (BenchmarkStrategy strategy : strategies) {
        if (std::optional<LocalStreamingBenchmarkStrategySummary> summary = makeStrategySummary(strategy, results))
            summaries.append(std::move(*summary));
    }
    return summaries;
}

// The events must come in the order they were received, since each is compared with the one before
// it. For a new run the caller passes an empty `previousWords`: the first snapshot then has no
// dropped words and counts all its words as added. Passing the same list to a later call continues
// the comparison across the two.
QList<LocalStreamingBenchmarkSnapshotTraceEvent> makeSnapshotTraceEvents(
    const QList<CollectedSnapshotTraceEvent>& events, const QString& reference, QStringList& previousWords)
{
    QList<LocalStreamingBenchmarkSnapshotTraceEvent> converted;
    converted.reserve(events.size());
    for (const CollectedSnapshotTraceEvent& event : events) {
        const LocalStreamingTranscriptSnapshot& snapshot = event.snapshot;
        const QStringList words = TranscriptAccuracy::normalizedWords(snapshot.fullText);
        // A snapshot covers only part of the recording, so it is scored against a prefix of the
        // reference chosen by its own word count; scoring against the whole would count words not
        // yet spoken as errors.
        const QString prefix = TranscriptAccuracy::referencePrefix(reference, words.size());
        const FormattingAccuracies accuracies = TranscriptAccuracy::formattingAccuracies(snapshot.fullText, prefix);
        // Words kept in order are those in the longest common subsequence. From "the cat sat" to
        // "the cat sits down" 2 are common, so 3 - 2 = 1 was dropped and 4 - 2 = 2 were added; a
        // replaced word counts on both sides.
        const qint64 common = TranscriptAccuracy::longestCommonSubsequenceLength(previousWords, words);

        LocalStreamingBenchmarkSnapshotTraceEvent traced;
        traced.sequenceNumber = event.sequenceNumber;
        traced.phase = event.phase.rawValue();
        traced.elapsedMs = event.elapsedMs;
        traced.audioSecondsFed = event.audioSecondsFed;
        traced.isStable = snapshot.isStable;
        traced.wordCount = words.size();
        traced.fullText = snapshot.fullText;
        traced.confirmedText = snapshot.confirmedText;
        traced.pendingText = snapshot.pendingText;
        // A snapshot without speaker segments stays without them in the trace, distinct from one
        // that has an empty list.
        if (snapshot.speakerSegments) {
            QList<LocalStreamingBenchmarkSpeakerSegmentTrace> segments;
            for (const LocalStreamingSpeakerSegment& segment : *snapshot.speakerSegments)
                segments.append(
                    {segment.speakerId, segment.speakerName, segment.text, segment.startTime, segment.endTime});
            traced.speakerSegments = std::move(segments);
        }
        traced.prefixWER = TranscriptAccuracy::wordErrorRate(words, TranscriptAccuracy::normalizedWords(prefix));
        traced.prefixPunctuationAccuracy = accuracies.punctuation;
        traced.prefixCapitalizationAccuracy = accuracies.capitalization;
        traced.prefixSentenceStartCapitalizationAccuracy = accuracies.sentenceStartCapitalization;
        traced.droppedWordCountFromPrevious = std::max<qint64>(0, previousWords.size() - common);
        traced.addedWordCountFromPrevious = std::max<qint64>(0, words.size() - common);
        // Moved on only after the dropped and added counts have used the old words.
        previousWords = words;
        converted.append(std::move(traced));
    }
    return converted;
}

QHash<QString, qint64> countLowConfidenceReasons(const QList<LocalStreamingLowConfidenceReason>& reasons)
{
    QHash<QString, qint64> counts;
    for (LocalStreamingLowConfidenceReason reason : reasons)
        counts[reason.rawValue()] += 1;
    return counts;
}

double realTimeFactor(double audioDurationSeconds, double seconds)
{
    if (audioDurationSeconds <= 0)
        return 0;
    // Higher is faster: 30 s of audio handled in 2 s gives 15. The floor keeps the result finite
    // when the measured time is 0, where 30 s gives 30 / 0.001 = 30000.
    return audioDurationSeconds / std::max(0.001, seconds);
}

} // namespace LocalStreamingBenchmarkRecords

} // namespace orvix
