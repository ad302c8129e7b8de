/*
 * Runs recordings with known texts through one or more transcription strategies and gathers the
 * outcomes in a single report. Both entry points, one for a manifest file and one for a speech
 * corpus subset, check their arguments, obtain a list of items and hand it to the same loop. That
 * loop takes files one after another and, within a file, strategies one after another, so no two
 * cases overlap. Nothing here catches an exception, so a failure at any step ends the whole run
 * without a report.
 */
#include "localbenchmark/LocalStreamingBenchmarkRunner.h"

#include "capture/RecordingStemFiles.h"
#include "common/BackgroundWork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <limits>

namespace orvix {

namespace {

// Values the caller must not pass, turned away before anything runs.
void checkBenchmarkArguments(qint64 chunkDurationMs, std::optional<qint64> maxFiles)
{
    // No limit means every file, and zero is allowed: it leads to a report without results.
    if (maxFiles && *maxFiles < 0)
        throw LocalStreamingBenchmarkError(LocalStreamingBenchmarkError::negativeMaxFiles,
            QStringLiteral("The number of files to benchmark must not be negative (got %1).").arg(*maxFiles));
    // Dividing the maximum avoids the overflow that multiplying first could cause. At 16 samples
    // per millisecond, the largest duration let through is 576460752303423487 ms, whose sample
    // count still fits in a qint64.
    if (chunkDurationMs > std::numeric_limits<qint64>::max() / (LocalStreamingBenchmarkRunner::sampleRate / 1000))
        throw LocalStreamingBenchmarkError(LocalStreamingBenchmarkError::chunkDurationTooLong,
            QStringLiteral("The chunk duration of %1 ms is too long.").arg(chunkDurationMs));
}

QList<LocalStreamingBenchmarkManifestItem> firstItems(
    QList<LocalStreamingBenchmarkManifestItem> items, std::optional<qint64> maxFiles)
{
    // Shortens only, because resizing past the end would append empty items. With 10 items, a
    // limit of 3 keeps the first three and a limit of 20 keeps all ten.
    if (maxFiles && *maxFiles < items.size())
        items.resize(qsizetype(std::max<qint64>(0, *maxFiles)));
    return items;
}

} // namespace

LocalStreamingBenchmarkRunner::LocalStreamingBenchmarkRunner(Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

bool LocalStreamingBenchmarkRunner::traceEnabledInEnvironment()
{
    // Only the exact value "1" turns tracing on; "true" or "01" leave it off.
    return qEnvironmentVariableIsSet("ORVIX_BENCHMARK_TRACE") && qgetenv("ORVIX_BENCHMARK_TRACE") == "1";
}

void LocalStreamingBenchmarkRunner::writeStandardOutputLine(const QString& line)
{
    // The size written below is that of the UTF-8 bytes, which can exceed the character count of
    // the line.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Without the flush, progress lines could sit in the buffer while output goes to a pipe or
    // file.
    std::fflush(stdout);
}

QString LocalStreamingBenchmarkRunner::resolveAudioPath(const QString& audioPath, const QString& manifestFolder)
{
    // A relative path is looked up against the process's working directory first, so a file there
    // wins over one of the same name beside the manifest.
    const QFileInfo asGiven(audioPath);
    if (!audioPath.isEmpty() && asGiven.exists() && !asGiven.isDir())
        return asGiven.absoluteFilePath();
    // This result is not checked for existence; a missing file shows up when the audio is read. An
    // absolute path that was not found also lands here: "/a/x.wav" with the folder "/data" becomes
    // "/data/a/x.wav".
    return QDir::cleanPath(manifestFolder + u'/' + audioPath);
}

QCoro::Task<LocalStreamingBenchmarkReport> LocalStreamingBenchmarkRunner::run(QUrl manifestURL,
    LocalTranscriptionModelId modelId, LocalStreamingBenchmarkMode mode,
    LocalStreamingBenchmarkReferenceMode referenceMode, bool includeTrace, qint64 chunkDurationMs,
    std::optional<qint64> maxFiles, LocalStreamingBenchmarkPacing pacing, CancellationToken cancellation)
{
    checkBenchmarkArguments(chunkDurationMs, maxFiles);
    // A URL that is not a local file gives an empty path, which then fails to open and is reported
    // as a FileSystemError.
    const QString path = manifestURL.toLocalFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(
            path, QStringLiteral("The benchmark manifest could not be read: %1").arg(file.errorString()));
    const LocalStreamingBenchmarkManifest manifest = decodeJson<LocalStreamingBenchmarkManifest>(file.readAll());
    QCoro::Task<LocalStreamingBenchmarkReport> running = runItems(manifest.items, path, QFileInfo(path).absolutePath(),
        modelId, mode, referenceMode, includeTrace, chunkDurationMs, maxFiles, pacing, cancellation);
    co_return co_await std::move(running);
}

QCoro::Task<LocalStreamingBenchmarkReport> LocalStreamingBenchmarkRunner::runLibriSpeech(QString subset,
    LocalTranscriptionModelId modelId, LocalStreamingBenchmarkMode mode,
    LocalStreamingBenchmarkReferenceMode referenceMode, bool includeTrace, qint64 chunkDurationMs,
    std::optional<qint64> maxFiles, LocalStreamingBenchmarkPacing pacing, CancellationToken cancellation)
{
    checkBenchmarkArguments(chunkDurationMs, maxFiles);
    QCoro::Task<QString> ensuring = ensureLibriSpeechSubset(subset);
    const QString folder = co_await std::move(ensuring);
    // The lambda holds its own copies of the folder and the limit, since it runs in the
    // background. The loader receives the limit too; applying it again in runItems leaves the list
    // unchanged.
    QCoro::Task<QList<LocalStreamingBenchmarkManifestItem>> loading
        = runInBackground<QList<LocalStreamingBenchmarkManifestItem>>(
            [folder, maxFiles] { return loadLibriSpeechItems(folder, maxFiles); });
    QList<LocalStreamingBenchmarkManifestItem> items = co_await std::move(loading);
    QCoro::Task<LocalStreamingBenchmarkReport> running
        = runItems(std::move(items), QStringLiteral("FluidInference/librispeech/") + subset, folder, modelId, mode,
            referenceMode, includeTrace, chunkDurationMs, maxFiles, pacing, cancellation);
    co_return co_await std::move(running);
}

QCoro::Task<LocalStreamingBenchmarkReport> LocalStreamingBenchmarkRunner::runItems(
    QList<LocalStreamingBenchmarkManifestItem> allItems, QString dataset, QString itemFolder,
    LocalTranscriptionModelId modelId, LocalStreamingBenchmarkMode mode,
    LocalStreamingBenchmarkReferenceMode referenceMode, bool includeTrace, qint64 chunkDurationMs,
    std::optional<qint64> maxFiles, LocalStreamingBenchmarkPacing pacing, CancellationToken cancellation)
{
    const QList<LocalStreamingBenchmarkManifestItem> items = firstItems(std::move(allItems), maxFiles);
    const QList<BenchmarkStrategy> strategies = BenchmarkStrategy::strategies(mode);
    const bool batchReference = referenceMode == LocalStreamingBenchmarkReferenceMode::batchOnly;
    // Only a streaming-only run scored against the items' own texts can do without the batch
    // model.
    const bool needsBatch = batchReference
        || std::any_of(strategies.begin(), strategies.end(),
            [](BenchmarkStrategy s) { return s != BenchmarkStrategy::streamingOnly; });
    if (needsBatch) {
        QCoro::Task<void> preparing = prepareBatchModel(modelId);
        co_await std::move(preparing);
    }

    QList<LocalStreamingBenchmarkCaseResult> results;
    results.reserve(items.size() * strategies.size());
    for (const LocalStreamingBenchmarkManifestItem& item : items) {
        const QString audioPath = resolveAudioPath(item.audioPath, itemFolder);
        // A copy of the reader goes to the background work, so the lambda does not reach into this
        // object.
        const auto read = m_configuration.readAudio;
        QCoro::Task<QList<float>> reading
            = runInBackground<QList<float>>([read, audioPath] { return read(audioPath); });
        QList<float> samples = co_await std::move(reading);
        // The duration follows from the sample count, so 80000 samples give 5.0 seconds. It holds
        // only if the reader delivers 16 kHz mono.
        const double duration = double(samples.size()) / sampleRate;

        QString reference = item.referenceText;
        std::optional<DirectTranscriptionResult> referenceBatch;
        // The batch transcript replaces the item's reference text. It is made once per file, ahead
        // of the strategies, so they all are measured against the same text.
        if (batchReference) {
            QCoro::Task<DirectTranscriptionResult> transcribing
                = m_configuration.batchTranscriber->transcribe(samples, sampleRate, modelId, false);
            referenceBatch = co_await std::move(transcribing);
            reference = referenceBatch->text;
        }

        // The file name stands in for a missing id in the trace lines only; the case itself
        // receives the id as the item has it.
        const QString fileID = item.id.value_or(QFileInfo(audioPath).fileName());
        for (BenchmarkStrategy strategy : strategies) {
            if (m_configuration.traceEnabled)
                m_configuration.writeLine(
                    QStringLiteral("benchmark:start file=%1 strategy=%2").arg(fileID, strategy.rawValue()));
            // Repeated for each streaming case rather than once per run, and awaited before the
            // case starts so that loading stays out of its time.
            if (m_configuration.prewarmStreamingModel && strategy != BenchmarkStrategy::batchOnly) {
                QCoro::Task<void> prewarming = prewarmStreamingModel(modelId);
                co_await std::move(prewarming);
            }
            // The fields are filled by position, so their order must match the struct's
            // declaration. Only the batch-only strategy is given the transcript made for the
            // reference, and a missing speech onset counts as zero.
            LocalStreamingBenchmarkCase benchmarkCase{strategy, modelId, pacing, chunkDurationMs, includeTrace, samples,
                duration, audioPath, item.id, reference,
                strategy == BenchmarkStrategy::batchOnly ? referenceBatch : std::nullopt,
                item.speechOnsetSeconds.value_or(0)};
            QCoro::Task<LocalStreamingBenchmarkCaseResult> running
                = runStrategy(std::move(benchmarkCase), cancellation);
            results.append(co_await std::move(running));
            if (m_configuration.traceEnabled)
                m_configuration.writeLine(
                    QStringLiteral("benchmark:end file=%1 strategy=%2").arg(fileID, strategy.rawValue()));
        }
    }

    LocalStreamingBenchmarkReport report;
    // The summaries must be computed before the results are moved into the report below, which
    // leaves the local list without its contents.
    report.summaries = LocalStreamingBenchmarkRecords::makeStrategySummaries(results, strategies);
    report.generatedAt = m_configuration.currentDate();
    report.dataset = dataset;
    report.modelId = modelId.rawValue();
    report.chunkDurationMs = chunkDurationMs;
    report.mode = mode.rawValue();
    report.referenceMode = referenceMode.rawValue();
    report.pacing = pacing.rawValue();
    report.results = std::move(results);
    co_return report;
}

} // namespace orvix
