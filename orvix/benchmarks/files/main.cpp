// The transcript files' costs: the main thread's share of saving one transcript (a meeting of 200 speaker
// segments; the rest runs on other threads), and a full sync over 10,000 transcripts, first writing every
// file, then again when every file exists. Figures for the development notes; not a test.

#include "AwaitWithin.h"
#include "RunStatistics.h"
#include "StorageFolderAccess.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "files/TranscriptionFileManager.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/BackgroundModelContext.h"
#include "store/ModelContainer.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

// The nanosecond count is divided as a double, so the fraction survives: 1,234,567 ns gives
// 1.234567 ms. Reading does not stop the timer; a caller that wants a new span must restart it.
double fileBenchmarkMilliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object exists and other threads start, so local times come out
    // the same on every machine.
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    // Declared before the store and the manager, hence destroyed after them: the folder outlives
    // what works in it.
    test::TempDir root;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloudStore;
    Settings settings(defaults, cloudStore);
    store::ModelContainer container(
        AppSchema6::versioned(), store::ModelConfiguration::file(root.filePath(QStringLiteral("store.sqlite"))));
    store::BackgroundModelContext background(container);
    LocalStorageFolderAccess access;
    TimerDelayScheduler scheduler;
    const QString folder = root.filePath(QStringLiteral("Transcriptions"));
    QDir().mkpath(folder);
    // Built after everything passed to it, so it is destroyed before its settings, container,
    // background context, folder access and scheduler.
    TranscriptionFileManager manager({.settings = settings,
        .container = container,
        .background = background,
        .folderAccess = access,
        .scheduler = scheduler,
        .defaultFolder = [folder] { return folder; }});
    store::ModelContext& context = container.mainContext();

    // One meeting, saved again and again: the main thread's part is the call up to its first wait plus its
    // last step (recording the path and saving it).
    auto meeting = std::make_shared<Transcript>();
    meeting->setText(QString(20000, u'w'));
    meeting->setProcessedText(QString(4000, u'p'));
    auto speaker = std::make_shared<Speaker>();
    speaker->setDisplayName(QStringLiteral("Ann"));
    QList<std::shared_ptr<SpeakerSegment>> segments;
    for (int i = 0; i < 200; ++i) {
        auto segment = std::make_shared<SpeakerSegment>();
        // Indexes run from 200 down to 1 against the list's order, so code that sorts by index
        // gets reversed input, not a list already in order.
        segment->setOrderIndex(200 - i);
        segment->setText(QString(100, u's'));
        segment->setSpeaker(speaker);
        segments.append(segment);
    }
    meeting->setSpeakerSegments(segments);
    context.insert(meeting);
    context.save();
    std::vector<double> snapshots, handOffs;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Timed on its own: the result is not handed to the save below, and the restart keeps its
        // cost out of the hand-off figure.
        const auto snapshot = TranscriptionFileManager::makeSnapshot(*meeting, true);
        snapshots.push_back(fileBenchmarkMilliseconds(timer));
        timer.restart();
        // A QCoro task starts at once: its body runs on this thread until it first suspends, and
        // only then does the call return. The reading must therefore come before the wait, which
        // would add the rest of the save.
        QCoro::Task<std::optional<QString>> saving = manager.saveTranscriptionFiles(meeting, true);
        handOffs.push_back(fileBenchmarkMilliseconds(timer));
        // Each save ends before the next round begins, so saves never overlap and compete for the
        // thread.
        test::awaitWithin(std::move(saving));
    }
    // Sorting makes back() the worst and size / 2 the median; with 30 values that is index 15, the
    // upper of the two middle ones.
    std::sort(snapshots.begin(), snapshots.end());
    std::sort(handOffs.begin(), handOffs.end());
    std::printf("save of a 200-segment meeting: snapshot median %.3f ms (worst %.3f), main thread before the "
                "hand-off median %.3f ms (worst %.3f)\n",
        snapshots[snapshots.size() / 2], snapshots.back(), handOffs[handOffs.size() / 2], handOffs.back());
    const auto snapshotRuns = benchmarks::runStatistics(snapshots);
    const auto handOffRuns = benchmarks::runStatistics(handOffs);
    std::printf("save of a 200-segment meeting: snapshot p50 %.3f ms, p95 %.3f ms; main thread before the hand-off "
                "p50 %.3f ms, p95 %.3f ms; %zu saves\n",
        snapshotRuns.p50, snapshotRuns.p95, handOffRuns.p50, handOffRuns.p95, handOffRuns.runs);

    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 10000; ++i) {
        auto transcript = std::make_shared<Transcript>();
        transcript->setText(QStringLiteral("transcript %1 with a few words of text").arg(i));
        // Times one second apart give these rows no ties in the oldest-first order, so paging by
        // offset neither repeats nor skips one.
        transcript->setCreatedAt(start.addSecs(i));
        context.insert(transcript);
    }
    context.save();
    {
        // What the run's fetches alone cost: 50 at a time by offset, oldest first.
        QElapsedTimer timer;
        timer.start();
        int fetched = 0;
        // Only an empty batch ends the loop. The meeting saved earlier makes 10,001 rows: 200 full
        // batches, one of a single row, then an empty fetch that is timed too.
        for (int offset = 0;; offset += 50) {
            const auto batch = context.fetch(store::FetchDescriptor<Transcript>{
                std::nullopt, {{Transcript::createdAtKey, store::SortOrder::forward}}, 50, offset});
            if (batch.isEmpty())
                break;
            fetched += int(batch.size());
        }
        std::printf("fetching %d transcripts 50 at a time: %.0f ms\n", fetched, fileBenchmarkMilliseconds(timer));
    }
    // The order matters: the first pass leaves behind the files that the second one finds.
    for (const char* label : {"full sync writing 10,000 transcripts", "full sync over 10,000 existing files"}) {
        QElapsedTimer timer;
        timer.start();
        // Here the timer spans the whole wait, other threads' work included, unlike the hand-off
        // figure.
        test::awaitWithin(manager.syncAllTranscriptionFiles(), std::chrono::minutes(10));
        std::printf("%s: %.0f ms\n", label, fileBenchmarkMilliseconds(timer));
    }
    return 0;
}
