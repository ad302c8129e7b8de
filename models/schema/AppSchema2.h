#pragma once

#include "store/Schema.h"

// Schema version 2.0.0 of the application's store.
//
// Its record classes, in order:
//   AppSchema2::AudioRecording, AppSchema1::CustomAIModel, AppSchema2::Speaker, AppSchema2::SpeakerSegment,
//   TextReplacement, AppSchema2::ToolDefinition, ToolCall, AppSchema2::TranscriptionMode, VocabularyWord,
//   AppSchema2::Transcript (10)
// Its own copies live in models/schema/v2/ with this version's RecordTraits
// (see models/store/README.md); the custom model is version 1's
// (models/schema/v1/).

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
