#include "schema/AppSchema6.h"

#include "AudioRecording.h"
#include "ConversationSession.h"
#include "CustomAIModel.h"
#include "Speaker.h"
#include "SpeakerSegment.h"
#include "TextReplacement.h"
#include "ToolCall.h"
#include "ToolDefinition.h"
#include "Transcript.h"
#include "TranscriptionMode.h"
#include "VocabularyWord.h"
#include "WritingToolInvocation.h"

namespace orvix::AppSchema6 {

store::Schema models()
{
    // THE CURRENT RECORD LIST, in the order of the schema description.
    return store::Schema::of<AudioRecording, CustomAIModel, Speaker, SpeakerSegment, TextReplacement, ToolDefinition,
                             ToolCall, TranscriptionMode, VocabularyWord, Transcript, ConversationSession,
                             ConversationMessage, WritingToolInvocation>();
}

bool isComplete()
{
    return models().entities().size() == 13;
}

} // namespace orvix::AppSchema6
