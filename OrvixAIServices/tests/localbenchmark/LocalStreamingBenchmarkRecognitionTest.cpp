/*
 * Runs the benchmark with the real recognisers over a small set of speech recordings and checks
 * the report it returns. The fixture manifests are merged into one, and the batch service, the
 * model manager and the streaming factory are set up on the same hardware description and models
 * folder. One run covers every file with every strategy; a shorter second run must then reproduce
 * the word error rates of the first files.
 */
#include "localbenchmark/LocalStreamingBenchmarkRunner.h"

#include "local/LocalSpeechModelManager.h"
#include "local/OnDeviceTranscriptionService.h"
#include "local/PocketSphinxToolkit.h"
#include "localstreaming/StreamingEouEngine.h"

#include "AwaitWithin.h"
#include "SpeechFixtures.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>

using namespace orvix;

namespace {

// The LibriVox utterances and three spoken sentences in one manifest.
QString writeRecognitionManifest(const test::TempDir& dir)
{
    const test::SpeechFixtureManifests sets = test::writeSpeechFixtureManifests(dir.path(), 3);
    // An empty path signals missing fixtures, which the test turns into a failure with a hint
    // about the needed packages.
    if (sets.libriVox.isEmpty() || sets.spoken.isEmpty())
        return {};
    QJsonArray items;
    // Items are appended set by set, LibriVox first, so the recordings lead the merged manifest
    // and are what a limited run picks up.
    for (const QString& path : {sets.libriVox, sets.spoken}) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        for (const QJsonValue item : QJsonDocument::fromJson(file.readAll()).object().value("items").toArray())
            items.append(item);
    }
    const QString manifest = dir.filePath("all.json");
    QFile out(manifest);
    out.open(QIODevice::WriteOnly);
    out.write(QJsonDocument(QJsonObject{{"items", items}}).toJson());
    return manifest;
}

} // namespace

// The real recognisers, streamed and in batch, over recorded and synthesized speech. What they recognise is
// the engines' business: the test bounds the word error rate and checks the measurements' shape, never texts
// or speed.
TEST(LocalStreamingBenchmarkRecognitionTest, EveryStrategyRecognisesTheFixturesWithinTheBoundAndRepeatably)
{
    // Bounds how long each of the two runs may take before the wait gives up; it is no statement
    // about expected speed.
    constexpr std::chrono::seconds recognitionGuard(900);
    test::TempDir dir;
    const QString manifest = writeRecognitionManifest(dir);
    ASSERT_FALSE(manifest.isEmpty()) << "pocketsphinx-testdata, espeak-ng or sox is missing";

    const OnDeviceHardware hardware{true, false};
    // A new folder with no models in it. The streaming resolver below is therefore also given the
    // toolkit's package directory.
    test::TempDir models;
    // Holds a copy of the path, so the services that receive it don't depend on the TempDir object
    // for the string.
    const auto modelsDirectory = [path = models.path()] { return path; };
    PocketSphinxToolkit toolkit;
    auto batch = std::make_shared<OnDeviceTranscriptionService>(
        toolkit, std::make_shared<LocalTranscriptTextProcessor>(), modelsDirectory, hardware);
    LocalSpeechModelManager manager(toolkit, modelsDirectory, {}, hardware);

    LocalStreamingBenchmarkRunner::Configuration configuration;
    configuration.batchTranscriber = batch;
    // Built on the manager and the batch service, both declared before the runner and so destroyed
    // after it.
    configuration.batchModel = std::make_shared<OnDeviceBenchmarkBatchModel>(manager, *batch);
    configuration.traceEnabled = false;
    configuration.datasetsDirectory = [path = models.path()] { return path + "/Datasets/LibriSpeech"; };
    // Takes the engine configuration the runner prepared, changes the hardware and the model
    // lookup, and hands the rest on to the default factory, so the streaming service under test is
    // the regular one. The lookup ignores the chunk size: each size gets the same model directory.
    configuration.makeStreamingService
        = [hardware, path = models.path()](OnDeviceStreamingTranscriptionService::Configuration engine) {
              engine.hardware = hardware;
              engine.modelDirectoryResolver = [path](EouChunkSize) -> QCoro::Task<QString> {
                  co_return resolveStreamingModelDirectory(path, PocketSphinxToolkit::defaultPackageModelDirectory());
              };
              return LocalStreamingBenchmarkRunner::defaultStreamingService(std::move(engine));
          };
    LocalStreamingBenchmarkRunner runner(configuration);

    const LocalStreamingBenchmarkReport report
        = test::awaitWithin(runner.run(QUrl::fromLocalFile(manifest), LocalTranscriptionModelId::pocketSphinxEnglish,
                                LocalStreamingBenchmarkMode::all, LocalStreamingBenchmarkReferenceMode::provided, true,
                                100, std::nullopt, LocalStreamingBenchmarkPacing::asFastAsPossible),
            recognitionGuard);
    // Eight files times three strategies. The exact count matters to the index comparison at the
    // end.
    ASSERT_EQ(report.results.size(), 8 * 3);
    ASSERT_EQ(report.summaries.size(), 3);
    for (const LocalStreamingBenchmarkStrategySummary& summary : report.summaries) {
        // The bound applies to the average over a strategy's eight files, so a single file may
        // score worse.
        EXPECT_LT(summary.averageWER, 0.35) << summary.strategy.toStdString();
        EXPECT_EQ(summary.filesProcessed, 8);
    }
    for (const LocalStreamingBenchmarkCaseResult& result : report.results) {
        const std::string what = (result.fileID + u' ' + result.strategy).toStdString();
        EXPECT_GT(result.audioDurationSeconds, 1.0) << what;
        // Active processing is part of the wall clock time; the small tolerance absorbs
        // floating-point rounding.
        EXPECT_GE(result.wallClockTimeSeconds, result.activeProcessingTimeSeconds - 1e-9) << what;
        EXPECT_GE(result.recordingEndToAuthoritativeTranscriptMs, 0) << what;
        // Batch recognition has no partial results, so it must report no such latency, and the
        // streaming checks below don't apply to it.
        if (result.strategy == u"batch-only") {
            EXPECT_FALSE(result.firstPartialLatencyMs) << what;
            continue;
        }
        ASSERT_TRUE(result.firstPartialLatencyMs) << what;
        ASSERT_TRUE(result.snapshotTrace) << what;
        // The trace holds one event per partial update, so the two counts must agree.
        EXPECT_EQ(result.snapshotTrace->size(), result.partialUpdateCount) << what;
        // A clip may end without any stable text, so this value is optional. When it exists, it
        // can't come before the first partial.
        if (result.firstStableLatencyMs) {
            EXPECT_LE(*result.firstPartialLatencyMs, *result.firstStableLatencyMs) << what;
        }
        EXPECT_GT(*result.firstPartialLatencyMs, 0) << what;
        // Starting from 0 also rules out negative times. Equal neighbours are allowed, as two
        // updates may share a timestamp.
        double previous = 0;
        for (const LocalStreamingBenchmarkSnapshotTraceEvent& event : *result.snapshotTrace) {
            EXPECT_GE(event.elapsedMs, previous) << what;
            previous = event.elapsedMs;
        }
    }

    // A second run over the first recordings scores them the same.
    const LocalStreamingBenchmarkReport again
        = test::awaitWithin(runner.run(QUrl::fromLocalFile(manifest), LocalTranscriptionModelId::pocketSphinxEnglish,
                                LocalStreamingBenchmarkMode::all, LocalStreamingBenchmarkReferenceMode::provided, false,
                                100, 2, LocalStreamingBenchmarkPacing::asFastAsPossible),
            recognitionGuard);
    // Two files times three strategies.
    ASSERT_EQ(again.results.size(), 6);
    // Compares by position, which relies on results being ordered file by file: the first six of
    // the full run must be the same two files with the same three strategies. If results were
    // grouped by strategy, index 2 would already pair different cases.
    for (qsizetype i = 0; i < again.results.size(); ++i)
        EXPECT_DOUBLE_EQ(again.results[i].wer, report.results[i].wer)
            << again.results[i].fileID.toStdString() << ' ' << again.results[i].strategy.toStdString();
}
