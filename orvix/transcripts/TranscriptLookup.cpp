/*
 * Turns an id's text into at most one stored transcript, giving null for every failure.
 */
#include "transcripts/TranscriptLookup.h"

#include "store/ModelContext.h"
#include "store/Predicate.h"
#include "transcripts/Transcript.h"

#include <QUuid>

namespace orvix {

std::shared_ptr<Transcript> fetchTranscript(store::ModelContext& context, const QString& idText)
{
    const QUuid id(idText);
    // QUuid reads malformed text as the null id, so the store isn't asked for it.
    if (id.isNull())
        return nullptr;
    try {
        const QList<std::shared_ptr<Transcript>> found
            = context.fetch(store::FetchDescriptor<Transcript>{Transcript::idKey == id, {}, 1});
        return found.isEmpty() ? nullptr : found.first();
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace orvix
