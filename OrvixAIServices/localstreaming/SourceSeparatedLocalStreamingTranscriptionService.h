#pragma once

#include "ResumeOn.h"
#include "local/SpeakerDiarization.h"
#include "localstreaming/LocalStreamingTranscription.h"
#include "localstreaming/OnDeviceStreamingTranscriptionService.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QThread>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvix {

// Recognises the microphone and the system audio of one dictation apart, each with a streaming service of its
// own, and shows them to the caller as one transcript: the user's words under the fixed speaker "Me" between
// the speakers heard in the system audio. At stop the two final results become one.
//
// An actor on a thread of its own, like the services it drives: one operation runs at a time there, and an
// operation that awaits a source service or the caller's handler lets other operations run in between.
class SourceSeparatedLocalStreamingTranscriptionService : public LocalStreamingTranscriptionServicing {
public:
    // The comparison key of one speaker segment of one source.
    struct SpeakerSegmentSignature {
        LocalStreamingAudioSource source = LocalStreamingAudioSource::microphone;
        std::optional<QString> speakerId;
        std::optional<QString> speakerName;
        QString text;
        qint64 startTimeMs = 0;
        bool operator==(const SpeakerSegmentSignature&) const = default;
    };
    // The comparison key of one source's snapshot: what it says, not how sure it is.
    struct SnapshotSignature {
        LocalStreamingAudioSource source = LocalStreamingAudioSource::microphone;
        QString confirmedText;
        QString pendingText;
        QList<SpeakerSegmentSignature> speakerSegments;
        bool operator==(const SnapshotSignature&) const = default;
    };

    SourceSeparatedLocalStreamingTranscriptionService(
        std::shared_ptr<LocalStreamingTranscriptionServicing> microphoneService,
        std::shared_ptr<LocalStreamingTranscriptionServicing> systemService,
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); });
    ~SourceSeparatedLocalStreamingTranscriptionService() override;
    SourceSeparatedLocalStreamingTranscriptionService(const SourceSeparatedLocalStreamingTranscriptionService&)
        = delete;
    SourceSeparatedLocalStreamingTranscriptionService& operator=(
        const SourceSeparatedLocalStreamingTranscriptionService&)
        = delete;

    // The two default source services over the single-source service's configuration: the microphone is always
    // the user; the system audio is labelled by an online diarizer of `engine`.
    static std::shared_ptr<OnDeviceStreamingTranscriptionService> makeMicrophoneService(
        OnDeviceStreamingTranscriptionService::Configuration base);
    static std::shared_ptr<OnDeviceStreamingTranscriptionService> makeSystemService(
        OnDeviceStreamingTranscriptionService::Configuration base, std::shared_ptr<SpeakerDiarizationEngine> engine,
        std::function<QString()> modelsDirectory);

    QCoro::Task<void> start(LocalTranscriptionModelId modelId, std::optional<QString> language,
        bool enableSpeakerLabels, bool enableSourceSeparation, EventHandler eventHandler) override;
    QCoro::Task<void> prewarm(LocalTranscriptionModelId modelId) override;
    QCoro::Task<void> appendPCM16AudioChunk(
        QByteArray chunk, int sampleRate, LocalStreamingAudioSource source) override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> resume() override;
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stop() override;

    // The pure steps, for the tests of their rules.
    static SpeakerSegmentSignature speakerSegmentSignature(
        LocalStreamingAudioSource source, const LocalStreamingSpeakerSegment& segment);
    static SnapshotSignature snapshotSignature(
        LocalStreamingAudioSource source, const LocalStreamingTranscriptSnapshot& snapshot);
    static QList<LocalStreamingSpeakerSegment> joinAdjacentSameSpeakerSegments(
        const QList<LocalStreamingSpeakerSegment>& segments);
    static QString joinedTrimmedTexts(const QStringList& texts);

private:
    class Actor;
    struct Lifetime;
    using Source = LocalStreamingAudioSource;

    template <class T>
    QCoro::Task<T> onServiceThread(std::function<QCoro::Task<T>()> body);
    EventHandler sourceHandler(Source source);
    QCoro::Task<void> awaitBoth(QCoro::Task<void> microphone, QCoro::Task<void> system);

    QCoro::Task<void> startSession(LocalTranscriptionModelId modelId, std::optional<QString> language,
        bool enableSpeakerLabels, EventHandler eventHandler);
    QCoro::Task<void> handleSourceEvent(LocalStreamingTranscriptionEvent event, Source source);
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stopSession();
    void clearSession();

    bool updateSourceSignature(Source source, const LocalStreamingTranscriptSnapshot& snapshot);
    void assignSpeakerSegmentOrder(const LocalStreamingTranscriptSnapshot& snapshot, Source source);
    bool speakerSegmentPrecedes(const LocalStreamingSpeakerSegment& a, const LocalStreamingSpeakerSegment& b) const;
    QList<LocalStreamingSpeakerSegment> mergedSpeakerSegments(
        const std::optional<LocalStreamingTranscriptSnapshot>& microphone,
        const std::optional<LocalStreamingTranscriptSnapshot>& system) const;
    QString mergedPendingText(const std::optional<LocalStreamingTranscriptSnapshot>& microphone,
        const std::optional<LocalStreamingTranscriptSnapshot>& system) const;
    std::optional<LocalStreamingTranscriptSnapshot> mergedSnapshot(
        const std::optional<LocalStreamingTranscriptSnapshot>& microphone,
        const std::optional<LocalStreamingTranscriptSnapshot>& system) const;
    std::optional<LocalStreamingTranscriptSnapshot> latestSnapshot(Source source) const;

    std::shared_ptr<LocalStreamingTranscriptionServicing> m_microphoneService;
    std::shared_ptr<LocalStreamingTranscriptionServicing> m_systemService;
    std::function<QDateTime()> m_now;
    QThread m_thread;
    Actor* m_actor = nullptr; // lives on m_thread
    ResumeOn m_toService;
    std::shared_ptr<Lifetime> m_lifetime;

    // Touched only on the service's thread.
    EventHandler m_eventHandler;
    std::map<Source, LocalStreamingTranscriptSnapshot> m_latestSnapshots;
    std::map<Source, qint64> m_sourceUpdateOrder;
    QHash<QUuid, qint64> m_speakerSegmentOrder;
    QHash<SpeakerSegmentSignature, qint64> m_speakerSegmentSignatureOrder;
    std::map<Source, SnapshotSignature> m_sourceSnapshotSignatures;
    qint64 m_updateSequence = 0;
    bool m_isSessionActive = false;
    std::optional<LocalStreamingTranscriptSnapshot> m_lastMergedSnapshot;
};

size_t qHash(
    const SourceSeparatedLocalStreamingTranscriptionService::SpeakerSegmentSignature& signature, size_t seed = 0);

} // namespace orvix
