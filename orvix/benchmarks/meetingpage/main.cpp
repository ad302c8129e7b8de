// A meeting's page over a store file of 10,000 transcripts, 3,000 of them meetings, in the running application:
// the page's model set to a meeting (a short one and a long one of 5,000 segments), then, when a display is there
// (run it in `scripts/desktop-session`), the page opened from the Meetings screen's row to its first frame, and
// its notes and chat tabs' first frames. Prints p50, p95 and the worst of each, in milliseconds.
#include "FakePlatform.h"
#include "FrameBenchmark.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "WebEngineEnvironment.h"
#include "meetings/MeetingPageModel.h"
#include "meetings/MeetingPages.h"
#include "meetings/MeetingsViewModel.h"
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
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptPageModel.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/Navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace orvix;

namespace {

// The store's total: the loop makes 9,999 transcripts, i from 1 to 9,999, and the long meeting
// added after it makes 10,000.
constexpr int meetingPageTranscripts = 10000;
// Counts the long meeting too, so the loop stops at 2,999 short ones, the last at i = 8,997.
// Multiples of three below 10,000 number 3,333, so a figure above 3,334 would not be reached and
// the printed total would be wrong.
constexpr int meetingPageMeetings = 3000;
constexpr int meetingPageLongSegments = 5000;

// Takes runs already in milliseconds. The label is padded to 56 characters so that the figures
// line up from row to row.
void meetingPagePrint(const char* what, const std::vector<double>& runs)
{
    const benchmarks::RunStatistics s = benchmarks::runStatistics(runs);
    std::printf("%-56s runs %4zu  p50 %8.2f ms  p95 %8.2f ms  worst %8.2f ms\n", what, s.runs, s.p50, s.p95, s.worst);
}

// 10,000 transcripts a minute apart, every third of the first 9,000 a meeting of two speakers with four turns and
// notes; the newest a long meeting of 5,000 segments and 8 speakers. The short meeting and the long one come back.
std::pair<std::shared_ptr<Transcript>, std::shared_ptr<Transcript>> meetingPageStore(store::ModelContext& context)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::shared_ptr<Transcript> shortMeeting;
    int meetings = 0;
    for (int i = 1; i < meetingPageTranscripts; ++i) {
        auto t = std::make_shared<Transcript>();
        t->setText(QStringLiteral("Transcript %1 talks about budgets, hiring and the roadmap for next year.").arg(i));
        t->setStatus(TranscriptionStatus::completed);
        // All times count back from one reading of the clock: i = 1 is a minute before the long
        // meeting, and i = 3, the short meeting handed back, three minutes before it.
        t->setCreatedAt(now.addSecs(-60LL * i));
        context.insert(t);
        if (i % 3 == 0 && meetings < meetingPageMeetings - 1) {
            ++meetings;
            t->setName(QStringLiteral("Meeting %1").arg(i));
            t->setProcessedText(QStringLiteral("## Overview\nThe budget of meeting %1.").arg(i));
            auto a = Speaker::make(0);
            auto b = Speaker::make(1);
            t->setSpeakers({a, b});
            QList<std::shared_ptr<SpeakerSegment>> segments;
            for (int s = 0; s < 4; ++s) {
                // Turns start every 5 seconds and last 4, so the last of the four runs from 15 to
                // 19 with no overlap.
                auto segment = SpeakerSegment::make(
                    QStringLiteral("Turn %1 of the meeting.").arg(s), 5.0 * s, 5.0 * s + 4, 5, 0.9, s);
                // Even turns go to the first speaker and odd ones to the second, so the speaker
                // changes at each turn.
                segment->setSpeaker(s % 2 ? b : a);
                segments << segment;
            }
            t->setSpeakerSegments(segments);
            if (!shortMeeting)
                shortMeeting = t;
        }
    }
    auto longMeeting = std::make_shared<Transcript>();
    longMeeting->setName(QStringLiteral("Quarterly planning"));
    longMeeting->setText(QStringLiteral("A three-hour meeting"));
    longMeeting->setProcessedText(QStringLiteral("## Overview\nA long plan."));
    longMeeting->setStatus(TranscriptionStatus::completed);
    longMeeting->setEnableDiarization(true);
    longMeeting->setCreatedAt(now);
    context.insert(longMeeting);
    QList<std::shared_ptr<Speaker>> speakers;
    for (int i = 0; i < 8; ++i)
        speakers << Speaker::make(i);
    longMeeting->setSpeakers(speakers);
    QList<std::shared_ptr<SpeakerSegment>> segments;
    for (int i = 0; i < meetingPageLongSegments; ++i) {
        // A segment starts every 2.16 seconds and lasts 2, so the last, i = 4,999, ends at
        // 10,799.84 seconds, just under three hours.
        auto s = SpeakerSegment::make(
            QStringLiteral("Segment %1 says a sentence of about a dozen words in a meeting.").arg(i), 2.16 * i,
            2.16 * i + 2.0, 12, 0.9, i);
        // Each speaker holds three segments in a row: 0 to 2 go to speaker 0, 3 to 5 to speaker 1,
        // and at segment 24 speaker 0 comes round again.
        s->setSpeaker(speakers.at((i / 3) % 8));
        segments << s;
    }
    longMeeting->setSpeakerSegments(segments);
    // One save after all the inserts, so the filling time main prints covers building the objects
    // as well as writing them.
    context.save();
    return {shortMeeting, longMeeting};
}

// Reads the model from the page item on screen. Null when no page is shown or its "page" property
// holds no MeetingPageModel, so callers must check.
MeetingPageModel* meetingPageModel(QQuickWindow* window)
{
    QQuickItem* page = test::shownItemNamed(window->contentItem(), QStringLiteral("meetingPage"));
    return page ? qvariant_cast<MeetingPageModel*>(page->property("page")) : nullptr;
}

// The page pushed for each meeting, to the first frame that shows its speakers, then its tabs and the sheet.
void meetingPageFrames(
    OrvixApp& app, const std::shared_ptr<Transcript>& shortMeeting, const std::shared_ptr<Transcript>& longMeeting)
{
    if (!test::waitUntil([&] { return app.appState()->isMainWindowVisible(); })) {
        std::printf("the main window did not show: no frames measured\n");
        return;
    }
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    // A window that is not exposed draws nothing, so timing waits until frames can be swapped.
    test::waitUntil([&] { return window->isExposed(); });
    std::printf("window %d x %d\n", window->width(), window->height());
    // The Meetings screen, whose stack pushes the page with the meeting's id.
    app.navigator().open(NavigationItem::meetings);
    if (!test::waitUntil([&] { return test::shownItemNamed(window->contentItem(), QStringLiteral("meetingsView")); })) {
        std::printf("the meetings screen did not show: no frames measured\n");
        return;
    }
    MeetingsViewModel& meetings = *app.meetings();
    QElapsedTimer clock;
    // Started once and never restarted: each start below is a reading of this clock, and the
    // frame's time is measured against it.
    clock.start();

    for (const auto& [meeting, name] :
        {std::pair{shortMeeting, "a meeting of 4 turns"}, std::pair{longMeeting, "a meeting of 5,000 turns"}}) {
        const int segments = int(meeting->sortedSpeakerSegments().size());
        // True only when the transcript's list is on screen with the full number of segments, 4 or
        // 5,000, so a frame with a partly filled list does not end a run.
        const auto shown = [&] {
            QQuickItem* list = test::shownItemNamed(window->contentItem(), QStringLiteral("speakerSegments"));
            return list && list->property("count").toInt() == segments;
        };
        std::vector<double> firstFrames;
        double firstShowing = -1;
        // Eleven openings: run 0 is reported apart as the first showing, and the other ten make up
        // the statistics.
        for (int run = 0; run <= 10; ++run) {
            const qint64 started = clock.nsecsElapsed();
            meetings.openMeetingRow(meeting->id().toString(QUuid::WithoutBraces));
            const double frame = test::frameSwappedAfter(window, clock, started, shown);
            if (run == 0)
                firstShowing = frame;
            else
                firstFrames.push_back(frame);
            // Runs 0 to 9 close the page and wait until it is gone, so the next opening starts
            // from the list. Run 10 leaves it open for the tab runs below.
            if (run < 10) {
                meetings.popRoute();
                test::frameSwappedAfter(window, clock, clock.nsecsElapsed(),
                    [&] { return !test::shownItemNamed(window->contentItem(), QStringLiteral("meetingPage")); });
            }
        }
        std::printf("%s: the page's first frame, first showing %.2f ms\n", name, firstShowing);
        meetingPagePrint((std::string("the page's first frame, ") + name).c_str(), firstFrames);

        MeetingPageModel* page = meetingPageModel(window);
        if (!page)
            continue;
        // Each tab from the transcript, to its first frame; the notes' and the chat's views are made afresh.
        for (const char* tab : {"notes", "chat"}) {
            std::vector<double> frames;
            for (int run = 0; run < 10; ++run) {
                // Going back to the transcript is waited for before the start is read, so it stays
                // out of the tab's time.
                page->selectTab(QStringLiteral("transcript"));
                test::frameSwappedAfter(window, clock, clock.nsecsElapsed(), shown);
                const qint64 started = clock.nsecsElapsed();
                page->selectTab(QString::fromLatin1(tab));
                // The run ends at a frame with the transcript's list out of view, one test that
                // serves both tabs.
                frames.push_back(test::frameSwappedAfter(window, clock, started,
                    [&] { return !test::shownItemNamed(window->contentItem(), QStringLiteral("speakerSegments")); }));
            }
            meetingPagePrint((std::string("the ") + tab + " tab's first frame, " + name).c_str(), frames);
        }
        // Closes the page run 10 left open, so the long meeting's first run also starts from the
        // list.
        meetings.popRoute();
        test::frameSwappedAfter(window, clock, clock.nsecsElapsed(),
            [&] { return !test::shownItemNamed(window->contentItem(), QStringLiteral("meetingPage")); });
    }
}

} // namespace

// Fills the store, builds the application on it, times the model alone, then the frames. It
// returns 0 even when no frames could be measured.
int main(int argc, char** argv)
{
    // The notes tab shows the web editor.
    prepareWebEngineEnvironment();
    QApplication application(argc, argv);
    // Line buffering lets each result appear as it is printed, even when the output goes to a pipe
    // or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Declared before the container, so it is destroyed after it: the store file lies in this
    // folder.
    test::TempDir dir;
    store::ModelContainer container(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath(QStringLiteral("meetings.store"))));
    QElapsedTimer filling;
    filling.start();
    const auto [shortMeeting, longMeeting] = meetingPageStore(container.mainContext());
    std::printf("store of %d transcripts, %d meetings, written in %.1f s\n", meetingPageTranscripts,
        meetingPageMeetings, double(filling.elapsed()) / 1000);

    test::FakePlatform fakes;
    Platform platform = fakes.platform();
    // Set before the application is constructed, so that it opens on the store just filled and not
    // on the fakes' own container.
    platform.modelContainer = container;
    OrvixApp app(platform);
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);

    // The page's model alone: a fresh page set to the meeting, as the screen's push does.
    auto& pages = *qobject_cast<MeetingPages*>(app.meetingPages());
    for (const auto& [meeting, name] :
        {std::pair{shortMeeting, "a meeting of 4 turns"}, std::pair{longMeeting, "a meeting of 5,000 turns"}}) {
        // Needs no window, so these figures come out without a display and before app.start().
        std::vector<double> runs;
        for (int run = 0; run < 11; ++run) {
            QElapsedTimer timer;
            timer.start();
            // Creating the model is inside the timed part. Destroying it is not, since the timer
            // is read before the iteration ends.
            std::unique_ptr<MeetingPageModel> page = pages.makePageModel();
            page->setMeetingId(meeting->id().toString(QUuid::WithoutBraces));
            (void)page->tabOptions();
            (void)page->detail()->speakerEditing()->rows()->rowCount();
            // The first run is left out, which leaves ten.
            if (run > 0)
                runs.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        meetingPagePrint((std::string("the page's model set, rows read, ") + name).c_str(), runs);
    }

    // An unset DISPLAY and an empty one count alike, and the run still ends as a success with the
    // model's figures printed.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("no display: the drawn frames are not measured (run it in scripts/desktop-session)\n");
        return 0;
    }
    app.start();
    meetingPageFrames(app, shortMeeting, longMeeting);
    return 0;
}
