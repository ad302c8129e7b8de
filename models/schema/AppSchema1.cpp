/*
 * Lists the record classes that make up this schema version.
 */
#include "schema/AppSchema1.h"

#include "schema/v1/AudioRecording.h"
#include "schema/v1/CustomAIModel.h"
#include "schema/v1/Speaker.h"
#include "schema/v1/SpeakerSegment.h"
#include "schema/v1/ToolDefinition.h"
#include "schema/v1/Transcript.h"
#include "schema/v1/TranscriptionMode.h"
#include "tools/ToolCall.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"

namespace orvix::AppSchema1 {

store::Schema models()
{
    // Unqualified names are looked up in AppSchema1 first and then in orvix, which is how this
    // version's own classes and the shared ones can stand side by side.
    return store::Schema::of<AudioRecording, CustomAIModel, Speaker, SpeakerSegment, TextReplacement, ToolDefinition,
        ToolCall, TranscriptionMode, VocabularyWord, Transcript>();
}

bool isDeclared()
{
    return true;
}

} // namespace orvix::AppSchema1
