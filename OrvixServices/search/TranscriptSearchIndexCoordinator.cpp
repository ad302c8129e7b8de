/*
 * Turns saves in the store into index updates. Saves and reconcile requests collect in
 * m_pendingWork, and scheduleDrain starts a delayed task that drains it batch by batch:
 * makeNextBatch takes the pending work and compares records with the known snapshots, applyBatch
 * hands the result to the search service. Two counters steer this: m_drainGeneration retires older
 * tasks, and m_userCriticalWorkDepth holds indexing back while a section is open. Work that is
 * taken but not applied is made good by a full reconcile or put back, and failures are retried
 * after a growing pause.
 */
#include "search/TranscriptSearchIndexCoordinator.h"

#include "WakeUp.h"
#include "common/BackgroundWork.h"

#include "store/ModelContainer.h"
#include "transcripts/Transcript.h"

#include <QTimer>

namespace orvix {

namespace {

// Whether the failure is a cancellation, whoever raised it.
bool isCancellation(const std::exception_ptr& failure)
{
    // An exception_ptr does not reveal its type, so it is thrown again here just to see which
    // handler takes it.
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Gathers the failures of one batch, whose upsert and deletion may both fail in part: the ids add
// up, while the first non-empty description is the one reported.
void noteFailedTranscripts(
    const TranscriptSearchIndexingError& error, QList<QUuid>& failedTranscriptIds, QString& firstFailure)
{
    failedTranscriptIds.append(error.failedTranscriptIds);
    if (firstFailure.isEmpty())
        firstFailure = error.errorDescription();
}

} // namespace

TranscriptSearchIndexCoordinator::TranscriptSearchIndexCoordinator(store::ModelContainer& container,
    store::ModelContext& modelContext, TranscriptSearchIndexing& searchService, Availability semanticIndexAvailability,
    Duration debounceDuration, Duration fullReconcileDebounceDuration, Duration postUserCriticalWorkDebounceDuration,
    Timing timing)
    : m_container(container)
    , m_modelContext(modelContext)
    , m_snapshotLoader(container)
    , m_searchService(searchService)
    , m_semanticIndexAvailability(std::move(semanticIndexAvailability))
    , m_debounceDuration(debounceDuration)
    , m_fullReconcileDebounceDuration(fullReconcileDebounceDuration)
    , m_postUserCriticalWorkDebounceDuration(postUserCriticalWorkDebounceDuration)
    , m_sleep(timing.sleep ? std::move(timing.sleep) : Sleep(&TranscriptSearchIndexCoordinator::timerSleep))
    , m_clock(timing.clock ? std::move(timing.clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

TranscriptSearchIndexCoordinator::~TranscriptSearchIndexCoordinator()
{
    // A task still waiting or draining ends at its next step: it finds the coordinator gone.
    stop();
}

QCoro::Task<void> TranscriptSearchIndexCoordinator::timerSleep(Duration duration, CancellationToken cancel)
{
    WakeUp wake;
    wake.cancelWith(cancel);
    // The timer's context is the application object and the lambda holds its own copy of the
    // wake-up, so the timer does not depend on a coordinator that may be gone by then.
    QTimer::singleShot(duration, Qt::PreciseTimer, QCoreApplication::instance(), [wake] { wake.fire(); });
    co_await wake;
}

void TranscriptSearchIndexCoordinator::start()
{
    // A second start would connect the save handler twice and handle each save two times.
    if (m_hasStarted)
        return;
    m_hasStarted = true;
    m_saveObserver = connect(&m_container, &store::ModelContainer::didSave, this,
        &TranscriptSearchIndexCoordinator::handleModelContextDidSave);
    // Saves made before the connection were not seen and the known maps may be empty or outdated,
    // so the first pass covers the whole index.
    requestFullReconcile(false, Duration::zero());
}

void TranscriptSearchIndexCoordinator::stop()
{
    // A running drain works with this same token, so cancelling it ends a waiting task and also
    // stops a drain at its next check.
    if (m_debounceTask) {
        m_debounceTask->cancel();
        m_debounceTask.reset();
    }
    if (m_saveObserver) {
        disconnect(m_saveObserver);
        m_saveObserver = {};
    }
    m_hasStarted = false;
}

void TranscriptSearchIndexCoordinator::warmIndexInBackground()
{
    requestFullReconcile(false, Duration::zero());
}

void TranscriptSearchIndexCoordinator::warmSemanticIndexInBackground()
{
    // The request to warm overrides the availability answer: makeNextBatch includes vectors when
    // either one says so.
    requestFullReconcile(true, Duration::zero());
}

void TranscriptSearchIndexCoordinator::rebuildIndex(bool includeSemanticVectors)
{
    requestFullReconcile(includeSemanticVectors, Duration::zero());
}

void TranscriptSearchIndexCoordinator::handleModelContextDidSave(const store::ModelChanges& changes)
{
    // Matching is by the end of the entity name. "TranscriptionMode" does not end in "Transcript",
    // so a saved mode is not mistaken for a transcript.
    const auto endsWith = [](const QList<store::PersistentIdentifier>& ids, QStringView suffix) {
        QList<store::PersistentIdentifier> matching;
        for (const auto& id : ids) {
            if (id.entityName.endsWith(suffix))
                matching.append(id);
        }
        return matching;
    };
    const bool touchesModes = !endsWith(changes.inserted, u"TranscriptionMode").isEmpty()
        || !endsWith(changes.updated, u"TranscriptionMode").isEmpty()
        || !endsWith(changes.deleted, u"TranscriptionMode").isEmpty();
    const auto inserted = endsWith(changes.inserted, u"Transcript");
    const auto updated = endsWith(changes.updated, u"Transcript");
    const auto deleted = endsWith(changes.deleted, u"Transcript");
    if (!touchesModes && inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty())
        return;
    if (touchesModes) {
        // A mode's name or id is part of every transcript made with it: only a full reconcile covers that.
        requestFullReconcile(false, m_fullReconcileDebounceDuration);
        // Transcripts changed in the same save need no entries of their own, since the full
        // reconcile reads all active ones.
        return;
    }
    // Identifiers are kept in a set, so several saves of one transcript before the drain lead to a
    // single update.
    for (const auto& id : inserted + updated)
        m_pendingWork.upsertIdentifiers.insert(id);
    for (const auto& id : deleted) {
        const auto known = m_knownTranscriptIDsByIdentifier.constFind(id);
        if (known == m_knownTranscriptIDsByIdentifier.cend()) {
            // Nothing tells which transcript this was: the whole index is reconciled instead.
            m_pendingWork.requiresFullReconcile = true;
        } else {
            // The transcript id has to be read before the erase, which invalidates the iterator.
            // The record is gone from the store, so this map is the one place that still links it
            // to the index.
            m_pendingWork.deleteTranscriptIDs.insert(*known);
            m_knownTranscriptIDsByIdentifier.erase(known);
            m_knownTranscriptSnapshotsByIdentifier.remove(id);
        }
        // Runs after the inserts above, so a transcript both changed and deleted ends up as a
        // deletion alone.
        m_pendingWork.upsertIdentifiers.remove(id);
    }
    refreshPendingTranscriptChangeCount();
    scheduleDrain(m_pendingWork.requiresFullReconcile ? m_fullReconcileDebounceDuration : m_debounceDuration);
}

void TranscriptSearchIndexCoordinator::requestFullReconcile(bool warmSemanticIndex, Duration delay)
{
    m_pendingWork.requiresFullReconcile = true;
    // The wish for vectors sticks: a later request without it does not undo an earlier one that
    // has not been drained yet.
    m_pendingWork.shouldWarmSemanticIndex = m_pendingWork.shouldWarmSemanticIndex || warmSemanticIndex;
    refreshPendingTranscriptChangeCount();
    scheduleDrain(delay);
}

void TranscriptSearchIndexCoordinator::refreshPendingTranscriptChangeCount()
{
    setPendingTranscriptChangeCount(
        int(m_pendingWork.upsertIdentifiers.size() + m_pendingWork.deleteTranscriptIDs.size()));
}

void TranscriptSearchIndexCoordinator::scheduleDrain(Duration delay)
{
    // A running drain takes new work when its loop looks again; an open section schedules at its end.
    if (m_isDrainingQueue || m_userCriticalWorkDepth != 0)
        return;
    // Each schedule replaces the one before, which restarts the wait. With a delay of 2 s, saves
    // at 0 s and 1.5 s lead to one drain at 3.5 s.
    const qint64 generation = ++m_drainGeneration;
    if (m_debounceTask)
        m_debounceTask->cancel();
    const CancellationToken task;
    m_debounceTask = task;
    // The task runs on by itself; its token is its handle.
    runScheduledTask(QPointer(this), generation, delay, task);
}

// Works through the guarded pointer instead of members, because the coordinator can be destroyed
// during any wait. After a co_await, self has to be tested before it is used.
QCoro::Task<void> TranscriptSearchIndexCoordinator::runScheduledTask(
    QPointer<TranscriptSearchIndexCoordinator> self, qint64 generation, Duration delay, CancellationToken cancel)
{
    if (delay > Duration::zero()) {
        bool cancelled = false;
        try {
            // Nothing has been awaited yet, so self is still the coordinator that made the call.
            QCoro::Task<void> sleeping = self->m_sleep(delay, cancel);
            co_await std::move(sleeping);
        } catch (const CancellationError&) {
            cancelled = true;
        }
        if (cancelled) {
            clearTaskHandle(self, generation);
            co_return;
        }
    } else {
        // A task starts on a later turn of the event loop, never inside the call that scheduled it.
        WakeUp nextTurn;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [nextTurn] { nextTurn.fire(); }, Qt::QueuedConnection);
        co_await nextTurn;
    }
    if (!self)
        co_return;
    // The wait may have ended normally although things changed meanwhile: the token was cancelled,
    // a user-critical section opened, or a newer task took over. In these cases the pending work
    // is left untouched.
    if (!cancel.isCancelled() && self->m_userCriticalWorkDepth == 0 && self->m_drainGeneration == generation) {
        QCoro::Task<void> draining = self->drainQueue(cancel);
        co_await std::move(draining);
    }
    // This has to come before the retry below, which raises the generation; after that the handle
    // would no longer count as this task's own.
    clearTaskHandle(self, generation);
    // The drain only notes the delay, because scheduleDrain returns at once while
    // m_isDrainingQueue is set. The exchange empties the note, so one failure leads to one retry.
    // If a section is open now, its end schedules the remaining work.
    if (self && self->m_failureRetry) {
        // A batch the writer failed is reconciled again later, each time a little later than the last.
        self->scheduleDrain(*std::exchange(self->m_failureRetry, std::nullopt));
    }
}

void TranscriptSearchIndexCoordinator::clearTaskHandle(
    QPointer<TranscriptSearchIndexCoordinator> self, qint64 generation)
{
    // A task of an older generation leaves alone the handle of the task that replaced it.
    if (self && self->m_drainGeneration == generation && self->m_debounceTask)
        self->m_debounceTask.reset();
}

void TranscriptSearchIndexCoordinator::beginUserCriticalWork()
{
    ++m_userCriticalWorkDepth;
    // Raising the generation retires a task that has finished its wait but not yet begun to drain,
    // even without its token.
    ++m_drainGeneration;
    if (m_debounceTask) {
        m_debounceTask->cancel();
        m_debounceTask.reset();
    }
    // While a drain runs, m_debounceTask still holds its token, so the cancel above has reached
    // it.
    if (m_isDrainingQueue) {
        // The drain being cut short may have taken work it will not apply.
        m_pendingWork.requiresFullReconcile = true;
        refreshPendingTranscriptChangeCount();
    }
}

void TranscriptSearchIndexCoordinator::endUserCriticalWork()
{
    // An end without a begin is ignored, so the depth cannot fall below zero and let a later
    // section go unnoticed.
    if (m_userCriticalWorkDepth < 1)
        return;
    // Sections nest. After two begins the first end leaves a depth of 1 and schedules nothing; the
    // second brings it to 0 and lets indexing go on.
    if (--m_userCriticalWorkDepth > 0)
        return;
    if (m_pendingWork.isEmpty())
        return;
    scheduleDrain(m_postUserCriticalWorkDebounceDuration);
}

// Records the need but schedules nothing; a caller that wants it done soon has to arrange the
// drain.
void TranscriptSearchIndexCoordinator::markNeedsFullReconcile()
{
    m_pendingWork.requiresFullReconcile = true;
    refreshPendingTranscriptChangeCount();
}

// Polls until no work is pending, waiting or running and no section is open. It also returns,
// without an error, when cancelled or when the coordinator is destroyed, so a return does not
// prove that the index is up to date.
QCoro::Task<void> TranscriptSearchIndexCoordinator::waitForIdle(CancellationToken cancel)
{
    QPointer<TranscriptSearchIndexCoordinator> self(this);
    while (self) {
        if (!self->m_isIndexing && self->m_pendingWork.isEmpty() && !self->m_debounceTask && !self->m_isDrainingQueue
            && self->m_userCriticalWorkDepth <= 0)
            co_return;
        bool cancelled = false;
        try {
            // Uses timerSleep directly and not m_sleep, so a sleep passed in through Timing does
            // not affect the polling.
            QCoro::Task<void> sleeping = timerSleep(std::chrono::milliseconds(50), cancel);
            co_await std::move(sleeping);
        } catch (const CancellationError&) {
            cancelled = true;
        }
        if (cancelled)
            co_return;
    }
}

QCoro::Task<void> TranscriptSearchIndexCoordinator::drainQueue(CancellationToken cancel)
{
    // One drain at a time: two would interleave at their awaits and both change the known maps.
    if (m_isDrainingQueue)
        co_return;
    QPointer<TranscriptSearchIndexCoordinator> self(this);
    m_isDrainingQueue = true;
    // The failure is kept until self has been tested, since the coordinator may have been
    // destroyed by the time something throws.
    std::exception_ptr failure;
    try {
        while (!m_pendingWork.isEmpty() && m_userCriticalWorkDepth == 0 && !cancel.isCancelled()) {
            QCoro::Task<std::optional<IndexingBatch>> making = makeNextBatch(cancel);
            std::optional<IndexingBatch> batch = co_await std::move(making);
            if (!self)
                co_return;
            if (!batch)
                break;
            cancel.checkCancellation();
            // The batch has already left the pending work and its snapshots already count as
            // known, so dropping it without a full reconcile would lose the changes.
            if (m_userCriticalWorkDepth != 0) {
                markNeedsFullReconcile();
                break;
            }
            QCoro::Task<bool> applying = applyBatch(std::move(*batch), cancel);
            const bool applied = co_await std::move(applying);
            if (!self)
                co_return;
            if (!applied) {
                // What failed waits in the pending work; it is tried again after the pause, not at once.
                scheduleFailureRetry();
                break;
            }
            // A batch that went through ends the row of failures, so the next one starts again
            // from the shortest pause.
            m_nextFailureRetryDelay = firstFailureRetryDelay;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A cancellation also loses the work taken, so it asks for a full reconcile too, but it is not
    // shown as an error and sets no retry.
    if (failure) {
        markNeedsFullReconcile();
        if (!isCancellation(failure)) {
            // The work taken for the batch that could not be made is lost with it: the whole index is
            // reconciled after the pause.
            recordFailure(describeError(failure));
            setLastIndexSummary(std::nullopt);
            scheduleFailureRetry();
        }
    }
    // Cleared after the failure handling, so no schedule can start a second drain in between.
    m_isDrainingQueue = false;
}

void TranscriptSearchIndexCoordinator::scheduleFailureRetry()
{
    // Each failure in a row waits longer than the last, up to a limit.
    m_failureRetry = m_nextFailureRetryDelay;
    // If the first pause is d, failures in a row wait d, 2d, 4d and so on until the maximum is
    // reached and kept.
    m_nextFailureRetryDelay = std::min(m_nextFailureRetryDelay * 2, maximumFailureRetryDelay);
}

// Puts the failed part of a partly applied batch back into the pending work. An incremental batch
// repeats just the named transcripts, a full one is repeated whole.
void TranscriptSearchIndexCoordinator::retryFailedTranscripts(
    const IndexingBatch& batch, const QList<QUuid>& failedTranscriptIds)
{
    if (!batch.isIncremental) {
        markNeedsFullReconcile();
        return;
    }
    const QSet<QUuid> deletions(batch.transcriptIDsToDelete.cbegin(), batch.transcriptIDsToDelete.cend());
    for (const QUuid& id : failedTranscriptIds) {
        // Deletions go back by transcript id, because their records were dropped from the known
        // maps when the batch was made.
        if (deletions.contains(id)) {
            m_pendingWork.deleteTranscriptIDs.insert(id);
            continue;
        }
        // Forgetting what was indexed of the transcript makes the next drain write it again.
        bool known = false;
        // The map leads from record to transcript id, so the way back is a search through its
        // values. It goes on after a match in case several records share the id, and it changes
        // the snapshot map, not the one being walked.
        for (auto it = m_knownTranscriptIDsByIdentifier.cbegin(); it != m_knownTranscriptIDsByIdentifier.cend(); ++it) {
            if (it.value() != id)
                continue;
            known = true;
            m_pendingWork.upsertIdentifiers.insert(it.key());
            m_knownTranscriptSnapshotsByIdentifier.remove(it.key());
        }
        // With no record linked to the id there is nothing to read again, so the whole index has
        // to be reconciled.
        if (!known)
            m_pendingWork.requiresFullReconcile = true;
    }
    refreshPendingTranscriptChangeCount();
}

void TranscriptSearchIndexCoordinator::recordFailure(const QString& description)
{
    m_logger.error(QStringLiteral("Transcript search indexing failed: %1").arg(description));
    setLastIndexError(description);
}

QCoro::Task<std::optional<TranscriptSearchIndexCoordinator::IndexingBatch>>
TranscriptSearchIndexCoordinator::makeNextBatch(CancellationToken cancel)
{
    if (m_pendingWork.isEmpty())
        co_return std::nullopt;
    // Takes everything at once, so saves that arrive during the awaits below collect in a fresh
    // set. From here on a throw loses what was taken, and drainQueue answers that with a full
    // reconcile.
    const PendingWork taken = std::exchange(m_pendingWork, PendingWork{});
    refreshPendingTranscriptChangeCount();
    cancel.checkCancellation();
    QPointer<TranscriptSearchIndexCoordinator> self(this);
    QCoro::Task<bool> asking = m_semanticIndexAvailability();
    const bool available = co_await std::move(asking);
    // The exception just unwinds to drainQueue, which finds the coordinator gone and returns
    // without touching it.
    if (!self)
        throw CancellationError();
    cancel.checkCancellation();
    const bool include = available || taken.shouldWarmSemanticIndex;
    if (taken.requiresFullReconcile) {
        QCoro::Task<IndexingBatch> loading = makeFullReconcileBatch(include, cancel);
        co_return co_await std::move(loading);
    }

    QSet<QUuid> deletions = taken.deleteTranscriptIDs;
    QList<TranscriptSearchDocument> documents;
    bool abandoned = false;
    for (const store::PersistentIdentifier& id : taken.upsertIdentifiers) {
        const std::shared_ptr<Transcript> transcript = m_modelContext.model<Transcript>(id);
        if (!transcript) {
            // Not a transcript record: drop what is known of it, or reconcile when nothing is.
            const auto known = m_knownTranscriptIDsByIdentifier.constFind(id);
            if (known == m_knownTranscriptIDsByIdentifier.cend()) {
                // The deletions and documents gathered so far are thrown away. That is harmless to
                // the known maps already changed here, since the full reconcile replaces them.
                abandoned = true;
                break;
            }
            deletions.insert(*known);
            m_knownTranscriptIDsByIdentifier.erase(known);
            m_knownTranscriptSnapshotsByIdentifier.remove(id);
            continue;
        }
        // value() gives a default snapshot for an unknown record, so contains() is needed to tell
        // "never seen" from "seen".
        const std::optional<TranscriptSearchSourceSnapshot> previous
            = m_knownTranscriptSnapshotsByIdentifier.contains(id)
            ? std::optional(m_knownTranscriptSnapshotsByIdentifier.value(id))
            : std::nullopt;
        const std::optional<TranscriptSearchSourceSnapshot> current
            = TranscriptSearchDocumentBuilder::snapshot(*transcript);
        if (!current) {
            // Superseded or deactivated: its entry leaves the index.
            deletions.insert(previous ? previous->transcriptId : transcript->id());
            m_knownTranscriptIDsByIdentifier.remove(id);
            m_knownTranscriptSnapshotsByIdentifier.remove(id);
            continue;
        }
        // Recorded even when the content is unchanged, so that a later deletion of the record can
        // be turned into a transcript id.
        m_knownTranscriptIDsByIdentifier.insert(id, current->transcriptId);
        // A save that changed nothing searchable costs no index write. An absent previous snapshot
        // never equals a present one, so a new transcript passes on.
        if (previous == current)
            continue;
        // The snapshot counts as indexed before the batch is applied. The failure paths depend on
        // this: they must forget it or ask for a full reconcile, or the next comparison would skip
        // the transcript.
        m_knownTranscriptSnapshotsByIdentifier.insert(id, *current);
        documents.append(TranscriptSearchDocumentBuilder::build(*current));
    }
    if (abandoned) {
        QCoro::Task<IndexingBatch> loading = makeFullReconcileBatch(include, cancel);
        co_return co_await std::move(loading);
    }
    if (documents.isEmpty() && deletions.isEmpty())
        co_return std::nullopt;
    // The missing count tells applyBatch to ask the snapshot loader for it.
    co_return IndexingBatch{true, documents, deletions.values(), include, std::nullopt};
}

QCoro::Task<TranscriptSearchIndexCoordinator::IndexingBatch> TranscriptSearchIndexCoordinator::makeFullReconcileBatch(
    bool includeSemanticVectors, CancellationToken cancel)
{
    QPointer<TranscriptSearchIndexCoordinator> self(this);
    QCoro::Task<TranscriptSearchSnapshotLoad> loading = m_snapshotLoader.loadActiveTranscripts(cancel);
    TranscriptSearchSnapshotLoad load = co_await std::move(loading);
    if (!self)
        throw CancellationError();
    // Maps of every active transcript take milliseconds to build and to free, so both happen off the main
    // thread; the main thread only swaps them in. A deletion saved meanwhile is still taken from the old maps.
    QCoro::Task<KnownTranscripts> building = runInBackground<KnownTranscripts>([entries = load.entries] {
        KnownTranscripts known;
        known.ids.reserve(entries.size());
        known.snapshots.reserve(entries.size());
        for (const TranscriptSearchSnapshotEntry& entry : entries) {
            known.ids.insert(entry.persistentIdentifier, entry.snapshot.transcriptId);
            known.snapshots.insert(entry.persistentIdentifier, entry.snapshot);
        }
        return known;
    });
    KnownTranscripts known = co_await std::move(building);
    if (!self)
        throw CancellationError();
    // After the two swaps `known` holds the old maps, which the background job below frees.
    std::swap(m_knownTranscriptIDsByIdentifier, known.ids);
    std::swap(m_knownTranscriptSnapshotsByIdentifier, known.snapshots);
    startInBackground<bool>([previous = std::move(known), entries = std::move(load.entries)]() mutable {
        previous = {};
        entries = {};
        return true;
    });
    // Names no deletions, since refreshIndex is given all active transcripts. The count comes with
    // the load and saves a second query.
    co_return IndexingBatch{false, std::move(load.documents), {}, includeSemanticVectors, load.activeTranscriptCount};
}

QCoro::Task<bool> TranscriptSearchIndexCoordinator::applyBatch(IndexingBatch batch, CancellationToken cancel)
{
    cancel.checkCancellation();
    QPointer<TranscriptSearchIndexCoordinator> self(this);
    setIsIndexing(true);
    setLastIndexError(std::nullopt);
    std::exception_ptr failure;
    // The transcripts the writer could not index while it kept the others.
    QList<QUuid> failedTranscriptIds;
    QString itemFailure;
    SearchVectorIndexingResult result;
    int count = 0;
    try {
        if (batch.isIncremental) {
            // The inner handlers take only failures of single transcripts, so a failed upsert does
            // not keep the deletions from running. Other exceptions go to the outer handler and
            // fail the whole batch.
            try {
                QCoro::Task<SearchVectorIndexingResult> upserting
                    = m_searchService.upsert(batch.documents, batch.includeSemanticVectors, cancel);
                result = co_await std::move(upserting);
            } catch (const TranscriptSearchIndexingError& error) {
                noteFailedTranscripts(error, failedTranscriptIds, itemFailure);
            }
            if (!batch.transcriptIDsToDelete.isEmpty()) {
                try {
                    QCoro::Task<void> deleting = m_searchService.delete_(batch.transcriptIDsToDelete, cancel);
                    co_await std::move(deleting);
                } catch (const TranscriptSearchIndexingError& error) {
                    noteFailedTranscripts(error, failedTranscriptIds, itemFailure);
                }
            }
        } else {
            try {
                QCoro::Task<SearchVectorIndexingResult> refreshing
                    = m_searchService.refreshIndex(batch.documents, batch.includeSemanticVectors, cancel);
                result = co_await std::move(refreshing);
            } catch (const TranscriptSearchIndexingError& error) {
                noteFailedTranscripts(error, failedTranscriptIds, itemFailure);
            }
        }
        // A cancellation that arrives after the writes still ends the batch as cancelled, and
        // drainQueue then has the index reconciled.
        cancel.checkCancellation();
        if (batch.activeTranscriptCount) {
            count = *batch.activeTranscriptCount;
        } else {
            QCoro::Task<int> counting = m_snapshotLoader.countActiveTranscripts(cancel);
            count = co_await std::move(counting);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The members may be touched again only after this test; the writes above may have outlasted
    // the coordinator.
    if (!self)
        throw CancellationError();
    if (failure) {
        // Reset before both ways out, or the coordinator would look busy and waitForIdle would go
        // on polling.
        setIsIndexing(false);
        if (isCancellation(failure))
            throw CancellationError();
        recordFailure(describeError(failure));
        setLastIndexSummary(std::nullopt);
        // The known maps already count the failed batch as indexed, so its transcripts would stay stale: the
        // whole index is reconciled again.
        markNeedsFullReconcile();
        co_return false;
    }
    setIndexedActiveTranscriptCount(count);
    setLastIndexedAt(m_clock());
    // An incremental batch of 3 documents and 1 deletion, with 12 chunks embedded in 1 batch,
    // reads "Applied 3 transcript updates and 1 deletions. Embedded 12 chunks in 1 batches."
    QString summary = batch.isIncremental
        ? QStringLiteral("Applied %1 transcript updates and %2 deletions.")
              .arg(batch.documents.size())
              .arg(batch.transcriptIDsToDelete.size())
        : QStringLiteral("Indexed %1 active transcripts.").arg(m_indexedActiveTranscriptCount);
    if (batch.includeSemanticVectors)
        summary += QStringLiteral(" Embedded %1 chunks in %2 batches.")
                       .arg(result.indexedChunkCount)
                       .arg(result.batchCount);
    setLastIndexSummary(summary);
    // A partly failed batch keeps its summary and count and reports the error beside them, because
    // the other transcripts were indexed.
    if (!failedTranscriptIds.isEmpty()) {
        recordFailure(itemFailure);
        retryFailedTranscripts(batch, failedTranscriptIds);
    }
    setIsIndexing(false);
    // Emitted last, so a receiver finds the count, the summary and the idle state already set.
    emit batchIndexed(batch.includeSemanticVectors);
    // False makes drainQueue stop and pause; otherwise its loop would take the transcripts just
    // put back and fail on them again at once.
    co_return failedTranscriptIds.isEmpty();
}

void TranscriptSearchIndexCoordinator::setIsIndexing(bool value)
{
    // exchange stores the new value before the comparison, so a receiver of the signal reads the
    // new state, and an unchanged value stays silent.
    if (std::exchange(m_isIndexing, value) != value)
        emit isIndexingChanged();
}

void TranscriptSearchIndexCoordinator::setPendingTranscriptChangeCount(int value)
{
    if (std::exchange(m_pendingTranscriptChangeCount, value) != value)
        emit pendingTranscriptChangeCountChanged();
}

void TranscriptSearchIndexCoordinator::setIndexedActiveTranscriptCount(int value)
{
    if (std::exchange(m_indexedActiveTranscriptCount, value) != value)
        emit indexedActiveTranscriptCountChanged();
}

void TranscriptSearchIndexCoordinator::setLastIndexSummary(std::optional<QString> value)
{
    // Compares first, so setting an absent summary again emits nothing.
    if (m_lastIndexSummary == value)
        return;
    m_lastIndexSummary = std::move(value);
    emit lastIndexSummaryChanged();
}

void TranscriptSearchIndexCoordinator::setLastIndexError(std::optional<QString> value)
{
    if (m_lastIndexError == value)
        return;
    m_lastIndexError = std::move(value);
    emit lastIndexErrorChanged();
}

void TranscriptSearchIndexCoordinator::setLastIndexedAt(std::optional<QDateTime> value)
{
    if (m_lastIndexedAt == value)
        return;
    m_lastIndexedAt = std::move(value);
    emit lastIndexedAtChanged();
}

} // namespace orvix
