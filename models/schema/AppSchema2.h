#pragma once

#include "store/Schema.h"

// Schema version 2.0.0 of the application's store.
//
// Its record classes, in order:
//   AppSchema2::AudioRecording, AppSchema1::CustomAIModel, AppSchema2::Speaker, AppSchema2::SpeakerSegment,
//   TextReplacement, AppSchema2::ToolDefinition, ToolCall, AppSchema2::TranscriptionMode, VocabularyWord,
//   AppSchema2::Transcript (10)
// Its own copies of the record classes are not declared yet. Until they are,
// models() is empty and isDeclared() false: a store of this version is known
// to the plan, but no stage leads into or out of this version (mapping into an
// empty version would drop every table). Declare the copies in this
// namespace, in models/schema/v2/ with this version's RecordTraits (see
// models/store/README.md), list them in models() in the order above, and make
// isDeclared() true.

namespace orvix::AppSchema2 {

inline store::SchemaVersion versionIdentifier()
{
    return {2, 0, 0};
}
store::Schema models();
bool isDeclared();
inline store::VersionedSchema versioned()
{
    return {versionIdentifier(), models()};
}

} // namespace orvix::AppSchema2
