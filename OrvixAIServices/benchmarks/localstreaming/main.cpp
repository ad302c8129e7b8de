// Runs the on-device streaming benchmark over a manifest or a LibriSpeech subset and prints its report as
// JSON on standard output; a short table per strategy goes to standard error. With ORVIX_BENCHMARK_TRACE=1
// a line before and after each case goes to standard output too. A developer's tool, not a test.
//
//   orvix_local_streaming_benchmark --write-fixtures DIR          the LibriVox and espeak-ng manifests
//   orvix_local_streaming_benchmark --manifest DIR/librivox.json [--mode all] [--pacing real-time] ...
//   orvix_local_streaming_benchmark --time-metrics                 the text measures on a 2,000-word pair
//
// A run also says on standard error how long it spent inside the engines' calls (loading the model included)
// and how much more it took.

#include "SpeechFixtures.h"
#include "TestSupport.h"
#include "local/HeuristicSpeakerDiarizer.h"
#include "local/HuggingFaceFileDownloader.h"
#include "local/LocalSpeechModelManager.h"
#include "local/OnDeviceTranscriptionService.h"
#include "local/PocketSphinxToolkit.h"
#include "localbenchmark/LocalStreamingBenchmarkRunner.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "providers/LocalModelPaths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

using namespace orvix;

namespace {

void printBenchmarkError(const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

// A missing measurement is shown as a dash, so it can't be mistaken for a latency of 0 ms.
QString optionalMilliseconds(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'f', 0) : QStringLiteral("-");
}

// A word error rate's mean with its median in brackets, in per cent.
QString errorRates(const std::optional<double>& mean, const std::optional<double>& median)
{
    // The pair is shown only when both values exist. The inputs are fractions: a mean of 0.125
    // with a median of 0.1 gives "12.5 (10.0)".
    if (!mean || !median)
        return QStringLiteral("-");
    return QStringLiteral("%1 (%2)").arg(*mean * 100, 0, 'f', 1).arg(*median * 100, 0, 'f', 1);
}

void printSummaryTable(const LocalStreamingBenchmarkReport& report)
{
    // The header's widths have to follow the row format below, where the unit is part of the
    // column: %14s and " ms" fill the 17 of the partial column, %6s and " ms" the 9 of the stable
    // one. A change in one needs the same change in the other.
    std::fprintf(stderr, "%-24s %5s %13s %13s %17s %9s %9s %9s %9s\n", "strategy", "files", "live WER %", "final WER %",
        "partial p50/p95", "stable", "stop", "wall RTFx", "CPU RTFx");
    for (const LocalStreamingBenchmarkStrategySummary& s : report.summaries) {
        // The median decides whether there is anything to show. With a median of 320 and no 95th
        // percentile the cell reads "320/-"; without a median it is a single dash.
        const QString partial = s.medianFirstPartialLatencyMs ? optionalMilliseconds(s.medianFirstPartialLatencyMs)
                + u'/' + optionalMilliseconds(s.p95FirstPartialLatencyMs)
                                                              : QStringLiteral("-");
        // The cast is needed because a variadic call does not convert its arguments to what %lld
        // expects. The strings behind qPrintable are temporaries that live until the call has
        // returned, which is long enough here.
        std::fprintf(stderr, "%-24s %5lld %13s %13s %14s ms %6s ms %6.0f ms %9.2f %9.2f\n", qPrintable(s.strategy),
            static_cast<long long>(s.filesProcessed), qPrintable(errorRates(s.averageLiveWER, s.medianLiveWER)),
            qPrintable(errorRates(s.averageWER, s.medianWER)), qPrintable(partial),
            qPrintable(optionalMilliseconds(s.medianFirstStableLatencyMs)),
            s.medianRecordingEndToAuthoritativeTranscriptMs, s.averageWallClockRTFx, s.averageComputeRTFx);
    }
    std::fprintf(stderr,
        "(medians; latencies from the case's start, under real-time pacing from the speech onset where the "
        "manifest gives it; stop: to the final text)\n");
}

using BenchmarkInstant = std::chrono::steady_clock::time_point;

// The steady clock never goes backwards, so a change of the system time during a long run can't
// distort or negate a duration.
double secondsSince(BenchmarkInstant start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Time spent inside the engines' own calls: the streaming engine's prewarm, start, appends and stop, and the batch
// recogniser's calls made outside them (a streaming engine's own refinements are inside its calls).
struct EngineTime {
    // One instance in main is shared by reference among the three wrappers below, which all add to
    // this sum; it has to outlive them.
    double seconds = 0;
    // Written by TimedStreamingService and read by TimedBatchTranscriber, which uses it to leave
    // out time that the streaming call already covers. It is a plain flag and not a counter, so it
    // describes one streaming call at a time.
    bool insideStreamingCall = false;
};

// Stands in front of a real streaming service and forwards each call to it with the arguments
// unchanged, so the runner can use it like the service itself.
class TimedStreamingService : public LocalStreamingTranscriptionServicing {
public:
    TimedStreamingService(std::unique_ptr<LocalStreamingTranscriptionServicing> inner, EngineTime& time)
        : m_inner(std::move(inner))
        , m_time(time)
    {
    }
    QCoro::Task<void> start(LocalTranscriptionModelId modelId, std::optional<QString> language,
        bool enableSpeakerLabels, bool enableSourceSeparation, EventHandler eventHandler) override
    {
        return timed(m_inner->start(
            modelId, std::move(language), enableSpeakerLabels, enableSourceSeparation, std::move(eventHandler)));
    }
    QCoro::Task<void> prewarm(LocalTranscriptionModelId modelId) override { return timed(m_inner->prewarm(modelId)); }
    QCoro::Task<void> appendPCM16AudioChunk(QByteArray chunk, int sampleRate, LocalStreamingAudioSource source) override
    {
        return timed(m_inner->appendPCM16AudioChunk(std::move(chunk), sampleRate, source));
    }
    // Pausing and resuming are passed straight on and touch neither the sum nor the flag.
    QCoro::Task<void> pause() override { return m_inner->pause(); }
    QCoro::Task<void> resume() override { return m_inner->resume(); }
    QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stop() override
    {
        // The clock and the flag are set before m_inner->stop() is called, because a QCoro task
        // begins to run when it is called and not when it is awaited. A batch recognition started
        // by that first stretch must already find the flag set.
        const BenchmarkInstant start = std::chrono::steady_clock::now();
        m_time.insideStreamingCall = true;
        QCoro::Task<std::optional<LocalStreamingFinalizationResult>> stopping = m_inner->stop();
        std::optional<LocalStreamingFinalizationResult> result = co_await std::move(stopping);
        // The result waits in a local until the flag is cleared and the time is added, so the
        // caller resumes with both up to date.
        m_time.insideStreamingCall = false;
        m_time.seconds += secondsSince(start);
        co_return result;
    }

private:
    QCoro::Task<void> timed(QCoro::Task<void> call)
    {
        const BenchmarkInstant start = std::chrono::steady_clock::now();
        m_time.insideStreamingCall = true;
        co_await std::move(call);
        m_time.insideStreamingCall = false;
        m_time.seconds += secondsSince(start);
    }

    std::unique_ptr<LocalStreamingTranscriptionServicing> m_inner;
    EngineTime& m_time;
};

// Wraps the batch recogniser that the runner calls, and adds a call's time only if no streaming
// call was under way when it began.
class TimedBatchTranscriber : public LocalStreamingSegmentBatchTranscribing {
public:
    TimedBatchTranscriber(std::shared_ptr<LocalStreamingSegmentBatchTranscribing> inner, EngineTime& time)
        : m_inner(std::move(inner))
        , m_time(time)
    {
    }
    QCoro::Task<DirectTranscriptionResult> transcribe(
        QList<float> audioSamples, int sampleRate, LocalTranscriptionModelId modelId, bool enableDiarization) override
    {
        // The flag is read once, before the call, since it may change while the recognition is
        // suspended. Without this check nested work would count twice: a stop() of 2 s that
        // contains a refinement of 1.5 s would add 3.5 s.
        const bool counted = !m_time.insideStreamingCall;
        const BenchmarkInstant start = std::chrono::steady_clock::now();
        QCoro::Task<DirectTranscriptionResult> recognizing
            = m_inner->transcribe(std::move(audioSamples), sampleRate, modelId, enableDiarization);
        DirectTranscriptionResult result = co_await std::move(recognizing);
        if (counted)
            m_time.seconds += secondsSince(start);
        co_return result;
    }

private:
    std::shared_ptr<LocalStreamingSegmentBatchTranscribing> m_inner;
    EngineTime& m_time;
};

// Adds the time of preparing the batch model to the same sum. It does not look at the flag, so
// every preparation counts.
class TimedBatchModel : public LocalStreamingBenchmarkBatchModel {
public:
    TimedBatchModel(std::shared_ptr<LocalStreamingBenchmarkBatchModel> inner, EngineTime& time)
        : m_inner(std::move(inner))
        , m_time(time)
    {
    }
    QCoro::Task<void> prepare(LocalTranscriptionModelId modelId) override
    {
        const BenchmarkInstant start = std::chrono::steady_clock::now();
        QCoro::Task<void> preparing = m_inner->prepare(modelId);
        co_await std::move(preparing);
        m_time.seconds += secondsSince(start);
    }

private:
    std::shared_ptr<LocalStreamingBenchmarkBatchModel> m_inner;
    EngineTime& m_time;
};

// A reference of 2,000 words with punctuation and capitals, and a hypothesis that differs from it here and
// there as a recogniser's would, always the same.
void timeMetrics()
{
    const QStringList vocabulary{"the", "meeting", "starts", "at", "ten", "we", "will", "review", "Project", "plans",
        "and", "budget", "numbers", "for", "next", "quarter", "please", "send", "me", "Report"};
    // A fixed seed makes the pair the same on each run. The engine's numbers are laid down by the
    // C++ standard and are reduced with % below, whereas the library's distributions may differ
    // from one implementation to another.
    std::mt19937 random(42);
    QStringList reference;
    QStringList hypothesis;
    for (int i = 0; i < 2000; ++i) {
        QString word = vocabulary[qsizetype(random() % vocabulary.size())];
        // Position alone shapes the sentences: twelve words each, a capital on the first and a
        // full stop on the last. A comma falls on every i with i % 7 == 3 unless the full stop has
        // the place: i = 17 gets a comma, i = 59 only the full stop.
        if (i % 12 == 0)
            word[0] = word[0].toUpper();
        if (i % 12 == 11)
            word += u'.';
        else if (i % 7 == 3)
            word += u',';
        reference.append(word);
        if (i % 17 == 5)
            continue; // a word the recogniser missed
        // Words are lowered but keep their comma or full stop, except for a replacement, which
        // comes bare from the vocabulary and may by chance be the same word. With 118 positions
        // skipped above, the hypothesis has 1,882 words.
        hypothesis.append(i % 13 == 4 ? vocabulary[qsizetype(random() % vocabulary.size())].toLower() : word.toLower());
    }
    const QString referenceText = reference.join(u' ');
    const QString hypothesisText = hypothesis.join(u' ');
    // Collects every result and is printed at the end, so the compiler can't drop the measured
    // calls as unused.
    double sink = 0;
    // Times 20 rounds of one measure one by one. A round's result goes to sink inside the timed
    // stretch, which adds next to nothing.
    const auto time = [&sink](const char* what, const std::function<double()>& measure) {
        QList<double> milliseconds;
        for (int round = 0; round < 20; ++round) {
            const BenchmarkInstant start = std::chrono::steady_clock::now();
            sink += measure();
            milliseconds.append(secondsSince(start) * 1000);
        }
        std::sort(milliseconds.begin(), milliseconds.end());
        // After the sort the first entry is the fastest round. Index 10 of 20 is the upper of the
        // two middle values, so a smaller number of rounds needs another index.
        std::fprintf(stderr, "2,000-word pair, %s: best %.1f ms, median %.1f ms of 20\n", what, milliseconds.first(),
            milliseconds[10]);
    };
    time("word error rate", [&] { return TranscriptAccuracy::wordErrorRate(hypothesisText, referenceText); });
    time("formatting accuracies (alignment table included)",
        [&] { return TranscriptAccuracy::formattingAccuracies(hypothesisText, referenceText).punctuation; });
    // The four results are added only because the callable returns one double; the sum itself has
    // no meaning.
    time("both, the prefix rate and the duplicates (a case's scoring)", [&] {
        return TranscriptAccuracy::wordErrorRate(hypothesisText, referenceText)
            + TranscriptAccuracy::formattingAccuracies(hypothesisText, referenceText).punctuation
            + TranscriptAccuracy::prefixWordErrorRate(hypothesisText, referenceText)
            + double(TranscriptAccuracy::adjacentDuplicateWordCount(hypothesisText));
    });
    std::fprintf(stderr, "(%.3f)\n", sink);
}

// E needs a static fromRawValue that returns an optional. The fallback goes through the same
// conversion as a typed value, so a misspelt default is reported and not silently accepted.
template <class E>
std::optional<E> parsedRaw(const QCommandLineParser& parser, const QString& option, const char* fallback)
{
    const QString raw = parser.isSet(option) ? parser.value(option) : QString::fromLatin1(fallback);
    // On failure the message names the option and the text. Both go into one arg() call, which
    // fills the places in a single pass, so a %1 typed by the user stays as it is.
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
        {"time-metrics", "Time the text measures on a 2,000-word pair and exit."},
    });
    // Handles --help and unknown options by itself and ends the program there, so what follows
    // sees only known options.
    parser.process(app);

    // This and --time-metrics come before the check for a source, since neither needs a manifest
    // or a subset. Given both, the fixtures win.
    if (parser.isSet("write-fixtures")) {
        const QString folder = parser.value("write-fixtures");
        if (!QDir().mkpath(folder)) {
            printBenchmarkError(QStringLiteral("The folder %1 could not be made.").arg(folder));
            return 1;
        }
        const test::SpeechFixtureManifests written = test::writeSpeechFixtureManifests(folder);
        if (written.libriVox.isEmpty() || written.spoken.isEmpty()) {
            printBenchmarkError(
                QStringLiteral("The fixtures could not be written (pocketsphinx-testdata, espeak-ng, sox)."));
            return 1;
        }
        std::printf("%s\n%s\n", qPrintable(written.libriVox), qPrintable(written.spoken));
        return 0;
    }
    if (parser.isSet("time-metrics")) {
        timeMetrics();
        return 0;
    }
    // Equal answers mean both or neither was given, and both cases are refused. Status 2 stands
    // for wrong usage throughout main, 1 for work that failed.
    if (parser.isSet("manifest") == parser.isSet("librispeech")) {
        printBenchmarkError(QStringLiteral("Give either --manifest or --librispeech."));
        return 2;
    }
    // All four options are converted before the check below, so several wrong values are reported
    // in one go.
    const auto modelId = parsedRaw<LocalTranscriptionModelId>(parser, "model", "cmusphinx/pocketsphinx-en-us");
    const auto mode = parsedRaw<LocalStreamingBenchmarkMode>(parser, "mode", "all");
    const auto referenceMode = parsedRaw<LocalStreamingBenchmarkReferenceMode>(parser, "reference", "provided");
    const auto pacing = parsedRaw<LocalStreamingBenchmarkPacing>(parser, "pacing", "real-time");
    if (!modelId || !mode || !referenceMode || !pacing)
        return 2;
    bool numberOk = true;
    const qint64 chunkDurationMs = parser.isSet("chunk-ms") ? parser.value("chunk-ms").toLongLong(&numberOk) : 100;
    std::optional<qint64> maxFiles;
    // Skipped after a bad --chunk-ms, because this conversion writes to the same numberOk: with
    // --chunk-ms abc --max-files 3 the valid 3 would set it back to true and hide the error.
    if (numberOk && parser.isSet("max-files"))
        maxFiles = parser.value("max-files").toLongLong(&numberOk);
    if (!numberOk) {
        printBenchmarkError(QStringLiteral("--chunk-ms and --max-files take whole numbers."));
        return 2;
    }

    // Local objects are destroyed in reverse order. The toolkit is declared ahead of the batch
    // service and the manager that are built with it, and so outlasts them.
    PocketSphinxToolkit toolkit;
    const auto modelsDirectory = [] { return LocalModelPaths::ensureModelsDirectory(); };
    auto batch = std::make_shared<OnDeviceTranscriptionService>(
        toolkit, std::make_shared<LocalTranscriptTextProcessor>(), modelsDirectory);
    LocalSpeechModelManager manager(toolkit, modelsDirectory, {});
    QNetworkAccessManager network;

    // Declared before the configuration and the runner, whose wrappers refer to it, and read again
    // after the run for the last line of the report.
    EngineTime engineTime;
    LocalStreamingBenchmarkRunner::Configuration configuration;
    configuration.batchTranscriber = std::make_shared<TimedBatchTranscriber>(batch, engineTime);
    // Called with the engine settings for a streaming service. Each service it makes gets its own
    // wrapper, and all of them add to the one engineTime.
    configuration.makeStreamingService = [&engineTime](OnDeviceStreamingTranscriptionService::Configuration engine) {
        return std::unique_ptr<LocalStreamingTranscriptionServicing>(std::make_unique<TimedStreamingService>(
            LocalStreamingBenchmarkRunner::defaultStreamingService(std::move(engine)), engineTime));
    };
    // The preparation uses the same batch service that transcribes later, but without its timing
    // wrapper, so TimedBatchModel alone counts this time.
    configuration.batchModel
        = std::make_shared<TimedBatchModel>(std::make_shared<OnDeviceBenchmarkBatchModel>(manager, *batch), engineTime);
    // As the application's labelled on-device dictation: each streaming case gets its own speaker labeller over
    // the heuristic speaker separation, and starts on a streaming model loaded and warmed before it.
    configuration.makeSpeakerLabeler = LocalStreamingBenchmarkRunner::onDeviceSpeakerLabelers(
        std::make_shared<HeuristicDiarizationEngine>(), modelsDirectory);
    configuration.prewarmStreamingModel = true;
    configuration.downloader
        = std::make_shared<HuggingFaceFileDownloader>(network, HuggingFaceFileDownloader::Options{});
    LocalStreamingBenchmarkRunner runner(configuration);

    // Taken after the setup, so the run's time covers the benchmark and not the building of the
    // services.
    const BenchmarkInstant runStart = std::chrono::steady_clock::now();
    try {
        // The manifest's path is made absolute first, since a file URL made from a relative path
        // would not name the file by itself. Both branches give the same kind of task, so the rest
        // is shared.
        QCoro::Task<LocalStreamingBenchmarkReport> running = parser.isSet("manifest")
            ? runner.run(QUrl::fromLocalFile(QFileInfo(parser.value("manifest")).absoluteFilePath()), *modelId, *mode,
                *referenceMode, parser.isSet("include-trace"), chunkDurationMs, maxFiles, *pacing)
            : runner.runLibriSpeech(parser.value("librispeech"), *modelId, *mode, *referenceMode,
                parser.isSet("include-trace"), chunkDurationMs, maxFiles, *pacing);
        const LocalStreamingBenchmarkReport report = test::await(std::move(running));
        const double runSeconds = secondsSince(runStart);
        // The report is turned into JSON only once the run has ended, so a run that fails with an
        // Error leaves no half-written report on standard output.
        const QByteArray json = QJsonDocument(toJson(report, LocalStreamingBenchmarkReport::codingOptions()).toObject())
                                    .toJson(QJsonDocument::Indented);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        printSummaryTable(report);
        // The last figure is relative to the engines' time and not to the whole: a run of 12 s
        // with 10 s inside the engines prints 20.0 %, not 16.7 %. If no engine time was counted it
        // prints 0 instead of dividing by zero.
        std::fprintf(stderr, "run %.2f s, inside the engines' calls %.2f s, the rest %.1f %%\n", runSeconds,
            engineTime.seconds,
            engineTime.seconds > 0 ? (runSeconds - engineTime.seconds) / engineTime.seconds * 100 : 0.0);
    } catch (const Error& error) {
        printBenchmarkError(error.errorDescription());
        return 1;
    }
    return 0;
}
