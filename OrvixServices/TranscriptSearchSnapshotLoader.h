#pragma once

#include "Cancellation.h"
#include "SerialQueue.h"
#include "TranscriptSearchDocument.h"

#include "store/PersistentModel.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace orvix {

namespace store {
class ModelContainer;
class ModelContext;
} // namespace store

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

// Reads the saved transcripts off the main thread, through a context of its own on a connection of its
// own, and hands back values only: no stored record leaves the loader. A store kept in memory has no second
// connection; it is read on the calling thread through a fresh context instead.
class TranscriptSearchSnapshotLoader {
public:
    explicit TranscriptSearchSnapshotLoader(store::ModelContainer& modelContainer);

    QCoro::Task<TranscriptSearchSnapshotLoad> loadActiveTranscripts(CancellationToken cancel = {});
    QCoro::Task<int> countActiveTranscripts(CancellationToken cancel = {});

private:
    template <class T>
    QCoro::Task<T> read(std::function<T(store::ModelContext&)> work, CancellationToken cancel);

    store::ModelContainer& m_modelContainer;
    SerialQueue m_queue;
};

} // namespace orvix
