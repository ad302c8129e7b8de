/*
 * Connects the version 1 transcript to the shared operations for creation, completion, superseding
 * and search. Completion alone is given RecordTraits, whose completionDuration makes a repeated
 * call write the duration again instead of keeping the first one.
 */
#include "schema/v1/Transcript.h"

#include "schema/v1/AudioRecording.h"
#include "schema/v1/RecordTraits.h"
#include "schema/v1/Speaker.h"
#include "schema/v1/SpeakerSegment.h"
#include "schema/v1/ToolDefinition.h"
#include "schema/v1/TranscriptionMode.h"

namespace orvix::AppSchema1 {

std::shared_ptr<Transcript> Transcript::make(Arguments a, Settings& settings)
{
    return records::makeTranscript<Transcript>(a.full(), settings);
}

void Transcript::complete(const QString& t)
{
    records::complete<RecordTraits>(*this, t);
}

void Transcript::markAsSuperseded()
{
    records::markAsSuperseded(*this);
}

bool Transcript::matchesSearchQuery(const QString& query) const
{
    return records::transcriptMatchesSearchQuery(*this, query);
}

ORVIX_DEFINE_MODEL(Transcript)

} // namespace orvix::AppSchema1
