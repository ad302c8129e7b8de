/*
 * Binds version 5's record classes into a schema and supplies the step that finishes a migration
 * from version 4.
 */
#include "schema/AppSchema5.h"

#include "providers/CustomAIModel.h"
#include "schema/MigrationSteps.h"
#include "schema/v5/AudioRecording.h"
#include "schema/v5/Speaker.h"
#include "schema/v5/SpeakerSegment.h"
#include "schema/v5/ToolDefinition.h"
#include "schema/v5/Transcript.h"
#include "schema/v5/TranscriptionMode.h"
#include "tools/ToolCall.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"
#include "writing/WritingToolInvocation.h"

namespace orvix::AppSchema5 {

store::Schema models()
{
    return store::Schema::of<AudioRecording, CustomAIModel, Speaker, SpeakerSegment, TextReplacement, ToolDefinition,
        ToolCall, TranscriptionMode, VocabularyWord, Transcript, WritingToolInvocation>();
}

bool isDeclared()
{
    // The plan needs this to be true for both the 4 to 5 and the 5 to 6 stage.
    return true;
}

store::MigrationStage::Step didMigrateFromV4()
{
    // Instantiated over version 5's copies, since the source can only be absent, and so be tested
    // for, from this version on.
    return &migration::didMigrateV4toV5<ToolDefinition, Transcript>;
}

} // namespace orvix::AppSchema5
