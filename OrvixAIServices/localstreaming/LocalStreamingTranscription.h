#pragma once

#include "RawEnum.h"
#include "providers/LocalTranscriptionModelId.h"
#include "speechtotext/DirectTranscription.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

// The boundary of on-device streaming dictation: what a session is started with, the snapshots and events
// it sends while the user speaks, what it returns at stop, and the narrow interfaces through which it
// reaches the recogniser, the batch recogniser, the speaker labeler and the text clean-up.

namespace orvix {

// The speaker of a session's microphone stream when its sources are transcribed apart: the user, whose every word
// is labelled so, never a voice the other side's diarizer found. Stored with the transcript's segments.
inline constexpr QStringView localStreamingMicrophoneSpeakerId = u"microphone";

struct LocalStreamingSpeakerSegment {
    QUuid id;
    std::optional<QString> speakerId{};
    std::optional<QString> speakerName{};
    QString text;
    double startTime = 0; // seconds from the start of the session's audio
    double endTime = 0;
    std::optional<double> confidence{};
    bool operator==(const LocalStreamingSpeakerSegment&) const = default;
};

struct LocalStreamingTranscriptSnapshot {
    QString fullText;
    QString confirmedText;
    QString pendingText;
    bool isStable = false;
    std::optional<double> confidence{};
    // Absent when no speaker labels are produced; an empty list is a different value.
    std::optional<QList<LocalStreamingSpeakerSegment>> speakerSegments{};
    bool operator==(const LocalStreamingTranscriptSnapshot&) const = default;
};

// A new snapshot, or a failure shown to the user while the session goes on.
struct LocalStreamingTranscriptionEvent {
    struct Partial {
        LocalStreamingTranscriptSnapshot snapshot;
        bool operator==(const Partial&) const = default;
    };
    struct Failure {
        QString message;
        bool operator==(const Failure&) const = default;
    };
    std::variant<Partial, Failure> value;

    static LocalStreamingTranscriptionEvent partial(LocalStreamingTranscriptSnapshot snapshot)
    {
        return {Partial{std::move(snapshot)}};
    }
    static LocalStreamingTranscriptionEvent error(QString message) { return {Failure{std::move(message)}}; }
    bool operator==(const LocalStreamingTranscriptionEvent&) const = default;
};

class LocalStreamingFinalizationAuthoritativeSource {
public:
    enum Value { live, fullBatch, fullBatchFallback };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[]
        = {{live, u"live"}, {fullBatch, u"fullBatch"}, {fullBatchFallback, u"fullBatchFallback"}};
    ORVIX_RAW_ENUM(LocalStreamingFinalizationAuthoritativeSource)
};

class LocalStreamingLowConfidenceReason {
public:
    enum Value {
        prefixDrift,
        silenceFallbackCommit,
        missingTokenTimedBoundary,
        residualReplayRequired,
        finishOnlyFinalization,
    };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {prefixDrift, u"prefixDrift"},
        {silenceFallbackCommit, u"silenceFallbackCommit"},
        {missingTokenTimedBoundary, u"missingTokenTimedBoundary"},
        {residualReplayRequired, u"residualReplayRequired"},
        {finishOnlyFinalization, u"finishOnlyFinalization"},
    };
    ORVIX_RAW_ENUM(LocalStreamingLowConfidenceReason)
};

class LocalStreamingRefinementStrategy {
public:
    enum Value { streamingOnly, confirmedSegmentBatch, speakerBlockBatch };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {streamingOnly, u"streamingOnly"},
        {confirmedSegmentBatch, u"confirmedSegmentBatch"},
        {speakerBlockBatch, u"speakerBlockBatch"},
    };
    ORVIX_RAW_ENUM(LocalStreamingRefinementStrategy)
};

struct LocalStreamingFinalizationResult {
    LocalStreamingTranscriptSnapshot snapshot;
    QDateTime completedAt;
    LocalStreamingFinalizationAuthoritativeSource authoritativeSource;
    QList<LocalStreamingLowConfidenceReason> lowConfidenceReasons; // each at most once
    bool operator==(const LocalStreamingFinalizationResult&) const = default;
};

// Where an audio chunk comes from; only the source-separated service routes by it.
enum class LocalStreamingAudioSource { microphone, system, mixed };

// One speaker's run of samples inside a labelled slice (session sample offsets).
struct LocalStreamingSpeakerSpan {
    QUuid id;
    std::optional<QString> speakerId{};
    std::optional<QString> speakerName{};
    qint64 startSampleOffset = 0;
    qint64 sampleCount = 0;
    bool operator==(const LocalStreamingSpeakerSpan&) const = default;
};

struct LocalStreamingSpeakerLabel {
    std::optional<QString> speakerId{};
    std::optional<QString> speakerName{};
    std::optional<QList<LocalStreamingSpeakerSpan>> speakerSpans{};
    bool operator==(const LocalStreamingSpeakerLabel&) const = default;
};

// Half-open [start, end) in session samples.
struct LocalStreamingSampleRange {
    qint64 start = 0;
    qint64 end = 0;
    bool operator==(const LocalStreamingSampleRange&) const = default;
};

// What the service prepared for one batch re-recognition, for an observer.
struct LocalStreamingBatchRefinementObservation {
    struct Segment {
        QUuid id;
        bool operator==(const Segment&) const = default;
    };
    struct DictationBlock {
        QList<QUuid> ids;
        bool operator==(const DictationBlock&) const = default;
    };
    using Target = std::variant<Segment, DictationBlock>;

    Target target;
    std::optional<qint64> rawStartSampleOffset{};
    qint64 rawSampleCount = 0;
    qint64 leadingTrimmedSampleCount = 0;
    qint64 trailingTrimmedSampleCount = 0;
    qint64 paddingSampleCount = 0;
    qint64 requestSampleCount = 0;
    QList<LocalStreamingSampleRange> segmentSampleRanges;
    bool operator==(const LocalStreamingBatchRefinementObservation&) const = default;
};

// One recognised token with its times in seconds.
struct LocalStreamingTokenTiming {
    QString token;
    int tokenId = 0;
    double startTime = 0;
    double endTime = 0;
    float confidence = 0;
    bool operator==(const LocalStreamingTokenTiming&) const = default;
};

// The streaming service as its callers see it.
class LocalStreamingTranscriptionServicing {
public:
    using EventHandler = std::function<QCoro::Task<void>(LocalStreamingTranscriptionEvent)>;
    virtual ~LocalStreamingTranscriptionServicing() = default;

    virtual QCoro::Task<void> start(LocalTranscriptionModelId modelId, std::optional<QString> language,
        bool enableSpeakerLabels, bool enableSourceSeparation, EventHandler eventHandler)
        = 0;
    virtual QCoro::Task<void> prewarm(LocalTranscriptionModelId modelId) = 0;
    // Signed 16-bit little-endian mono; problems become error events, never failures.
    virtual QCoro::Task<void> appendPCM16AudioChunk(QByteArray chunk, int sampleRate, LocalStreamingAudioSource source)
        = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> resume() = 0;
    virtual QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stop() = 0;
};

// The streaming end-of-speech recogniser.
class OnDeviceStreamingEngine {
public:
    using Handler = std::function<QCoro::Task<void>(QString text, QList<LocalStreamingTokenTiming> timings)>;
    virtual ~OnDeviceStreamingEngine() = default;

    virtual QCoro::Task<void> setHandlers(Handler onPartial, Handler onEndOfSpeech) = 0;
    virtual QCoro::Task<void> loadModels(QString directory) = 0;
    // Mono float samples at any rate; the handlers fire from inside.
    virtual QCoro::Task<void> process(QList<float> samples, int sampleRate) = 0;
    virtual QCoro::Task<QString> finish() = 0;
    virtual QCoro::Task<void> reset() = 0;
};

// The batch recogniser used for refinement and the full batch at stop.
class LocalStreamingSegmentBatchTranscribing {
public:
    virtual ~LocalStreamingSegmentBatchTranscribing() = default;
    virtual QCoro::Task<DirectTranscriptionResult> transcribe(
        QList<float> audioSamples, int sampleRate, LocalTranscriptionModelId modelId, bool enableDiarization)
        = 0;
};

class LocalStreamingSpeakerLabeling {
public:
    virtual ~LocalStreamingSpeakerLabeling() = default;
    virtual QCoro::Task<void> prepare() = 0;
    virtual QCoro::Task<std::optional<LocalStreamingSpeakerLabel>> labelSpeaker(
        QList<float> samples, qint64 startSampleOffset)
        = 0;
    virtual QCoro::Task<void> reset() = 0;
};

// The clean-up applied to every recognised text; the stage names where in the pipeline it comes from.
class LocalTranscriptTextProcessing {
public:
    virtual ~LocalTranscriptTextProcessing() = default;
    virtual QString process(const QString& text, const QString& stage) const = 0;
};

// Trims white space and line breaks at both ends, whatever the stage.
class LocalTranscriptTextProcessor : public LocalTranscriptTextProcessing {
public:
    QString process(const QString& text, const QString& stage) const override;
};

} // namespace orvix
