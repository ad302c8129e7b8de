// The transcript page's tools on a three-hour meeting (5,000 segments, 8 speakers) in a store file: the speaker
// rows read for the list, the picker and the names sheet opened, a merge and a reassignment with statistics and
// save, and each export form written. Prints the median of each over a few runs, in milliseconds.
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "notifications/ToastManager.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerEditingModel.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDateGrouping.h"
#include "transcripts/TranscriptExport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    test::TempDir dir;
    store::ModelContainer container(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath(QStringLiteral("meeting.store"))));
    store::ModelContext& context = container.mainContext();
    ErrorChannel errors([](const QString&, const QString&) {});
    RecordSaver saver(context, errors);
    ToastManager toasts;
    ManualDelayScheduler scheduler;
    TranscriptDateTexts texts("en_US", "UTC");

    auto meeting = std::make_shared<Transcript>();
    meeting->setText(QStringLiteral("A three-hour meeting"));
    meeting->setStatus(TranscriptionStatus::completed);
    context.insert(meeting);
    QList<std::shared_ptr<Speaker>> speakers;
    for (int i = 0; i < 8; ++i)
        speakers << Speaker::make(i);
    meeting->setSpeakers(speakers);
    QList<std::shared_ptr<SpeakerSegment>> segments;
    for (int i = 0; i < 5000; ++i) {
        auto s = SpeakerSegment::make(
            QStringLiteral("Segment %1 says a sentence of about a dozen words in a meeting.").arg(i), 2.16 * i,
            2.16 * i + 2.0, 12, 0.9, i);
        s->setSpeaker(speakers.at((i / 3) % 8));
        segments << s;
    }
    meeting->setSpeakerSegments(segments);
    for (const auto& s : speakers)
        s->updateStatistics();
    context.save();

    SpeakerEditingModel editing({.context = context,
        .saver = saver,
        .toasts = toasts,
        .scheduler = scheduler,
        .scheduleEditedTranscriptSync = {}});
    editing.setTranscript(meeting);
    const int runs = 7;
    std::printf("rows for the list: %.1f ms\n", pageToolsMedianMs(runs, [&] { (void)editing.rows(); }));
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
    return 0;
}
