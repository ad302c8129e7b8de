#pragma once

#include <QList>

#include <memory>

namespace orvix {

namespace store {
struct PersistentIdentifier;
} // namespace store
class Transcript;

// The transcripts without repeated ids, the first of each kept, in order.
QList<std::shared_ptr<Transcript>> withoutRepeatedTranscripts(const QList<std::shared_ptr<Transcript>>& transcripts);
// Whether a save's identifiers name a transcript record (of any schema version).
bool namesTranscript(const QList<store::PersistentIdentifier>& identifiers);

} // namespace orvix
