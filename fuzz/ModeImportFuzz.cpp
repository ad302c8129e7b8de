// A shared mode file as anyone may send it: decoded, then imported into a store (thrown away after each input).
// A file that does not fit fails with the decoder's or the sharing's error and leaves nothing behind.

#include "FuzzSupport.h"
#include "assistant/ConversationSession.h"
#include "modes/TranscriptionMode.h"
#include "modes/TranscriptionModeDTO.h"
#include "modes/TranscriptionModeSharingError.h"
#include "store/ModelContainer.h"
#include "tools/ToolCall.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"
#include "writing/WritingToolInvocation.h"

#include <cstdlib>

using namespace orvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    static store::ModelContainer container(
        store::VersionedSchema{{1, 0, 0},
            store::Schema::of<AudioRecording, Transcript, TranscriptionMode, ToolDefinition, ConversationSession,
                ConversationMessage, Speaker, SpeakerSegment, ToolCall, TextReplacement, VocabularyWord,
                WritingToolInvocation>()},
        store::ModelConfiguration::inMemory());
    store::ModelContext& context = container.mainContext();
    try {
        const auto dto = decodeJson<TranscriptionModeDTO>(fuzz::bytesOf(data, size));
        QStringList notices;
        const auto mode = TranscriptionMode::fromDTO(dto, context, &notices);
        (void)mode->toDTO();
        context.save();
    } catch (const DecodingError&) {
    } catch (const TranscriptionModeSharingError&) {
        if (context.hasChanges())
            std::abort(); // a refused import leaves nothing half-inserted
    }
    context.rollback();
    for (const auto& mode : context.fetch<TranscriptionMode>())
        context.remove(mode);
    for (const auto& tool : context.fetch<ToolDefinition>())
        context.remove(tool);
    context.save();
    return 0;
}
