// The transcript page's tools on a three-hour meeting (5,000 segments, 8 speakers) in a store file: the speaker
// rows read for the list, the picker and the names sheet opened, a merge and a reassignment with statistics and
// save, and each export form written. Prints the median of each over a few runs, in milliseconds. Then, when a
// display is there (run it in `scripts/desktop-session`), the drawn speakers view of the same meeting on its page
// in the running application: its first frame, and steps down its rows, each to the frame that shows it.
#include "FakePlatform.h"
#include "FrameBenchmark.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "WebEngineEnvironment.h"
#include "benchmarks/BenchmarkLibraries.h"
#include "dictation/DelayScheduler.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "notifications/ToastManager.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerEditingModel.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/SpeakerSegmentRows.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDateGrouping.h"
#include "transcripts/TranscriptExport.h"
#include "transcripts/TranscriptPageModel.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/Navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

using namespace orvix;

namespace {

double pageToolsMedianMs(int runs, const std::function<void()>& work)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times << double(timer.nsecsElapsed()) / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

constexpr int pageToolsSegmentCount = benchmarks::longMeetingSegmentCount;

void pageToolsPrint(const char* what, const std::vector<double>& runs)
{
    const benchmarks::RunStatistics s = benchmarks::runStatistics(runs);
    std::printf("%-52s runs %4zu  p50 %8.2f ms  p95 %8.2f ms  worst %8.2f ms\n", what, s.runs, s.p50, s.p95, s.worst);
}

// The meeting's page open in the running application, its speakers view drawn: the view's first frame as the
// page turns to it, and its rows scrolled.
void pageToolsFrames()
{
    test::FakePlatform fakes;
    const std::shared_ptr<Transcript> meeting = benchmarks::longMeeting(fakes.modelContainer.mainContext());
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    if (!test::waitUntil([&] { return app.appState()->isMainWindowVisible(); })) {
        std::printf("the main window did not show: no frames measured\n");
        return;
    }
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    test::waitUntil([&] { return window->isExposed(); });
    std::printf("window %d x %d\n", window->width(), window->height());
    app.appState()->setSelectedTranscriptId(meeting->id());
    app.navigator().open(NavigationItem::transcripts);
    if (!test::waitUntil([&] { return app.transcriptsLibrary()->hasSelection(); })) {
        std::printf("the meeting's page did not open: no frames measured\n");
        return;
    }
    TranscriptPageModel& page = *app.transcriptsLibrary()->page();
    QElapsedTimer clock;
    clock.start();

    // The page turned from the text to the speakers, to the first frame with the view's rows in it.
    const auto segmentsShown = [&] {
        QQuickItem* list = test::shownItemNamed(window->contentItem(), QStringLiteral("speakerSegments"));
        return list && list->property("count").toInt() == pageToolsSegmentCount;
    };
    std::vector<double> firstFrames;
    double firstShowing = -1;
    for (int run = 0; run <= 20; ++run) {
        page.selectDisplayMode(QStringLiteral("original"));
        test::waitUntil(
            [&] { return !test::shownItemNamed(window->contentItem(), QStringLiteral("speakerSegments")); });
        // Settle: the text view's own frames are not counted.
        test::frameSwappedAfter(window, clock, clock.nsecsElapsed(), [] { return true; });
        const qint64 started = clock.nsecsElapsed();
        page.selectDisplayMode(QStringLiteral("diarized"));
        const double frame = test::frameSwappedAfter(window, clock, started, segmentsShown);
        if (run == 0)
            firstShowing = frame;
        else
            firstFrames.push_back(frame);
    }
    std::printf("the speakers view's first frame, first showing (QML compiled) %.2f ms\n", firstShowing);
    pageToolsPrint("the speakers view's first frame", firstFrames);

    // Its rows moved down 120 pixels a step (a wheel notch's worth), each step to the frame that shows it, to the
    // end of the list; then back up to the top the same way.
    QQuickItem* list = test::shownItemNamed(window->contentItem(), QStringLiteral("speakerSegments"));
    if (!list) {
        std::printf("no speakers view: no scrolling measured\n");
        return;
    }
    std::vector<double> down, up;
    for (int step = 0; step < 20000 && !list->property("atYEnd").toBool(); ++step) {
        const qint64 started = clock.nsecsElapsed();
        list->setProperty("contentY", list->property("contentY").toReal() + 120);
        down.push_back(test::frameSwappedAfter(window, clock, started, [] { return true; }));
    }
    for (int step = 0; step < 20000 && !list->property("atYBeginning").toBool(); ++step) {
        const qint64 started = clock.nsecsElapsed();
        list->setProperty(
            "contentY", std::max(list->property("originY").toReal(), list->property("contentY").toReal() - 120));
        up.push_back(test::frameSwappedAfter(window, clock, started, [] { return true; }));
    }
    std::printf("list content height %.0f px\n", list->property("contentHeight").toReal());
    pageToolsPrint("a scroll step down its rows, to its frame", down);
    pageToolsPrint("a scroll step back up, to its frame", up);
    std::vector<double> all = down;
    all.insert(all.end(), up.begin(), up.end());
    pageToolsPrint("every scroll step", all);
    const auto missing = std::count_if(all.begin(), all.end(), [](double f) { return f < 0; });
    if (missing > 0)
        std::printf("  %lld steps had no frame within the hang guard\n", static_cast<long long>(missing));
}

} // namespace

int main(int argc, char** argv)
{
    // The page prewarms its web editor.
    prepareWebEngineEnvironment();
    QApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test::TempDir dir;
    store::ModelContainer container(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath(QStringLiteral("meeting.store"))));
    store::ModelContext& context = container.mainContext();
    ErrorChannel errors([](const QString&, const QString&) {});
    RecordSaver saver(context, errors);
    ToastManager toasts;
    ManualDelayScheduler scheduler;
    TranscriptDateTexts texts("en_US", "UTC");

    const std::shared_ptr<Transcript> meeting = benchmarks::longMeeting(context);
    const QList<std::shared_ptr<Speaker>> speakers = meeting->speakers();
    const QList<std::shared_ptr<SpeakerSegment>> segments = meeting->sortedSpeakerSegments();

    SpeakerEditingModel editing({.context = context,
        .saver = saver,
        .toasts = toasts,
        .scheduler = scheduler,
        .scheduleEditedTranscriptSync = {}});
    editing.setTranscript(meeting);
    const int runs = 7;
    // The list's rows follow a change, and a window's worth of them is read as the view makes its rows.
    std::printf("rows for the list, refreshed and 20 read: %.1f ms\n", pageToolsMedianMs(runs, [&] {
        editing.refresh();
        const SpeakerSegmentRows& rows = *editing.rows();
        const QList<int> roles = rows.roleNames().keys();
        for (int row = 0; row < 20; ++row) {
            for (const int role : roles)
                (void)rows.data(rows.index(row), role);
        }
    }));
    const QString first = segments.first()->id().toString(QUuid::WithoutBraces);
    std::printf("picker opened: %.1f ms\n", pageToolsMedianMs(runs, [&] { (void)editing.pickerRows(first); }));
    std::printf("names sheet opened: %.1f ms\n", pageToolsMedianMs(runs, [&] {
        editing.openNames();
        (void)editing.nameRows();
    }));
    qsizetype cursor = 0;
    std::printf("merge of two segments with statistics and save: %.1f ms\n", pageToolsMedianMs(runs, [&] {
        const auto ordered = meeting->sortedSpeakerSegments();
        while (cursor + 1 < ordered.size() && ordered.at(cursor)->speaker() != ordered.at(cursor + 1)->speaker())
            ++cursor;
        editing.enterSelectionMode();
        editing.clearSelection();
        editing.toggleSelection(ordered.at(cursor)->id().toString(QUuid::WithoutBraces));
        editing.toggleSelection(ordered.at(cursor + 1)->id().toString(QUuid::WithoutBraces));
        ++cursor;
        if (!editing.mergeSelectedSegments())
            std::printf("  (the merge was refused)\n");
    }));
    int round = 0;
    std::printf("reassignment of 50 segments with statistics and save: %.1f ms\n", pageToolsMedianMs(runs, [&] {
        const auto ordered = meeting->sortedSpeakerSegments();
        editing.clearSelection();
        for (int i = 0; i < 50; ++i)
            editing.toggleSelection(ordered.at(1000 + i).get()->id().toString(QUuid::WithoutBraces));
        editing.reassignSelection(speakers.at(round++ % 8)->id().toString(QUuid::WithoutBraces));
    }));
    for (TranscriptCopyOption option : TranscriptCopyOption::allCases())
        std::printf("export %s: %.1f ms\n", qPrintable(option.rawValue()), pageToolsMedianMs(runs, [&] {
            (void)TranscriptExport::writeText(dir.filePath(QStringLiteral("export.") + option.fileExtension()),
                TranscriptExport::exportText(*meeting, option, texts));
        }));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::printf("no display: the drawn frames are not measured (run it in scripts/desktop-session)\n");
    else
        pageToolsFrames();
    return 0;
}
