#pragma once

#include "AsyncStream.h"
#include "Cancellation.h"
#include "Error.h"
#include "local/HuggingFaceFileDownloader.h"
#include "local/LocalEmbeddingModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "local/SpeakerDiarization.h"
#include "localbenchmark/LocalStreamingBenchmarkRecords.h"
#include "localstreaming/LocalStreamingTranscription.h"
#include "localstreaming/OnDeviceStreamingTranscriptionService.h"
#include "providers/LocalTranscriptionModelId.h"
#include "speechtotext/DirectTranscription.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class OnDeviceTranscriptionService;
class LocalSpeechModelManager;

// The benchmark's own failures, in the error domain "LocalStreamingBenchmarkRunner".
class LocalStreamingBenchmarkError : public Error {
public:
    enum Code {
        subsetNotFound = 1,
        extractionFailed = 2,
        extractedIncompletely = 3,
        negativeMaxFiles = 4,
        chunkDurationTooLong = 5,
        invalidSubsetName = 6,
    };
    static constexpr const char* domain = "LocalStreamingBenchmarkRunner";

    LocalStreamingBenchmarkError(Code code, QString description) : code(code), description(std::move(description)) { }
    Code code;
    QString description;
    QString errorDescription() const override { return description; }
};

// The monotonic time a benchmark measures and paces by; tests move it by hand.
struct LocalStreamingBenchmarkClock {
    using Instant = std::chrono::steady_clock::time_point;
    using Sleep = std::function<QCoro::Task<void>(std::chrono::nanoseconds, CancellationToken)>;

    std::function<Instant()> now = [] { return std::chrono::steady_clock::now(); };
    // Waits, or ends early once the token is cancelled (the caller then throws the cancellation).
    Sleep sleep = realSleep;

    static QCoro::Task<void> realSleep(std::chrono::nanoseconds duration, CancellationToken token);
    static double seconds(std::chrono::steady_clock::duration duration)
    {
        return std::chrono::duration<double>(duration).count();
    }
};

// Makes sure the batch recogniser's model is on disk and loaded before the first case.
class LocalStreamingBenchmarkBatchModel {
public:
    virtual ~LocalStreamingBenchmarkBatchModel() = default;
    virtual QCoro::Task<void> prepare(LocalTranscriptionModelId modelId) = 0;
};

// The on-device batch recogniser's model: installed through the model manager when it is missing (which
// fetches what the model catalogue names), then warmed up.
class OnDeviceBenchmarkBatchModel : public LocalStreamingBenchmarkBatchModel {
public:
    OnDeviceBenchmarkBatchModel(LocalSpeechModelManager& manager, OnDeviceTranscriptionService& recogniser)
        : m_manager(manager)
        , m_recogniser(recogniser)
    {
    }
    QCoro::Task<void> prepare(LocalTranscriptionModelId modelId) override;

private:
    LocalSpeechModelManager& m_manager;
    OnDeviceTranscriptionService& m_recogniser;
};

// Collects the snapshots of one streaming case: update counts, the last live previews, when asked every
// snapshot (timed from the collector's creation), and the first partial and stable latencies, counted from
// `speechOnset` after its creation. The engine calls it from its own thread.
class LocalStreamingBenchmarkCollector {
public:
    LocalStreamingBenchmarkCollector(bool includeTrace, std::function<LocalStreamingBenchmarkClock::Instant()> now,
        std::chrono::nanoseconds speechOnset = {});

    void record(const LocalStreamingTranscriptionEvent& event);
    void setLatestAudioSecondsFed(double seconds);
    void setStopFinalizationStarted();
    LocalStreamingBenchmarkTrace makeTrace() const;

private:
    mutable QMutex m_lock;
    std::function<LocalStreamingBenchmarkClock::Instant()> m_now;
    LocalStreamingBenchmarkClock::Instant m_startedAt;
    std::chrono::nanoseconds m_speechOnset{};
    bool m_includeTrace = false;
    double m_latestAudioSecondsFed = 0;
    qint64 m_partialUpdateCount = 0;
    qint64 m_stableUpdateCount = 0;
    std::optional<double> m_firstPartialLatencyMs;
    std::optional<double> m_firstStableLatencyMs;
    std::optional<LocalStreamingTranscriptSnapshot> m_finalSnapshot;
    std::optional<LocalStreamingTranscriptSnapshot> m_lastLivePreviewSnapshot;
    std::optional<LocalStreamingTranscriptSnapshot> m_lastLiveStablePreviewSnapshot;
    bool m_stopFinalizationStarted = false;
    qint64 m_sequenceNumber = 0;
    QList<CollectedSnapshotTraceEvent> m_snapshotEvents;
};

// The batch recogniser as one streaming case's engine reaches it: it counts the recognitions still running,
// so that the case lets its engine go only once none is. The engine may leave a refinement running after its
// stop, and one that finished after the engine was gone would resume into it.
class BenchmarkCaseBatchTranscriber : public LocalStreamingSegmentBatchTranscribing {
public:
    explicit BenchmarkCaseBatchTranscriber(std::shared_ptr<LocalStreamingSegmentBatchTranscribing> recogniser)
        : m_recogniser(std::move(recogniser))
    {
    }
    QCoro::Task<DirectTranscriptionResult> transcribe(
        QList<float> audioSamples, int sampleRate, LocalTranscriptionModelId modelId, bool enableDiarization) override;
    // Ends once no recognition is running, from the event loop, after the last one's caller has gone on.
    QCoro::Task<void> idle();
    int runningCount() const { return m_running; }

private:
    std::shared_ptr<LocalStreamingSegmentBatchTranscribing> m_recogniser;
    int m_running = 0; // on the thread that calls it
    QList<AsyncStream<bool>::Continuation> m_idleWaiters;
};

// One recording run through one strategy.
struct LocalStreamingBenchmarkCase {
    BenchmarkStrategy strategy;
    LocalTranscriptionModelId modelId;
    LocalStreamingBenchmarkPacing pacing;
    qint64 chunkDurationMs = 0;
    bool includeTrace = false;
    QList<float> samples; // mono, 16 kHz
    double audioDurationSeconds = 0;
    QString audioPath;
    std::optional<QString> id{};
    QString reference;
    // The batch transcript made for the reference, which the batch-only strategy reuses.
    std::optional<DirectTranscriptionResult> precomputedBatchResult{};
    // Where the speech starts in the recording: under real-time pacing the latencies count from the moment
    // it is spoken, since the quiet before it holds nothing to transcribe.
    double speechOnsetSeconds = 0;
};

// Runs recordings with reference texts through the on-device strategies (streaming only, streaming with the
// refinement of committed segments, batch only) and reports accuracy, live-preview latencies and speed. A
// developer's tool: nothing in the application calls it. Runs one case at a time on the calling thread.
class LocalStreamingBenchmarkRunner {
public:
    static constexpr int sampleRate = 16000;
    static constexpr qint64 minimumChunkSamples = 1600;

    using StreamingServiceFactory = std::function<std::unique_ptr<LocalStreamingTranscriptionServicing>(
        OnDeviceStreamingTranscriptionService::Configuration)>;

    struct Configuration {
        std::shared_ptr<LocalStreamingSegmentBatchTranscribing> batchTranscriber;
        // Absent when the batch recogniser is not the on-device one: nothing is prepared then.
        std::shared_ptr<LocalStreamingBenchmarkBatchModel> batchModel{};
        // Builds each streaming case's own engine from the configuration the case chose.
        StreamingServiceFactory makeStreamingService = defaultStreamingService;
        // Whether the streaming model is loaded and warmed before each streaming case, outside the case's time,
        // by a service of its own: as in the application, whose dictation starts on the model it prewarmed at
        // launch. Each case takes a decoder that has heard nothing, since a decoder carries state from one
        // recording to the next. Otherwise each case's engine loads the model within the case.
        bool prewarmStreamingModel = false;
        // A new speaker labeller for each streaming case (`onDeviceSpeakerLabelers`); none when empty, as on a
        // computer without an on-device diarizer.
        std::function<std::shared_ptr<LocalStreamingSpeakerLabeling>()> makeSpeakerLabeler{};
        // An audio file as mono 16 kHz samples; throws when it cannot be read.
        std::function<QList<float>(const QString&)> readAudio = readAudioFileAs16kMono;
        LocalStreamingBenchmarkClock clock{};
        std::function<QDateTime()> currentDate = [] { return QDateTime::currentDateTimeUtc(); };
        // Progress lines before and after each case.
        bool traceEnabled = traceEnabledInEnvironment();
        std::function<void(const QString&)> writeLine = writeStandardOutputLine;
        // The corpus cache ("Datasets/LibriSpeech" in the on-device models' folder) and where it is fetched.
        std::function<QString()> datasetsDirectory = defaultLibriSpeechDatasetsDirectory;
        std::shared_ptr<LocalEmbeddingModelDownloading> downloader{};
        QUrl hubBase = LocalEmbeddingModelManager::defaultHubBase();
        // The SHA-256 of a subset's archive, where it is known.
        QHash<QString, QString> subsetArchiveDigests{};
    };

    explicit LocalStreamingBenchmarkRunner(Configuration configuration);

    QCoro::Task<LocalStreamingBenchmarkReport> run(QUrl manifestURL, LocalTranscriptionModelId modelId,
        LocalStreamingBenchmarkMode mode, LocalStreamingBenchmarkReferenceMode referenceMode, bool includeTrace,
        qint64 chunkDurationMs, std::optional<qint64> maxFiles, LocalStreamingBenchmarkPacing pacing,
        CancellationToken cancellation = CancellationToken::none());
    QCoro::Task<LocalStreamingBenchmarkReport> runLibriSpeech(QString subset, LocalTranscriptionModelId modelId,
        LocalStreamingBenchmarkMode mode, LocalStreamingBenchmarkReferenceMode referenceMode, bool includeTrace,
        qint64 chunkDurationMs, std::optional<qint64> maxFiles, LocalStreamingBenchmarkPacing pacing,
        CancellationToken cancellation = CancellationToken::none());

    // Datasets.
    QString libriSpeechDatasetsDirectory() const;
    // A ready subset folder, fetched and unpacked first when needed.
    QCoro::Task<QString> ensureLibriSpeechSubset(QString subset);
    // Unpacked completely and holding at least five transcript files.
    static bool isLibriSpeechSubsetReady(const QString& folder);
    static QList<LocalStreamingBenchmarkManifestItem> loadLibriSpeechItems(
        const QString& folder, std::optional<qint64> maxFiles);
    static void removeItemIfPresent(const QString& path);
    // The file left in a subset folder once it was unpacked whole.
    static QString completionMarkerName() { return QStringLiteral(".orvix-unpacked"); }
    static bool isValidSubsetName(const QString& subset);
    QUrl libriSpeechArchiveURL(const QString& subset) const;
    // A manifest's audio path: as given when a file is there, else below the manifest's folder.
    static QString resolveAudioPath(const QString& audioPath, const QString& manifestFolder);

    // Strategies.
    QCoro::Task<void> prepareBatchModel(LocalTranscriptionModelId modelId);
    QCoro::Task<void> prewarmStreamingModel(LocalTranscriptionModelId modelId);
    QCoro::Task<LocalStreamingBenchmarkCaseResult> runStrategy(
        LocalStreamingBenchmarkCase benchmarkCase, CancellationToken cancellation = CancellationToken::none());
    static qint64 chunkSampleCount(qint64 chunkDurationMs);
    // Little-endian 16-bit values of samples [from, to): round(x × 32767), x clamped to [-1, 1].
    static QByteArray pcm16Bytes(const QList<float>& samples, qsizetype from, qsizetype to);

    static bool traceEnabledInEnvironment();
    static void writeStandardOutputLine(const QString& line);
    static QString defaultLibriSpeechDatasetsDirectory();
    static std::unique_ptr<LocalStreamingTranscriptionServicing> defaultStreamingService(
        OnDeviceStreamingTranscriptionService::Configuration configuration);
    // Builds the on-device speaker labeller over the diarization engine, a new one for each case.
    static std::function<std::shared_ptr<LocalStreamingSpeakerLabeling>()> onDeviceSpeakerLabelers(
        std::shared_ptr<SpeakerDiarizationEngine> engine, std::function<QString()> modelsDirectory);

private:
    QCoro::Task<LocalStreamingBenchmarkReport> runItems(QList<LocalStreamingBenchmarkManifestItem> items,
        QString dataset, QString itemFolder, LocalTranscriptionModelId modelId, LocalStreamingBenchmarkMode mode,
        LocalStreamingBenchmarkReferenceMode referenceMode, bool includeTrace, qint64 chunkDurationMs,
        std::optional<qint64> maxFiles, LocalStreamingBenchmarkPacing pacing, CancellationToken cancellation);
    QCoro::Task<LocalStreamingBenchmarkCaseResult> runStreamingCase(
        LocalStreamingBenchmarkCase benchmarkCase, CancellationToken cancellation);
    QCoro::Task<LocalStreamingBenchmarkCaseResult> driveStreamingCase(LocalStreamingBenchmarkCase benchmarkCase,
        LocalStreamingTranscriptionServicing& service, std::shared_ptr<LocalStreamingBenchmarkCollector> collector,
        CancellationToken cancellation);
    QCoro::Task<LocalStreamingBenchmarkCaseResult> runBatchCase(
        LocalStreamingBenchmarkCase benchmarkCase, CancellationToken cancellation);
    QCoro::Task<void> pace(std::chrono::nanoseconds wait, CancellationToken cancellation);
    // Fetches a subset's archive and unpacks it into place.
    QCoro::Task<void> fetchLibriSpeechSubset(QString subset, QString root, QString target);
    QCoro::Task<void> unpackIntoPlace(QString subset, QString archivePath, QString staging, QString target);

    Configuration m_configuration;
};

} // namespace orvix
