#pragma once

#include "store/ModelContext.h"
#include "store/Predicate.h"
#include "tools/ToolVocabulary.h"
#include "transcripts/TranscriptionSourceType.h"

#include <cmath>

// The custom steps of the application's migration plan. Each runs after the
// store has been mapped into the stage's target version, on a context over
// that version's records, except the one step that runs before the mapping
// from version 3, on version-3 records; each saves once at its end when
// anything changed. A failed fetch or save passes out unchanged and fails the
// opening of the store, which then keeps the file as it was.
//
// The steps of versions 3 to 5 are written over the record types of their
// version (a tool definition with `transcriptionMode` and `scope`, a
// transcript with `transcriptionSource` or with its duration in seconds), so
// each version's own copies plug in.

namespace orvix::migration {

// Tools that belong to no mode are writing tools.
template <class Tool>
void assignWritingScopeToToolsWithoutMode(store::ModelContext& context)
{
    for (const auto& tool :
        context.fetch(store::FetchDescriptor<Tool>{Tool::transcriptionModeKey == nullptr, {}, {}, 0}))
        tool->setScope(ToolScope::writing);
}

// Version 3 to 4, before the mapping, on version-3 transcripts. Version 4
// drops the duration in seconds and keeps only the milliseconds, which
// version 3 never wrote on completion (and a store from version 2 holds 0):
// where the milliseconds are 0, the seconds become milliseconds, truncated, as
// version 4 itself computes them. Seconds that are 0, not a number, infinite
// or too large for 64-bit milliseconds leave 0; milliseconds already there
// stay.
template <class Transcript>
void willMigrateV3toV4(store::ModelContext& context)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    for (const auto& transcript : context.fetch(
             store::FetchDescriptor<Transcript>{Transcript::transcriptionDurationMsKey == qint64(0), {}, {}, 0})) {
        const double milliseconds = transcript->transcriptionDuration() * 1000;
        if (!std::isfinite(milliseconds) || !(milliseconds > -limit && milliseconds < limit))
            continue;
        if (const auto whole = qint64(milliseconds); whole != 0)
            transcript->setTranscriptionDurationMs(whole);
    }
    if (context.hasChanges())
        context.save();
}

// Version 3 to 4, after the mapping: loose tools become writing tools; every
// transcript was a dictation, the only source before version 4.
template <class Tool, class Transcript>
void didMigrateV3toV4(store::ModelContext& context)
{
    assignWritingScopeToToolsWithoutMode<Tool>(context);
    for (const auto& transcript : context.fetch<Transcript>())
        transcript->setTranscriptionSource(TranscriptionSourceType::dictation);
    if (context.hasChanges())
        context.save();
}

// Version 4 to 5, where the source became optional: a transcript without a
// source becomes a dictation. A file transcript keeps its source.
template <class Tool, class Transcript>
void didMigrateV4toV5(store::ModelContext& context)
{
    for (const auto& transcript : context.fetch<Transcript>()) {
        if (!transcript->transcriptionSource())
            transcript->setTranscriptionSource(TranscriptionSourceType(TranscriptionSourceType::dictation));
    }
    assignWritingScopeToToolsWithoutMode<Tool>(context);
    if (context.hasChanges())
        context.save();
}

// Version 5 to 6, on the current records: each mode gets its kind (a default
// mode named "voice" becomes "Dictation"; "summarize" becomes the summarizer,
// never a default mode), auto-paste as its kind wants it, no auto-submit and
// context capture on; loose tools become writing tools; a transcript with any
// captured context text gets its creation time as capture time.
void didMigrateV5toV6(store::ModelContext& context);

} // namespace orvix::migration
