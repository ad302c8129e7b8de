/*
 * Drives whole benchmark runs over small manifests, with fakes for the clock, the streaming
 * service, the batch transcriber and its model. A fixture writes the manifest to a temporary
 * directory, builds a runner from its configuration and waits for the report, while its callbacks
 * note which paths were read and which progress lines were written. Tests adjust the fixture's
 * configuration before starting a run, then compare the report with what the fakes recorded.
 * Between them they pin down the order of work, when the batch model is prepared, how audio paths
 * resolve and what a failure leaves behind.
 */
#include "localbenchmark/LocalStreamingBenchmarkRunner.h"

#include "localstreaming/OnDeviceStreamingSpeakerLabeler.h"

#include "AwaitWithin.h"
#include "FakeSpeakerDiarization.h"
#include "FakeStreamingEngine.h"
#include "LocalBenchmarkFakes.h"
#include "TestSupport.h"
#include "capture/RecordingStemFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <limits>

using namespace orvix;

namespace {

// The configuration's callbacks hold a pointer to this object, so a fixture must stay where it is
// and outlive the runs started from it. Tests therefore keep it as a local variable and do not
// copy it.
struct RunnerFixture {
    test::TempDir dir;
    test::ManualBenchmarkClock clock;
    // Held through a shared pointer because the streaming service factory gets it too. After a run
    // the tests read the calls and configurations recorded in it.
    std::shared_ptr<test::ScriptedBenchmarkStreamingService::Script> script
        = std::make_shared<test::ScriptedBenchmarkStreamingService::Script>();
    std::shared_ptr<test::ScriptedBatchTranscriber> batch = std::make_shared<test::ScriptedBatchTranscriber>();
    std::shared_ptr<test::CountingBenchmarkBatchModel> batchModel
        = std::make_shared<test::CountingBenchmarkBatchModel>();
    QStringList lines;
    QStringList read;
    // When set, reading a path that ends with this text throws, which stands for a recording that
    // cannot be decoded.
    std::optional<QString> unreadable;
    const QDateTime generatedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    LocalStreamingBenchmarkRunner::Configuration configuration;

    RunnerFixture()
    {
        // The answer names the number of samples it was given, so 3200 samples give "batch of
        // 3200" and a test can tell which recording was transcribed.
        batch->answer = [](int, const QList<float>& samples) {
            return test::ScriptedBatchTranscriber::text(QStringLiteral("batch of %1").arg(samples.size()));
        };
        script->finalization = LocalStreamingFinalizationResult{test::benchmarkSnapshot("streamed", true),
            QDateTime::currentDateTimeUtc(), LocalStreamingFinalizationAuthoritativeSource::live, {}};
        configuration.batchTranscriber = batch;
        configuration.batchModel = batchModel;
        configuration.makeStreamingService = test::ScriptedBenchmarkStreamingService::factory(script, clock);
        configuration.clock = clock.clock();
        configuration.currentDate = [this] { return generatedAt; };
        configuration.traceEnabled = true;
        configuration.writeLine = [this](const QString& line) { lines.append(line); };
        // A recording's length in samples is 1600 times the digit in its name.
        configuration.readAudio = [this](const QString& path) {
            // Noted before the failure check, so a path that cannot be read still shows up in the
            // list.
            read.append(path);
            if (unreadable && path.endsWith(*unreadable))
                throw OnDeviceEngineError(QStringLiteral("The audio could not be decoded."));
            const QString name = QFileInfo(path).completeBaseName();
            // "a1.wav" gives 1600 samples and "b2.wav" 3200. A name without a final digit would
            // give no samples at all, so test recordings need one.
            return QList<float>(1600 * name.right(1).toInt(), 0.1f);
        };
    }

    // The file is closed when the function returns, so its content is on disk before a run opens
    // it. A directory in the name must already exist, because opening a file does not create one.
    QString writeManifest(const QJsonArray& items, const QString& name = QStringLiteral("manifest.json"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(QJsonObject{{"items", items}}).toJson());
        return path;
    }
    // Creates an empty file. Its content does not matter, since the fixture's reader makes up the
    // samples from the name, but the file has to exist for the path lookup to find it.
    QString touch(const QString& relative)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

    // Builds a new runner from the configuration as it is now, so changes made between two runs
    // take effect. Exceptions from the run reach the caller, which the failure tests depend on.
    LocalStreamingBenchmarkReport run(const QString& manifest, LocalStreamingBenchmarkMode mode,
        LocalStreamingBenchmarkReferenceMode reference = LocalStreamingBenchmarkReferenceMode::provided,
        std::optional<qint64> maxFiles = std::nullopt, qint64 chunkMs = 100,
        LocalStreamingBenchmarkPacing pacing = LocalStreamingBenchmarkPacing::asFastAsPossible)
    {
        LocalStreamingBenchmarkRunner runner(configuration);
        return test::awaitWithin(runner.run(QUrl::fromLocalFile(manifest),
            LocalTranscriptionModelId::pocketSphinxEnglish, mode, reference, false, chunkMs, maxFiles, pacing));
    }
};

// Without an id the key is left out entirely, and the report then names the case by its file name.
QJsonObject runnerItem(const QString& audioPath, const QString& reference, const char* id = nullptr)
{
    QJsonObject item{{"audioPath", audioPath}, {"referenceText", reference}};
    if (id)
        item.insert("id", id);
    return item;
}

} // namespace

// Recordings form the outer loop and strategies the inner one. The first item has an id and a
// relative path, the second has no id and an absolute path, so both ways of naming a case are
// covered. The reference texts equal what the fakes return, which is why the checked error rates
// are 0.
TEST(LocalStreamingBenchmarkRunnerTest, ModeAllRunsEveryStrategyPerRecordingInOrder)
{
    RunnerFixture f;
    f.touch("a1.wav");
    f.touch("b2.wav");
    const QString manifest = f.writeManifest(
        {runnerItem("a1.wav", "streamed", "first"), runnerItem(f.dir.filePath("b2.wav"), "batch of 3200")});
    const LocalStreamingBenchmarkReport report = f.run(manifest, LocalStreamingBenchmarkMode::all);

    QStringList order;
    for (const LocalStreamingBenchmarkCaseResult& result : report.results)
        order.append(result.fileID + u' ' + result.strategy);
    EXPECT_EQ(order,
        (QStringList{"first streaming-only", "first confirmed-segment-batch", "first batch-only",
            "b2.wav streaming-only", "b2.wav confirmed-segment-batch", "b2.wav batch-only"}));
    // Each start line is followed directly by its own end line, so cases run one after another and
    // do not overlap.
    EXPECT_EQ(f.lines,
        (QStringList{"benchmark:start file=first strategy=streaming-only",
            "benchmark:end file=first strategy=streaming-only",
            "benchmark:start file=first strategy=confirmed-segment-batch",
            "benchmark:end file=first strategy=confirmed-segment-batch",
            "benchmark:start file=first strategy=batch-only", "benchmark:end file=first strategy=batch-only",
            "benchmark:start file=b2.wav strategy=streaming-only", "benchmark:end file=b2.wav strategy=streaming-only",
            "benchmark:start file=b2.wav strategy=confirmed-segment-batch",
            "benchmark:end file=b2.wav strategy=confirmed-segment-batch",
            "benchmark:start file=b2.wav strategy=batch-only", "benchmark:end file=b2.wav strategy=batch-only"}));
    // Each recording is read once; in "provided" mode the batch-only strategy transcribes for itself.
    EXPECT_EQ(f.read, (QStringList{f.dir.filePath("a1.wav"), f.dir.filePath("b2.wav")}));
    // Six cases lead to two requests, one for each recording's batch-only case.
    EXPECT_EQ(f.batch->requests.size(), 2);
    // The whole run prepares the model once, not once for each recording or strategy.
    EXPECT_EQ(f.batchModel->prepared, QList<LocalTranscriptionModelId>{LocalTranscriptionModelId::pocketSphinxEnglish});
    EXPECT_EQ(report.results[0].wer, 0);
    EXPECT_EQ(report.results[5].hypothesis, "batch of 3200");
    EXPECT_EQ(report.results[5].wer, 0);
    // 1600 samples last 0.1 s, which sets the rate at 16,000 samples a second.
    EXPECT_EQ(report.results[1].audioDurationSeconds, 0.1);

    EXPECT_EQ(report.generatedAt, f.generatedAt);
    EXPECT_EQ(report.dataset, manifest);
    EXPECT_EQ(report.modelId, "cmusphinx/pocketsphinx-en-us");
    EXPECT_EQ(report.chunkDurationMs, 100);
    EXPECT_EQ(report.mode, "all");
    EXPECT_EQ(report.referenceMode, "provided");
    EXPECT_EQ(report.pacing, "as-fast-as-possible");
    ASSERT_EQ(report.summaries.size(), 3);
    EXPECT_EQ(report.summaries[1].strategy, "confirmed-segment-batch");
    EXPECT_EQ(report.summaries[2].filesProcessed, 2);
}

TEST(LocalStreamingBenchmarkRunnerTest, TheBatchRecogniserIsPreparedOnceWhenAStrategyOrTheReferenceNeedsIt)
{
    using M = LocalStreamingBenchmarkMode;
    using R = LocalStreamingBenchmarkReferenceMode;
    // The manifest lists the same file twice and both entries count, so the results are the
    // smaller of 2 and the file limit, times the strategies in the mode. Mode all with a limit of
    // 1 gives 1 x 3 = 3, and a limit of 5 still gives 2. With a limit of 0 the model is prepared
    // although no case follows.
    const struct {
        M mode;
        R reference;
        std::optional<qint64> maxFiles;
        qsizetype preparations;
        qsizetype results;
    } cases[] = {
        {M::streamingOnly, R::provided, std::nullopt, 0, 2},
        {M::streamingOnly, R::batchOnly, std::nullopt, 1, 2},
        {M::streamingVsBatch, R::provided, std::nullopt, 1, 4},
        {M::confirmedSegmentBatch, R::provided, std::nullopt, 1, 2},
        {M::batchOnly, R::provided, 0, 1, 0},
        {M::all, R::batchOnly, 1, 1, 3},
        {M::streamingOnly, R::provided, 5, 0, 2},
    };
    for (const auto& c : cases) {
        // A new fixture for each row, so the number of preparations starts from zero.
        RunnerFixture f;
        f.touch("a1.wav");
        const QString manifest = f.writeManifest({runnerItem("a1.wav", "x"), runnerItem("a1.wav", "y")});
        const LocalStreamingBenchmarkReport report = f.run(manifest, c.mode, c.reference, c.maxFiles);
        EXPECT_EQ(f.batchModel->prepared.size(), c.preparations) << c.mode.rawValue().toStdString();
        EXPECT_EQ(report.results.size(), c.results) << c.mode.rawValue().toStdString();
    }

    // An empty manifest is a valid run: the model is still prepared, and the report has neither
    // results nor summaries.
    RunnerFixture empty;
    const LocalStreamingBenchmarkReport none = empty.run(empty.writeManifest({}), M::batchOnly);
    EXPECT_EQ(empty.batchModel->prepared.size(), 1);
    EXPECT_TRUE(none.results.isEmpty());
    EXPECT_TRUE(none.summaries.isEmpty());
    EXPECT_TRUE(empty.lines.isEmpty());
}

// The batch text replaces the manifest's reference for the three strategies. The batch-only case
// then reuses that same transcription as its hypothesis, so one request is enough and its error
// rate is 0 by construction.
TEST(LocalStreamingBenchmarkRunnerTest, ABatchReferenceIsTranscribedOnceAndServesTheBatchOnlyStrategy)
{
    RunnerFixture f;
    f.touch("a2.wav");
    const LocalStreamingBenchmarkReport report = f.run(f.writeManifest({runnerItem("a2.wav", "ignored")}),
        LocalStreamingBenchmarkMode::all, LocalStreamingBenchmarkReferenceMode::batchOnly);
    ASSERT_EQ(f.batch->requests.size(), 1);
    EXPECT_EQ(f.batch->requests[0].sampleCount, 3200);
    EXPECT_FALSE(f.batch->requests[0].enableDiarization);
    ASSERT_EQ(report.results.size(), 3);
    for (const LocalStreamingBenchmarkCaseResult& result : report.results)
        EXPECT_EQ(result.reference, "batch of 3200");
    EXPECT_EQ(report.results[2].hypothesis, "batch of 3200");
    EXPECT_EQ(report.results[2].wer, 0);
    EXPECT_EQ(report.results[0].hypothesis, "streamed");
    EXPECT_EQ(report.referenceMode, "batch-only");
}

// A relative path is tried against the current directory first and the manifest's directory
// second. "both3.wav" exists in both places and the current directory wins. A file found in
// neither place is handed to the reader with its path below the manifest.
TEST(LocalStreamingBenchmarkRunnerTest, AudioPathsResolveAsGivenFirstThenBelowTheManifest)
{
    RunnerFixture f;
    const QString absolute = f.touch("elsewhere/abs1.wav");
    f.touch("manifests/rel2.wav");
    f.touch("manifests/both3.wav");
    f.touch("both3.wav");
    // The calls above have already created the manifests directory, which writing the manifest
    // there needs.
    const QString manifest = f.writeManifest({runnerItem(absolute, "a"), runnerItem("rel2.wav", "b"),
                                                 runnerItem("both3.wav", "c"), runnerItem("missing4.wav", "d")},
        QStringLiteral("manifests/m.json"));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(f.dir.path());
    // The current directory belongs to the whole process, so it has to be put back even when the
    // test leaves early. Being declared after the fixture, the guard runs before it is destroyed,
    // and the process has left the temporary directory by the time the fixture goes.
    const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });

    LocalStreamingBenchmarkRunner runner(f.configuration);
    const LocalStreamingBenchmarkReport report
        = test::awaitWithin(runner.run(QUrl::fromLocalFile(manifest), LocalTranscriptionModelId::pocketSphinxEnglish,
            LocalStreamingBenchmarkMode::streamingOnly, LocalStreamingBenchmarkReferenceMode::provided, false, 100,
            std::nullopt, LocalStreamingBenchmarkPacing::asFastAsPossible));
    EXPECT_EQ(f.read,
        (QStringList{absolute, f.dir.filePath("manifests/rel2.wav"), f.dir.filePath("both3.wav"),
            f.dir.filePath("manifests/missing4.wav")}));
    EXPECT_EQ(report.results[2].audioPath, f.dir.filePath("both3.wav"));
    EXPECT_EQ(report.results[3].fileID, "missing4.wav");
}

// Covers failures at different stages: reading a recording, preparing the model, and opening or
// decoding the manifest. Results that were already finished are not returned when a later
// recording fails.
TEST(LocalStreamingBenchmarkRunnerTest, TheFirstFailureEndsTheRunWithoutAReport)
{
    RunnerFixture f;
    for (const char* name : {"a1.wav", "b1.wav", "c1.wav"})
        f.touch(name);
    f.unreadable = QStringLiteral("c1.wav");
    const QString manifest
        = f.writeManifest({runnerItem("a1.wav", "x"), runnerItem("b1.wav", "y"), runnerItem("c1.wav", "z")});
    EXPECT_THROW(f.run(manifest, LocalStreamingBenchmarkMode::streamingOnly), OnDeviceEngineError);
    // Two finished cases with two lines each. The third case adds no start line, so its audio is
    // read before that line is written.
    EXPECT_EQ(f.lines.size(), 4); // the two finished cases' lines stay written

    RunnerFixture preparing;
    // The manifest is empty, so this error can come from nothing but the preparation.
    preparing.batchModel->failure = QStringLiteral("The model could not be downloaded.");
    EXPECT_THROW(
        preparing.run(preparing.writeManifest({}), LocalStreamingBenchmarkMode::batchOnly), OnDeviceEngineError);

    RunnerFixture broken;
    QFile garbage(broken.dir.filePath("broken.json"));
    garbage.open(QIODevice::WriteOnly);
    garbage.write("{\"items\": [{\"audioPath\": 1}]}");
    // Closing writes out buffered bytes. Without it the run could open a file that is still empty
    // and fail for another reason.
    garbage.close();
    EXPECT_THROW(broken.run(garbage.fileName(), LocalStreamingBenchmarkMode::all), DecodingError);
    EXPECT_THROW(broken.run(broken.dir.filePath("absent.json"), LocalStreamingBenchmarkMode::all), FileSystemError);
    // Mode all needs the model, yet it was not prepared, so the manifest is read and decoded
    // before preparation begins.
    EXPECT_TRUE(broken.batchModel->prepared.isEmpty());
}

TEST(LocalStreamingBenchmarkRunnerTest, ArgumentsOutsideTheBenchmarksRangeAreTurnedAwayFirst)
{
    RunnerFixture f;
    const QString manifest = f.writeManifest({});
    // At 16 samples a millisecond, a chunk of max/8 ms would hold about twice as many samples as a
    // qint64 can count, while max/16 ms still fits.
    const struct {
        std::optional<qint64> maxFiles;
        qint64 chunkMs;
        LocalStreamingBenchmarkError::Code code;
    } cases[] = {
        {-1, 100, LocalStreamingBenchmarkError::negativeMaxFiles},
        {std::nullopt, std::numeric_limits<qint64>::max() / 8, LocalStreamingBenchmarkError::chunkDurationTooLong},
    };
    for (const auto& c : cases) {
        // A plain try block, because the error's code has to be checked and not just its type. The
        // failure line is reached when nothing was thrown, and an exception of another type ends
        // the test as a failure.
        try {
            f.run(manifest, LocalStreamingBenchmarkMode::batchOnly, LocalStreamingBenchmarkReferenceMode::provided,
                c.maxFiles, c.chunkMs);
            ADD_FAILURE() << "accepted " << c.chunkMs;
        } catch (const LocalStreamingBenchmarkError& error) {
            EXPECT_EQ(error.code, c.code);
        }
    }
    // Batch-only mode would prepare the model, so an empty list shows that the arguments are
    // checked earlier. This has to come before the accepted run below, which uses the same
    // fixture.
    EXPECT_TRUE(f.batchModel->prepared.isEmpty());
    // The largest duration that still fits is accepted.
    EXPECT_NO_THROW(f.run(manifest, LocalStreamingBenchmarkMode::batchOnly,
        LocalStreamingBenchmarkReferenceMode::provided, std::nullopt, std::numeric_limits<qint64>::max() / 16));
}

TEST(LocalStreamingBenchmarkRunnerTest, ProgressLinesNeedTheVariableSetToOne)
{
    // The value must be exactly "1": "true" and a "1" with a trailing space leave the lines off,
    // as do an empty and an unset variable. The null pointer marks the unset row.
    const struct {
        const char* value;
        bool enabled;
    } cases[] = {{"1", true}, {"true", false}, {"1 ", false}, {"0", false}, {"", false}, {nullptr, false}};
    const QByteArray saved = qgetenv("ORVIX_BENCHMARK_TRACE");
    // Asked separately, because qgetenv gives an empty array both for an unset variable and for an
    // empty one, and the two are restored differently. The loop uses checks that do not end the
    // test, so the restoring code below is reached after a mismatch.
    const bool wasSet = qEnvironmentVariableIsSet("ORVIX_BENCHMARK_TRACE");
    for (const auto& c : cases) {
        if (c.value)
            qputenv("ORVIX_BENCHMARK_TRACE", c.value);
        else
            qunsetenv("ORVIX_BENCHMARK_TRACE");
        EXPECT_EQ(LocalStreamingBenchmarkRunner::traceEnabledInEnvironment(), c.enabled)
            << (c.value ? c.value : "unset");
    }
    if (wasSet)
        qputenv("ORVIX_BENCHMARK_TRACE", saved);
    else
        qunsetenv("ORVIX_BENCHMARK_TRACE");

    // Here the configuration's own setting decides, and the full set of strategies runs without
    // writing a line.
    RunnerFixture quiet;
    quiet.configuration.traceEnabled = false;
    quiet.touch("a1.wav");
    quiet.run(quiet.writeManifest({runnerItem("a1.wav", "x")}), LocalStreamingBenchmarkMode::all);
    EXPECT_TRUE(quiet.lines.isEmpty());
}

// A labeller shared between recordings could carry speakers over from one to the next, so the two
// cases must get different objects. Without a factory in the configuration the streaming service
// gets none.
TEST(LocalStreamingBenchmarkRunnerTest, EachStreamingCaseGetsANewSpeakerLabellerWhenADiarizerIsGiven)
{
    RunnerFixture f;
    f.touch("a1.wav");
    f.touch("b1.wav");
    auto diarization = std::make_shared<test::ScriptedDiarizationEngine>();
    f.configuration.makeSpeakerLabeler
        = LocalStreamingBenchmarkRunner::onDeviceSpeakerLabelers(diarization, [&f] { return f.dir.path(); });
    f.run(f.writeManifest({runnerItem("a1.wav", "x"), runnerItem("b1.wav", "y")}),
        LocalStreamingBenchmarkMode::confirmedSegmentBatch);
    // Confirmed-segment-batch also goes through the streaming service, once for each recording,
    // hence two configurations. Stopping here on a wrong count keeps the indexing below in range.
    ASSERT_EQ(f.script->configurations.size(), 2);
    const auto first = f.script->configurations[0].speakerLabeler;
    const auto second = f.script->configurations[1].speakerLabeler;
    // The cast gives null both for a missing labeller and for one of another type, so this checks
    // presence and type together.
    EXPECT_TRUE(std::dynamic_pointer_cast<OnDeviceStreamingSpeakerLabeler>(first));
    EXPECT_TRUE(std::dynamic_pointer_cast<OnDeviceStreamingSpeakerLabeler>(second));
    EXPECT_NE(first, second);

    RunnerFixture without;
    without.touch("a1.wav");
    without.run(without.writeManifest({runnerItem("a1.wav", "x")}), LocalStreamingBenchmarkMode::streamingOnly);
    EXPECT_FALSE(without.script->configurations.first().speakerLabeler);
}

TEST(LocalStreamingBenchmarkRunnerTest, TheStreamingModelIsWarmedBeforeEachStreamingCaseAndOnsetsReachTheCases)
{
    RunnerFixture f;
    f.touch("a1.wav");
    f.touch("b1.wav");
    QJsonObject quietFirst = runnerItem("a1.wav", "x");
    // The recording lasts 0.1 s, so the onset lies halfway through it. The second item has no
    // onset and reads as 0.
    quietFirst.insert("speechOnsetSeconds", 0.05);
    const QString manifest = f.writeManifest({quietFirst, runnerItem("b1.wav", "y")});
    f.configuration.prewarmStreamingModel = true;
    const LocalStreamingBenchmarkReport report = f.run(manifest, LocalStreamingBenchmarkMode::streamingVsBatch,
        LocalStreamingBenchmarkReferenceMode::provided, std::nullopt, 100, LocalStreamingBenchmarkPacing::realTime);
    // Each recording has a streaming and a batch case, but warming and starting happen once for
    // each: the batch cases add no calls, and the model is warmed again for the second recording.
    EXPECT_EQ(f.script->calls, (QStringList{"prewarm", "start", "prewarm", "start"}));
    ASSERT_EQ(report.results.size(), 4);
    EXPECT_EQ(report.results[0].speechOnsetSeconds, 0.05);
    EXPECT_EQ(report.results[1].speechOnsetSeconds, 0); // batch only has no live text to time
    EXPECT_EQ(report.results[2].speechOnsetSeconds, 0);

    // Nothing streams in batch-only mode, and without the setting the first case's engine loads the model.
    RunnerFixture batchOnly;
    batchOnly.touch("a1.wav");
    batchOnly.configuration.prewarmStreamingModel = true;
    batchOnly.run(batchOnly.writeManifest({runnerItem("a1.wav", "x")}), LocalStreamingBenchmarkMode::batchOnly);
    EXPECT_TRUE(batchOnly.script->calls.isEmpty());
    RunnerFixture unwarmed;
    unwarmed.touch("a1.wav");
    unwarmed.run(unwarmed.writeManifest({runnerItem("a1.wav", "x")}), LocalStreamingBenchmarkMode::streamingOnly);
    // The fixture leaves the setting at its default, which is off, so the service is started
    // without being warmed.
    EXPECT_EQ(unwarmed.script->calls, QStringList{"start"});
}
