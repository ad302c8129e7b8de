// Runs the on-device streaming benchmark over a manifest or a LibriSpeech subset and prints its report as
// JSON on standard output; a short table per strategy goes to standard error. With ORVIX_BENCHMARK_TRACE=1
// a line before and after each case goes to standard output too. A developer's tool, not a test.
//
//   orvix_local_streaming_benchmark --write-fixtures DIR          the LibriVox and espeak-ng manifests
//   orvix_local_streaming_benchmark --manifest DIR/librivox.json [--mode all] [--pacing real-time] ...

#include "LocalModelPaths.h"
#include "SpeechFixtures.h"
#include "TestSupport.h"
#include "local/FluidAudioTranscriptionService.h"
#include "local/HuggingFaceFileDownloader.h"
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "localbenchmark/LocalStreamingBenchmarkRunner.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <cstdio>

using namespace orvix;

namespace {

void printBenchmarkError(const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

QString optionalMilliseconds(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'f', 0) : QStringLiteral("-");
}

void printSummaryTable(const LocalStreamingBenchmarkReport& report)
{
    std::fprintf(stderr, "%-26s %6s %8s %14s %13s %9s %9s\n", "strategy", "files", "WER", "first partial",
        "first stable", "wall RTFx", "CPU RTFx");
    for (const LocalStreamingBenchmarkStrategySummary& s : report.summaries)
        std::fprintf(stderr, "%-26s %6lld %7.1f%% %11s ms %10s ms %9.2f %9.2f\n", qPrintable(s.strategy),
            static_cast<long long>(s.filesProcessed), s.averageWER * 100,
            qPrintable(optionalMilliseconds(s.averageFirstPartialLatencyMs)),
            qPrintable(optionalMilliseconds(s.averageFirstStableLatencyMs)), s.averageWallClockRTFx,
            s.averageComputeRTFx);
}

template <class E>
std::optional<E> parsedRaw(const QCommandLineParser& parser, const QString& option, const char* fallback)
{
    const QString raw = parser.isSet(option) ? parser.value(option) : QString::fromLatin1(fallback);
    const std::optional<E> value = E::fromRawValue(raw);
    if (!value)
        printBenchmarkError(QStringLiteral("Unknown value for --%1: %2").arg(option, raw));
    return value;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("On-device streaming benchmark"));
    parser.addHelpOption();
    parser.addOptions({
        {"write-fixtures", "Write the LibriVox and espeak-ng manifests into <folder> and exit.", "folder"},
        {"manifest", "Benchmark the manifest <file>.", "file"},
        {"librispeech", "Benchmark the LibriSpeech <subset>, fetched on first use.", "subset"},
        {"model", "The on-device model's repository identifier.", "id"},
        {"mode", "streaming-only, streaming-vs-batch, confirmed-segment-batch, batch-only or all.", "mode"},
        {"reference", "provided or batch-only.", "mode"},
        {"pacing", "real-time or as-fast-as-possible.", "pacing"},
        {"chunk-ms", "Length of the audio chunks fed to the streaming engine.", "ms"},
        {"max-files", "Benchmark only the first <n> recordings.", "n"},
        {"include-trace", "Keep every snapshot in the results."},
    });
    parser.process(app);

    if (parser.isSet("write-fixtures")) {
        const test::SpeechFixtureManifests written = test::writeSpeechFixtureManifests(parser.value("write-fixtures"));
        if (written.libriVox.isEmpty() || written.spoken.isEmpty()) {
            printBenchmarkError(
                QStringLiteral("The fixtures could not be written (pocketsphinx-testdata, espeak-ng, sox)."));
            return 1;
        }
        std::printf("%s\n%s\n", qPrintable(written.libriVox), qPrintable(written.spoken));
        return 0;
    }
    if (parser.isSet("manifest") == parser.isSet("librispeech")) {
        printBenchmarkError(QStringLiteral("Give either --manifest or --librispeech."));
        return 2;
    }
    const auto modelId
        = parsedRaw<LocalTranscriptionModelId>(parser, "model", "FluidInference/parakeet-tdt-0.6b-v2-coreml");
    const auto mode = parsedRaw<LocalStreamingBenchmarkMode>(parser, "mode", "all");
    const auto referenceMode = parsedRaw<LocalStreamingBenchmarkReferenceMode>(parser, "reference", "provided");
    const auto pacing = parsedRaw<LocalStreamingBenchmarkPacing>(parser, "pacing", "real-time");
    if (!modelId || !mode || !referenceMode || !pacing)
        return 2;
    bool numberOk = true;
    const qint64 chunkDurationMs = parser.isSet("chunk-ms") ? parser.value("chunk-ms").toLongLong(&numberOk) : 100;
    std::optional<qint64> maxFiles;
    if (numberOk && parser.isSet("max-files"))
        maxFiles = parser.value("max-files").toLongLong(&numberOk);
    if (!numberOk) {
        printBenchmarkError(QStringLiteral("--chunk-ms and --max-files take whole numbers."));
        return 2;
    }

    PocketSphinxToolkit toolkit;
    const auto modelsDirectory = [] { return LocalModelPaths::ensureModelsDirectory(); };
    auto batch = std::make_shared<FluidAudioTranscriptionService>(
        toolkit, std::make_shared<LocalTranscriptTextProcessor>(), modelsDirectory);
    LocalSpeechModelManager manager(toolkit, modelsDirectory, {});
    QNetworkAccessManager network;

    LocalStreamingBenchmarkRunner::Configuration configuration;
    configuration.batchTranscriber = batch;
    configuration.batchModel = std::make_shared<OnDeviceBenchmarkBatchModel>(manager, *batch);
    configuration.downloader
        = std::make_shared<HuggingFaceFileDownloader>(network, HuggingFaceFileDownloader::Options{});
    LocalStreamingBenchmarkRunner runner(configuration);

    try {
        QCoro::Task<LocalStreamingBenchmarkReport> running = parser.isSet("manifest")
            ? runner.run(QUrl::fromLocalFile(QFileInfo(parser.value("manifest")).absoluteFilePath()), *modelId, *mode,
                *referenceMode, parser.isSet("include-trace"), chunkDurationMs, maxFiles, *pacing)
            : runner.runLibriSpeech(parser.value("librispeech"), *modelId, *mode, *referenceMode,
                parser.isSet("include-trace"), chunkDurationMs, maxFiles, *pacing);
        const LocalStreamingBenchmarkReport report = test::await(std::move(running));
        const QByteArray json = QJsonDocument(toJson(report, LocalStreamingBenchmarkReport::codingOptions()).toObject())
                                    .toJson(QJsonDocument::Indented);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        printSummaryTable(report);
    } catch (const Error& error) {
        printBenchmarkError(error.errorDescription());
        return 1;
    }
    return 0;
}
