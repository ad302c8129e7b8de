// The Meetings screen over 10,000 transcripts of which 3,000 are meetings (two speaker segments each), in a store
// file with the full-text index over them: the first page with its rows, the meeting count's turn of the event
// loop, a further page, a keystroke in the search to the updated rows. Then, when a display is there (run it in
// `scripts/desktop-session`), the drawn screen in the running application over the same store: its first frame
// with its first page, steps down the list to the frame that shows each, and Start pressed to the frame whose
// button reads "Stop Recording". Figures for the development notes; not a test.

#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "FrameBenchmark.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "WebEngineEnvironment.h"
#include "benchmarks/BenchmarkLibraries.h"
#include "dictation/DictationServices.h"
#include "meetings/MeetingsViewModel.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "schema/AppSchema6.h"
#include "search/TranscriptFTSIndexService.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "shell/DictationCommands.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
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

double meetingsBenchmarkMilliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void meetingsBenchmarkPrint(const char* what, const std::vector<double>& runs)
{
    const benchmarks::RunStatistics s = benchmarks::runStatistics(runs);
    std::printf("%-52s runs %3zu  p50 %8.2f ms  p95 %8.2f ms  worst %8.2f ms\n", what, s.runs, s.p50, s.p95, s.worst);
}

// An orchestrator that does nothing: the model's own costs alone.
class MeetingsBenchmarkDictation : public DictationCommands {
public:
    DictationState state() const override { return DictationState::idle; }
    void startDictation(DictationInitiator) override { }
    QCoro::Task<void> stopDictation(DictationInitiator) override { co_return; }
    void pauseDictation() override { }
    void resumeDictation() override { }
    void cancelDictation(DictationInitiator) override { }
};

void meetingsBenchmarkFrames(int count)
{
    test::FakePlatform fakes;
    benchmarks::meetingsLibrary(fakes.modelContainer.mainContext(), count);
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    if (!test::waitUntil([&] { return app.appState()->isMainWindowVisible(); })) {
        std::printf("the main window did not show: no frames measured\n");
        return;
    }
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    test::waitUntil([&] { return window->isExposed(); });
    MeetingsViewModel& meetings = *app.meetings();
    QElapsedTimer clock;
    clock.start();

    // The screen chosen in the sidebar, its first page read afresh each time.
    std::vector<double> screenFrames;
    double firstScreenFrame = -1;
    for (int run = 0; run <= 20; ++run) {
        app.mainViewModel()->selectSidebarItem(QStringLiteral("transcribe"));
        test::waitUntil([&] { return !test::shownItemNamed(window->contentItem(), QStringLiteral("meetingsList")); });
        const qint64 started = clock.nsecsElapsed();
        meetings.loadMeetings(true);
        app.mainViewModel()->selectSidebarItem(QStringLiteral("meetings"));
        const double frame = test::frameSwappedAfter(window, clock, started, [&] {
            QQuickItem* list = test::shownItemNamed(window->contentItem(), QStringLiteral("meetingsList"));
            return list && list->property("count").toInt() == MeetingsViewModel::chunkSize;
        });
        if (run == 0)
            firstScreenFrame = frame;
        else
            screenFrames.push_back(frame);
    }
    std::printf("the screen's first frame, first showing (QML compiled) %.2f ms\n", firstScreenFrame);
    meetingsBenchmarkPrint("the screen's first frame with its first page", screenFrames);

    // The list moved down 240 pixels a step, as by the wheel, each step to the frame that shows it.
    QQuickItem* list = test::shownItemNamed(window->contentItem(), QStringLiteral("meetingsList"));
    std::vector<double> scrollFrames, pageFrames;
    for (int step = 0; list && step < 1500 && meetings.loadedMeetings().size() < 1000; ++step) {
        const qsizetype loaded = meetings.loadedMeetings().size();
        const qint64 started = clock.nsecsElapsed();
        list->setProperty("contentY", list->property("contentY").toReal() + 240);
        const double frame = test::frameSwappedAfter(window, clock, started, [] { return true; });
        (meetings.loadedMeetings().size() != loaded ? pageFrames : scrollFrames).push_back(frame);
    }
    meetingsBenchmarkPrint("a step through loaded rows, to its frame", scrollFrames);
    meetingsBenchmarkPrint("a step that brought 200 more, to its frame", pageFrames);

    // Start pressed to the frame whose button reads "Stop Recording" (the fakes' recorder starts at once),
    // then stopped again.
    std::vector<double> startFrames;
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    QQuickItem* button = test::shownItemNamed(window->contentItem(), QStringLiteral("meetingsRecordButton"));
    for (int run = 0; button && run < 10; ++run) {
        test::waitUntil(
            [&] { return orchestrator.state() == DictationState::idle && meetings.canToggleMeetingRecording(); });
        const qint64 started = clock.nsecsElapsed();
        meetings.toggleMeetingRecording();
        startFrames.push_back(test::frameSwappedAfter(
            window, clock, started, [&] { return button->property("text").toString() == u"Stop Recording"; }));
        meetings.toggleMeetingRecording();
        test::waitUntil([&] { return button->property("text").toString() == u"Start Recording"; });
    }
    meetingsBenchmarkPrint("Start pressed to the frame reading Stop Recording", startFrames);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("TZ", "UTC");
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test::TempDir root;
    test::FakePlatform fakes;
    store::ModelContainer container(
        AppSchema6::versioned(), store::ModelConfiguration::file(root.filePath(QStringLiteral("store.sqlite"))));
    TranscriptFTSIndexService index(root.filePath(QStringLiteral("index.sqlite")));
    constexpr int count = 10000;
    test::awaitWithin(
        index.upsert(benchmarks::meetingsLibrary(container.mainContext(), count)), std::chrono::minutes(10));

    AppState appState;
    Navigator navigator;
    ToastManager toasts;
    MeetingsBenchmarkDictation dictation;
    MeetingsViewModel meetings(MeetingsViewDependencies{
        .container = container,
        .appState = appState,
        .navigator = navigator,
        .settings = fakes.settings,
        .toasts = toasts,
        .dictation = dictation,
        .activeMode = [] { return std::shared_ptr<TranscriptionMode>(); },
        .chooseMode = [](std::shared_ptr<TranscriptionMode>) {},
        .meetingMode = [] { return std::shared_ptr<TranscriptionMode>(); },
        .regenerateNotes = {},
        .search = [&index](QString query, TranscriptFTSScope scope,
                      int limit) { return index.search(std::move(query), scope, std::nullopt, limit); },
    });
    meetings.handleAppear();

    // The first page and its rows; then the event loop's turn that counts the meetings.
    std::vector<double> firstPage, countTurns;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        meetings.loadMeetings(true);
        const int rows = meetings.rowModel()->rowCount();
        firstPage.push_back(meetingsBenchmarkMilliseconds(timer));
        if (rows != MeetingsViewModel::chunkSize)
            std::printf("unexpected first page: %d rows\n", rows);
        double longest = 0;
        while (!meetings.hasResolvedMeetingTranscriptCount()) {
            timer.restart();
            QCoreApplication::processEvents();
            longest = std::max(longest, meetingsBenchmarkMilliseconds(timer));
        }
        countTurns.push_back(longest);
        if (meetings.totalMeetingTranscriptCount() != 3000)
            std::printf("unexpected count: %d\n", meetings.totalMeetingTranscriptCount());
    }
    meetingsBenchmarkPrint("first page (200 meetings) and its rows", firstPage);
    meetingsBenchmarkPrint("the meeting count's turn of the event loop", countTurns);

    std::vector<double> nextPages;
    for (int page = 0; page < 10; ++page) {
        QElapsedTimer timer;
        timer.start();
        meetings.loadMeetings(false);
        nextPages.push_back(meetingsBenchmarkMilliseconds(timer));
    }
    meetingsBenchmarkPrint("a further page of 200, its rows inserted", nextPages);

    std::vector<double> keystrokes;
    for (int run = 0; run < 40; ++run) {
        // A topic word (1,000 transcripts, 300 meetings), a vocabulary word (some 600) or one transcript's own.
        const QString query = run % 3 == 0
            ? benchmarks::libraryTopicWords()[run % benchmarks::libraryTopicWords().size()]
            : run % 3 == 1 ? QStringLiteral("word%1").arg(run * 13 % 500)
                           : QStringLiteral("note%1").arg(run * 211);
        QElapsedTimer timer;
        timer.start();
        meetings.setSearchText(query);
        test::waitUntil([&] { return !meetings.isSearching(); });
        const int rows = meetings.rowModel()->rowCount();
        Q_UNUSED(rows);
        keystrokes.push_back(meetingsBenchmarkMilliseconds(timer));
    }
    meetingsBenchmarkPrint("a keystroke in the search to the updated rows", keystrokes);
    meetings.setSearchText(QString());

    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::printf("no display: the drawn frames are not measured (run it in scripts/desktop-session)\n");
    else
        meetingsBenchmarkFrames(count);
    return 0;
}
