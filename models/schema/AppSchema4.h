#pragma once

#include "store/Schema.h"

// Schema version 4.0.0 of the application's store.
//
// Its record classes, in order:
//   AppSchema4::AudioRecording, CustomAIModel, AppSchema4::Speaker, AppSchema4::SpeakerSegment,
//   TextReplacement, AppSchema4::ToolDefinition, ToolCall, AppSchema4::TranscriptionMode, VocabularyWord,
//   AppSchema4::Transcript, WritingToolInvocation (11)
// Its own copies live in models/schema/v4/ with this version's RecordTraits
// (see models/store/README.md).

namespace orvix::AppSchema4 {

inline store::SchemaVersion versionIdentifier()
{
    return {4, 0, 0};
}
store::Schema models();
bool isDeclared();
inline store::VersionedSchema versioned()
{
    return {versionIdentifier(), models()};
}

// The step that runs after a store is mapped into this version from version
// 3: migration::didMigrateV3toV4 over this version's copies.
store::MigrationStage::Step didMigrateFromV3();

} // namespace orvix::AppSchema4
