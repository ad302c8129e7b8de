/*
 * Lists the current record classes as a schema and checks that list by its length, which decides
 * whether the migration plan may lead into this version.
 */
#include "schema/AppSchema6.h"

#include "assistant/ConversationSession.h"
#include "modes/TranscriptionMode.h"
#include "providers/CustomAIModel.h"
#include "tools/ToolCall.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"
#include "writing/WritingToolInvocation.h"

namespace orvix::AppSchema6 {

store::Schema models()
{
    // THE CURRENT RECORD LIST, in the order of the schema description.
    return store::Schema::of<AudioRecording, CustomAIModel, Speaker, SpeakerSegment, TextReplacement, ToolDefinition,
        ToolCall, TranscriptionMode, VocabularyWord, Transcript, ConversationSession, ConversationMessage,
        WritingToolInvocation>();
}

bool isComplete()
{
    // The count must change together with the list in models(): with a fourteenth class and 13
    // left here, plan() would drop the 5 to 6 stage.
    return models().entities().size() == 13;
}

} // namespace orvix::AppSchema6
