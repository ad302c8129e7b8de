/*
 * Fetches the active transcripts and turns them into plain values. Both public calls hand a piece
 * of work to `read`, which picks the context it runs on: a fresh one on the calling thread for an
 * in-memory store, or one built inside a job on the serial queue for a store on disk. Cancellation
 * is checked before the work starts and, in the full load, again between its stages.
 */
#include "TranscriptSearchSnapshotLoader.h"

#include "BackgroundWork.h"

#include "store/ModelContainer.h"
#include "store/StoreDatabase.h"
#include "transcripts/Transcript.h"

namespace orvix {

namespace {

store::FetchDescriptor<Transcript> activeTranscriptsNewestFirst()
{
    return {Transcript::isActiveKey == true, {{Transcript::createdAtKey, store::SortOrder::reverse}}};
}

} // namespace

TranscriptSearchSnapshotLoader::TranscriptSearchSnapshotLoader(store::ModelContainer& modelContainer)
    : m_modelContainer(modelContainer)
    , m_queue(QStringLiteral("com.brentavox.orvix.search.snapshots"))
{
}

template <class T>
QCoro::Task<T> TranscriptSearchSnapshotLoader::read(
    std::function<T(store::ModelContext&)> work, CancellationToken cancel)
{
    cancel.checkCancellation();
    const store::ModelConfiguration configuration = m_modelContainer.configuration();
    if (configuration.isStoredInMemoryOnly) {
        store::ModelContext context(m_modelContainer);
        co_return work(context);
    }
    // A fresh context on a connection of its own sees what is saved, never another context's pending changes;
    // nothing is ever saved through it.
    const store::Schema schema = m_modelContainer.schema();
    // The job holds copies of the path, the schema and the work, so its body does not reach back
    // into the loader or the container while it runs on the queue.
    QCoro::Task<T> reading = runOnQueue<T>(m_queue, [path = configuration.path, schema, work] {
        store::ModelContext context(std::make_shared<store::StoreDatabase>(path), schema);
        return work(context);
    });
    co_return co_await std::move(reading);
}

QCoro::Task<TranscriptSearchSnapshotLoad> TranscriptSearchSnapshotLoader::loadActiveTranscripts(
    CancellationToken cancel)
{
    return read<TranscriptSearchSnapshotLoad>(
        [cancel](store::ModelContext& context) {
            const QList<std::shared_ptr<Transcript>> records = context.fetch(activeTranscriptsNewestFirst());
            cancel.checkCancellation();
            TranscriptSearchSnapshotLoad load;
            for (const auto& record : records) {
                // A record for which the builder yields no snapshot is skipped. With 10 active
                // records of which 2 yield none, activeTranscriptCount becomes 8, while
                // countActiveTranscripts gives 10.
                if (auto snapshot = TranscriptSearchDocumentBuilder::snapshot(*record))
                    load.entries.append({record->persistentModelID(), std::move(*snapshot)});
            }
            cancel.checkCancellation();
            // Documents are built from the detached snapshots in entry order, so they keep the
            // newest-first order of the fetch.
            for (const TranscriptSearchSnapshotEntry& entry : std::as_const(load.entries))
                load.documents.append(TranscriptSearchDocumentBuilder::build(entry.snapshot));
            load.activeTranscriptCount = int(load.entries.size());
            return load;
        },
        cancel);
}

QCoro::Task<int> TranscriptSearchSnapshotLoader::countActiveTranscripts(CancellationToken cancel)
{
    return read<int>(
        [](store::ModelContext& context) { return context.fetchCount(activeTranscriptsNewestFirst()); }, cancel);
}

} // namespace orvix
