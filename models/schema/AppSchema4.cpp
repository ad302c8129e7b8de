/*
 * Binds version 4's record classes into a schema, adding WritingToolInvocation to the list version
 * 3 has, and supplies the step that finishes a migration from version 3.
 */
#include "schema/AppSchema4.h"

#include "providers/CustomAIModel.h"
#include "schema/MigrationSteps.h"
#include "schema/v4/AudioRecording.h"
#include "schema/v4/Speaker.h"
#include "schema/v4/SpeakerSegment.h"
#include "schema/v4/ToolDefinition.h"
#include "schema/v4/Transcript.h"
#include "schema/v4/TranscriptionMode.h"
#include "tools/ToolCall.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"
#include "writing/WritingToolInvocation.h"

namespace orvix::AppSchema4 {

store::Schema models()
{
    return store::Schema::of<AudioRecording, CustomAIModel, Speaker, SpeakerSegment, TextReplacement, ToolDefinition,
        ToolCall, TranscriptionMode, VocabularyWord, Transcript, WritingToolInvocation>();
}

bool isDeclared()
{
    return true;
}

store::MigrationStage::Step didMigrateFromV3()
{
    // Both template arguments resolve to version 4's copies, the record types the context holds
    // after the mapping.
    return &migration::didMigrateV3toV4<ToolDefinition, Transcript>;
}

} // namespace orvix::AppSchema4
