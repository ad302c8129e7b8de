#pragma once

#include "dictation/LocalStreamingAudioAppendQueue.h"
#include "logging/AppLogger.h"
#include "providers/LocalTranscriptionModelId.h"
#include "realtime/DictationStreaming.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

// Runs on-device streaming recognition while a local dictation records, one session at a time: starts the
// single-stream or the source-separated service in the background (registered as a local model preparation so
// the rest of the application sees the model warming up), keeps the audio of the start-up in its append queue,
// turns the service's events into streaming events, and at stop hands every accepted chunk over before it
// returns the service's final result. Sessions are told apart by the UUID their owner gives. Main thread only,
// except appendAudio, which only takes the queue's lock.
class DictationLocalStreamingCoordinator : public QObject {
    Q_OBJECT
public:
    // The transcription service's register of on-device model start-ups.
    struct Preparations {
        std::function<QUuid(LocalTranscriptionModelId, const QString& reason)> beginStreamingStartup = {};
        std::function<void(const QUuid&)> finish = {};
        std::function<void(const QUuid&, const QString& message)> fail = {};
    };

    DictationLocalStreamingCoordinator(DictationLocalStreamingServicing& streamingService,
        DictationLocalStreamingServicing& sourceSeparatedStreamingService, Preparations preparations,
        QObject* parent = nullptr);
    ~DictationLocalStreamingCoordinator() override;

    std::function<void()> onStreamingTerminated;
    std::function<void(const DictationStreamingEvent&)> onStreamingEvent;

    // Begins a session and returns true at once; while another session is running it changes nothing and
    // answers whether that session is the one asked for (a different one would have its audio dropped).
    bool start(LocalTranscriptionModelId modelId, const std::optional<QString>& language, bool enableSpeakerLabels,
        bool enableSourceSeparation, const QUuid& sessionID);
    // Any thread; never waits for the main thread.
    void appendAudio(QByteArray pcm16, int sampleRate, LocalStreamingAudioSource source, const QUuid& sessionID);
    void pause();
    void resume();
    // Drops both callbacks and stops the session in the background.
    void cancel();
    // Ends the session; none when no session runs or a stop is already under way.
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stop();

    bool isSessionActive() const { return m_isSessionActive; }
    bool isStopping() const { return m_isStopping; }
    bool isStreamingServiceReady() const { return m_isStreamingServiceReady; }
    QUuid sessionID() const { return m_sessionID; }
    std::optional<QUuid> localModelPreparationID() const { return m_localModelPreparationID; }
    DictationLocalStreamingServicing* activeStreamingService() const { return m_activeStreamingService; }
    LocalStreamingAudioAppendQueue& audioAppendQueue() const { return *m_audioAppendQueue; }

    static DictationStreamingTranscriptSnapshot dictationSnapshot(const LocalStreamingTranscriptSnapshot& snapshot);

private:
    // The start task's end, shared with a stop that waits for it.
    struct StartTask;

    QCoro::Task<void> runStart(std::shared_ptr<StartTask> task, LocalTranscriptionModelId modelId,
        std::optional<QString> language, bool enableSpeakerLabels, bool enableSourceSeparation, QUuid sessionID,
        QUuid preparationID);
    void handleEvent(const LocalStreamingTranscriptionEvent& event);
    void failSession(const QString& message);
    void finishPreparation(const QUuid& preparationID);
    void failPreparation(const QUuid& preparationID, const QString& message);
    void stopInBackground();
    void onActiveServiceLater(std::function<QCoro::Task<void>(DictationLocalStreamingServicing&)> call);

    Logger m_log{QStringLiteral("DictationLocalStreaming")};
    DictationLocalStreamingServicing& m_streamingService;
    DictationLocalStreamingServicing& m_sourceSeparatedStreamingService;
    Preparations m_preparations;
    DictationLocalStreamingServicing* m_activeStreamingService = nullptr;
    bool m_isSessionActive = false;
    bool m_isStopping = false;
    bool m_isStreamingServiceReady = false;
    std::shared_ptr<StartTask> m_startTask;
    QUuid m_sessionID = QUuid::createUuid();
    std::optional<QUuid> m_localModelPreparationID;
    const std::shared_ptr<LocalStreamingAudioAppendQueue> m_audioAppendQueue = LocalStreamingAudioAppendQueue::make();
};

} // namespace orvix
