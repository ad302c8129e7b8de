#pragma once

#include "Cancellation.h"
#include "search/TranscriptSearchDocument.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

namespace orvix {

// The full-text index as the screens ask it: a query, its scope and a limit; hits in rank order, one per
// matching chunk. The application's is the index service's search.
using TranscriptLibrarySearch
    = std::function<QCoro::Task<QList<TranscriptSearchResult>>(QString query, TranscriptFTSScope scope, int limit)>;

// The search by meaning as the library page asks it: started at the first search (it may fetch a model and
// index the library), what the page says until it finds meanings (empty once it does), and its hits, best
// first, which follow those of the words. Empty members: words only.
struct TranscriptLibraryMeaningSearch {
    std::function<void()> prepare;
    std::function<QString()> notice;
    std::function<QCoro::Task<QList<TranscriptSearchResult>>(QString query, TranscriptFTSScope scope)> search;
};

// The transcripts a search names, each once in the order of its best hit, with that hit.
struct DistinctTranscriptHits {
    QList<QUuid> order;
    QHash<QUuid, TranscriptSearchResult> best;
};

// Asks the index for `wanted` hits and, since it gives one hit per chunk, asks again with twice the limit
// until the hits name `wanted` transcripts or the index has no more: a transcript rich in matching chunks
// cannot push the others out. Throws what the index throws; once the token is cancelled it asks no more and
// returns what it has.
QCoro::Task<DistinctTranscriptHits> searchDistinctTranscripts(
    TranscriptLibrarySearch search, QString query, TranscriptFTSScope scope, int wanted, CancellationToken token);

} // namespace orvix
