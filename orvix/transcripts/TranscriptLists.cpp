/*
 * Works on lists by identity: one function drops transcripts with repeated ids, the other spots
 * transcript records among a save's identifiers.
 */
#include "transcripts/TranscriptLists.h"

#include "store/PersistentModel.h"
#include "transcripts/Transcript.h"

#include <QSet>

#include <algorithm>

namespace orvix {

QList<std::shared_ptr<Transcript>> withoutRepeatedTranscripts(const QList<std::shared_ptr<Transcript>>& transcripts)
{
    QList<std::shared_ptr<Transcript>> unique;
    unique.reserve(transcripts.size());
    QSet<QUuid> seen;
    for (const std::shared_ptr<Transcript>& transcript : transcripts) {
        // Equality is by id, so two objects holding one record count as repeats.
        if (!seen.contains(transcript->id())) {
            seen.insert(transcript->id());
            unique.append(transcript);
        }
    }
    return unique;
}

bool namesTranscript(const QList<store::PersistentIdentifier>& identifiers)
{
    // Matches the entity name's ending, case-sensitively; an empty list gives false.
    return std::any_of(identifiers.begin(), identifiers.end(),
        [](const store::PersistentIdentifier& id) { return id.entityName.endsWith(QLatin1String("Transcript")); });
}

} // namespace orvix
