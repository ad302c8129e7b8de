/*
 * Runs one shared query for active transcripts through the background context, either turning the
 * records into snapshots and search documents or only counting them.
 */
#include "search/TranscriptSearchSnapshotLoader.h"

#include "store/ModelContainer.h"
#include "transcripts/Transcript.h"

namespace orvix {

namespace {

// Both the load and the count use this descriptor, so they select by the same filter; the sort
// matters only to the load, whose lists keep this order.
store::FetchDescriptor<Transcript> activeTranscriptsNewestFirst()
{
    return {Transcript::isActiveKey == true, {{Transcript::createdAtKey, store::SortOrder::reverse}}};
}

} // namespace

TranscriptSearchSnapshotLoader::TranscriptSearchSnapshotLoader(store::ModelContainer& modelContainer)
    : m_context(modelContainer)
{
}

QCoro::Task<TranscriptSearchSnapshotLoad> TranscriptSearchSnapshotLoader::loadActiveTranscripts(
    CancellationToken cancel)
{
    cancel.checkCancellation();
    // Read from what is saved: the fresh context has no pending changes of its own, and nothing is saved
    // through it.
    QCoro::Task<TranscriptSearchSnapshotLoad> loading
        = m_context.perform<TranscriptSearchSnapshotLoad>([cancel](store::ModelContext& context) {
              const QList<std::shared_ptr<Transcript>> records = context.fetch(activeTranscriptsNewestFirst());
              // The fetch is not given the token, so a cancellation that came during it is noticed
              // here, before any record is converted.
              cancel.checkCancellation();
              TranscriptSearchSnapshotLoad load;
              for (const auto& record : records) {
                  // A record that yields no snapshot is left out of both lists.
                  if (auto snapshot = TranscriptSearchDocumentBuilder::snapshot(*record))
                      load.entries.append({record->persistentModelID(), std::move(*snapshot)});
              }
              cancel.checkCancellation();
              // Building from the entries in order keeps the lists parallel: documents[i] belongs
              // to entries[i].
              for (const TranscriptSearchSnapshotEntry& entry : std::as_const(load.entries))
                  load.documents.append(TranscriptSearchDocumentBuilder::build(entry.snapshot));
              // Counts entries, not fetched records: five records with one skipped give 4, where
              // countActiveTranscripts would give 5.
              load.activeTranscriptCount = int(load.entries.size());
              return load;
          });
    co_return co_await std::move(loading);
}

QCoro::Task<int> TranscriptSearchSnapshotLoader::countActiveTranscripts(CancellationToken cancel)
{
    cancel.checkCancellation();
    QCoro::Task<int> counting = m_context.perform<int>(
        [](store::ModelContext& context) { return context.fetchCount(activeTranscriptsNewestFirst()); });
    co_return co_await std::move(counting);
}

} // namespace orvix
