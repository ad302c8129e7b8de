/*
 * Binds version 3's record classes into a schema and hands the migration plan the step for leaving
 * this version, instantiated over this version's own transcript class.
 */
#include "schema/AppSchema3.h"

#include "providers/CustomAIModel.h"
#include "schema/MigrationSteps.h"
#include "schema/v3/AudioRecording.h"
#include "schema/v3/Speaker.h"
#include "schema/v3/SpeakerSegment.h"
#include "schema/v3/ToolDefinition.h"
#include "schema/v3/Transcript.h"
#include "schema/v3/TranscriptionMode.h"
#include "tools/ToolCall.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"

namespace orvix::AppSchema3 {

store::Schema models()
{
    return store::Schema::of<AudioRecording, CustomAIModel, Speaker, SpeakerSegment, TextReplacement, ToolDefinition,
        ToolCall, TranscriptionMode, VocabularyWord, Transcript>();
}

bool isDeclared()
{
    return true;
}

// The step must read version 3 records, because the seconds it converts are gone once the store is
// mapped.
store::MigrationStage::Step willMigrateToV4()
{
    return &migration::willMigrateV3toV4<Transcript>;
}

} // namespace orvix::AppSchema3
