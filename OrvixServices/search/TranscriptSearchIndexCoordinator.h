#pragma once

#include "Cancellation.h"
#include "common/UserCriticalWork.h"
#include "logging/AppLogger.h"
#include "search/TranscriptSearchIndexing.h"
#include "search/TranscriptSearchSnapshotLoader.h"

#include "store/ModelContext.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace orvix {

namespace store {
class ModelContainer;
}

// Keeps the transcript search index in step with the object store. Saves that touch transcripts or modes
// become pending work; after a quiet period the work is drained in batches through the index writer. While
// the user dictates (a user-critical section is open) no drain starts or goes on. A failure, of a whole
// batch or of some of its transcripts, leaves what failed pending and drains it again after a pause that
// grows with each failure in a row. Main thread only.
class TranscriptSearchIndexCoordinator : public QObject, public UserCriticalWork {
    Q_OBJECT
    Q_PROPERTY(bool isIndexing READ isIndexing NOTIFY isIndexingChanged)
    Q_PROPERTY(
        int pendingTranscriptChangeCount READ pendingTranscriptChangeCount NOTIFY pendingTranscriptChangeCountChanged)
    Q_PROPERTY(
        int indexedActiveTranscriptCount READ indexedActiveTranscriptCount NOTIFY indexedActiveTranscriptCountChanged)
    Q_PROPERTY(QString lastIndexSummary READ lastIndexSummaryText NOTIFY lastIndexSummaryChanged)
    Q_PROPERTY(QString lastIndexError READ lastIndexErrorText NOTIFY lastIndexErrorChanged)
    Q_PROPERTY(QDateTime lastIndexedAt READ lastIndexedAtOrInvalid NOTIFY lastIndexedAtChanged)

public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration firstFailureRetryDelay{5000};
    static constexpr Duration maximumFailureRetryDelay{300000};
    // Waits out a quiet period; a cancelled token ends the wait with CancellationError.
    using Sleep = std::function<QCoro::Task<void>(Duration, CancellationToken)>;
    using Availability = std::function<QCoro::Task<bool>()>;
    using Clock = std::function<QDateTime()>;

    struct Timing {
        Sleep sleep;
        Clock clock;
    };

    TranscriptSearchIndexCoordinator(store::ModelContainer& container, store::ModelContext& modelContext,
        TranscriptSearchIndexing& searchService, Availability semanticIndexAvailability, Duration debounceDuration,
        Duration fullReconcileDebounceDuration, Duration postUserCriticalWorkDebounceDuration, Timing timing = {});
    ~TranscriptSearchIndexCoordinator() override;

    // Qt timers on the main thread.
    static QCoro::Task<void> timerSleep(Duration duration, CancellationToken cancel);

    void start();
    void stop();
    void warmIndexInBackground();
    void warmSemanticIndexInBackground();
    void rebuildIndex(bool includeSemanticVectors);
    void beginUserCriticalWork();
    void endUserCriticalWork();
    // Returns once nothing is scheduled, running, pending or deferred, or when `cancel` is cancelled.
    QCoro::Task<void> waitForIdle(CancellationToken cancel = {});

    void begin() override { beginUserCriticalWork(); }
    void end() override { endUserCriticalWork(); }
    int depth() const override { return int(m_userCriticalWorkDepth); }

    bool isIndexing() const { return m_isIndexing; }
    int pendingTranscriptChangeCount() const { return m_pendingTranscriptChangeCount; }
    int indexedActiveTranscriptCount() const { return m_indexedActiveTranscriptCount; }
    const std::optional<QString>& lastIndexSummary() const { return m_lastIndexSummary; }
    const std::optional<QString>& lastIndexError() const { return m_lastIndexError; }
    const std::optional<QDateTime>& lastIndexedAt() const { return m_lastIndexedAt; }
    QString lastIndexSummaryText() const { return m_lastIndexSummary.value_or(QString()); }
    QString lastIndexErrorText() const { return m_lastIndexError.value_or(QString()); }
    QDateTime lastIndexedAtOrInvalid() const { return m_lastIndexedAt.value_or(QDateTime()); }
    bool isDrainingQueue() const { return m_isDrainingQueue; }
    bool isWaitingToDrain() const { return m_debounceTask.has_value(); }

signals:
    void isIndexingChanged();
    void pendingTranscriptChangeCountChanged();
    void indexedActiveTranscriptCountChanged();
    void lastIndexSummaryChanged();
    void lastIndexErrorChanged();
    void lastIndexedAtChanged();
    // A batch went into the index, with the vectors of its documents when `semantic`.
    void batchIndexed(bool semantic);

private:
    struct PendingWork {
        QSet<store::PersistentIdentifier> upsertIdentifiers;
        QSet<QUuid> deleteTranscriptIDs;
        bool requiresFullReconcile = false;
        bool shouldWarmSemanticIndex = false;
        bool isEmpty() const
        {
            return upsertIdentifiers.isEmpty() && deleteTranscriptIDs.isEmpty() && !requiresFullReconcile
                && !shouldWarmSemanticIndex;
        }
    };
    struct KnownTranscripts {
        QHash<store::PersistentIdentifier, QUuid> ids;
        QHash<store::PersistentIdentifier, TranscriptSearchSourceSnapshot> snapshots;
    };
    struct IndexingBatch {
        bool isIncremental = true;
        QList<TranscriptSearchDocument> documents;
        QList<QUuid> transcriptIDsToDelete;
        bool includeSemanticVectors = false;
        std::optional<int> activeTranscriptCount;
    };

    void handleModelContextDidSave(const store::ModelChanges& changes);
    void requestFullReconcile(bool warmSemanticIndex, Duration delay);
    void refreshPendingTranscriptChangeCount();
    void scheduleDrain(Duration delay);
    void markNeedsFullReconcile();
    static QCoro::Task<void> runScheduledTask(
        QPointer<TranscriptSearchIndexCoordinator> self, qint64 generation, Duration delay, CancellationToken cancel);
    static void clearTaskHandle(QPointer<TranscriptSearchIndexCoordinator> self, qint64 generation);
    QCoro::Task<void> drainQueue(CancellationToken cancel);
    QCoro::Task<std::optional<IndexingBatch>> makeNextBatch(CancellationToken cancel);
    QCoro::Task<IndexingBatch> makeFullReconcileBatch(bool includeSemanticVectors, CancellationToken cancel);
    // False when the writer (or the count after it) failed, wholly or for some transcripts; the failure is
    // recorded and what failed is pending again.
    QCoro::Task<bool> applyBatch(IndexingBatch batch, CancellationToken cancel);
    // Puts the transcripts the writer could not index back into the pending work.
    void retryFailedTranscripts(const IndexingBatch& batch, const QList<QUuid>& failedTranscriptIds);
    // The pending work is drained again after a pause that grows with each failure in a row.
    void scheduleFailureRetry();
    void recordFailure(const QString& description);

    void setIsIndexing(bool value);
    void setPendingTranscriptChangeCount(int value);
    void setIndexedActiveTranscriptCount(int value);
    void setLastIndexSummary(std::optional<QString> value);
    void setLastIndexError(std::optional<QString> value);
    void setLastIndexedAt(std::optional<QDateTime> value);

    Logger m_logger{QStringLiteral("TranscriptSearchIndexCoordinator")};
    store::ModelContainer& m_container;
    store::ModelContext& m_modelContext;
    TranscriptSearchSnapshotLoader m_snapshotLoader;
    TranscriptSearchIndexing& m_searchService;
    Availability m_semanticIndexAvailability;
    Duration m_debounceDuration;
    Duration m_fullReconcileDebounceDuration;
    Duration m_postUserCriticalWorkDebounceDuration;
    Sleep m_sleep;
    Clock m_clock;
    QMetaObject::Connection m_saveObserver;
    std::optional<CancellationToken> m_debounceTask;
    qint64 m_drainGeneration = 0;
    qint64 m_userCriticalWorkDepth = 0;
    bool m_isDrainingQueue = false;
    bool m_hasStarted = false;
    PendingWork m_pendingWork;
    QHash<store::PersistentIdentifier, QUuid> m_knownTranscriptIDsByIdentifier;
    QHash<store::PersistentIdentifier, TranscriptSearchSourceSnapshot> m_knownTranscriptSnapshotsByIdentifier;
    bool m_isIndexing = false;
    int m_pendingTranscriptChangeCount = 0;
    int m_indexedActiveTranscriptCount = 0;
    std::optional<QString> m_lastIndexSummary;
    std::optional<QString> m_lastIndexError;
    std::optional<QDateTime> m_lastIndexedAt;
    // The pause before the reconcile that follows a failed batch, and the one after it.
    std::optional<Duration> m_failureRetry;
    Duration m_nextFailureRetryDelay = firstFailureRetryDelay;
};

} // namespace orvix
