/*
 * Checks when saved transcripts reach the search index, and as what: a named batch of updates and
 * deletions, or a full reconcile. The coordinator watches saves in the store's context, waits out
 * a quiet period, then drains its queue into a writer. Most tests replace time with
 * CoordinatorManualSleep and the writer with CoordinatorScriptedWriter, so each follows one
 * pattern: save, look at the running waits, advance the clock, settle, then read the recorded
 * calls. The last two tests run the real search service behind the coordinator with no waits.
 */
#include "search/TranscriptSearchIndexCoordinator.h"
#include "WakeUp.h"
#include "search/TranscriptHybridSearchService.h"

#include "AwaitWithin.h"
#include "FakeSearchEmbeddingProvider.h"
#include "SearchIndexTestStore.h"
#include "TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvix;
using namespace std::chrono_literals;

// Quiet periods that pass only when the test moves time on.
class CoordinatorManualSleep {
public:
    // The wait is recorded as soon as the function is called, before anything is awaited, so
    // waiting() sees it at once. The copy in m_waits and the one being awaited stand for the same
    // wake-up, which is how advance() can end the wait. The lambda keeps this pointer, so the
    // object must outlive the coordinator that uses it.
    TranscriptSearchIndexCoordinator::Sleep function()
    {
        return [this](std::chrono::milliseconds duration, CancellationToken cancel) -> QCoro::Task<void> {
            WakeUp wake;
            // A cancelled wait counts as done and drops out of waiting(), which is how the tests
            // see that a newer wait replaced it.
            wake.cancelWith(cancel);
            m_waits.append({m_now + duration, duration, wake});
            return wait(wake);
        };
    }
    // Moves time on and lets what falls due run.
    void advance(std::chrono::milliseconds by)
    {
        // Time moves first, so a wait due exactly now also ends: after 449 ms and 1 ms more, a 450
        // ms remainder is over.
        m_now += by;
        for (const auto& pending : std::as_const(m_waits)) {
            if (pending.due <= m_now)
                pending.wake.fire();
        }
        // Runs the work the fired waits have queued, so that a test can look at its effects
        // straight after advance().
        test::handlePostedEvents(3);
    }
    // The durations of the waits still running.
    QList<std::chrono::milliseconds> waiting()
    {
        QList<std::chrono::milliseconds> durations;
        for (const auto& pending : std::as_const(m_waits)) {
            if (!pending.wake.isDone())
                durations.append(pending.duration);
        }
        return durations;
    }

private:
    // A function taking the wake-up by value, so the coroutine holds its own copy and does not
    // depend on the lambda that started it.
    static QCoro::Task<void> wait(WakeUp wake) { co_await wake; }
    struct Pending {
        // A point on the m_now clock, while duration keeps the length asked for, which is what the
        // tests compare.
        std::chrono::milliseconds due;
        std::chrono::milliseconds duration;
        WakeUp wake;
    };
    std::chrono::milliseconds m_now{0};
    QList<Pending> m_waits;
};

// An index writer the test scripts: it records each call, can hold a call until released (a held call ends
// with CancellationError when its task is cancelled), and can fail.
class CoordinatorScriptedWriter : public TranscriptSearchIndexing {
public:
    // One entry per call, made even when the call is then held or fails. Deletions are recorded
    // with includeSemanticVectors false.
    struct Call {
        QString kind;
        QList<QUuid> ids;
        bool includeSemanticVectors = false;
    };
    QList<Call> calls;
    // While set, new calls stop at this wake-up. Resetting it lets later calls straight through.
    std::optional<WakeUp> hold;
    // How many of the coming calls fail as a whole; each failure uses one up.
    int failures = 0;
    // Transcripts the writer cannot index while it keeps the others.
    QSet<QUuid> failing;
    // The 5 and 2 come back in the coordinator's summary as "Embedded 5 chunks in 2 batches" when
    // vectors were asked for.
    SearchVectorIndexingResult result{"m", 0, 5, 2};

    QCoro::Task<SearchVectorIndexingResult> upsert(
        QList<TranscriptSearchDocument> documents, bool include, CancellationToken cancel) override
    {
        return record("upsert", idsOf(documents), include, cancel);
    }
    QCoro::Task<void> delete_(QList<QUuid> ids, CancellationToken cancel) override
    {
        // record() yields a result that a deletion has no use for, so it is awaited and dropped;
        // its exceptions still reach the caller.
        QCoro::Task<SearchVectorIndexingResult> recording = record("delete", ids, false, cancel);
        co_await std::move(recording);
    }
    QCoro::Task<SearchVectorIndexingResult> refreshIndex(
        QList<TranscriptSearchDocument> documents, bool include, CancellationToken cancel) override
    {
        return record("refresh", idsOf(documents), include, cancel);
    }

private:
    // Keeps the order of the documents, which lets a test check that the newest comes first.
    static QList<QUuid> idsOf(const QList<TranscriptSearchDocument>& documents)
    {
        QList<QUuid> ids;
        for (const auto& document : documents)
            ids.append(document.transcriptId);
        return ids;
    }
    // The steps run in a fixed order: log the call, wait if held, fail as a whole, then fail for
    // single transcripts. Logging comes first so that tests can count attempts, not just
    // successes. The arguments are taken by value because the coroutine may be suspended while the
    // caller moves on.
    QCoro::Task<SearchVectorIndexingResult> record(
        QString kind, QList<QUuid> ids, bool include, CancellationToken cancel)
    {
        calls.append({kind, ids, include});
        if (hold) {
            // A copy, so resetting hold while a call waits does not take the wake-up from under
            // it.
            WakeUp held = *hold;
            held.cancelWith(cancel);
            co_await held;
        }
        if (failures > 0) {
            --failures;
            throw std::runtime_error("index file is locked");
        }
        // Collects every failing id before throwing, so the error names them all and the
        // coordinator can tell them from the ones that were kept.
        QList<QUuid> failed;
        for (const QUuid& id : ids) {
            if (failing.contains(id))
                failed.append(id);
        }
        if (!failed.isEmpty())
            throw TranscriptSearchIndexingError(failed, QStringLiteral("disk I/O error"));
        co_return result;
    }
};

struct TranscriptSearchIndexCoordinatorFixture : ::testing::Test {
    test::TempDir dir;
    // The container is declared before the context reference taken from it, and the coordinator
    // last. It is therefore destroyed first, while the store, writer and sleep it uses still
    // exist.
    std::unique_ptr<store::ModelContainer> container
        = test::openSearchIndexTestStore(dir.filePath(QStringLiteral("store.sqlite")));
    store::ModelContext& context = container->mainContext();
    CoordinatorManualSleep sleep;
    CoordinatorScriptedWriter writer;
    bool semanticAvailable = false;
    int availabilityFailures = 0;
    // The waits seen in the tests are 750 ms after a plain save, and 5000 ms before a full
    // reconcile or a first retry. The availability callback reads the fixture's fields on each
    // call, so a test can change the answer between drains. The clock is fixed, which makes
    // lastIndexedAt exact.
    TranscriptSearchIndexCoordinator coordinator{*container, context, writer,
        [this]() -> QCoro::Task<bool> {
            if (availabilityFailures > 0) {
                --availabilityFailures;
                throw std::runtime_error("model folder unreadable");
            }
            co_return semanticAvailable;
        },
        750ms, 5000ms, 5000ms, {sleep.function(), [] { return QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC); }}};

    // Saving the context, not inserting into it, is what makes the change known to the
    // coordinator. The creation time matters where a test checks the order.
    std::shared_ptr<Transcript> save(const QString& text, qint64 createdSeconds = 100)
    {
        auto transcript = test::makeSearchTestTranscript(text, QDateTime::fromSecsSinceEpoch(createdSeconds, Qt::UTC));
        context.insert(transcript);
        context.save();
        return transcript;
    }
    // Waits until the drain that is running (or about to run) has ended.
    void settle()
    {
        // The first round lets a drain that is merely queued begin; without it the check could see
        // an idle coordinator and return too early. The second round runs what the end of the
        // drain has queued.
        test::handlePostedEvents(3);
        ASSERT_TRUE(test::waitUntil([&] { return !coordinator.isDrainingQueue(); }));
        test::handlePostedEvents(3);
    }
    // Gets the reconcile made by every start out of the way and clears its record, so a test
    // counts only the calls it causes. Transcripts saved before this are already known to the
    // coordinator.
    void startIdle()
    {
        coordinator.start();
        settle();
        ASSERT_EQ(writer.calls.size(), 1);
        writer.calls.clear();
    }
};

TEST_F(TranscriptSearchIndexCoordinatorFixture, StartReconcilesOnceThenSavesAreCoalesced)
{
    const auto first = save("first");
    save("second", 200);
    coordinator.start();
    // A second start adds no second reconcile.
    coordinator.start();
    settle();
    ASSERT_EQ(writer.calls.size(), 1);
    EXPECT_EQ(writer.calls[0].kind, "refresh");
    EXPECT_EQ(writer.calls[0].ids.size(), 2);
    // The first transcript was created at 100 seconds and the second at 200.
    EXPECT_EQ(writer.calls[0].ids[1], first->id()); // newest first
    EXPECT_EQ(coordinator.indexedActiveTranscriptCount(), 2);
    EXPECT_EQ(coordinator.lastIndexSummary(), "Indexed 2 active transcripts.");
    EXPECT_EQ(coordinator.lastIndexedAt(), QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    writer.calls.clear();

    // Three saves 300 ms apart: one drain, 750 ms after the last.
    QList<QUuid> saved;
    for (int i = 0; i < 3; ++i) {
        saved.append(save(QStringLiteral("note %1").arg(i))->id());
        EXPECT_EQ(coordinator.pendingTranscriptChangeCount(), i + 1);
        // Just one wait runs at a time, as each save cancels the one before and starts a full 750
        // ms again.
        EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{750ms});
        sleep.advance(300ms);
    }
    // The saves fall at 0, 300 and 600 ms and the clock now stands at 900. The last wait is due at
    // 1350, so 449 ms more stops one short of it.
    sleep.advance(449ms);
    EXPECT_TRUE(writer.calls.isEmpty());
    sleep.advance(1ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 1);
    EXPECT_EQ(writer.calls[0].kind, "upsert");
    // Compared as sets, since the order within the batch is not promised here.
    EXPECT_EQ(QSet<QUuid>(writer.calls[0].ids.cbegin(), writer.calls[0].ids.cend()),
        QSet<QUuid>(saved.cbegin(), saved.cend()));
    EXPECT_EQ(coordinator.lastIndexSummary(), "Applied 3 transcript updates and 0 deletions.");
    EXPECT_EQ(coordinator.pendingTranscriptChangeCount(), 0);
    EXPECT_EQ(coordinator.indexedActiveTranscriptCount(), 5);

    // A save that changes nothing the index holds writes nothing.
    writer.calls.clear();
    QSignalSpy pendingChanges(&coordinator, &TranscriptSearchIndexCoordinator::pendingTranscriptChangeCountChanged);
    // The language is not part of what is indexed, so the change is counted and drained but never
    // reaches the writer.
    first->setLanguage("de");
    context.save();
    sleep.advance(750ms);
    settle();
    EXPECT_TRUE(writer.calls.isEmpty());
    EXPECT_EQ(pendingChanges.size(), 2); // up to 1 with the save, back to 0 when the drain takes it
}

TEST_F(TranscriptSearchIndexCoordinatorFixture, ModeSavesAndUnknownDeletionsWaitForAFullReconcile)
{
    startIdle();
    auto mode = test::makeSearchTestMode("Notes");
    context.insert(test::makeSearchTestTranscript("with the mode", QDateTime::fromSecsSinceEpoch(5, Qt::UTC), mode));
    context.save();
    // The mode's save covers its transcripts: nothing is counted one by one.
    EXPECT_EQ(coordinator.pendingTranscriptChangeCount(), 0);
    EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{5000ms});

    // A transcript saved a second later restarts the long wait.
    sleep.advance(1000ms);
    // On its own this save would wait 750 ms, but the reconcile still due keeps the longer period.
    // It restarts at 1000 ms and ends at 6000, and one refresh then covers both transcripts.
    save("later");
    EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{5000ms});
    sleep.advance(4999ms);
    EXPECT_TRUE(writer.calls.isEmpty());
    sleep.advance(1ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 1);
    EXPECT_EQ(writer.calls[0].kind, "refresh");
    EXPECT_EQ(writer.calls[0].ids.size(), 2);

    // A transcript deleted before any drain saw it cannot be named: a full reconcile, not a deletion.
    writer.calls.clear();
    const auto fleeting = save("fleeting");
    EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{750ms});
    // The removal takes the transcript out of the pending count again and replaces the short wait
    // with the long one.
    context.remove(fleeting);
    context.save();
    EXPECT_EQ(coordinator.pendingTranscriptChangeCount(), 0);
    EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{5000ms});
    sleep.advance(5000ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 1);
    EXPECT_EQ(writer.calls[0].kind, "refresh");
    EXPECT_EQ(writer.calls[0].ids.size(), 2);
}

TEST_F(TranscriptSearchIndexCoordinatorFixture, DeletionsAndNewVersionsReachTheWriter)
{
    const auto kept = save("kept");
    const auto removed = save("removed");
    const auto old = save("old version");
    // The reconcile at the start is what lets the coordinator name these three later. A known
    // transcript's removal is counted as one change and waits just 750 ms, unlike the one deleted
    // before a drain had seen it.
    startIdle();

    context.remove(removed);
    context.save();
    EXPECT_EQ(coordinator.pendingTranscriptChangeCount(), 1);
    EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{750ms});

    // A new version is a separate transcript with the same creation time, and the old one is made
    // inactive rather than removed. For the index that is one update and one deletion, and the
    // writer gets the update first.
    old->setIsActive(false);
    const auto successor = test::makeSearchTestTranscript("new version", old->createdAt());
    context.insert(successor);
    context.save();
    sleep.advance(750ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 2);
    EXPECT_EQ(writer.calls[0].kind, "upsert");
    EXPECT_EQ(writer.calls[0].ids, QList<QUuid>{successor->id()});
    EXPECT_EQ(writer.calls[1].kind, "delete");
    EXPECT_EQ(
        QSet<QUuid>(writer.calls[1].ids.cbegin(), writer.calls[1].ids.cend()), QSet<QUuid>({removed->id(), old->id()}));
    EXPECT_EQ(coordinator.lastIndexSummary(), "Applied 1 transcript updates and 2 deletions.");
    // The kept transcript and the new version; the removed and the old one no longer count.
    EXPECT_EQ(coordinator.indexedActiveTranscriptCount(), 2);
}

TEST_F(TranscriptSearchIndexCoordinatorFixture, NothingIsIndexedWhileTheUserDictates)
{
    startIdle();
    // Begins are counted, so two of them need two ends before indexing may go on. Saves made
    // meanwhile are still counted as pending, but no wait is started for them.
    coordinator.beginUserCriticalWork();
    coordinator.beginUserCriticalWork();
    save("during dictation");
    save("and another");
    EXPECT_TRUE(sleep.waiting().isEmpty());
    EXPECT_EQ(coordinator.pendingTranscriptChangeCount(), 2);
    coordinator.endUserCriticalWork();
    EXPECT_TRUE(sleep.waiting().isEmpty());
    coordinator.endUserCriticalWork();
    // The closing end uses the long wait, though only plain saves are pending.
    EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{5000ms});
    coordinator.endUserCriticalWork(); // a surplus end is ignored
    EXPECT_EQ(coordinator.depth(), 0);
    sleep.advance(5000ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 1);
    EXPECT_EQ(writer.calls[0].ids.size(), 2);

    // Without pending work the closing end schedules nothing.
    coordinator.beginUserCriticalWork();
    coordinator.endUserCriticalWork();
    EXPECT_TRUE(sleep.waiting().isEmpty());
}

TEST_F(TranscriptSearchIndexCoordinatorFixture, DictatingDuringADrainCancelsItAndAReconcileFollows)
{
    startIdle();
    // Keeps the coming upsert open, so that the dictation below begins in the middle of a drain.
    writer.hold = WakeUp();
    save("being indexed");
    sleep.advance(750ms);
    ASSERT_TRUE(test::waitUntil([&] { return coordinator.isIndexing(); }));
    ASSERT_EQ(writer.calls.size(), 1);

    coordinator.beginUserCriticalWork();
    settle();
    EXPECT_FALSE(coordinator.isIndexing());
    // This is still the summary from the reconcile at the start. A cancelled drain writes no
    // summary of its own and does not count as an error.
    EXPECT_EQ(coordinator.lastIndexSummary(), "Indexed 0 active transcripts.");
    EXPECT_FALSE(coordinator.lastIndexError().has_value());
    EXPECT_TRUE(sleep.waiting().isEmpty());

    // Without this the next call would be held as well and the reconcile could not finish.
    writer.hold.reset();
    coordinator.endUserCriticalWork();
    EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{5000ms});
    sleep.advance(5000ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 2);
    // The interrupted upsert is not repeated by name; a full refresh takes its place.
    EXPECT_EQ(writer.calls[1].kind, "refresh");
    EXPECT_EQ(coordinator.lastIndexSummary(), "Indexed 1 active transcripts.");
}

TEST_F(TranscriptSearchIndexCoordinatorFixture, AFailedBatchIsReconciledAgainLater)
{
    startIdle();
    // The upsert and the first reconcile both fail, and the third call succeeds.
    writer.failures = 2;
    const auto transcript = save("will fail");
    sleep.advance(750ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 1);
    EXPECT_EQ(coordinator.lastIndexError(), "index file is locked");
    // The failure also clears the summary left by the reconcile at the start.
    EXPECT_FALSE(coordinator.lastIndexSummary().has_value());
    EXPECT_FALSE(coordinator.isIndexing());
    EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{5000ms});

    sleep.advance(5000ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 2);
    EXPECT_EQ(writer.calls[1].kind, "refresh");
    // The wait doubles with each failure in a row, from 5000 to 10000 ms.
    EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{10000ms});

    sleep.advance(10000ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 3);
    EXPECT_EQ(writer.calls[2].ids, QList<QUuid>{transcript->id()});
    EXPECT_FALSE(coordinator.lastIndexError().has_value());
    EXPECT_EQ(coordinator.lastIndexSummary(), "Indexed 1 active transcripts.");
    EXPECT_TRUE(sleep.waiting().isEmpty());
}

TEST_F(TranscriptSearchIndexCoordinatorFixture, TranscriptsTheWriterCouldNotIndexAreWrittenAgainLater)
{
    // Indexed at the start, so that its deletion near the end of the test can be named.
    const auto leaving = save("leaving");
    startIdle();
    const auto good = save("good");
    const auto bad = save("bad");
    // The entry for leaving has no effect yet: this first batch holds just good and bad. It makes
    // the later deletion fail.
    writer.failing = {bad->id(), leaving->id()};
    sleep.advance(750ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 1);
    EXPECT_EQ(writer.calls[0].ids.size(), 2);
    // When single transcripts fail, the rest of the batch stands: the error counts one, the
    // summary covers both that were handed over, and just the failed one stays pending.
    EXPECT_EQ(coordinator.lastIndexError(), "1 transcripts could not be indexed: disk I/O error");
    EXPECT_EQ(coordinator.lastIndexSummary(), "Applied 2 transcript updates and 0 deletions.");
    EXPECT_EQ(coordinator.pendingTranscriptChangeCount(), 1);
    EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{5000ms});

    // Only the failed transcript is tried again, later each time, until it is written.
    sleep.advance(5000ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 2);
    EXPECT_EQ(writer.calls[1].kind, "upsert");
    EXPECT_EQ(writer.calls[1].ids, QList<QUuid>{bad->id()});
    EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{10000ms});
    writer.failing.remove(bad->id());
    sleep.advance(10000ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 3);
    EXPECT_EQ(writer.calls[2].ids, QList<QUuid>{bad->id()});
    EXPECT_FALSE(coordinator.lastIndexError().has_value());
    EXPECT_TRUE(sleep.waiting().isEmpty());

    // A deletion that fails is made again; the updates beside it are not repeated.
    writer.calls.clear();
    context.remove(leaving);
    // Puts an update next to the failing deletion, so the retry can show that a finished update is
    // not sent again.
    good->setText("good, edited");
    context.save();
    sleep.advance(750ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 2);
    EXPECT_EQ(writer.calls[1].kind, "delete");
    writer.failing.clear();
    // Back to 5000 ms, because the successful write in between ended the earlier run of failures.
    sleep.advance(5000ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 4);
    // The retry still calls upsert, with no transcripts, before it repeats the deletion.
    EXPECT_TRUE(writer.calls[2].ids.isEmpty());
    EXPECT_EQ(writer.calls[3].kind, "delete");
    EXPECT_EQ(writer.calls[3].ids, QList<QUuid>{leaving->id()});
    EXPECT_FALSE(coordinator.lastIndexError().has_value());
    EXPECT_EQ(coordinator.pendingTranscriptChangeCount(), 0);
}

TEST_F(TranscriptSearchIndexCoordinatorFixture, AFailureBeforeTheWriterIsRetriedInsteadOfEndingTheQueue)
{
    startIdle();
    // Makes the question whether the model is available throw, so the drain fails before it calls
    // the writer. The retry then comes as a full refresh after 5000 ms.
    availabilityFailures = 1;
    const auto transcript = save("waiting");
    sleep.advance(750ms);
    settle();
    EXPECT_TRUE(writer.calls.isEmpty());
    EXPECT_EQ(coordinator.lastIndexError(), "model folder unreadable");
    EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{5000ms});
    sleep.advance(5000ms);
    settle();
    ASSERT_EQ(writer.calls.size(), 1);
    EXPECT_EQ(writer.calls[0].kind, "refresh");
    EXPECT_EQ(writer.calls[0].ids, QList<QUuid>{transcript->id()});
    EXPECT_FALSE(coordinator.lastIndexError().has_value());
}

TEST_F(TranscriptSearchIndexCoordinatorFixture, AWarmUpBuildsVectorsAtOnceEvenWithoutTheModel)
{
    startIdle();
    auto mode = test::makeSearchTestMode("Notes");
    context.insert(mode);
    context.save();
    EXPECT_EQ(sleep.waiting(), QList<std::chrono::milliseconds>{5000ms});
    // Cancels the 5000 ms wait left by the mode's save and drains without moving the clock.
    coordinator.warmSemanticIndexInBackground();
    EXPECT_TRUE(sleep.waiting().isEmpty());
    settle();
    ASSERT_EQ(writer.calls.size(), 1);
    // semanticAvailable is still false here, so the request for vectors comes from the warm-up
    // itself.
    EXPECT_TRUE(writer.calls[0].includeSemanticVectors);
    EXPECT_EQ(coordinator.lastIndexSummary(), "Indexed 0 active transcripts. Embedded 5 chunks in 2 batches.");

    // Without a warm-up, vectors follow the model's availability.
    writer.calls.clear();
    save("plain");
    sleep.advance(750ms);
    settle();
    EXPECT_FALSE(writer.calls.first().includeSemanticVectors);
    // Seen by the next drain, as availability is asked for again each time.
    semanticAvailable = true;
    save("semantic");
    sleep.advance(750ms);
    settle();
    EXPECT_TRUE(writer.calls.last().includeSemanticVectors);
}

TEST_F(TranscriptSearchIndexCoordinatorFixture, StoppingCancelsTheWaitAndKeepsThePendingWork)
{
    startIdle();
    save("pending");
    EXPECT_EQ(sleep.waiting().size(), 1);
    // Ends the running wait but leaves the count at 1. Saves made while stopped are not noticed,
    // so the count does not grow either.
    coordinator.stop();
    sleep.advance(750ms);
    settle();
    EXPECT_TRUE(writer.calls.isEmpty());
    EXPECT_EQ(coordinator.pendingTranscriptChangeCount(), 1);
    save("unseen while stopped");
    EXPECT_EQ(coordinator.pendingTranscriptChangeCount(), 1);

    bool idle = false;
    // Asked for while stopped with work pending, and expected to complete once the restarted
    // coordinator has caught up. The task is kept in a variable while the test waits for it.
    QCoro::Task<void> waiting = coordinator.waitForIdle();
    waiting.then([&] { idle = true; });
    coordinator.start();
    settle();
    ASSERT_EQ(writer.calls.size(), 1);
    // The reconcile reads the store itself, so it also finds the transcript saved while nobody was
    // watching.
    EXPECT_EQ(writer.calls[0].ids.size(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return idle; }));
}

TEST(TranscriptSearchIndexEndToEndTest, SavedTranscriptsAreFoundByWordAndMeaningOnceIdle)
{
    test::TempDir dir;
    auto container = test::openSearchIndexTestStore(dir.filePath(QStringLiteral("store.sqlite")));
    SearchDatabase database{dir.filePath("search.sqlite")};
    TranscriptFTSIndexService fts{dir.filePath("search.sqlite")};
    test::FakeSearchEmbeddingProvider provider;
    provider.keywordVectors = {{"automobile", {1, 0, 0, 0, 0, 0, 0, 0}}, {"vehicle", {0.9f, 0.1f, 0, 0, 0, 0, 0, 0}},
        {"budget", {0, 1, 0, 0, 0, 0, 0, 0}}};
    TranscriptHybridSearchService service{database, fts, provider, "test-model"};
    // The real service takes the scripted writer's place, and waits of 0 ms let every drain start
    // without a clock to move.
    TranscriptSearchIndexCoordinator coordinator{
        *container, container->mainContext(), service, []() -> QCoro::Task<bool> { co_return true; }, 0ms, 0ms, 0ms};

    // Started before any transcript exists, so waitForIdle() has to cover the first reconcile and
    // the saves that follow.
    coordinator.start();
    auto car
        = test::makeSearchTestTranscript("We bought a new automobile.", QDateTime::fromSecsSinceEpoch(10, Qt::UTC));
    auto budget = test::makeSearchTestTranscript("The budget review.", QDateTime::fromSecsSinceEpoch(20, Qt::UTC));
    container->mainContext().insert(car);
    container->mainContext().insert(budget);
    container->mainContext().save();
    test::awaitWithin(coordinator.waitForIdle());
    ASSERT_EQ(coordinator.indexedActiveTranscriptCount(), 2) << coordinator.lastIndexErrorText().toStdString();

    const auto byWord = test::awaitWithin(service.search("budget", TranscriptFTSScope::all()));
    ASSERT_FALSE(byWord.isEmpty());
    EXPECT_EQ(byWord.first().transcriptId, budget->id());
    const auto byMeaning = test::awaitWithin(service.search("vehicle", TranscriptFTSScope::all()));
    ASSERT_FALSE(byMeaning.isEmpty());
    EXPECT_EQ(byMeaning.first().transcriptId, car->id());
    // The car was found by its vector alone, which shows that the vectors were written along with
    // the words.
    EXPECT_EQ(byMeaning.first().lexicalRank, std::nullopt);
}

TEST(TranscriptSearchIndexEndToEndTest, WithoutTheVectorExtensionWordsAreIndexedAndALaterLaunchAddsTheVectors)
{
    test::TempDir dir;
    auto container = test::openSearchIndexTestStore(dir.filePath(QStringLiteral("store.sqlite")));
    const QString file = dir.filePath("search.sqlite");
    test::FakeSearchEmbeddingProvider provider;
    provider.keywordVectors = {{"automobile", {1, 0, 0, 0, 0, 0, 0, 0}}, {"vehicle", {0.9f, 0.1f, 0, 0, 0, 0, 0, 0}},
        {"budget", {0, 1, 0, 0, 0, 0, 0, 0}}};
    auto car
        = test::makeSearchTestTranscript("We bought a new automobile.", QDateTime::fromSecsSinceEpoch(10, Qt::UTC));
    auto budget = test::makeSearchTestTranscript("The budget review.", QDateTime::fromSecsSinceEpoch(20, Qt::UTC));
    container->mainContext().insert(car);
    container->mainContext().insert(budget);
    // Saved before any coordinator exists, so each launch below can learn of the two transcripts
    // only from its first reconcile.
    container->mainContext().save();

    // One launch of the application: its index over the file, with or without the extension.
    const auto launch = [&](std::optional<QString> extension,
                            const std::function<void(SearchDatabase&, TranscriptHybridSearchService&)>& check) {
        // Both connections get the same extension path. All four objects live just for one call,
        // so the next launch opens the file anew and can rely only on what was stored in it.
        SearchDatabase database{file, extension};
        TranscriptFTSIndexService fts{file, extension};
        TranscriptHybridSearchService service{database, fts, provider, "test-model"};
        TranscriptSearchIndexCoordinator coordinator{*container, container->mainContext(), service,
            []() -> QCoro::Task<bool> { co_return true; }, 0ms, 0ms, 0ms};
        coordinator.start();
        test::awaitWithin(coordinator.waitForIdle());
        // A failed assertion leaves this lambda and skips check, but the test itself goes on to
        // the next launch.
        ASSERT_EQ(coordinator.indexedActiveTranscriptCount(), 2) << coordinator.lastIndexErrorText().toStdString();
        EXPECT_FALSE(coordinator.lastIndexError().has_value());
        check(database, service);
    };
    const auto found = [](TranscriptHybridSearchService& service, const QString& query) {
        QList<QUuid> ids;
        for (const auto& hit : test::awaitWithin(service.search(query, TranscriptFTSScope::all())))
            ids.append(hit.transcriptId);
        return ids;
    };
    const auto vectorCount = [](SearchDatabase& database) {
        return database.query("SELECT COUNT(*) FROM search_vectors;").first().integer(0);
    };

    // No file exists at this path, so the extension cannot be loaded. The words are indexed
    // without an error, and the provider is not asked for anything even though the callback
    // reports the model as available.
    launch(dir.filePath("missing-vec0.so"), [&](SearchDatabase& database, TranscriptHybridSearchService& service) {
        EXPECT_EQ(found(service, "budget"), QList<QUuid>{budget->id()});
        EXPECT_TRUE(found(service, "vehicle").isEmpty());
        // The table can be queried without the extension too; it is simply empty.
        EXPECT_EQ(vectorCount(database), 0);
        EXPECT_EQ(provider.embedCalls + provider.queryCalls + provider.prepareCalls, 0);
    });
    // With no path given the default extension is used. The transcripts have not changed since the
    // first launch, so their words are up to date, yet the reconcile must still notice the missing
    // vectors and add one for each.
    launch(std::nullopt, [&](SearchDatabase& database, TranscriptHybridSearchService& service) {
        EXPECT_EQ(vectorCount(database), 2);
        const QList<QUuid> byMeaning = found(service, "vehicle");
        ASSERT_FALSE(byMeaning.isEmpty());
        EXPECT_EQ(byMeaning.first(), car->id());
    });
}
