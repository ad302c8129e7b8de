#pragma once

#include "capture/AudioRecordingFrames.h"
#include "providers/ModelConfig.h"
#include "speechtotext/DirectTranscription.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orvix {

// One speaker-attributed stretch of the live transcript.
struct DictationStreamingSpeakerSegment {
    QUuid id;
    std::optional<QString> speakerId;
    std::optional<QString> speakerName;
    QString text;
    double startTime = 0;
    double endTime = 0;
    std::optional<double> confidence;
    // Texts compare by canonical equivalence (precomposed and decomposed forms are equal); a NaN time
    // never equals anything.
    bool operator==(const DictationStreamingSpeakerSegment& other) const;
};

// The whole live transcript at one moment; a receiver replaces what it showed.
struct DictationStreamingTranscriptSnapshot {
    QString confirmedText;
    QString pendingText;
    bool isStable = false;
    std::optional<QList<DictationStreamingSpeakerSegment>> speakerSegments;
    // Texts by canonical equivalence, like the segments; an absent segment list never equals an empty one.
    bool operator==(const DictationStreamingTranscriptSnapshot& other) const;
};

// What a running session reports: the transcript changed, or the engine failed (with its message).
struct DictationStreamingEvent {
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<DictationStreamingTranscriptSnapshot, Failed> value;

    static DictationStreamingEvent transcriptUpdated(DictationStreamingTranscriptSnapshot snapshot)
    {
        return {std::move(snapshot)};
    }
    static DictationStreamingEvent failed(QString message) { return {Failed{std::move(message)}}; }
    const DictationStreamingTranscriptSnapshot* snapshot() const
    {
        return std::get_if<DictationStreamingTranscriptSnapshot>(&value);
    }
    bool operator==(const DictationStreamingEvent&) const = default;
};

// What a session hands back when the recording stops. The duration runs from the recording's end to
// completedAt (at least 1 ms) and is absent exactly when completedAt is.
struct DictationStreamingFinalizationResult {
    std::optional<QDateTime> completedAt;
    std::optional<qint64> transcriptionDurationMs;
    std::optional<DirectTranscriptionResult> authoritativeResult;
    std::optional<QString> authoritativeTranscript;
};

// One live recognition run of a dictation. Called on the main thread only; both callbacks are invoked there.
class DictationStreamingSession {
public:
    virtual ~DictationStreamingSession() = default;

    // Called when the session ends by itself (after a failed event, or when its stream closed).
    std::function<void()> onStreamingTerminated;
    std::function<void(const DictationStreamingEvent&)> onStreamingEvent;

    // False when it cannot run (then nothing runs); failures after a true start arrive as a failed event.
    virtual bool start() = 0;
    // Returns once the chunk is accepted; an empty chunk changes nothing.
    virtual QCoro::Task<void> appendPCM16AudioChunk(
        QByteArray pcm16, qint64 sampleRate, AudioRecordingFrameSource source)
        = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Abandons the run: detaches both callbacks first, stops the engine, returns nothing.
    virtual void cancel() = 0;
    // Lets the engine deliver its final transcript, stops it and detaches both callbacks.
    virtual QCoro::Task<std::optional<DictationStreamingFinalizationResult>> stop(
        std::optional<QDateTime> recordingEndedAt)
        = 0;
};

// Decides whether it can stream a speech-to-text configuration, and makes sessions for it.
class DictationStreamingAdapter {
public:
    virtual ~DictationStreamingAdapter() = default;
    virtual bool supports(const ModelConfig& config) const = 0;
    virtual std::shared_ptr<DictationStreamingSession> makeSession(
        const ModelConfig& config, std::optional<QString> language, bool enableSpeakerLabels) const = 0;
};

} // namespace orvix
