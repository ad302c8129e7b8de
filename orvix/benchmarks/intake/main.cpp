// File and link intake's costs: 2,000 pieces of a streamed link summary through the summary service (a stream
// that is already full, so only the service's own work is timed), 500 files queued at once, and the longest
// stall of the main thread while 200 dropped 5 MB files are copied and queued. Figures for the development
// notes; not a test.

#include "AsyncStream.h"
#include "AwaitWithin.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "intake/FileTranscriptionViewModel.h"
#include "intake/URLSummarizationService.h"
#include "languagemodels/LLMProviding.h"
#include "modes/TranscriptionMode.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Transcript.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

void printIntakeRuns(const char* what, const std::vector<double>& runs)
{
    const benchmarks::RunStatistics s = benchmarks::runStatistics(runs);
    std::printf("%s: runs %zu, best %.2f ms, p50 %.2f ms, p95 %.2f ms, worst %.2f ms\n", what, s.runs, s.best, s.p50,
        s.p95, s.worst);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("TZ", "UTC");
    QGuiApplication app(argc, argv);
    test::TempDir root;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    store::ModelContainer container(
        AppSchema6::versioned(), store::ModelConfiguration::file(root.filePath(QStringLiteral("store.sqlite"))));

    // The summary service over 2,000 pieces.
    URLSummarizationService service{{.settings = settings,
        .processTextStream = [](QString, URLSummarizationService::Tool tool,
                                 std::optional<LLMProcessingContext>) -> QCoro::Task<LLMProcessingStream> {
            auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
            for (int i = 0; i < 2000; ++i)
                continuation.yield(ChatCompletionStreamDelta{.content = QStringLiteral("word ")});
            continuation.finish();
            co_return LLMProcessingStream{.stream = std::move(stream), .prompt = tool->prompt(), .modelId = "m"};
        },
        .processText = {},
        .transcribeAudio = {}}};
    std::vector<double> streamRuns;
    for (int run = 0; run < 20; ++run) {
        CaptionTranscript captions;
        captions.text = QStringLiteral("a transcript of some words");
        captions.sourceURL = QUrl(QStringLiteral("https://video.example/watch"));
        captions.sourceType = MediaSourceType::youtube;
        int updates = 0;
        QElapsedTimer timer;
        timer.start();
        test::awaitWithin(service.summarizeCaptions(
            captions, container.mainContext(), {}, [&updates](const SummarizationStreamUpdate&) { ++updates; }));
        streamRuns.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (updates != 2001)
            std::printf("unexpected update count %d\n", updates);
    }
    printIntakeRuns("2,000 stream pieces through the summary service (with its two saves)", streamRuns);

    // 500 files queued at once; their transcription never ends while measured.
    auto mode = TranscriptionMode::make({.name = QStringLiteral("General")});
    container.mainContext().insert(mode);
    container.mainContext().save();
    std::vector<double> enqueueRuns;
    for (int run = 0; run < 10; ++run) {
        FileTranscriptionQueue queue{
            {.transcribe = [](QString, std::shared_ptr<TranscriptionMode>, FileTranscriptionQueue::ProgressHandler)
                    -> QCoro::Task<std::shared_ptr<Transcript>> { co_return std::make_shared<Transcript>(); },
                .findMode = [&mode](const QUuid&) { return mode; }}};
        QList<FileTranscriptionQueue::Input> inputs;
        for (int i = 0; i < 500; ++i)
            inputs.append(
                {.path = QStringLiteral("/nowhere/%1.wav").arg(i), .displayName = QStringLiteral("%1.wav").arg(i)});
        QElapsedTimer timer;
        timer.start();
        queue.enqueue(inputs, mode->id(), mode->name());
        for (int row = 0; row < queue.rowCount(); ++row)
            queue.data(queue.index(row), FileTranscriptionQueue::statusLabelRole);
        enqueueRuns.push_back(double(timer.nsecsElapsed()) / 1e6);
        test::waitUntil([&queue] { return !queue.isProcessing(); });
    }
    printIntakeRuns("500 files queued and their rows read", enqueueRuns);

    // 200 dropped files of 5 MB: the longest gap between two turns of the main thread's event loop.
    QStringList sources;
    const QByteArray block(5 * 1000 * 1000, 'a');
    for (int i = 0; i < 200; ++i) {
        const QString path = root.filePath(QStringLiteral("drop-%1.wav").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size())
            return 1;
        sources.append(path);
    }
    FileTranscriptionViewModel model{{.settings = settings,
        .context = container.mainContext(),
        .transcribe = [](QString, std::shared_ptr<TranscriptionMode>, FileTranscriptionQueue::ProgressHandler)
            -> QCoro::Task<std::shared_ptr<Transcript>> { co_return std::make_shared<Transcript>(); },
        .temporaryParent = root.path()}};
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    ticking.start(1);
    QSignalSpy finished(&model, &FileTranscriptionViewModel::intakeFinished);
    QVariantList urls;
    for (const QString& source : std::as_const(sources))
        urls.append(QUrl::fromLocalFile(source));
    QElapsedTimer whole;
    whole.start();
    sinceTick.start();
    model.addFiles(urls);
    const qint64 dropCall = whole.nsecsElapsed();
    test::waitUntil([&finished] { return finished.count() > 0; }, std::chrono::minutes(5));
    test::waitUntil([&model] { return !model.queue()->isProcessing(); }, std::chrono::minutes(5));
    std::printf("200 dropped 5 MB files: the drop call %.2f ms, longest main-thread gap %.2f ms, all copied and "
                "queued in %.0f ms (%d items)\n",
        double(dropCall) / 1e6, double(longestGap) / 1e6, double(whole.nsecsElapsed()) / 1e6, model.queue()->count());
    return 0;
}
