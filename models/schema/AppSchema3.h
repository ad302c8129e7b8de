#pragma once

#include "store/Schema.h"

// Schema version 3.0.0 of the application's store.
//
// Its record classes, in order:
//   AppSchema3::AudioRecording, CustomAIModel, AppSchema3::Speaker, AppSchema3::SpeakerSegment,
//   TextReplacement, AppSchema3::ToolDefinition, ToolCall, AppSchema3::TranscriptionMode, VocabularyWord,
//   AppSchema3::Transcript (10)
// Its own copies live in models/schema/v3/ with this version's RecordTraits
// (see models/store/README.md).

namespace orvix::AppSchema3 {

inline store::SchemaVersion versionIdentifier()
{
    return {3, 0, 0};
}
store::Schema models();
bool isDeclared();
inline store::VersionedSchema versioned()
{
    return {versionIdentifier(), models()};
}

// The step that runs before a store of this version is mapped into version 4:
// migration::willMigrateV3toV4 over this version's transcripts.
store::MigrationStage::Step willMigrateToV4();

} // namespace orvix::AppSchema3
