/*
 * Settles what a transcription works with before and around the recognition: the captured context,
 * the meeting type, the tools to run and the model to name or request. Context and meeting details
 * are written to the transcript, while tools and configurations are worked out from the mode and
 * the current settings at each call. Storing the meeting type and building the notes tool go
 * through the same lookup, so both arrive at the same type when given the same input. Tools can
 * then be divided between the backend and this computer.
 */
#include "transcription/TranscriptionService.h"

#include "links/AppURLSchemes.h"
#include "meetings/MeetingNotesToolDefinitionFactory.h"
#include "meetings/MeetingTypeDefinition.h"
#include "modes/SystemModeDescriptor.h"
#include "modes/TranscriptionMode.h"
#include "providers/LocalModelPaths.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

namespace orvix {

namespace {

// Something other than white space and line breaks.
bool hasVisibleText(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty();
}

// Decided by the mode's name; a name without a system descriptor is not a meeting.
bool isMeetingMode(const TranscriptionMode& mode)
{
    const std::optional<SystemModeDescriptor> descriptor = TranscriptionMode::systemModeDescriptor(mode.name());
    return descriptor && *descriptor == SystemModeDescriptor::meeting;
}

} // namespace

// Blank values are skipped, so a field the transcript already has is not overwritten with nothing.
// Only the bundle identifier is trimmed before it is stored.
void TranscriptionService::applyContext(
    const std::optional<TranscriptionContext>& context, Transcript& transcript) const
{
    if (!context)
        return;
    bool wrote = false;
    if (hasVisibleText(context->selectedText)) {
        transcript.setContextSelectedText(context->selectedText);
        wrote = true;
    }
    if (hasVisibleText(context->focusedInputAreaText)) {
        transcript.setContextFocusedInputText(context->focusedInputAreaText);
        wrote = true;
    }
    if (hasVisibleText(context->clipboardText)) {
        transcript.setContextClipboardText(context->clipboardText);
        wrote = true;
    }
    if (hasVisibleText(context->applicationName)) {
        transcript.setSourceAppName(context->applicationName);
        wrote = true;
    }
    if (hasVisibleText(context->bundleIdentifier)) {
        transcript.setSourceAppBundleId(context->bundleIdentifier->trimmed());
        wrote = true;
    }
    // The date is set once and only if something was written; applying another context later keeps
    // the first date.
    if (wrote && !transcript.contextCapturedAt())
        transcript.setContextCapturedAt(m_collaborators.clock());
}

// Tries the context's id, then the one stored on the transcript, then the general type. An id no
// longer found in the settings falls through to the next choice instead of failing.
MeetingTypeDefinition TranscriptionService::resolveMeetingType(
    const Transcript& transcript, const std::optional<TranscriptionContext>& context) const
{
    const QList<MeetingTypeDefinition> types
        = meetingTypesIncludingGeneral(m_collaborators.settings.value(SettingsKeys::meetingTypes));
    const auto withId = [&types](const QString& id) -> std::optional<MeetingTypeDefinition> {
        for (const MeetingTypeDefinition& type : types) {
            if (type.id == id)
                return type;
        }
        return std::nullopt;
    };
    if (context && context->meetingTypeId) {
        const QString id = context->meetingTypeId->trimmed();
        if (!id.isEmpty()) {
            if (std::optional<MeetingTypeDefinition> type = withId(id))
                return *type;
        }
    }
    if (const std::optional<QString> stored = transcript.meetingTypeID()) {
        if (std::optional<MeetingTypeDefinition> type = withId(*stored))
            return *type;
    }
    const MeetingTypeDefinition general = MeetingTypePalette::generalMeetingType();
    // The settings' entry for the general type is preferred to the built-in one, so this always
    // returns a type.
    return withId(general.id).value_or(general);
}

// Stores the id as well as a snapshot of the type. Blank scratch notes in the context leave the
// transcript's own notes in place.
void TranscriptionService::applyMeetingContext(
    const TranscriptionMode& mode, const std::optional<TranscriptionContext>& context, Transcript& transcript) const
{
    if (!isMeetingMode(mode))
        return;
    const MeetingTypeDefinition type = resolveMeetingType(transcript, context);
    transcript.setMeetingTypeID(type.id);
    transcript.captureMeetingTypeSnapshot(type);
    if (context && hasVisibleText(context->meetingScratchNotes))
        transcript.setMeetingScratchNotes(context->meetingScratchNotes);
}

TranscriptionService::ToolList TranscriptionService::resolvedToolDefinitions(const TranscriptionMode& mode,
    const Transcript& transcript, const std::optional<TranscriptionContext>& context) const
{
    // A skipped recording gets no tools at all, not even meeting notes.
    if (const std::shared_ptr<AudioRecording> recording = transcript.audioRecording();
        recording && m_postProcessingSkipped.contains(recording->id()))
        return {};
    const ToolList tools = mode.postProcessingToolDefinitions(m_collaborators.settings);
    if (!isMeetingMode(mode))
        return tools;
    const MeetingTypeDefinition type = resolveMeetingType(transcript, context);
    // Notes in the context win over those already stored on the transcript.
    const std::optional<QString> notes = context && hasVisibleText(context->meetingScratchNotes)
        ? context->meetingScratchNotes
        : transcript.meetingScratchNotes();
    // The meeting's notes take the place of the mode's own prompts; title and speaker steps stay.
    ToolList resolved;
    // A list of title, custom prompt and speaker names becomes title, speaker names and meeting
    // notes.
    for (const std::shared_ptr<ToolDefinition>& tool : tools) {
        if (tool->transcriptPostProcessingKind() != TranscriptPostProcessingConfiguration::Kind::customPrompt)
            resolved.append(tool);
    }
    resolved.append(MeetingNotesToolDefinitionFactory::makeToolDefinition(
        type, notes, mode.effectivePostProcessingModelConfig(m_collaborators.settings)));
    return resolved;
}

// Swaps in the diarizing model when speakers are wanted: "openai/gpt-4o-mini-transcribe" becomes
// "openai/gpt-4o-transcribe-diarize". Other providers and models come back unchanged.
QString TranscriptionService::effectiveModelId(
    const QString& providerId, const QString& modelId, bool enableDiarization)
{
    if (!enableDiarization || providerId != QLatin1String("openai"))
        return modelId;
    const QStringList pieces = modelId.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Only an id of exactly two pieces has a prefix; with three pieces the whole id is compared
    // and matches nothing.
    const std::optional<QString> prefix = pieces.size() == 2 ? std::optional<QString>(pieces[0]) : std::nullopt;
    const QString name = pieces.size() == 2 ? pieces[1] : modelId;
    const QString lowered = name.toLower();
    if (lowered != QLatin1String("gpt-4o-transcribe") && lowered != QLatin1String("gpt-4o-mini-transcribe"))
        return modelId;
    const QString diarizing = QStringLiteral("gpt-4o-transcribe-diarize");
    return prefix ? *prefix + QLatin1Char('/') + diarizing : diarizing;
}

void TranscriptionService::nameOnDeviceRecognition(
    Transcript& transcript, LocalTranscriptionModelId model, const std::optional<QString>& language)
{
    transcript.setSttProviderId(LocalTranscriptionModelId::provider().rawValue());
    transcript.setSttModelId(model.rawValue());
    // A blank language leaves the transcript's language as it was.
    if (language && !language->trimmed().isEmpty())
        transcript.setLanguage(language->trimmed());
}

std::pair<TranscriptionService::ToolList, TranscriptionService::ToolList>
TranscriptionService::splitToolDefinitionsByProcessingSide(const ToolList& tools) const
{
    // The backend runs a tool unless its model is reached directly or on this computer; an unknown access
    // type is the backend's.
    ToolList server;
    ToolList client;
    // Each tool lands in exactly one list, and both lists keep the tools' relative order.
    for (const std::shared_ptr<ToolDefinition>& tool : tools) {
        const ModelAccessType access
            = ModelAccessType::fromRawValue(tool->effectiveModelConfig(m_collaborators.settings).accessTypeRaw)
                  .value_or(ModelAccessType::serverMediated);
        (access == ModelAccessType::serverMediated ? server : client).append(tool);
    }
    return {server, client};
}

bool TranscriptionService::usesOnDeviceDiarization(const std::shared_ptr<TranscriptionMode>& mode) const
{
    if (!mode)
        return false;
    const ModelConfig speechModel = mode->effectiveSTTModelConfig(m_collaborators.settings);
    // An unknown access type gives an empty optional, which never equals local, so it counts as
    // not on this computer.
    return ModelAccessType::fromRawValue(speechModel.accessTypeRaw) == ModelAccessType(ModelAccessType::local)
        && mode->identifySpeakers() && m_collaborators.hardware.supportsDiarization;
}

std::optional<TranscriptionContext> TranscriptionService::contextResolvingApplicationName(
    std::optional<TranscriptionContext> context) const
{
    // Only an absent name is looked up; a name the context already has is kept.
    if (context && !context->applicationName && context->bundleIdentifier)
        context->applicationName = appDisplayName(context->bundleIdentifier);
    return context;
}

// Keyed by recording, so the choice holds for every transcript of it until it is cleared;
// resolvedToolDefinitions reads it.
void TranscriptionService::setPostProcessingSkipped(const QUuid& recordingId, bool skipped)
{
    if (skipped)
        m_postProcessingSkipped.insert(recordingId);
    else
        m_postProcessingSkipped.remove(recordingId);
}

} // namespace orvix
