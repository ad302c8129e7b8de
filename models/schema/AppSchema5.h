#pragma once

#include "store/Schema.h"

// Schema version 5.0.0 of the application's store.
//
// Its record classes, in order:
//   AppSchema5::AudioRecording, CustomAIModel, AppSchema5::Speaker, AppSchema5::SpeakerSegment,
//   TextReplacement, AppSchema5::ToolDefinition, ToolCall, AppSchema5::TranscriptionMode, VocabularyWord,
//   AppSchema5::Transcript, WritingToolInvocation (11)
// Its own copies live in models/schema/v5/ with this version's RecordTraits
// (see models/store/README.md).

namespace orvix::AppSchema5 {

inline store::SchemaVersion versionIdentifier()
{
    return {5, 0, 0};
}
store::Schema models();
bool isDeclared();
inline store::VersionedSchema versioned()
{
    return {versionIdentifier(), models()};
}

// The step that runs after a store is mapped into this version from version
// 4: migration::didMigrateV4toV5 over this version's copies.
store::MigrationStage::Step didMigrateFromV4();

} // namespace orvix::AppSchema5
