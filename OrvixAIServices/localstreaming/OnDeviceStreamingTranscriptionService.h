#pragma once

#include "AsyncSemaphore.h"
#include "AsyncStream.h"
#include "Cancellation.h"
#include "ResumeOn.h"
#include "local/OnDeviceSpeechToolkit.h"
#include "localstreaming/LocalStreamingTextRules.h"
#include "localstreaming/LocalStreamingTranscription.h"
#include "localstreaming/StreamingEouEngine.h"
#include "providers/LocalTranscriptionModelId.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orvix {

// One committed stretch of a streamed dictation.
struct CommittedTranscriptSegment {
    QUuid id;
    QString draftText; // the streamed text after the text processor
    SegmentBoundaryHint boundaryHint = SegmentBoundaryHint::soft;
    qint64 startSampleOffset = 0; // session samples at 16 kHz
    qint64 sampleCount = 0;
    std::optional<QString> refinedText{};
    std::optional<QString> speakerId{};
    std::optional<QString> speakerName{};
    std::optional<QList<LocalStreamingSpeakerSpan>> speakerSpans{};
    bool operator==(const CommittedTranscriptSegment&) const = default;
};

// Why a stable transcript is committed.
enum class CommitReason { eou, silenceFallback, finish };
QString commitReasonName(CommitReason reason);

struct CommittedSegmentUpdate {
    QUuid segmentID;
    qint64 startSampleOffset = 0;
    QList<float> audioSamples;
};

// Two neighbouring committed stretches refined together.
struct DictationBlockRefinementKey {
    QList<QUuid> segmentIDs;
    bool operator==(const DictationBlockRefinementKey&) const = default;
};

struct DictationRefinementBlock {
    DictationBlockRefinementKey key;
    qint64 startSampleOffset = 0;
    qint64 sampleCount = 0;
    bool operator==(const DictationRefinementBlock&) const = default;
};

// One queued batch re-recognition: of one committed stretch, or of a block of two.
struct BatchRefinementJob {
    using Target = std::variant<QUuid, DictationRefinementBlock>;
    QUuid sessionID;
    Target target;
    LocalTranscriptionModelId modelId;
    QList<float> audioSamples; // 16 kHz, trimmed and padded
};

// A batch-refined text of the start of the stretch still being spoken.
struct PreparedCurrentSegmentRefinement {
    QString text;
    qint64 sampleCount = 0;
    bool operator==(const PreparedCurrentSegmentRefinement&) const = default;
};

// A speaker block's re-recognition, as its background task carries it.
struct SpeakerBlockRefinementTaskPayload {
    QUuid sessionID;
    QUuid blockID;
    LocalTranscriptionModelId modelId;
    QList<float> audioSamples; // 16 kHz, trimmed and padded
};

// A background task of one session: a reset cancels it, the stop awaits it.
struct StreamingBackgroundTask {
    CancellationToken token;
    QFuture<void> finished;
};

// Audio with silence cut at its ends; counts in samples.
struct TrimmedStreamingAudio {
    QList<float> samples;
    qint64 leadingTrimmedSampleCount = 0;
    qint64 trailingTrimmedSampleCount = 0;
};

struct PreparedRefinementAudio {
    QList<float> samples;
    qint64 leadingTrimmedSampleCount = 0;
    qint64 trailingTrimmedSampleCount = 0;
    qint64 paddingSampleCount = 0;
};

// A speaker identifier without its surrounding blanks; none when nothing else is left.
std::optional<QString> trimmedSpeakerId(const std::optional<QString>& id);
// The mean of two confidences, or the one that is known.
std::optional<double> meanConfidence(const std::optional<double>& a, const std::optional<double>& b);

// A stored value: the log category of streamed recognition's lines, which log readers filter by.
inline constexpr QLatin1StringView onDeviceStreamingLogCategory{"FluidAudioStreamingTranscriptionService"};

// Recognises one live audio stream on this computer while the user speaks: commits each finished stretch
// of speech, refines committed stretches with the batch recogniser in the background, publishes snapshots
// through the session's event handler, and at stop re-recognises the whole session for the final text (unless
// its caller does that itself: `Configuration::finalizeWithFullBatch`).
//
// An actor on a thread of its own: every operation hops onto that thread, runs there one step at a time
// (an operation that awaits lets others run in between) and hands its result back on the caller's thread.
// The recogniser runs on that thread too; the batch recogniser is called on the thread that built the
// service. The event handler is called on the service's thread, awaited, in order.
class OnDeviceStreamingTranscriptionService : public LocalStreamingTranscriptionServicing {
public:
    using EngineFactory = std::function<std::shared_ptr<OnDeviceStreamingEngine>(EouChunkSize, qint64)>;
    using ModelDirectoryResolver = std::function<QCoro::Task<QString>(EouChunkSize)>;
    using CommittedSegmentObserver = std::function<QCoro::Task<void>(QList<float>)>;
    using BatchRefinementObserver = std::function<QCoro::Task<void>(LocalStreamingBatchRefinementObservation)>;
    // Waits, or ends early once the token is cancelled.
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds, CancellationToken)>;

    struct Configuration {
        EouChunkSize preferredChunkSize = EouChunkSize::chunk320ms;
        EouChunkSize speakerLabeledChunkSize = EouChunkSize::chunk1280ms;
        qint64 eouDebounceMilliseconds = 640;
        LocalStreamingRefinementStrategy refinementStrategy = LocalStreamingRefinementStrategy::confirmedSegmentBatch;
        qint64 minimumRefinementSamples = 8000;
        qint64 finishRefinementTimeoutMs = 180;
        qint64 liveRefinementTriggerSamples = 4800;
        qint64 maxPreparedResidualSamples = 6400;
        qint64 silenceFallbackCommitSamples = 12800;
        EngineFactory engineFactory = makeStreamingEngine;
        ModelDirectoryResolver modelDirectoryResolver
            = [](EouChunkSize size) { return resolveStreamingModelDirectory(size); };
        std::shared_ptr<LocalStreamingSegmentBatchTranscribing> batchTranscriber{};
        CommittedSegmentObserver committedSegmentObserver{};
        BatchRefinementObserver batchRefinementObserver{};
        std::shared_ptr<LocalStreamingSpeakerLabeling> speakerLabeler{};
        std::shared_ptr<const LocalTranscriptTextProcessing> textProcessor
            = std::make_shared<LocalTranscriptTextProcessor>();
        bool useFastSpeakerLabelingPath = false;
        bool trimSpeakerLabelAudioForDiarization = true;
        bool mergeAdjacentSpeakerBlocks = true;
        // Whether the full batch at stop separates speakers. A service whose labeler names one fixed speaker
        // turns it off: its final text keeps that speaker instead of the batch's numbered ones.
        bool fullBatchDiarization = true;
        // Whether the stop re-recognises the whole session in batch for the final text (and, where that gives
        // none, refines the speaker blocks still unrefined). A caller that recognises the whole recording again
        // itself once the session has stopped, and keeps that text, turns it off: the stop then hands back the
        // live transcript as it stands, without a second recognition of the same audio for the caller to throw
        // away.
        bool finalizeWithFullBatch = true;
        OnDeviceHardware hardware = OnDeviceHardware::current();
        Sleep sleep = realSleep;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    // What a test or a diagnostic sees of the session.
    struct SessionInspection {
        bool isSessionActive = false;
        bool isPaused = false;
        QUuid activeSessionID;
        std::optional<LocalTranscriptionModelId> currentModelId;
        QList<CommittedTranscriptSegment> displaySegments;
        QString currentEngineCommittedText;
        QString lastCommittedRawTranscriptText;
        QString currentPendingText;
        qint64 currentSegmentSampleCount = 0;
        qint64 sessionSampleCount = 0;
        qint64 currentSegmentStartSampleOffset = 0;
        qint64 currentSegmentRevision = 0;
        qint64 trailingSilenceSamples = 0;
        qint64 previewTrailingSilenceSamples = 0;
        QList<LocalStreamingLowConfidenceReason> lowConfidenceReasons;
        qsizetype pendingRefinementJobCount = 0;
        bool refinementProcessorRunning = false;
        bool hasEngine = false;
        std::optional<EouChunkSize> engineChunkSize;
        bool speakerLabelingEnabled = false;
        LocalStreamingFinalizationAuthoritativeSource finalAuthoritativeSource;
        std::optional<PreparedCurrentSegmentRefinement> preparedCurrentSegmentRefinement;
        qsizetype speakerLabelTaskCount = 0;
        qsizetype speakerBlockRefinementTaskCount = 0;
    };

    explicit OnDeviceStreamingTranscriptionService(Configuration configuration);
    ~OnDeviceStreamingTranscriptionService() override;
    OnDeviceStreamingTranscriptionService(const OnDeviceStreamingTranscriptionService&) = delete;
    OnDeviceStreamingTranscriptionService& operator=(const OnDeviceStreamingTranscriptionService&) = delete;

    // The application's instance, installed by its composition root.
    static OnDeviceStreamingTranscriptionService& shared();

    QCoro::Task<void> start(LocalTranscriptionModelId modelId, std::optional<QString> language,
        bool enableSpeakerLabels, bool enableSourceSeparation, EventHandler eventHandler) override;
    QCoro::Task<void> prewarm(LocalTranscriptionModelId modelId) override;
    QCoro::Task<void> appendPCM16AudioChunk(
        QByteArray chunk, int sampleRate, LocalStreamingAudioSource source) override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> resume() override;
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stop() override;

    QCoro::Task<SessionInspection> inspect();
    const Configuration& configuration() const { return m_configuration; }

    // Audio is taken in frames of this many samples whatever the size of the chunks it arrives in, so the same
    // audio is judged silent, fed to the recogniser and cut into stretches the same way however the capture
    // pieced it; a partial frame waits for the next chunk, and the stop takes it as it is.
    static constexpr qsizetype audioFrameSampleCount = 160;

    // The pure steps, for the tests of their rules.
    static QList<float> pcm16ToFloatSamples(const QByteArray& data);
    static bool isCommitSilence(const QList<float>& samples);
    static bool isPreviewSilence(const QList<float>& samples);
    static TrimmedStreamingAudio trimSilence(const QList<float>& samples);
    static PreparedRefinementAudio prepareRefinementAudio(const QList<float>& samples, qint64 minimumSampleCount);
    static TrimmedStreamingAudio trimLeadingSilence(const QList<float>& samples);
    static std::optional<qint64> tokenTimedBoundarySampleCount(
        const QString& text, const QList<LocalStreamingTokenTiming>& tokenTimings);
    static QStringList wordKeys(const QString& text);
    static QString removeOverlapWithCommittedText(const QString& text, const QStringList& candidates);
    static QCoro::Task<void> realSleep(std::chrono::milliseconds duration, CancellationToken token);
    // How many words of `from` are missing from `to`, by word keys in order (longest common subsequence).
    static qsizetype droppedWordCount(const QString& from, const QString& to);
    static qsizetype pairDroppedWordCount(
        const std::pair<QString, QString>& from, const std::pair<QString, QString>& to);
    // Spans whose speaker is blank take the one carried from before them.
    static std::optional<QList<LocalStreamingSpeakerSpan>> resolveSpanSpeakers(
        const std::optional<QList<LocalStreamingSpeakerSpan>>& spans, std::optional<QString> inheritedSpeakerId,
        std::optional<QString> inheritedSpeakerName);

private:
    struct StopTimeRefinementOutcome {
        enum class Kind { completed, timedOut, failed };
        Kind kind = Kind::failed;
        DirectTranscriptionResult result{};
    };
    // One speaker's piece of one committed stretch, cased for display.
    struct RenderedAtomicSpeakerSegment {
        QUuid id;
        std::optional<QString> speakerId;
        std::optional<QString> speakerName;
        QString text;
        qint64 startSampleOffset = 0;
        qint64 sampleCount = 0;
        std::optional<double> confidence;
    };
    // Consecutive pieces of one speaker.
    struct StreamingSpeakerBlock {
        QUuid id;
        QList<QUuid> segmentIDs;
        std::optional<QString> speakerId;
        std::optional<QString> speakerName;
        QString text;
        qint64 startSampleOffset = 0;
        qint64 sampleCount = 0;
        std::optional<double> confidence;
    };
    class Actor;
    // A semaphore's permit, given back when the holding step ends however it ends, or before.
    class HeldPermit;
    // Sets a flag for as long as it lives.
    struct RaisedFlag;
    // Work started on its own (the refinement queue, background tasks, the recogniser's events) counts itself
    // while it runs: it refers to the service, which waits for it before it goes.
    struct InFlightWork {
        explicit InFlightWork(std::atomic<int>& counter) : counter(counter) { }
        ~InFlightWork() { counter.fetch_sub(1); }
        InFlightWork(const InFlightWork&) = delete;
        InFlightWork& operator=(const InFlightWork&) = delete;
        std::atomic<int>& counter;
    };
    QCoro::Task<void> handleEngineEvent(bool endOfSpeech, QString text, QList<LocalStreamingTokenTiming> timings);

    // Runs `body` on the service's thread and hands its result back on the calling thread.
    template <class T>
    QCoro::Task<T> onServiceThread(std::function<QCoro::Task<T>()> body);
    // Calls the batch recogniser on its own thread and comes back to the service's.
    QCoro::Task<DirectTranscriptionResult> transcribeInBatch(
        QList<float> samples, LocalTranscriptionModelId modelId, bool enableDiarization);

    QCoro::Task<void> startSession(
        LocalTranscriptionModelId modelId, bool enableSpeakerLabels, EventHandler eventHandler);
    QCoro::Task<void> prewarmEngine();
    QCoro::Task<void> appendChunk(QByteArray chunk, int sampleRate);
    // Keeps one frame, judges its silence and feeds it to the recogniser, then handles what the recogniser said
    // of it; the recogniser's failure is handed back.
    QCoro::Task<std::optional<QString>> takeAudioFrame(QList<qint16> values, int sampleRate, bool feedEngine);
    QCoro::Task<void> handleHeardEngineEvents();
    std::shared_ptr<OnDeviceStreamingEngine> ensureEngine(EouChunkSize chunkSize);
    OnDeviceStreamingEngine::Handler postingHandler(bool endOfSpeech);
    QCoro::Task<void> sendError(QString message);
    // Starts `body` as a background task on the service's thread once the current step has ended; the
    // handle's future finishes when the body has.
    StreamingBackgroundTask startBackgroundTask(std::function<QCoro::Task<void>(CancellationToken)> body);
    QCoro::Task<void> awaitBackgroundTasks(QList<StreamingBackgroundTask> tasks);

    // Commit and boundaries.
    QCoro::Task<std::optional<CommittedSegmentUpdate>> commitStableTranscript(
        QString text, QList<LocalStreamingTokenTiming> tokenTimings, CommitReason reason);
    TrimmedStreamingAudio trimCommittedSegmentAudio(const QList<float>& samples, bool enabled) const;
    LocalStreamingRefinementStrategy effectiveRefinementStrategy() const;
    void recordReason(LocalStreamingLowConfidenceReason reason);

    // Silence, replay and drift.
    void updateTrailingSilence(const QList<float>& samples);
    QCoro::Task<void> promotePendingTranscriptAfterSilence();
    QCoro::Task<void> replayResidualAudio(QList<float> residual);
    bool trailingSegmentLooksRewritten(const QString& incoming) const;
    std::optional<CommittedSegmentUpdate> rewriteTrailingSegment(
        const QString& incoming, CommitReason reason, const QString& draftText, qint64 committedEndSampleOffset);
    QCoro::Task<void> handlePartialTranscript(QString text);

    // Refinement.
    void resetLiveCurrentSegmentRefinement();
    void scheduleLiveCurrentSegmentRefinementIfNeeded();
    QCoro::Task<void> enqueueSegmentRefinement(
        QUuid segmentID, qint64 startSampleOffset, LocalTranscriptionModelId modelId, QList<float> audioSamples);
    QCoro::Task<void> enqueueLatestDictationBlockRefinement();
    QCoro::Task<void> applyDictationBlockRefinement(
        DirectTranscriptionResult result, DictationRefinementBlock block, BatchRefinementJob job);
    QCoro::Task<void> runLiveCurrentSegmentRefinement(
        QUuid sessionID, qint64 revision, LocalTranscriptionModelId modelId, QList<float> samples, qint64 sampleCount);
    void finishLiveCurrentSegmentRefinement(QUuid sessionID, qint64 revision);
    void scheduleSpeakerBlockRefinements(bool includeLastBlock);
    QCoro::Task<void> runSpeakerBlockRefinement(SpeakerBlockRefinementTaskPayload payload);
    QCoro::Task<void> applySpeakerBlockRefinement(QString text, SpeakerBlockRefinementTaskPayload payload);
    void scheduleSpeakerLabeling(QUuid segmentID, QList<float> samples, qint64 startSampleOffset);
    QCoro::Task<void> runSpeakerLabeling(QUuid segmentID, QUuid sessionID,
        std::shared_ptr<LocalStreamingSpeakerLabeling> labeler, QList<float> samples, qint64 startSampleOffset);
    QCoro::Task<void> applySpeakerLabel(
        std::optional<LocalStreamingSpeakerLabel> label, QUuid segmentID, QUuid sessionID);
    std::optional<LocalStreamingSpeakerLabel> resolveSpeakerLabel(
        const std::optional<LocalStreamingSpeakerLabel>& label, qsizetype index) const;
    void startRefinementProcessorIfNeeded();
    QCoro::Task<void> processRefinementQueue(quint64 generation);
    QCoro::Task<void> applySegmentRefinement(QString text, QUuid segmentID, QUuid jobSessionID);

    // Stop.
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stopSession();
    void resetSessionState();
    QCoro::Task<bool> applyPreparedRefinementAtStop(CommittedSegmentUpdate update, QString finalText);
    QCoro::Task<void> refineTailAtStop(CommittedSegmentUpdate update);
    QCoro::Task<void> raceRecognition(QList<float> samples, LocalTranscriptionModelId modelId,
        AsyncStream<StopTimeRefinementOutcome>::Continuation out);
    static QCoro::Task<void> raceTimer(Sleep sleep, std::chrono::milliseconds limit, CancellationToken token,
        AsyncStream<StopTimeRefinementOutcome>::Continuation out);
    // True when the batch text became the transcript.
    QCoro::Task<bool> finalizeWithFullBatch();
    QList<CommittedTranscriptSegment> fullBatchSegments(const DirectTranscriptionResult& result, const QString& text);
    static std::optional<CommittedTranscriptSegment> committedSegment(const DirectSpeakerSegment& segment);

    // Snapshots.
    QCoro::Task<void> publishSnapshot(bool isStable);
    bool usesSpeakerBlockRendering() const;
    QString renderSegmentText() const;
    QString renderSpeakerBlockText() const;
    QList<RenderedAtomicSpeakerSegment> atomicSpeakerSegments(
        const CommittedTranscriptSegment& segment, const QString& text) const;
    QList<RenderedAtomicSpeakerSegment> renderAtomicSpeakerSegments() const;
    QList<StreamingSpeakerBlock> buildSpeakerBlocks(const QList<RenderedAtomicSpeakerSegment>& pieces) const;
    static QList<StreamingSpeakerBlock> refinableSpeakerBlocks(
        const QList<StreamingSpeakerBlock>& blocks, bool includeLastBlock);
    QList<StreamingSpeakerBlock> renderSpeakerBlockTexts(
        const QList<StreamingSpeakerBlock>& blocks, QString& context) const;
    std::optional<QList<LocalStreamingSpeakerSegment>> renderSpeakerSegments() const;
    std::optional<QList<LocalStreamingSpeakerSegment>> appendingPendingSpeakerSegment(
        std::optional<QList<LocalStreamingSpeakerSegment>> list, const QString& pendingText) const;
    std::pair<std::optional<QString>, std::optional<QString>> speakerInForce(qsizetype index) const;
    QList<float> sessionAudioSlice(qint64 startSampleOffset, qint64 sampleCount) const;
    // The position of a committed stretch among the displayed ones; -1 when it is no longer there.
    qsizetype displaySegmentIndex(const QUuid& id) const;
    static QList<qint16> pcm16Values(const QByteArray& data);
    QList<DictationRefinementBlock> adjacentDictationRefinementBlocks() const;

    // What the recogniser said while it was being fed, handled once the feeding step is over.
    struct HeardEngineEvent {
        QUuid sessionID;
        bool endOfSpeech = false;
        QString text;
        QList<LocalStreamingTokenTiming> timings;
    };

    Configuration m_configuration;
    std::atomic<int> m_inFlight = 0;
    std::atomic<bool> m_shuttingDown = false;
    QThread* m_batchThread = nullptr; // the thread that built the service, where the batch recogniser runs
    QThread m_thread;
    Actor* m_actor = nullptr; // lives on m_thread
    // Audio is taken one chunk at a time, and the stop waits for the chunk being taken: a chunk whose
    // recogniser events wait on the event handler is not overtaken by the next one.
    AsyncSemaphore* m_audioTurn = nullptr; // a child of m_actor
    ResumeOn m_toService;
    ResumeOn m_toBatchThread;

    // Session state; touched only on the service's thread.
    std::shared_ptr<OnDeviceStreamingEngine> m_engine;
    std::optional<EouChunkSize> m_engineChunkSize;
    EventHandler m_eventHandler;
    bool m_isSessionActive = false;
    bool m_isPaused = false;
    QUuid m_activeSessionID = QUuid::createUuid();
    std::optional<LocalTranscriptionModelId> m_currentModelId;
    QString m_currentEngineCommittedText;
    QString m_lastCommittedRawTranscriptText;
    QList<CommittedTranscriptSegment> m_displaySegments;
    QString m_currentPendingText;
    QList<float> m_currentSegmentSamples;
    QList<qint16> m_unframedSamples; // less than a frame, waiting for more
    int m_unframedSampleRate = 0;
    QList<HeardEngineEvent> m_heardEvents;
    bool m_handlingHeardEvents = false;
    // Every sample arrives as 16-bit PCM, so the session keeps those values (half the memory of floats) and
    // converts a slice when it needs one; the floats are the same.
    QList<qint16> m_sessionAudioSamples;
    QList<BatchRefinementJob> m_pendingRefinementJobs;
    // The refinement processor: present while its generation is set; a processor dropped by a reset
    // drains on without clearing the handle of a newer one.
    std::optional<quint64> m_refinementProcessorTask;
    quint64 m_refinementProcessorGenerations = 0;
    QList<DictationBlockRefinementKey> m_appliedDictationBlockRefinementKeys;
    QHash<QUuid, QString> m_speakerBlockRefinedTexts;
    QHash<QUuid, StreamingBackgroundTask> m_speakerBlockRefinementTasks;
    std::optional<PreparedCurrentSegmentRefinement> m_preparedCurrentSegmentRefinement;
    std::optional<StreamingBackgroundTask> m_liveCurrentSegmentRefinementTask;
    qint64 m_liveCurrentSegmentPreparedSampleCount = 0;
    qint64 m_currentSegmentRevision = 0;
    std::optional<LocalStreamingTranscriptSnapshot> m_lastEmittedSnapshot;
    qint64 m_trailingSilenceSamples = 0;
    qint64 m_previewTrailingSilenceSamples = 0;
    QString m_lastNonSilentPendingPreviewText;
    bool m_speakerLabelingEnabled = false;
    qint64 m_currentSegmentStartSampleOffset = 0;
    QHash<QUuid, StreamingBackgroundTask> m_speakerLabelTasks;
    QSet<LocalStreamingLowConfidenceReason> m_lowConfidenceReasons;
    LocalStreamingFinalizationAuthoritativeSource m_finalAuthoritativeSource
        = LocalStreamingFinalizationAuthoritativeSource::live;
};

} // namespace orvix
