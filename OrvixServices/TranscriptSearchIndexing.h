#pragma once

#include "Cancellation.h"
#include "SearchVectorIndexService.h"
#include "TranscriptSearchDocument.h"

#include <qcoro/qcorotask.h>

namespace orvix {

// How the index coordinator writes the transcript search index. With `includeSemanticVectors` the writer
// also builds the missing vectors. A writer may stop early when `cancel` is cancelled.
class TranscriptSearchIndexing {
public:
    virtual ~TranscriptSearchIndexing() = default;

    virtual QCoro::Task<SearchVectorIndexingResult> upsert(
        QList<TranscriptSearchDocument> documents, bool includeSemanticVectors, CancellationToken cancel)
        = 0;
    virtual QCoro::Task<void> delete_(QList<QUuid> transcriptIds, CancellationToken cancel) = 0;
    // Brings the index in line with the complete list, removing transcripts not in it.
    virtual QCoro::Task<SearchVectorIndexingResult> refreshIndex(
        QList<TranscriptSearchDocument> documents, bool includeSemanticVectors, CancellationToken cancel)
        = 0;
};

} // namespace orvix
