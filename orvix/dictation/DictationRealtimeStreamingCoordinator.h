#pragma once

#include "dictation/RealtimeStreamingDebugAudioCapture.h"
#include "logging/AppLogger.h"
#include "realtime/DictationStreaming.h"
#include "realtime/DirectRealtimeTranscription.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

// Runs one cloud realtime connection for the length of a dictation: cuts the live PCM into chunks of a fixed
// duration and sends them strictly in order, one at a time; keeps the provider's transcript items in the order
// their previous-item links give; publishes the whole transcript after every visible change; at the end asks
// for a final commit and waits, within a time-out, for a transcript completed after the recording ended. A fatal
// failure is reported once (a failed event, then the terminated callback) and stops the session. Main thread
// only; the client must run on the main thread too.
class DictationRealtimeStreamingCoordinator : public QObject {
    Q_OBJECT
public:
    using ApiKeyProvider = std::function<std::optional<QString>()>;
    using DebugAudioCaptureFactory = std::function<std::unique_ptr<RealtimeStreamingDebugAudioCapture>()>;
    using Clock = std::function<QDateTime()>;
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    struct Options {
        // Read at every start for "ORVIX_REALTIME_OUTBOUND_CHUNK_DURATION_MS".
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        Clock now = [] { return QDateTime::currentDateTimeUtc(); };
        // The pause between two checks of the stable-transcript wait.
        Sleep sleep = {};
    };

    static constexpr qint64 defaultOutboundChunkDurationMs = 100;
    static constexpr std::chrono::milliseconds stableTranscriptPollInterval{40};

    DictationRealtimeStreamingCoordinator(std::shared_ptr<DirectRealtimeTranscriptionClient> client,
        ApiKeyProvider apiKeyProvider, DebugAudioCaptureFactory debugAudioCaptureFactory, Options options,
        QObject* parent = nullptr);
    ~DictationRealtimeStreamingCoordinator() override;

    std::function<void()> onStreamingTerminated;
    std::function<void(const DictationStreamingEvent&)> onStreamingEvent;

    // True when already running or when the connection was set going; false, with nothing changed, when the
    // credential is missing or blank.
    bool start(const QString& model, const std::optional<QString>& language, bool enableSpeakerLabels);
    // Dropped while inactive or paused, and when empty.
    void appendAudio(const QByteArray& pcm16, qint64 sampleRate);
    // Sends the partial last chunk and asks the provider to commit, unless nothing is pending.
    QCoro::Task<void> requestFinalCommit();
    // The time of a completion at or after the recording end, or of a settled transcript completed before it
    // (only without a final commit); none after the time-out.
    QCoro::Task<std::optional<QDateTime>> waitForStableTranscript(QDateTime recordingEndedAt, double timeoutSeconds);
    // Ends the session and clears every item; the client is stopped in the background. Any number of times.
    void stop();

    QString transcriptText(bool includeCompleted, bool includePending, bool excludingItemsWithSpeakerSegments) const;
    std::optional<QList<DictationStreamingSpeakerSegment>> speakerSegments(
        bool includeCompleted, bool includePending) const;
    bool allTranscriptItemsCompleted() const;

    bool isSessionActive() const { return m_isSessionActive; }
    bool isPaused() const { return m_isPaused; }
    void setPaused(bool paused) { m_isPaused = paused; }
    bool hasRequestedFinalCommit() const { return m_hasRequestedFinalCommit; }
    qint64 pendingAudioBytesEstimate() const { return m_pendingAudioBytesEstimate; }
    qint64 outboundChunkDurationMs() const { return m_outboundChunkDurationMs; }
    qint64 receivedDeltaCount() const { return m_receivedDeltaCount; }
    const QStringList& orderedTranscriptItemIDs() const { return m_orderedTranscriptItemIDs; }
    std::optional<QDateTime> lastCompletedTranscriptReceivedAt() const { return m_lastCompletedTranscriptReceivedAt; }
    RealtimeStreamingDebugAudioCapture* debugAudioCapture() const { return m_debugAudioCapture.get(); }

    // 100 ms unless the variable holds a signed decimal integer, which is clamped to 20…200.
    static qint64 outboundChunkDurationMs(const QProcessEnvironment& environment);
    static qint64 chunkSizeBytes(qint64 sampleRate, qint64 durationMs);
    // Committing an empty or too short buffer: logged and ignored.
    static bool isNonFatalError(const QString& message);
    // Moves items behind the item they follow; true when something moved. At most twice the item count of passes,
    // which also ends link cycles.
    static bool reorder(QStringList& ordered, const QHash<QString, QString>& previousItemIDByItemID);

    // Handles one client event as the client's handler does; true when the handler then yields once.
    bool handleEvent(const DirectRealtimeTranscriptionEvent::Event& event);

signals:
    // The send queue has handed its last chunk to the client.
    void sendQueueIdle();

private:
    struct OutboundChunk {
        QByteArray data;
        int sampleRate = 16000;
    };

    void resetSessionState();
    void enqueueChunk(QByteArray chunk, qint64 sampleRate);
    void startSendingIfReady();
    bool hasPendingSends() const { return m_isSending || !m_sendQueue.isEmpty(); }
    QCoro::Task<void> pumpSends();
    QCoro::Task<void> sendRest();
    QCoro::Task<void> waitForSendQueue();
    QCoro::Task<void> runStart(
        quint64 generation, QString apiKey, QString model, std::optional<QString> language, bool enableSpeakerLabels);
    void registerItem(const QString& itemID);
    void recordLink(const QString& itemID, const std::optional<QString>& previousItemID);
    void markCompleted(const QString& itemID);
    void publishSnapshot(bool isStable);
    void fail(const QString& message);
    bool isCompletedAtOrAfter(const QDateTime& recordingEndedAt) const;

    Logger m_log{QStringLiteral("DictationRealtimeStreaming")};
    std::shared_ptr<DirectRealtimeTranscriptionClient> m_client;
    ApiKeyProvider m_apiKeyProvider;
    DebugAudioCaptureFactory m_debugAudioCaptureFactory;
    Options m_options;

    bool m_isSessionActive = false;
    bool m_isPaused = false;
    // Tells a late start of an earlier session from the current one.
    quint64 m_generation = 0;
    QStringList m_orderedTranscriptItemIDs;
    QHash<QString, QString> m_previousItemIDByItemID;
    QHash<QString, QString> m_transcriptTextByItemID;
    QHash<QString, QList<DirectSpeakerSegment>> m_speakerSegmentsByItemID;
    QSet<QString> m_completedItemIDs;
    qint64 m_pendingAudioBytesEstimate = 0;
    // Audio accepted since the server's last cut ("committed"), for servers that report their cuts: a completion
    // that arrives later names only what came before the cut.
    qint64 m_audioBytesSinceCommitted = 0;
    bool m_serverReportsCommits = false;
    qint64 m_lastSampleRate = 16000;
    qint64 m_receivedDeltaCount = 0;
    bool m_hasRequestedFinalCommit = false;
    qint64 m_outboundChunkDurationMs = defaultOutboundChunkDurationMs;
    QByteArray m_outboundAudioChunkBuffer;
    QList<OutboundChunk> m_sendQueue;
    bool m_isSending = false;
    // The client's start has completed for the current session: before that, chunks wait in the queue.
    bool m_clientStarted = false;
    std::unique_ptr<RealtimeStreamingDebugAudioCapture> m_debugAudioCapture;
    std::optional<QDateTime> m_lastCompletedTranscriptReceivedAt;
};

} // namespace orvix
