#pragma once

#include "store/Schema.h"

// Schema version 6.0.0, the current version of the application's store: the
// record classes without a version prefix.

namespace orvix::AppSchema6 {

inline store::SchemaVersion versionIdentifier()
{
    return {6, 0, 0};
}
// AudioRecording, CustomAIModel, Speaker, SpeakerSegment, TextReplacement,
// ToolDefinition, ToolCall, TranscriptionMode, VocabularyWord, Transcript,
// ConversationSession, ConversationMessage, WritingToolInvocation, in this
// order.
store::Schema models();
// Whether every one of the thirteen classes is declared. Until then no store
// is migrated into this version: the mapping would drop the tables of the
// missing classes, and with them the user's records.
bool isComplete();
inline store::VersionedSchema versioned()
{
    return {versionIdentifier(), models()};
}

} // namespace orvix::AppSchema6
