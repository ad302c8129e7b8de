#pragma once

#include "store/Schema.h"

// Schema version 1.0.0 of the application's store.
//
// Its record classes, in order:
//   AppSchema1::AudioRecording, AppSchema1::CustomAIModel, AppSchema1::Speaker, AppSchema1::SpeakerSegment,
//   TextReplacement, AppSchema1::ToolDefinition, ToolCall, AppSchema1::TranscriptionMode, VocabularyWord,
//   AppSchema1::Transcript (10)
// Its own copies live in models/schema/v1/ with this version's RecordTraits
// (see models/store/README.md).

namespace orvix::AppSchema1 {

inline store::SchemaVersion versionIdentifier()
{
    return {1, 0, 0};
}
store::Schema models();
bool isDeclared();
inline store::VersionedSchema versioned()
{
    return {versionIdentifier(), models()};
}

} // namespace orvix::AppSchema1
