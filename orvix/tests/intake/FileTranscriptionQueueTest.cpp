/*
 * Runs the queue against a fake transcriber whose calls stay suspended until the test ends them,
 * so the test decides which file finishes when and how. The queue moves an item from queued
 * through preparing, transcribing and postProcessing to completed or failed, and the tests read
 * these states from its items. The input copies are real files, which lets the tests check when
 * the queue deletes them. Changes arrive through posted events, so these must be handled between a
 * step and its check. Every started call is finished before its fixture goes away.
 */
#include "intake/FileTranscriptionQueue.h"

#include "Error.h"
#include "TestSupport.h"
#include "WakeUp.h"
#include "modes/TranscriptionMode.h"
#include "transcripts/Transcript.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using FilesQueue = FileTranscriptionQueue;
using QueueKind = FileTranscriptionQueue::StatusKind;

namespace {

// The text is compared with the failed item's status message, which shows that the queue takes it
// from errorDescription().
class QueueFakeFailure : public Error {
public:
    QString errorDescription() const override { return QStringLiteral("The provider refused the file."); }
};

// The file import as the queue sees it: each call waits until the test finishes it, with a transcript or a
// failure.
struct QueueCall {
    QString path;
    FilesQueue::ProgressHandler progress;
    // The coroutine awaits a copy of this while finish() fires the original, so the copies have to
    // share one signal.
    WakeUp done;
    bool fail = false;
    // Recorded when the call starts, because the queue deletes the copy once the item completes.
    bool fileExisted = false;
};

// The queue comes last because its two callbacks use mode, modeExists and calls. It is therefore
// also destroyed before them.
struct QueueFixture {
    test::TempDir dir;
    std::shared_ptr<TranscriptionMode> mode = TranscriptionMode::make({.name = QStringLiteral("Files")});
    bool modeExists = true;
    QList<std::shared_ptr<QueueCall>> calls;
    FilesQueue queue{
        {.transcribe = [this](QString path, std::shared_ptr<TranscriptionMode>,
                           FilesQueue::ProgressHandler progress) -> QCoro::Task<std::shared_ptr<Transcript>> {
             // Shared between the suspended coroutine and the list, so the test can still set fail
             // and use the progress handler while the call waits.
             auto call = std::make_shared<QueueCall>();
             call->path = path;
             call->progress = std::move(progress);
             call->fileExisted = QFile::exists(path);
             calls.append(call);
             WakeUp done = call->done;
             co_await done;
             // Read after waking, so the outcome can be chosen as late as finish().
             if (call->fail)
                 throw QueueFakeFailure();
             auto transcript = std::make_shared<Transcript>();
             co_return transcript;
         },
            .findMode = [this](const QUuid& id) { return modeExists && id == mode->id() ? mode : nullptr; }}};

    // Copies as the intake makes them: real files the queue deletes.
    FilesQueue::Input input(const QString& name)
    {
        // The path and cleanupPath are the same file, the one to be deleted. The originalPath is
        // just text that identifies the source; nothing is created there.
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sound");
        return {
            .path = path, .displayName = name, .cleanupPath = path, .originalPath = QStringLiteral("/home/") + name};
    }
    void enqueue(const QStringList& names)
    {
        QList<FilesQueue::Input> inputs;
        for (const QString& name : names)
            inputs.append(input(name));
        queue.enqueue(inputs, mode->id(), mode->name());
    }
    QList<QueueKind> kinds() const
    {
        QList<QueueKind> list;
        for (const FilesQueue::Item& item : queue.items())
            list.append(item.status.kind);
        return list;
    }
    // The row is looked up at the moment of the call, so an id has to be taken before rows move.
    QString id(int row) const { return queue.items().at(row).id.toString(QUuid::WithoutBraces); }
    // The index counts transcriptions in the order they started, not rows. The fail flag must be
    // set before the signal fires, and handling the events lets the queue store the result and
    // start the next file before this returns.
    void finish(int call, bool fail = false)
    {
        calls.at(call)->fail = fail;
        calls.at(call)->done.fire();
        test::handlePostedEvents(3);
    }
    void settle() { test::handlePostedEvents(3); }
};

} // namespace

TEST(FileTranscriptionQueueTest, TranscribesThreeAtOnceAndStartsTheFourthWhenAnyOfThemEnds)
{
    QueueFixture f;
    f.enqueue({"a.wav", "b.wav", "c.wav", "d.wav"});
    EXPECT_TRUE(f.queue.isProcessing());
    EXPECT_EQ(f.calls.size(), 3);
    EXPECT_EQ(f.kinds(),
        (QList<QueueKind>{QueueKind::preparing, QueueKind::preparing, QueueKind::preparing, QueueKind::queued}));

    // Ends the middle call, so the free place is refilled without waiting for the first one.
    f.finish(1);
    ASSERT_EQ(f.calls.size(), 4);
    EXPECT_TRUE(f.calls.at(3)->path.endsWith(QStringLiteral("d.wav")));
    EXPECT_EQ(f.kinds(),
        (QList<QueueKind>{QueueKind::preparing, QueueKind::completed, QueueKind::preparing, QueueKind::preparing}));
    EXPECT_EQ(f.queue.items().at(1).progress, 1.0);
    EXPECT_TRUE(f.queue.items().at(1).transcriptId.has_value());
    // A finished item's copy is gone.
    EXPECT_FALSE(QFile::exists(f.calls.at(1)->path));

    f.finish(0);
    f.finish(2);
    f.finish(3, true);
    EXPECT_EQ(f.kinds(),
        (QList<QueueKind>{QueueKind::completed, QueueKind::completed, QueueKind::completed, QueueKind::failed}));
    EXPECT_EQ(f.queue.items().at(3).status.message, QStringLiteral("The provider refused the file."));
    EXPECT_FALSE(f.queue.isProcessing());
}

TEST(FileTranscriptionQueueTest, AFileAddedDuringAPassWaitsForTheNextPass)
{
    QueueFixture f;
    f.enqueue({"a.wav"});
    f.enqueue({"b.wav"});
    // Fewer than three run, yet the new file waits for the pass to end.
    EXPECT_EQ(f.calls.size(), 1);
    EXPECT_EQ(f.kinds(), (QList<QueueKind>{QueueKind::preparing, QueueKind::queued}));
    // Ending a.wav ends the pass, and the queue starts b.wav by itself, with no further enqueue().
    f.finish(0);
    ASSERT_EQ(f.calls.size(), 2);
    f.finish(1);
    EXPECT_FALSE(f.queue.isProcessing());
}

// Percent becomes a fraction held within 0 and 1, so -5 gives 0.0 and 250 gives 1.0. Small steps
// are skipped, and the next report is measured from the last published value: after 10 and a
// skipped 11, 12 is compared with 0.10 and goes through. A report without a percent clears the
// progress.
TEST(FileTranscriptionQueueTest, ProgressIsPublishedInSteps)
{
    struct Step {
        std::optional<qint64> percent;
        std::optional<double> expected;
    };
    // Each row: the reports in order, and the item's progress after each.
    const QList<QList<Step>> table{
        {{10, 0.10}, {10, 0.10}, {10, 0.10}, {15, 0.15}, {100, 1.0}},
        // 0.11 - 0.10 lies just below the threshold in double precision.
        {{10, 0.10}, {11, 0.10}, {12, 0.12}},
        {{-5, 0.0}, {250, 1.0}},
        {{40, 0.40}, {std::nullopt, std::nullopt}},
    };
    for (const QList<Step>& steps : table) {
        // A new queue for each row, since the last published value would otherwise carry over.
        QueueFixture f;
        f.enqueue({"a.wav"});
        ASSERT_EQ(f.calls.size(), 1);
        for (const Step& step : steps) {
            f.calls.at(0)->progress(TranscriberState::transcribing({.progress = step.percent}));
            f.settle();
            EXPECT_EQ(f.queue.items().at(0).status.kind, QueueKind::transcribing);
            // In the failure message, -1 stands for a report without a percent.
            EXPECT_EQ(f.queue.items().at(0).progress, step.expected) << (step.percent ? *step.percent : -1);
        }
        f.calls.at(0)->progress(TranscriberState::postProcessing({}));
        f.settle();
        EXPECT_EQ(f.queue.items().at(0).status.kind, QueueKind::postProcessing);
        // Post-processing has no measurable progress, so the old value is cleared, and completion
        // then sets 1.0.
        EXPECT_FALSE(f.queue.items().at(0).progress.has_value());
        f.finish(0);
        EXPECT_EQ(f.queue.items().at(0).progress, 1.0);
    }
}

TEST(FileTranscriptionQueueTest, RepeatedReportsChangeNoRow)
{
    QueueFixture f;
    f.enqueue({"a.wav"});
    f.calls.at(0)->progress(TranscriberState::transcribing({.progress = 10}));
    f.settle();
    // Created after the first report, whose change to transcribing at 10% would otherwise be
    // counted.
    QSignalSpy changes(&f.queue, &QAbstractItemModel::dataChanged);
    for (int i = 0; i < 3; ++i)
        f.calls.at(0)->progress(TranscriberState::transcribing({.progress = 10}));
    f.settle();
    EXPECT_EQ(changes.count(), 0);
    f.calls.at(0)->progress(TranscriberState::transcribing({.progress = 15}));
    f.settle();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(f.queue.data(f.queue.index(0), FilesQueue::progressTextRole).toString(), QStringLiteral("15%"));
    f.finish(0);
}

TEST(FileTranscriptionQueueTest, AMissingModeFailsAndARetryTranscribesTheKeptCopy)
{
    QueueFixture f;
    f.modeExists = false;
    f.enqueue({"talk.m4a"});
    f.settle();
    EXPECT_TRUE(f.calls.isEmpty());
    // A copy of the item, so the source path can still be compared after the retry has changed the
    // row.
    const FilesQueue::Item failed = f.queue.items().at(0);
    EXPECT_EQ(failed.status, (FilesQueue::Status{QueueKind::failed, QStringLiteral("Transcription mode not found.")}));
    EXPECT_FALSE(f.queue.isProcessing());
    // A failed item keeps its file, because the retry reads that same path. It is deleted once the
    // retry completes.
    EXPECT_TRUE(QFile::exists(failed.sourcePath));

    // The mode is looked up again on a retry, so the item recovers when the mode is back.
    f.modeExists = true;
    f.queue.retryItem(f.id(0));
    ASSERT_EQ(f.calls.size(), 1);
    EXPECT_TRUE(f.calls.at(0)->fileExisted);
    EXPECT_EQ(f.calls.at(0)->path, failed.sourcePath);
    f.finish(0);
    EXPECT_EQ(f.queue.items().at(0).status.kind, QueueKind::completed);
    EXPECT_FALSE(QFile::exists(failed.sourcePath));
}

TEST(FileTranscriptionQueueTest, AFailureReportedByTheServiceFailsTheItemWithItsMessage)
{
    QueueFixture f;
    f.enqueue({"a.wav"});
    // Here the failure comes as a state through the progress handler while the call is still
    // suspended, not as an exception. The item fails at once.
    f.calls.at(0)->progress(TranscriberState::error(QStringLiteral("No speech found")));
    f.settle();
    EXPECT_EQ(f.queue.items().at(0).status, (FilesQueue::Status{QueueKind::failed, QStringLiteral("No speech found")}));
    f.finish(0, true);
}

TEST(FileTranscriptionQueueTest, TheSameFileIsNotQueuedTwiceWhileItWaitsOrRuns)
{
    QueueFixture f;
    f.enqueue({"a.wav", "b.wav", "c.wav", "d.wav"});
    // Another copy under another name but with the same originalPath, which is what decides
    // whether a file is already queued.
    FilesQueue::Input again = f.input(QStringLiteral("d-copy.wav"));
    again.originalPath = QStringLiteral("/home/d.wav");
    f.queue.enqueue({again}, f.mode->id(), f.mode->name());
    EXPECT_EQ(f.queue.count(), 4);
    EXPECT_TRUE(f.queue.isPending(QStringLiteral("/home/a.wav")));
    // The first of these frees a place for d.wav, which becomes call 3.
    for (int call = 0; call < 3; ++call)
        f.finish(call);
    f.finish(3);
    // Once done, the file may come again.
    EXPECT_FALSE(f.queue.isPending(QStringLiteral("/home/d.wav")));
    f.queue.enqueue({again}, f.mode->id(), f.mode->name());
    // The completed row for d.wav stays in the list, so the repeated file makes a fifth.
    EXPECT_EQ(f.queue.count(), 5);
    f.finish(4);
}

TEST(FileTranscriptionQueueTest, AQueuedItemRemovedDuringItsPassIsNeverTranscribed)
{
    QueueFixture f;
    f.enqueue({"a.wav", "b.wav", "c.wav", "d.wav"});
    // Taken before the removal, because the row is gone afterwards.
    const QString fourthCopy = f.queue.items().at(3).sourcePath;
    // Only a queued row can be removed.
    f.queue.removeItem(f.id(0));
    EXPECT_EQ(f.queue.count(), 4);
    f.queue.removeItem(f.id(3));
    EXPECT_EQ(f.queue.count(), 3);
    EXPECT_FALSE(QFile::exists(fourthCopy));
    for (int call = 0; call < 3; ++call)
        f.finish(call);
    f.settle();
    // The places freed by the three calls find no fourth file to start.
    EXPECT_EQ(f.calls.size(), 3);
    EXPECT_FALSE(f.queue.isProcessing());
}

TEST(FileTranscriptionQueueTest, ClearCompletedKeepsTheOthersInOrder)
{
    QueueFixture f;
    f.enqueue({"a.wav", "b.wav", "c.wav"});
    f.finish(0);
    f.finish(1, true);
    f.finish(2);
    // The first pass is over, so d.wav starts at once as call 3.
    f.enqueue({"d.wav"});
    // Text that is no valid id removes nothing.
    f.queue.removeItem(QStringLiteral("not-an-id"));
    // a completed, b failed, c completed, d running.
    f.queue.clearCompleted();
    ASSERT_EQ(f.queue.count(), 2);
    EXPECT_EQ(f.queue.items().at(0).displayName, QStringLiteral("b.wav"));
    EXPECT_EQ(f.queue.items().at(1).displayName, QStringLiteral("d.wav"));
    // Clearing moved d.wav from row 3 to row 1 while it ran. Its result still has to reach the
    // right item, so the queue cannot rely on a remembered row number.
    f.finish(3);
}

TEST(FileTranscriptionQueueTest, AnEmptyListStartsNothing)
{
    QueueFixture f;
    QSignalSpy processing(&f.queue, &FilesQueue::isProcessingChanged);
    f.queue.enqueue({}, f.mode->id(), f.mode->name());
    // An empty list must not even switch processing on and off again.
    EXPECT_EQ(processing.count(), 0);
    // 0.125 is 12.5 percent and rounds up to 13, where cutting off the fraction would show 12.
    EXPECT_EQ(FilesQueue::progressText(0.125), QStringLiteral("13%"));
}
