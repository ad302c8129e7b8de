/*
 * Repeats an index search with a doubling limit and folds its chunk hits into distinct
 * transcripts, keeping the first hit of each as its best.
 */
#include "transcripts/DistinctTranscriptSearch.h"

namespace orvix {

QCoro::Task<DistinctTranscriptHits> searchDistinctTranscripts(
    TranscriptLibrarySearch search, QString query, TranscriptFTSScope scope, int wanted, CancellationToken token)
{
    DistinctTranscriptHits found;
    int limit = std::max(wanted, 1);
    while (true) {
        QCoro::Task<QList<TranscriptSearchResult>> searching = search(query, scope, limit);
        const QList<TranscriptSearchResult> hits = co_await std::move(searching);
        if (token.isCancelled())
            co_return found;
        // Each round brings the hits from the top rank again, so the previous round's are
        // replaced, not added to.
        found.order.clear();
        found.best.clear();
        for (const TranscriptSearchResult& hit : hits) {
            if (!found.best.contains(hit.transcriptId)) {
                found.order.append(hit.transcriptId);
                found.best.insert(hit.transcriptId, hit);
            }
        }
        // With 20 wanted, 20 hits from 6 transcripts lead to a round of 40; 33 hits there mean the
        // index is exhausted. The last round may name more than `wanted`.
        if (hits.size() < limit || found.order.size() >= wanted)
            co_return found;
        limit *= 2;
    }
}

} // namespace orvix
