#pragma once

#include "dictation/DictationLocalStreamingCoordinator.h"
#include "dictation/DictationRealtimeStreamingCoordinator.h"
#include "logging/AppLogger.h"
#include "providers/LocalTranscriptionModelId.h"
#include "realtime/DictationStreaming.h"

#include <QByteArray>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

// Milliseconds from the recording's end to the completion, never below 1 (an absent end counts as no wait).
qint64 streamingTranscriptionDurationMs(const QDateTime& completedAt, const std::optional<QDateTime>& recordingEndedAt);
// The two texts trimmed, the empty ones dropped, joined by one space.
QString joinedLiveTranscript(const QString& confirmed, const QString& pending);

// A dictation streamed on the device through the shared local coordinator. The coordinator serves one session
// at a time: this session's callbacks reach it while this session runs.
class LocalOnDeviceDictationStreamingSession final
    : public DictationStreamingSession,
      public std::enable_shared_from_this<LocalOnDeviceDictationStreamingSession> {
public:
    LocalOnDeviceDictationStreamingSession(DictationLocalStreamingCoordinator& coordinator,
        LocalTranscriptionModelId modelId, std::optional<QString> language, bool enableSpeakerLabels,
        bool enableSourceSeparation, QUuid sessionID);

    bool start() override;
    QCoro::Task<void> appendPCM16AudioChunk(
        QByteArray pcm16, qint64 sampleRate, AudioRecordingFrameSource source) override;
    void pause() override;
    void resume() override;
    void cancel() override;
    QCoro::Task<std::optional<DictationStreamingFinalizationResult>> stop(
        std::optional<QDateTime> recordingEndedAt) override;

    // The on-device service's final result as the dictation's: its full text trimmed, its speaker segments.
    static DictationStreamingFinalizationResult finalizationResult(
        const std::optional<LocalStreamingFinalizationResult>& result,
        const std::optional<QDateTime>& recordingEndedAt);

    LocalTranscriptionModelId modelId() const { return m_modelId; }
    const std::optional<QString>& language() const { return m_language; }
    bool enableSpeakerLabels() const { return m_enableSpeakerLabels; }
    bool enableSourceSeparation() const { return m_enableSourceSeparation; }
    const QUuid& sessionID() const { return m_sessionID; }

private:
    void detachCoordinatorCallbacks();

    DictationLocalStreamingCoordinator& m_coordinator;
    LocalTranscriptionModelId m_modelId;
    std::optional<QString> m_language;
    bool m_enableSpeakerLabels = false;
    bool m_enableSourceSeparation = false;
    QUuid m_sessionID;
};

// A dictation streamed through one cloud realtime connection (the backend relay or a direct provider), owned by
// its own coordinator. Keeps every chunk it was given so that an authoritative finalizer can transcribe the
// whole recording again at stop.
class DirectRealtimeDictationStreamingSession final : public DictationStreamingSession {
public:
    using AuthoritativeFinalizer = std::function<QCoro::Task<QString>(QByteArray pcm16, int sampleRate)>;

    static constexpr double stableTranscriptTimeoutSeconds = 6.0;

    DirectRealtimeDictationStreamingSession(std::unique_ptr<DictationRealtimeStreamingCoordinator> coordinator,
        QString model, std::optional<QString> language, bool enableSpeakerLabels,
        AuthoritativeFinalizer authoritativeFinalizer);
    ~DirectRealtimeDictationStreamingSession() override;

    bool start() override;
    QCoro::Task<void> appendPCM16AudioChunk(
        QByteArray pcm16, qint64 sampleRate, AudioRecordingFrameSource source) override;
    void pause() override;
    void resume() override;
    void cancel() override;
    QCoro::Task<std::optional<DictationStreamingFinalizationResult>> stop(
        std::optional<QDateTime> recordingEndedAt) override;

    // The finalizer's transcript of the captured audio, else the live transcript.
    QCoro::Task<QString> resolveAuthoritativeTranscript(QString liveTranscript);

    DictationRealtimeStreamingCoordinator& coordinator() const { return *m_coordinator; }
    const QString& model() const { return m_model; }
    const std::optional<QString>& language() const { return m_language; }
    bool enableSpeakerLabels() const { return m_enableSpeakerLabels; }
    bool hasAuthoritativeFinalizer() const { return bool(m_authoritativeFinalizer); }
    const QByteArray& capturedPCM16Audio() const { return m_capturedPCM16Audio; }
    int capturedSampleRate() const { return m_capturedSampleRate; }

private:
    void releaseCapturedAudio();
    void detachCoordinatorCallbacks();

    Logger m_log{QStringLiteral("DictationStreamingRouter")};
    std::unique_ptr<DictationRealtimeStreamingCoordinator> m_coordinator;
    QString m_model;
    std::optional<QString> m_language;
    bool m_enableSpeakerLabels = false;
    AuthoritativeFinalizer m_authoritativeFinalizer;
    QByteArray m_capturedPCM16Audio;
    int m_capturedSampleRate = 16000;
};

} // namespace orvix
