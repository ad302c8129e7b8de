#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "localstreaming/LocalStreamingTranscription.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <tuple>

// The vocabulary and records of the on-device streaming benchmark: what a run is asked to do, the manifest it
// reads, one result per recording and strategy, one summary per strategy, the optional snapshot trace and the
// report that gathers them, each with its JSON form (keys equal to the field names; absent optional fields
// are left out, and null reads as absent).

namespace orvix {

class LocalStreamingBenchmarkMode {
public:
    enum Value { streamingOnly, streamingVsBatch, confirmedSegmentBatch, batchOnly, all };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {streamingOnly, u"streaming-only"},
        {streamingVsBatch, u"streaming-vs-batch"},
        {confirmedSegmentBatch, u"confirmed-segment-batch"},
        {batchOnly, u"batch-only"},
        {all, u"all"},
    };
    ORVIX_RAW_ENUM(LocalStreamingBenchmarkMode)
};

class LocalStreamingBenchmarkReferenceMode {
public:
    enum Value { provided, batchOnly };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{provided, u"provided"}, {batchOnly, u"batch-only"}};
    ORVIX_RAW_ENUM(LocalStreamingBenchmarkReferenceMode)
};

class LocalStreamingBenchmarkPacing {
public:
    enum Value { realTime, asFastAsPossible };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{realTime, u"real-time"}, {asFastAsPossible, u"as-fast-as-possible"}};
    ORVIX_RAW_ENUM(LocalStreamingBenchmarkPacing)
};

class LocalStreamingBenchmarkSnapshotTracePhase {
public:
    enum Value { livePreview, stopFinalization };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{livePreview, u"live-preview"}, {stopFinalization, u"stop-finalization"}};
    ORVIX_RAW_ENUM(LocalStreamingBenchmarkSnapshotTracePhase)
};

// One way of transcribing a recording.
class BenchmarkStrategy {
public:
    enum Value { streamingOnly, confirmedSegmentBatch, batchOnly };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {streamingOnly, u"streaming-only"},
        {confirmedSegmentBatch, u"confirmed-segment-batch"},
        {batchOnly, u"batch-only"},
    };
    ORVIX_RAW_ENUM(BenchmarkStrategy)

    // The strategies a mode runs, in order.
    static QList<BenchmarkStrategy> strategies(LocalStreamingBenchmarkMode mode);
};

struct LocalStreamingBenchmarkManifestItem {
    std::optional<QString> id{};
    QString audioPath;
    QString referenceText;
    // Where the speech starts in the recording, when the recording is known to open with quiet.
    std::optional<double> speechOnsetSeconds{};
    bool operator==(const LocalStreamingBenchmarkManifestItem&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &LocalStreamingBenchmarkManifestItem::id),
            field("audioPath", &LocalStreamingBenchmarkManifestItem::audioPath),
            field("referenceText", &LocalStreamingBenchmarkManifestItem::referenceText),
            field("speechOnsetSeconds", &LocalStreamingBenchmarkManifestItem::speechOnsetSeconds)};
    }
};

struct LocalStreamingBenchmarkManifest {
    QList<LocalStreamingBenchmarkManifestItem> items;
    bool operator==(const LocalStreamingBenchmarkManifest&) const = default;
    static constexpr auto codingFields() { return std::tuple{field("items", &LocalStreamingBenchmarkManifest::items)}; }
};

// A copy of one speaker segment of a snapshot, without its identifier and confidence.
struct LocalStreamingBenchmarkSpeakerSegmentTrace {
    std::optional<QString> speakerId{};
    std::optional<QString> speakerName{};
    QString text;
    double startTime = 0;
    double endTime = 0;
    bool operator==(const LocalStreamingBenchmarkSpeakerSegmentTrace&) const = default;
    static constexpr auto codingFields()
    {
        using T = LocalStreamingBenchmarkSpeakerSegmentTrace;
        return std::tuple{field("speakerId", &T::speakerId), field("speakerName", &T::speakerName),
            field("text", &T::text), field("startTime", &T::startTime), field("endTime", &T::endTime)};
    }
};

// One snapshot of a streaming run, scored as it stood.
struct LocalStreamingBenchmarkSnapshotTraceEvent {
    qint64 sequenceNumber = 0;
    QString phase;
    double elapsedMs = 0;
    double audioSecondsFed = 0;
    bool isStable = false;
    qint64 wordCount = 0;
    QString fullText;
    QString confirmedText;
    QString pendingText;
    std::optional<QList<LocalStreamingBenchmarkSpeakerSegmentTrace>> speakerSegments{};
    double prefixWER = 0;
    double prefixPunctuationAccuracy = 0;
    double prefixCapitalizationAccuracy = 0;
    double prefixSentenceStartCapitalizationAccuracy = 0;
    qint64 droppedWordCountFromPrevious = 0;
    qint64 addedWordCountFromPrevious = 0;
    bool operator==(const LocalStreamingBenchmarkSnapshotTraceEvent&) const = default;
    static constexpr auto codingFields()
    {
        using T = LocalStreamingBenchmarkSnapshotTraceEvent;
        return std::tuple{field("sequenceNumber", &T::sequenceNumber), field("phase", &T::phase),
            field("elapsedMs", &T::elapsedMs), field("audioSecondsFed", &T::audioSecondsFed),
            field("isStable", &T::isStable), field("wordCount", &T::wordCount), field("fullText", &T::fullText),
            field("confirmedText", &T::confirmedText), field("pendingText", &T::pendingText),
            field("speakerSegments", &T::speakerSegments), field("prefixWER", &T::prefixWER),
            field("prefixPunctuationAccuracy", &T::prefixPunctuationAccuracy),
            field("prefixCapitalizationAccuracy", &T::prefixCapitalizationAccuracy),
            field("prefixSentenceStartCapitalizationAccuracy", &T::prefixSentenceStartCapitalizationAccuracy),
            field("droppedWordCountFromPrevious", &T::droppedWordCountFromPrevious),
            field("addedWordCountFromPrevious", &T::addedWordCountFromPrevious)};
    }
};

// One strategy over one recording. `wer` scores the final text; `liveWER` the last live text before the stop,
// against the whole reference. A streaming case's latencies count from its start, or under real-time pacing
// from the moment its speech onset (`speechOnsetSeconds` into the recording) is spoken.
struct LocalStreamingBenchmarkCaseResult {
    QString fileID;
    QString audioPath;
    QString strategy;
    QString pacing;
    QString hypothesis;
    QString reference;
    double wer = 0;
    double punctuationAccuracy = 0;
    double capitalizationAccuracy = 0;
    double sentenceStartCapitalizationAccuracy = 0;
    double wallClockTimeSeconds = 0;
    double activeProcessingTimeSeconds = 0;
    double audioDurationSeconds = 0;
    double wallClockRTFx = 0;
    double computeRTFx = 0;
    std::optional<double> firstPartialLatencyMs{};
    std::optional<double> firstStableLatencyMs{};
    double recordingEndToAuthoritativeTranscriptMs = 0;
    qint64 partialUpdateCount = 0;
    qint64 stableUpdateCount = 0;
    std::optional<QString> lastLivePreviewHypothesis{};
    std::optional<double> lastLivePreviewPrefixWER{};
    std::optional<double> liveWER{};
    std::optional<QString> lastLiveStablePreviewHypothesis{};
    std::optional<double> lastLiveStablePreviewPrefixWER{};
    double speechOnsetSeconds = 0;
    qint64 livePreviewRegressionCount = 0;
    qint64 livePreviewMaxDroppedWordCount = 0;
    bool usedStopBatchFallback = false;
    QHash<QString, qint64> lowConfidenceReasonCounts;
    qint64 boundaryDuplicationCount = 0;
    qint64 leadingWordDropCountAfterSilence = 0;
    std::optional<QList<LocalStreamingBenchmarkSnapshotTraceEvent>> snapshotTrace{};
    bool operator==(const LocalStreamingBenchmarkCaseResult&) const = default;
    static constexpr auto codingFields()
    {
        using T = LocalStreamingBenchmarkCaseResult;
        return std::tuple{field("fileID", &T::fileID), field("audioPath", &T::audioPath),
            field("strategy", &T::strategy), field("pacing", &T::pacing), field("hypothesis", &T::hypothesis),
            field("reference", &T::reference), field("wer", &T::wer),
            field("punctuationAccuracy", &T::punctuationAccuracy),
            field("capitalizationAccuracy", &T::capitalizationAccuracy),
            field("sentenceStartCapitalizationAccuracy", &T::sentenceStartCapitalizationAccuracy),
            field("wallClockTimeSeconds", &T::wallClockTimeSeconds),
            field("activeProcessingTimeSeconds", &T::activeProcessingTimeSeconds),
            field("audioDurationSeconds", &T::audioDurationSeconds), field("wallClockRTFx", &T::wallClockRTFx),
            field("computeRTFx", &T::computeRTFx), field("firstPartialLatencyMs", &T::firstPartialLatencyMs),
            field("firstStableLatencyMs", &T::firstStableLatencyMs),
            field("recordingEndToAuthoritativeTranscriptMs", &T::recordingEndToAuthoritativeTranscriptMs),
            field("partialUpdateCount", &T::partialUpdateCount), field("stableUpdateCount", &T::stableUpdateCount),
            field("lastLivePreviewHypothesis", &T::lastLivePreviewHypothesis),
            field("lastLivePreviewPrefixWER", &T::lastLivePreviewPrefixWER), field("liveWER", &T::liveWER),
            field("lastLiveStablePreviewHypothesis", &T::lastLiveStablePreviewHypothesis),
            field("lastLiveStablePreviewPrefixWER", &T::lastLiveStablePreviewPrefixWER),
            field("speechOnsetSeconds", &T::speechOnsetSeconds),
            field("livePreviewRegressionCount", &T::livePreviewRegressionCount),
            field("livePreviewMaxDroppedWordCount", &T::livePreviewMaxDroppedWordCount),
            field("usedStopBatchFallback", &T::usedStopBatchFallback),
            field("lowConfidenceReasonCounts", &T::lowConfidenceReasonCounts),
            field("boundaryDuplicationCount", &T::boundaryDuplicationCount),
            field("leadingWordDropCountAfterSilence", &T::leadingWordDropCountAfterSilence),
            field("snapshotTrace", &T::snapshotTrace)};
    }
};

// One strategy over all its results: the final text's word error rate, and the live text's where the strategy
// has one. Medians and 95th percentiles are over the results that have the value.
struct LocalStreamingBenchmarkStrategySummary {
    QString strategy;
    double averageWER = 0;
    double medianWER = 0;
    std::optional<double> averageLiveWER{};
    std::optional<double> medianLiveWER{};
    double averagePunctuationAccuracy = 0;
    double averageCapitalizationAccuracy = 0;
    double averageSentenceStartCapitalizationAccuracy = 0;
    double averageWallClockRTFx = 0;
    double medianWallClockRTFx = 0;
    double averageComputeRTFx = 0;
    double medianComputeRTFx = 0;
    std::optional<double> averageFirstPartialLatencyMs{};
    std::optional<double> averageFirstStableLatencyMs{};
    std::optional<double> medianFirstPartialLatencyMs{};
    std::optional<double> p95FirstPartialLatencyMs{};
    std::optional<double> medianFirstStableLatencyMs{};
    double averageRecordingEndToAuthoritativeTranscriptMs = 0;
    double medianRecordingEndToAuthoritativeTranscriptMs = 0;
    qint64 filesProcessed = 0;
    std::optional<double> averageLastLivePreviewPrefixWER{};
    std::optional<double> averageLastLiveStablePreviewPrefixWER{};
    double averageLivePreviewRegressionCount = 0;
    double averageLivePreviewMaxDroppedWordCount = 0;
    qint64 stopBatchFallbackCount = 0;
    QHash<QString, qint64> lowConfidenceReasonCounts;
    double averageBoundaryDuplicationCount = 0;
    double averageLeadingWordDropCountAfterSilence = 0;
    bool operator==(const LocalStreamingBenchmarkStrategySummary&) const = default;
    static constexpr auto codingFields()
    {
        using T = LocalStreamingBenchmarkStrategySummary;
        return std::tuple{field("strategy", &T::strategy), field("averageWER", &T::averageWER),
            field("medianWER", &T::medianWER), field("averageLiveWER", &T::averageLiveWER),
            field("medianLiveWER", &T::medianLiveWER),
            field("averagePunctuationAccuracy", &T::averagePunctuationAccuracy),
            field("averageCapitalizationAccuracy", &T::averageCapitalizationAccuracy),
            field("averageSentenceStartCapitalizationAccuracy", &T::averageSentenceStartCapitalizationAccuracy),
            field("averageWallClockRTFx", &T::averageWallClockRTFx),
            field("medianWallClockRTFx", &T::medianWallClockRTFx), field("averageComputeRTFx", &T::averageComputeRTFx),
            field("medianComputeRTFx", &T::medianComputeRTFx),
            field("averageFirstPartialLatencyMs", &T::averageFirstPartialLatencyMs),
            field("averageFirstStableLatencyMs", &T::averageFirstStableLatencyMs),
            field("medianFirstPartialLatencyMs", &T::medianFirstPartialLatencyMs),
            field("p95FirstPartialLatencyMs", &T::p95FirstPartialLatencyMs),
            field("medianFirstStableLatencyMs", &T::medianFirstStableLatencyMs),
            field("averageRecordingEndToAuthoritativeTranscriptMs", &T::averageRecordingEndToAuthoritativeTranscriptMs),
            field("medianRecordingEndToAuthoritativeTranscriptMs", &T::medianRecordingEndToAuthoritativeTranscriptMs),
            field("filesProcessed", &T::filesProcessed),
            field("averageLastLivePreviewPrefixWER", &T::averageLastLivePreviewPrefixWER),
            field("averageLastLiveStablePreviewPrefixWER", &T::averageLastLiveStablePreviewPrefixWER),
            field("averageLivePreviewRegressionCount", &T::averageLivePreviewRegressionCount),
            field("averageLivePreviewMaxDroppedWordCount", &T::averageLivePreviewMaxDroppedWordCount),
            field("stopBatchFallbackCount", &T::stopBatchFallbackCount),
            field("lowConfidenceReasonCounts", &T::lowConfidenceReasonCounts),
            field("averageBoundaryDuplicationCount", &T::averageBoundaryDuplicationCount),
            field("averageLeadingWordDropCountAfterSilence", &T::averageLeadingWordDropCountAfterSilence)};
    }
};

struct LocalStreamingBenchmarkReport {
    QDateTime generatedAt;
    QString dataset;
    QString modelId;
    qint64 chunkDurationMs = 0;
    QString mode;
    QString referenceMode;
    QString pacing;
    QList<LocalStreamingBenchmarkCaseResult> results;
    QList<LocalStreamingBenchmarkStrategySummary> summaries;
    bool operator==(const LocalStreamingBenchmarkReport&) const = default;
    static constexpr auto codingFields()
    {
        using T = LocalStreamingBenchmarkReport;
        return std::tuple{field("generatedAt", &T::generatedAt), field("dataset", &T::dataset),
            field("modelId", &T::modelId), field("chunkDurationMs", &T::chunkDurationMs), field("mode", &T::mode),
            field("referenceMode", &T::referenceMode), field("pacing", &T::pacing), field("results", &T::results),
            field("summaries", &T::summaries)};
    }
    // Reports are written and read with ISO 8601 dates (fractional seconds kept).
    static CodingOptions codingOptions();
};

// One snapshot as the collector of a streaming case received it.
struct CollectedSnapshotTraceEvent {
    qint64 sequenceNumber = 0;
    LocalStreamingBenchmarkSnapshotTracePhase phase;
    double elapsedMs = 0;
    double audioSecondsFed = 0;
    LocalStreamingTranscriptSnapshot snapshot;
    bool operator==(const CollectedSnapshotTraceEvent&) const = default;
};

// The collector's account of one streaming run, copied once at its end.
struct LocalStreamingBenchmarkTrace {
    double audioSecondsFed = 0;
    qint64 partialUpdateCount = 0;
    qint64 stableUpdateCount = 0;
    std::optional<double> firstPartialLatencyMs{};
    std::optional<double> firstStableLatencyMs{};
    std::optional<LocalStreamingTranscriptSnapshot> finalSnapshot{};
    std::optional<LocalStreamingTranscriptSnapshot> lastLivePreviewSnapshot{};
    std::optional<LocalStreamingTranscriptSnapshot> lastLiveStablePreviewSnapshot{};
    QList<CollectedSnapshotTraceEvent> snapshotEvents;
    bool operator==(const LocalStreamingBenchmarkTrace&) const = default;
};

namespace LocalStreamingBenchmarkRecords {

// The value at index n / 2 of the sorted values (the upper middle for an even count); 0 for none.
double median(QList<double> values);
// The nearest-rank percentile (0 < p <= 100): the smallest value with at least p % of the values at or below
// it; 0 for none.
double percentile(QList<double> values, double p);
// One summary per strategy of the list that has results, in the list's order.
QList<LocalStreamingBenchmarkStrategySummary> makeStrategySummaries(
    const QList<LocalStreamingBenchmarkCaseResult>& results, const QList<BenchmarkStrategy>& strategies);
std::optional<LocalStreamingBenchmarkStrategySummary> makeStrategySummary(
    BenchmarkStrategy strategy, const QList<LocalStreamingBenchmarkCaseResult>& results);
// Scores each collected snapshot against the reference and against the words of the one before it;
// `previousWords` is read and left holding the last event's words.
QList<LocalStreamingBenchmarkSnapshotTraceEvent> makeSnapshotTraceEvents(
    const QList<CollectedSnapshotTraceEvent>& events, const QString& reference, QStringList& previousWords);
// Occurrences of each reason, keyed by its name; reasons that do not occur have no key.
QHash<QString, qint64> countLowConfidenceReasons(const QList<LocalStreamingLowConfidenceReason>& reasons);
// Audio seconds per second of the time, the time floored at 1 ms; 0 without audio.
double realTimeFactor(double audioDurationSeconds, double seconds);

} // namespace LocalStreamingBenchmarkRecords

} // namespace orvix
