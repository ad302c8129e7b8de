// The transcripts library over 10,000 transcripts in a store file, with the full-text index over them: the
// first page of 50 and the count with its rows, each further page, a keystroke in the search to the updated
// rows (the index's query included: a topic word of 1,000 transcripts, a word of some 600 or one transcript's
// own), a transcript's page opened, and an accepted editor change with its save.
// Main-thread time of the view models; the QML frames are not measured here. Figures for the development notes;
// not a test.

#include "AwaitWithin.h"
#include "Pasteboard.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "notifications/ToastManager.h"
#include "schema/AppSchema6.h"
#include "search/TranscriptFTSIndexService.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptPageModel.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "windows/Navigator.h"

#include <QApplication>
#include <QElapsedTimer>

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

} // namespace

int main(int argc, char** argv)
{
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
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
        // Thirty words of a vocabulary of 500 and one of the ten topic words: a word names about 6 % of the
        // library, a topic word 10 %.
        QString text = libraryBenchmarkWords[i % libraryBenchmarkWords.size()] + QLatin1Char(' ');
        for (int w = 0; w < 30; ++w)
            text += QStringLiteral("word%1 ").arg((i * 31 + w * 17) % 500);
        text += QStringLiteral("note%1").arg(i);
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
        library.fetchTranscripts(true);
        const QVariantList rows = library.rows();
        firstPage.push_back(libraryBenchmarkMilliseconds(timer));
        if (rows.size() != TranscriptsLibraryModel::pageSize || library.totalTranscriptCount() != count)
            std::printf(
                "unexpected first page: %lld rows of %d\n", qlonglong(rows.size()), library.totalTranscriptCount());
    }
    libraryBenchmarkPrint("first page of 50, the count and its rows", firstPage);

    std::vector<double> nextPages;
    for (int page = 0; page < 40; ++page) {
        QElapsedTimer timer;
        timer.start();
        library.fetchTranscripts(false);
        const QVariantList rows = library.rows();
        nextPages.push_back(libraryBenchmarkMilliseconds(timer));
    }
    libraryBenchmarkPrint("a further page and the rows so far (to 2,050)", nextPages);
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
        const QVariantList rows = library.rows();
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
    return 0;
}
