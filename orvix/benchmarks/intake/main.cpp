// File and link intake's costs: 2,000 pieces of a streamed link summary through the summary service (a stream
// that is already full, so only the service's own work is timed), 500 files queued at once, the longest
// stall of the main thread while 200 dropped 5 MB files are copied and queued, and the Transcribe Files screen of
// the running application: its first frame with 500 items and its frames while the running items' progress
// climbs (in a window on the session's display: run it in scripts/desktop-session). Figures for the development
// notes; not a test.

#include "AsyncStream.h"
#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "FrameBenchmark.h"
#include "LoopbackHttpServer.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "TestUserFolders.h"
#include "WebEngineEnvironment.h"
#include "intake/FileTranscriptionViewModel.h"
#include "intake/URLSummarizationService.h"
#include "languagemodels/LLMProviding.h"
#include "modes/TranscriptionMode.h"
#include "providers/AIProvider.h"
#include "providers/APIKeyManager.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Transcript.h"
#include "windows/MainWindowCoordinator.h"

#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

// The values are milliseconds already divided down from nanoseconds by the callers; nothing is
// converted here.
void printIntakeRuns(const char* what, const std::vector<double>& runs)
{
    const benchmarks::RunStatistics s = benchmarks::runStatistics(runs);
    std::printf("%s: runs %zu, best %.2f ms, p50 %.2f ms, p95 %.2f ms, worst %.2f ms\n", what, s.runs, s.best, s.p50,
        s.p95, s.worst);
}

// A second of 16 kHz mono silence (shorter files are not sent to the provider).
bool writeIntakeWav(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const quint32 samples = 16000;
    QDataStream out(&file);
    // WAV fields are little-endian, while QDataStream writes big-endian unless told otherwise. The
    // chunk names go through writeRawData, which adds no length prefix and ignores the byte order.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: 36 bytes of header still to come plus
    // two bytes a sample. For 16,000 samples that is 36 + 32,000 = 32,036, in a file of 32,044
    // bytes.
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    // The format chunk, in its fixed order: 16 bytes long, PCM, one channel, 16,000 samples a
    // second, 32,000 bytes a second (16,000 × 2), 2 bytes a frame, 16 bits a sample. A change of
    // rate or width must change the derived fields too, and the sample count above if the file is
    // to stay a second long.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(16000) << quint32(32000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(0);
    // The stream keeps its error status once set, so a write refused anywhere above still shows
    // here.
    return out.status() == QDataStream::Ok;
}

// The Transcribe Files screen of the running application with 500 items: three of them running on a provider
// that holds its answers, the others queued. Its first frame (the view made and its first frame swapped), then
// the frames while the running items' progress climbs a percent a frame, 100 frames a run.
int runIntakeScreen(const test::TempDir& root, int runs)
{
    // The application's recordings and caches stay in the run's folder.
    const test::TempDir userData;
    // Made before the application and, by declaration order, destroyed after it, so the folders
    // stay in place for as long as the application runs.
    const test::TestUserFolders folders(userData);
    test::FakePlatform fakes;
    test::LoopbackHttpServer provider;
    QList<std::shared_ptr<test::LoopbackHttpServer::PacedBody>> held;
    // Each request is answered at once with status and headers, but with a body nothing is written
    // to, so its transcription stays open. The bodies are kept in the list both to count the
    // requests that arrived and to let them go at the end.
    provider.setHandler([&held](const test::LoopbackHttpServer::Request&) {
        auto body = std::make_shared<test::LoopbackHttpServer::PacedBody>();
        held.append(body);
        return test::LoopbackHttpServer::Response{
            .status = 200, .headers = {{"content-type", "application/json"}}, .pacedBody = body};
    });
    ModelConfig whisper;
    whisper.modelId = QStringLiteral("whisper-1");
    whisper.providerId = QStringLiteral("openai");
    whisper.accessTypeRaw = QStringLiteral("direct");
    auto mode = TranscriptionMode::make({.name = QStringLiteral("General"), .sttModelConfig = whisper});
    mode->setToolDefinitions({});
    // Saved before the application is built on the same platform, so the mode is already in the
    // store when the application starts.
    fakes.modelContainer.mainContext().insert(mode);
    fakes.modelContainer.mainContext().save();
    OrvixApp app(fakes.platform(), OrvixApp::Configuration{.openAIBaseURL = provider.url().toString()});
    // Set before start(), as the wait below needs the main window to come up without the
    // onboarding being gone through.
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    if (!test::waitUntil([&] { return app.appState()->isMainWindowVisible(); }))
        return 1;
    app.apiKeys().updateAPIKey(QStringLiteral("sk-bench"), AIProvider::Configurable::openai);
    // With the main window hidden, the benchmark's own window is the one left drawing while frames
    // are timed.
    if (QWindow* main = qobject_cast<QWindow*>(app.coordinator().resolveMainWindow()))
        main->hide();

    QList<FileTranscriptionQueue::Input> inputs;
    for (int i = 0; i < 500; ++i) {
        // Names are padded to three digits, from screen-000.wav to screen-499.wav. The files have
        // to exist with real audio, because the first ones are sent to the loopback server.
        const QString path = root.filePath(QStringLiteral("screen-%1.wav").arg(i, 3, 10, QLatin1Char('0')));
        if (!writeIntakeWav(path))
            return 1;
        inputs.append({.path = path, .displayName = QFileInfo(path).fileName()});
    }
    // This is the application's own queue, the one behind the screen drawn below, so progress
    // handed to it reaches the drawn rows.
    FileTranscriptionQueue& queue = *app.fileTranscriptionScreen()->queue();
    queue.enqueue(inputs, mode->id(), mode->name());
    // Items still preparing count as running too, which is why the wait below also looks at the
    // requests.
    const auto running = [&queue] {
        QList<QUuid> ids;
        for (const FileTranscriptionQueue::Item& item : queue.items())
            if (item.status.kind == FileTranscriptionQueue::StatusKind::transcribing
                || item.status.kind == FileTranscriptionQueue::StatusKind::preparing)
                ids.append(item.id);
        return ids;
    };
    // Both counts are needed: three items may be running before their requests have arrived. Once
    // three answers are held, the running set stays put, since no file can finish and give its
    // place to a queued one.
    if (!test::waitUntil([&] { return running().size() == 3 && held.size() == 3; })) {
        std::fprintf(stderr, "the first three files never reached the provider (%lld running, %lld asked)\n",
            qlonglong(running().size()), qlonglong(held.size()));
        return 1;
    }

    std::vector<double> firstFrames, idleFrames, progressFrames;
    int frames = 0;
    for (int run = 0; run < runs; ++run) {
        // The clock covers compiling the component and making the view; show() then gives the time
        // to the first frame, and the two are added. The engine is the application's and outlives
        // each run, so types loaded in the first run need not be loaded again in later ones.
        QElapsedTimer timer;
        timer.start();
        QQmlComponent component(&app.engine());
        component.setData(
            "import QtQuick\nimport Orvix.Intake\nTranscribeFilesView {}\n", QUrl("qrc:/intake-benchmark.qml"));
        test::FrameBenchmark screen(component);
        const double madeMs = double(timer.nsecsElapsed()) / 1e6;
        // A view that failed to load is never shown; it ends in the same branch as one whose first
        // frame did not come.
        const std::optional<double> shown = screen.isLoaded() ? screen.show(1100, 800) : std::nullopt;
        if (!shown) {
            std::fprintf(stderr, "the files screen did not show: %s\n", qPrintable(screen.warnings().join('\n')));
            return 1;
        }
        firstFrames.push_back(madeMs + *shown);
        // The same window redrawn with nothing changed: what a frame of it costs this display's renderer alone.
        const test::FrameReport idle = screen.run([](test::FrameBenchmark& steps) {
            for (int i = 0; i < 10; ++i)
                steps.nextFrame();
        });
        if (idle.longestFrameMs)
            idleFrames.push_back(*idle.longestFrameMs);
        const QList<QUuid> ids = running();
        const test::FrameReport report = screen.run([&](test::FrameBenchmark& steps) {
            for (qint64 percent = 1; percent <= 100; ++percent) {
                // All the running items are moved before the frame is awaited, so one frame has to
                // carry three row changes: 300 updates over 100 frames in a run. Each later run
                // starts again from 1 percent.
                for (const QUuid& id : ids)
                    queue.handleProgress(TranscriberState::transcribing({.progress = percent}), id);
                steps.nextFrame();
            }
        });
        // Summed over the runs to be set against the steps taken, 1,000 for 10 runs.
        frames += report.frames;
        // A run without a longest frame adds no value, so the printed run count can be lower than
        // the runs made.
        if (report.longestFrameMs)
            progressFrames.push_back(*report.longestFrameMs);
    }
    printIntakeRuns("the files screen's first frame, 500 items (bar 100 ms)", firstFrames);
    printIntakeRuns("the files screen redrawn unchanged, the longest of 10 frames", idleFrames);
    printIntakeRuns("the longest frame while three items' progress climbs 100 steps (bar 16 ms)", progressFrames);
    std::printf("progress runs: %d frames swapped for %d steps\n", frames, runs * 100);
    // The held answers are let go before the application and then the server are destroyed.
    for (const auto& body : std::as_const(held))
        body->drop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Local times come out the same on every machine; set first, before anything works one out.
    qputenv("TZ", "UTC");
    // What Qt WebEngine needs is said before the application object, as the executable does.
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    // The screen part hides the main window and destroys a benchmark window after each run;
    // without this, closing the last visible one could quit the application midway.
    QApplication::setQuitOnLastWindowClosed(false);
    // Declared ahead of the container, so the folder is removed only after the store file in it
    // has been closed.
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
            // Every piece is yielded and the stream finished before it is handed over, so the
            // reader never waits for a producer.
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
        // One update for each of the 2,000 pieces and one more. Another count means different work
        // was timed; it is reported, but the run stays in the figures.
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
        // The stub transcription returns an empty transcript without suspending, and the mode is
        // found whatever id is asked for, so the paths need not exist.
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
        // Reading each row's label inside the timed span counts the cost of making the labels as
        // well as that of queueing.
        for (int row = 0; row < queue.rowCount(); ++row)
            queue.data(queue.index(row), FileTranscriptionQueue::statusLabelRole);
        enqueueRuns.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Outside the timing: the queue is left to run dry before it goes out of scope.
        test::waitUntil([&queue] { return !queue.isProcessing(); });
    }
    printIntakeRuns("500 files queued and their rows read", enqueueRuns);

    // 200 dropped files of 5 MB: the longest gap between two turns of the main thread's event loop.
    QStringList sources;
    // The 200 sources take 1 GB in the temporary folder, and the model's copies go under the same
    // folder, so allow for about 2 GB.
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
    // The timer fires about every millisecond while the main thread is free. If the thread is
    // blocked for 40 ms, the next tick finds about 40 ms on the clock and keeps it as the longest
    // gap.
    QObject::connect(&ticking, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    ticking.start(1);
    // Connected before the drop, so a signal sent from within addFiles() is counted too.
    QSignalSpy finished(&model, &FileTranscriptionViewModel::intakeFinished);
    QVariantList urls;
    for (const QString& source : std::as_const(sources))
        urls.append(QUrl::fromLocalFile(source));
    QElapsedTimer whole;
    whole.start();
    // Started right before the drop and before the event loop turns again, so the first tick
    // already has a valid clock and its gap includes the drop call itself.
    sinceTick.start();
    model.addFiles(urls);
    const qint64 dropCall = whole.nsecsElapsed();
    test::waitUntil([&finished] { return finished.count() > 0; }, std::chrono::minutes(5));
    // The order matters: the queue is also idle before any file has reached it, so its state means
    // something only after intake has finished. The total printed below is read after this wait
    // and includes the queue's run through the stub transcriptions.
    test::waitUntil([&model] { return !model.queue()->isProcessing(); }, std::chrono::minutes(5));
    std::printf("200 dropped 5 MB files: the drop call %.2f ms, longest main-thread gap %.2f ms, all copied and "
                "queued in %.0f ms (%d items)\n",
        double(dropCall) / 1e6, double(longestGap) / 1e6, double(whole.nsecsElapsed()) / 1e6, model.queue()->count());
    // The exit status is the screen part's: 1 if the main window, the three requests or the view
    // do not appear.
    return runIntakeScreen(root, 10);
}
