/*
 * Gathers a meeting type, scratch notes, a model and speaker-labelled text, sends the raw
 * transcript through the router, and stores the trimmed answer on the transcript. All input is
 * read before the one suspension and all writes come after it, behind the check for an empty
 * answer, so a throw up to that point leaves the transcript as it was.
 */
#include "files/MeetingNotesRegenerationService.h"

#include "meetings/MeetingNotesToolDefinitionFactory.h"
#include "modes/TranscriptionMode.h"
#include "providers/AIModelList.h"
#include "providers/ModelListHelpers.h"
#include "routing/TranscriptPostProcessingService.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QStringList>

namespace orvix {

MeetingNotesRegenerationService::MeetingNotesRegenerationService(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

// Segments ("Host", " Hi "), ("", "Yes") and ("Guest", "  ") give "Host: Hi", an empty line, then
// "Speaker: Yes"; the third has no text and is dropped.
std::optional<QString> MeetingNotesRegenerationService::speakerLabelledText(const Transcript& transcript)
{
    QStringList lines;
    for (const std::shared_ptr<SpeakerSegment>& segment : transcript.sortedSpeakerSegments()) {
        const QString text = segment->text().trimmed();
        if (text.isEmpty())
            continue;
        const QString name = segment->speakerName().trimmed();
        lines.append((name.isEmpty() ? QStringLiteral("Speaker") : name) + QStringLiteral(": ") + text);
    }
    // An absent value, not an empty string, lets the caller leave the processing context out
    // altogether.
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QStringLiteral("\n\n"));
}

ModelConfig MeetingNotesRegenerationService::modelConfig(const Transcript& transcript) const
{
    if (const std::shared_ptr<TranscriptionMode> mode = transcript.transcriptionMode())
        return mode->effectivePostProcessingModelConfig(m_dependencies.settings);
    // Notes outside a mode are the assistant's work: its chosen model, else its first available candidate.
    return AIChatModelPreferenceResolver::resolve(m_dependencies.settings.value(SettingsKeys::aiChatLLMModelConfig),
        sortedByAccessType(m_dependencies.languageModels()));
}

QCoro::Task<QString> MeetingNotesRegenerationService::regenerateMeetingNotes(std::shared_ptr<Transcript> transcript,
    std::optional<MeetingTypeDefinition> meetingType, std::optional<QString> scratchNotes, store::ModelContext& context)
{
    MeetingTypeDefinition type = MeetingTypePalette::generalMeetingType();
    if (meetingType) {
        type = *meetingType;
    } else {
        const QList<MeetingTypeDefinition> types
            = meetingTypesIncludingGeneral(m_dependencies.settings.value(SettingsKeys::meetingTypes));
        if (std::optional<MeetingTypeDefinition> stored = transcript->resolvedMeetingType(types))
            type = *stored;
    }

    // Blank notes are none; notes with text go to the prompt as the user wrote them.
    std::optional<QString> notes = scratchNotes ? scratchNotes : transcript->meetingScratchNotes();
    if (notes && notes->trimmed().isEmpty())
        notes.reset();

    const std::shared_ptr<ToolDefinition> tool
        = MeetingNotesToolDefinitionFactory::makeToolDefinition(type, notes, modelConfig(*transcript));
    std::optional<LLMProcessingContext> processingContext;
    if (std::optional<QString> labelled = speakerLabelledText(*transcript))
        processingContext = LLMProcessingContext{.diarizedSegmentsText = std::move(labelled)};

    // The raw transcript, never the notes of an earlier run.
    QCoro::Task<LLMProcessingResult> processing
        = m_dependencies.router.processText(transcript->text(), tool, std::move(processingContext));
    // The coroutine suspends here. It shares ownership of the transcript but holds the context by
    // reference and reads the clock afterwards, so the context and this service must outlive the
    // task.
    const LLMProcessingResult result = co_await std::move(processing);
    const QString generated = result.processedText.trimmed();
    if (generated.isEmpty())
        throw MeetingNotesRegenerationError::noGeneratedContent();

    // No suspension lies between here and the save, so an overlapping run on the same thread
    // cannot mix its entries with these.
    transcript->setMeetingTypeID(type.id);
    transcript->captureMeetingTypeSnapshot(type);
    // Blank notes from the caller do not fall back to the stored ones: "  " was reset to none
    // above, and this call then passes that absence on to the transcript.
    transcript->setMeetingScratchNotes(notes);
    transcript->setProcessedText(generated);
    transcript->setMeetingNotesGeneratedAt(m_dependencies.clock());
    context.save();
    co_return generated;
}

} // namespace orvix
