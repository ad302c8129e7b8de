#pragma once

#include "store/Schema.h"

// Schema version 5.0.0 of the application's store.
//
// Its record classes, in order:
//   AppSchema5::AudioRecording, CustomAIModel, AppSchema5::Speaker, AppSchema5::SpeakerSegment,
//   TextReplacement, AppSchema5::ToolDefinition, ToolCall, AppSchema5::TranscriptionMode, VocabularyWord,
//   AppSchema5::Transcript, WritingToolInvocation (11)
// Its own copies of the record classes are not declared yet. Until they are,
// models() is empty and isDeclared() false: a store of this version is known
// to the plan, but no stage leads into or out of this version (mapping into an
// empty version would drop every table). Declare the copies in this
// namespace, in models/schema/v5/ with this version's RecordTraits (see
// models/store/README.md), list them in models() in the order above, and make
// isDeclared() true.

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
// 4. Empty until the records exist; then it is
// migration::didMigrateV4toV5<ToolDefinition, Transcript> over this version's copies.
store::MigrationStage::Step didMigrateFromV4();

} // namespace orvix::AppSchema5
