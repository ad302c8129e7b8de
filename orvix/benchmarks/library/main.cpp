// The transcripts library over 10,000 transcripts in a store file, with the full-text index over them: the
// first page of 50 and the count with its rows, each further page, a keystroke in the search to the updated
// rows (the index's query included: a topic word of 1,000 transcripts, a word of some 600 or one transcript's
// own), a transcript's page opened, and an accepted editor change with its save.
// Main-thread time of the view models; then, when a display is there (run it in `scripts/desktop-session`), the
// drawn screen in the running application over 10,000 transcripts in its store: the first frame of the screen
// with its first page, and steps down the list as further pages come in, each to the frame that
// shows it. Figures for the development notes; not a test.

#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "FrameBenchmark.h"
#include "Pasteboard.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "WebEngineEnvironment.h"
#include "dictation/DelayScheduler.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "notifications/ToastManager.h"
#include "schema/AppSchema6.h"
#include "search/TranscriptFTSIndexService.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptPageModel.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/Navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>

#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

double libraryBenchmarkMilliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void libraryBenchmarkPrint(const char* what, const std::vector<double>& runs)
{
    const benchmarks::RunStatistics s = benchmarks::runStatistics(runs);
    std::printf("%-48s runs %3zu  p50 %8.2f ms  p95 %8.2f ms  worst %8.2f ms\n", what, s.runs, s.p50, s.p95, s.worst);
}

const QStringList libraryBenchmarkWords{QStringLiteral("budget"), QStringLiteral("roadmap"), QStringLiteral("hiring"),
    QStringLiteral("customer"), QStringLiteral("launch"), QStringLiteral("invoice"), QStringLiteral("design"),
    QStringLiteral("holiday"), QStringLiteral("garden"), QStringLiteral("recipe")};

// Thirty words of a vocabulary of 500 after one of the ten topic words: a word names about 6 % of the library, a
// topic word 10 %.
QString libraryBenchmarkText(int i)
{
    QString text = libraryBenchmarkWords[i % libraryBenchmarkWords.size()] + QLatin1Char(' ');
    for (int w = 0; w < 30; ++w)
        text += QStringLiteral("word%1 ").arg((i * 31 + w * 17) % 500);
    return text;
}

// The drawn screen in the running application over `count` transcripts.
void libraryBenchmarkFrames(int count)
{
    test::FakePlatform fakes;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        auto transcript = std::make_shared<Transcript>();
        const QString text = libraryBenchmarkText(i);
        transcript->setText(text);
        transcript->setStatus(TranscriptionStatus::completed);
        transcript->setCreatedAt(now.addSecs(-600LL * i));
        context.insert(transcript);
    }
    context.save();
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    if (!test::waitUntil([&] { return app.appState()->isMainWindowVisible(); })) {
        std::printf("the main window did not show: no frames measured\n");
        return;
    }
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    test::waitUntil([&] { return window->isExposed(); });
    TranscriptsLibraryModel& library = *app.transcriptsLibrary();
    QElapsedTimer clock;
    clock.start();

    // The screen chosen in the sidebar, its first page fetched afresh each time.
    std::vector<double> screenFrames;
    double firstScreenFrame = -1;
    for (int run = 0; run <= 20; ++run) {
        app.mainViewModel()->selectSidebarItem(QStringLiteral("transcribe"));
        test::waitUntil(
            [&] { return !test::shownItemNamed(window->contentItem(), QStringLiteral("transcriptsList")); });
        library.resetPagination();
        const qint64 started = clock.nsecsElapsed();
        app.mainViewModel()->selectSidebarItem(QStringLiteral("transcripts"));
        const double frame = test::frameSwappedAfter(window, clock, started, [&] {
            QQuickItem* list = test::shownItemNamed(window->contentItem(), QStringLiteral("transcriptsList"));
            return list && list->isVisible() && list->property("count").toInt() == TranscriptsLibraryModel::pageSize;
        });
        if (run == 0)
            firstScreenFrame = frame;
        else
            screenFrames.push_back(frame);
    }
    std::printf("the screen's first frame, first showing (QML compiled) %.2f ms\n", firstScreenFrame);
    libraryBenchmarkPrint("the screen's first frame with its first page", screenFrames);

    // The list moved down from its first page 240 pixels a step, as by the wheel, each step to the frame that
    // shows it; the list asks for each further page as its last row is made. The steps in which a page came in are
    // counted apart.
    library.resetPagination();
    QQuickItem* list = test::shownItemNamed(window->contentItem(), QStringLiteral("transcriptsList"));
    std::vector<double> scrollFrames, pageFrames;
    for (int step = 0; list && step < 2000 && library.loadedTranscripts().size() < 500; ++step) {
        const qsizetype loaded = library.loadedTranscripts().size();
        const qint64 started = clock.nsecsElapsed();
        list->setProperty("contentY", list->property("contentY").toReal() + 240);
        const double frame = test::frameSwappedAfter(window, clock, started, [] { return true; });
        (library.loadedTranscripts().size() != loaded ? pageFrames : scrollFrames).push_back(frame);
    }
    libraryBenchmarkPrint("a step through loaded rows, to its frame", scrollFrames);
    libraryBenchmarkPrint("a step that brought a page, to its frame", pageFrames);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("TZ", "UTC");
    // The screen prewarms the page's web editor.
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test::TempDir root;
    InMemoryUserDefaults defaults;
    InMemoryUserDefaults standardDefaults;
    UbiquitousKeyValueStore cloudStore;
    Settings settings(defaults, cloudStore);
    store::ModelContainer container(
        AppSchema6::versioned(), store::ModelConfiguration::file(root.filePath(QStringLiteral("store.sqlite"))));
    store::ModelContext& context = container.mainContext();
    TranscriptFTSIndexService index(root.filePath(QStringLiteral("index.sqlite")));

    constexpr int count = 10000;
    QList<TranscriptSearchDocument> documents;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        auto transcript = std::make_shared<Transcript>();
        const QString text = libraryBenchmarkText(i) + QStringLiteral("note%1").arg(i);
        transcript->setText(text);
        transcript->setStatus(TranscriptionStatus::completed);
        transcript->setCreatedAt(now.addSecs(-600LL * i));
        context.insert(transcript);
        documents.append({transcript->id(), QString(), std::nullopt, QString(), transcript->createdAt(), text, {}});
    }
    context.save();
    test::awaitWithin(index.upsert(documents), std::chrono::minutes(10));

    AppState appState;
    Navigator navigator;
    ManualDelayScheduler scheduler;
    ToastManager toasts;
    FakePasteboard pasteboard;
    ErrorChannel errors([](const QString&, const QString&) {});
    RecordSaver saver(context, errors);
    TranscriptsLibraryModel library(TranscriptsLibraryDependencies{
        .container = container,
        .appState = appState,
        .navigator = navigator,
        .standardDefaults = standardDefaults,
        .settings = settings,
        .scheduler = scheduler,
        .search = [&index](QString query, TranscriptFTSScope scope,
                      int limit) { return index.search(std::move(query), scope, std::nullopt, limit); },
        .pasteboard = pasteboard,
        .toasts = toasts,
        .saver = saver,
        .scheduleEditedTranscriptSync = {},
        .makeAudioPlayer = {},
        .generateWaveform = {},
    });

    std::vector<double> firstPage;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        // The row model the screen reads is brought up to date as the list changes.
        library.fetchTranscripts(true);
        const int rows = library.rowModel()->rowCount();
        firstPage.push_back(libraryBenchmarkMilliseconds(timer));
        if (rows != TranscriptsLibraryModel::pageSize || library.totalTranscriptCount() != count)
            std::printf("unexpected first page: %d rows of %d\n", rows, library.totalTranscriptCount());
    }
    libraryBenchmarkPrint("first page of 50, the count and its rows", firstPage);

    std::vector<double> nextPages;
    for (int page = 0; page < 40; ++page) {
        QElapsedTimer timer;
        timer.start();
        library.fetchTranscripts(false);
        const int rows = library.rowModel()->rowCount();
        nextPages.push_back(libraryBenchmarkMilliseconds(timer));
        if (rows != (page + 2) * TranscriptsLibraryModel::pageSize)
            std::printf("unexpected page: %d rows\n", rows);
    }
    libraryBenchmarkPrint("a further page, its rows inserted (to 2,050)", nextPages);
    library.resetPagination();

    std::vector<double> keystrokes;
    for (int run = 0; run < 40; ++run) {
        // A topic word (1,000 transcripts), a vocabulary word (some 600) or a transcript's own word (one).
        const QString query = run % 3 == 0 ? libraryBenchmarkWords[run % libraryBenchmarkWords.size()]
            : run % 3 == 1                 ? QStringLiteral("word%1").arg(run * 13 % 500)
                                           : QStringLiteral("note%1").arg(run * 211);
        QElapsedTimer timer;
        timer.start();
        library.setSearchText(query);
        test::waitUntil([&] { return !library.isSearching(); });
        const int rows = library.rowModel()->rowCount();
        Q_UNUSED(rows);
        keystrokes.push_back(libraryBenchmarkMilliseconds(timer));
    }
    libraryBenchmarkPrint("a keystroke in the search to the updated rows", keystrokes);

    // Its parts: the index's answer alone, and the store's transcripts for 1,000 ids.
    std::vector<double> indexAnswers;
    std::vector<double> idFetches;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<TranscriptSearchResult> hits = test::awaitWithin(index.search(
            libraryBenchmarkWords[run % libraryBenchmarkWords.size()], TranscriptFTSScope::all(), std::nullopt, count));
        indexAnswers.push_back(libraryBenchmarkMilliseconds(timer));
        QList<QUuid> ids;
        for (const TranscriptSearchResult& hit : hits)
            ids.append(hit.transcriptId);
        timer.restart();
        const QList<std::shared_ptr<Transcript>> found = library.fetchTranscripts(ids);
        idFetches.push_back(libraryBenchmarkMilliseconds(timer));
    }
    libraryBenchmarkPrint("  the index's answer for a topic word", indexAnswers);
    libraryBenchmarkPrint("  the store's transcripts of its 1,000 ids", idFetches);
    library.setSearchText(QString());

    std::vector<double> pageOpens;
    const QList<std::shared_ptr<Transcript>> loaded = library.loadedTranscripts();
    for (int run = 0; run < 30; ++run) {
        QElapsedTimer timer;
        timer.start();
        library.selectTranscript(loaded[run % loaded.size()]);
        TranscriptPageModel& page = *library.page();
        const QString text = page.editorText();
        const QVariantMap placeholder = page.placeholder();
        const QVariantList options = page.displayModeOptions();
        const QString date = page.dateText();
        pageOpens.push_back(libraryBenchmarkMilliseconds(timer));
    }
    libraryBenchmarkPrint("a transcript's page opened (its view model)", pageOpens);

    std::vector<double> edits;
    TranscriptPageModel& page = *library.page();
    const QString session = page.editorSessionId();
    QString text = page.editorText();
    for (int run = 1; run <= 100; ++run) {
        text += QLatin1Char('a' + run % 26);
        QElapsedTimer timer;
        timer.start();
        page.acceptEdit(QStringLiteral("original"), text, run, session);
        edits.push_back(libraryBenchmarkMilliseconds(timer));
    }
    libraryBenchmarkPrint("an accepted editor change, saved", edits);

    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::printf("no display: the drawn frames are not measured (run it in scripts/desktop-session)\n");
    else
        libraryBenchmarkFrames(count);
    return 0;
}
