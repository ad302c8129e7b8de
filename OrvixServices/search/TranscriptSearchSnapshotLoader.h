#pragma once

#include "Cancellation.h"
#include "search/TranscriptSearchDocument.h"

#include "store/BackgroundModelContext.h"
#include "store/PersistentModel.h"

#include <qcoro/qcorotask.h>

namespace orvix {

struct TranscriptSearchSnapshotEntry {
    store::PersistentIdentifier persistentIdentifier;
    TranscriptSearchSourceSnapshot snapshot;
    bool operator==(const TranscriptSearchSnapshotEntry&) const = default;
};

// Every active transcript, newest first, as entries and their documents.
struct TranscriptSearchSnapshotLoad {
    QList<TranscriptSearchSnapshotEntry> entries;
    QList<TranscriptSearchDocument> documents;
    int activeTranscriptCount = 0;
};

// Reads the saved transcripts off the main thread, each call through a fresh context of the store's
// background context, and hands back values only: no stored record leaves the loader.
class TranscriptSearchSnapshotLoader {
public:
    explicit TranscriptSearchSnapshotLoader(store::ModelContainer& modelContainer);

    QCoro::Task<TranscriptSearchSnapshotLoad> loadActiveTranscripts(CancellationToken cancel = {});
    QCoro::Task<int> countActiveTranscripts(CancellationToken cancel = {});

private:
    store::BackgroundModelContext m_context;
};

} // namespace orvix
