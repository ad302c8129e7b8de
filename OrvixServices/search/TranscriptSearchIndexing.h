#pragma once

#include "Cancellation.h"
#include "Error.h"
#include "search/TranscriptSearchDocument.h"
#include "searchindex/SearchVectorIndexService.h"

#include <qcoro/qcorotask.h>

namespace orvix {

// Some transcripts of a write could not be indexed; the write kept all the others. The failed ones are
// left as they were before the write, for the caller to try again later.
class TranscriptSearchIndexingError : public Error {
public:
    TranscriptSearchIndexingError(QList<QUuid> failedTranscriptIds, QString firstFailure)
        : failedTranscriptIds(std::move(failedTranscriptIds))
        , firstFailure(std::move(firstFailure))
    {
    }
    QString errorDescription() const override
    {
        return QStringLiteral("%1 transcripts could not be indexed: %2")
            .arg(failedTranscriptIds.size())
            .arg(firstFailure);
    }

    QList<QUuid> failedTranscriptIds;
    QString firstFailure;
};

// How the index coordinator writes the transcript search index. With `includeSemanticVectors` the writer
// also builds the missing vectors. A writer may stop early when `cancel` is cancelled. A transcript that
// fails to be written does not stop the others: the write goes on and ends with a
// TranscriptSearchIndexingError naming the ones that failed.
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
