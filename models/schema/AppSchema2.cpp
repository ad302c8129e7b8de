/*
 * Builds the version 2 record list and reports it as declared, which lets the migration plan use
 * the stages on either side of this version.
 */
#include "schema/AppSchema2.h"

#include "schema/v1/CustomAIModel.h"
#include "schema/v2/AudioRecording.h"
#include "schema/v2/Speaker.h"
#include "schema/v2/SpeakerSegment.h"
#include "schema/v2/ToolDefinition.h"
#include "schema/v2/Transcript.h"
#include "schema/v2/TranscriptionMode.h"
#include "tools/ToolCall.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"

namespace orvix::AppSchema2 {

store::Schema models()
{
    // Unqualified names find this namespace's copies before the shared orvix classes.
    return store::Schema::of<AudioRecording, AppSchema1::CustomAIModel, Speaker, SpeakerSegment, TextReplacement,
        ToolDefinition, ToolCall, TranscriptionMode, VocabularyWord, Transcript>();
}

bool isDeclared()
{
    return true;
}

} // namespace orvix::AppSchema2
