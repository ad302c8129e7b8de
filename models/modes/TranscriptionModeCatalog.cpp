/*
 * Builds the built-in modes as fresh objects: a factory fills the shared system arguments with its
 * name, icon, activation targets and prompt tool, and make() turns them into a mode. systemMode()
 * picks the factory for a descriptor, which is how seeding reaches them. Seeding finds a stored
 * mode by its name, so a name given here must resolve to the same descriptor. It skips a
 * descriptor that already has a stored mode, so an edit to a recipe reaches only modes created
 * afterwards.
 */
#include "modes/TranscriptionMode.h"

#include "modes/SystemModeTargets.h"
#include "providers/AIModelIdentifiers.h"
#include "tools/Prompts.h"
#include "tools/ToolDefinition.h"

// The seven built-in system modes as they are first made.

namespace orvix {

namespace {

// The prompt steps that exist only inside one built-in mode.
const QString& vibeCodePromptImproverPrompt()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QString prompt = QString(Prompts::vibeCodePromptImprover);
    return prompt;
}

const QString& promptImproverPrompt()
{
    static const QString prompt = QString(Prompts::promptImprover);
    return prompt;
}

const QString& meetingNotesFormatterPrompt()
{
    static const QString prompt = QString(Prompts::meetingNotesFormatter);
    return prompt;
}

// Each call makes a new tool, so no two modes share one. It has no model of its own; its prompt is
// what keeps it through the normalising in make(), which drops tools with nothing to run.
std::shared_ptr<ToolDefinition> modeOwnTool(const QString& name, const QString& prompt)
{
    return ToolDefinition::make({.name = name,
        .prompt = prompt,
        .toolType = ToolTypeCase::textEnhancement,
        .modelConfig = std::nullopt,
        .isEnabled = true,
        .order = 0,
        .icon = std::nullopt,
        .scope = ToolScope::transcription,
        .isWritingToolEligible = true});
}

// What every built-in mode shares; the Meeting mode changes five of these.
TranscriptionMode::Arguments systemArguments(
    QString name, QString icon, QStringList applications, QStringList domains, TranscriptionMode::ToolList tools)
{
    // Designated initialisers have to follow the declaration order of Arguments. Fields left out
    // keep that struct's defaults: paste and application context on, streaming and speaker
    // identification off, and no speech-to-text model, so the user's default applies.
    return {.name = std::move(name),
        .icon = std::move(icon),
        .applicationIdentifiers = std::move(applications),
        .webDomains = std::move(domains),
        .toolDefinitions = std::move(tools),
        .isDefault = true,
        .kind = TranscriptionModeKind::system};
}

} // namespace

QString TranscriptionMode::notesModeIcon(const QVersionNumber& systemVersion)
{
    if (systemVersion >= QVersionNumber(15, 4))
        return QStringLiteral("long.text.page.and.pencil");
    if (systemVersion >= QVersionNumber(15, 0))
        return QStringLiteral("note.text");
    return QStringLiteral("square.and.pencil");
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::voiceMode()
{
    // The three empty lists are applications, web domains and tools: this mode has no activation
    // targets and no prompt step of its own.
    return make(systemArguments(QStringLiteral("Dictation"), QStringLiteral("waveform"), {}, {}, {}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::notesMode()
{
    // The symbol names are those of the newest symbol set, which the icon
    // theme of this desktop maps; there is no older set to fall back to.
    return make(systemArguments(
        QStringLiteral("Notes"), notesModeIcon(QVersionNumber(15, 4)), {}, {}, {ToolDefinition::notes()}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::emailMode()
{
    return make(systemArguments(QStringLiteral("Email"), QStringLiteral("envelope"),
        SystemModeTargets::emailApplications() + SystemModeTargets::linuxEmailApplications(),
        SystemModeTargets::emailDomains(), {ToolDefinition::emailFormatting()}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::documentMode()
{
    return make(systemArguments(QStringLiteral("Document Writing"), QStringLiteral("doc.text"),
        SystemModeTargets::documentApplications() + SystemModeTargets::linuxDocumentApplications(),
        SystemModeTargets::documentDomains(), {ToolDefinition::makeProfessional()}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::vibeCodingMode()
{
    return make(systemArguments(QStringLiteral("Vibe Coding"), QStringLiteral("terminal.fill"),
        SystemModeTargets::vibeCodingApplications() + SystemModeTargets::linuxVibeCodingApplications(), {},
        {modeOwnTool(QStringLiteral("Vibe Code Prompt Improver"), vibeCodePromptImproverPrompt())}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::promptImproverMode()
{
    return make(systemArguments(QStringLiteral("Prompt Improver"), QStringLiteral("brain"),
        SystemModeTargets::promptImproverApplications(), SystemModeTargets::promptImproverDomains(),
        {modeOwnTool(QStringLiteral("Prompt Improver"), promptImproverPrompt())}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::meetingNotesMode()
{
    Arguments arguments = systemArguments(QStringLiteral("Meeting"), QStringLiteral("person.2.wave.2"),
        SystemModeTargets::meetingApplications(), SystemModeTargets::meetingDomains(),
        {modeOwnTool(QStringLiteral("Meeting Notes Formatter"), meetingNotesFormatterPrompt())});
    arguments.recordDeviceOutput = true;
    arguments.identifySpeakers = true;
    arguments.enableStreaming = true;
    arguments.autoPasteTranscribedText = false;
    // A model set on the mode itself takes precedence over the user's default speech-to-text
    // model.
    arguments.sttModelConfig = ModelConfig(QString(AIModelIdentifiers::Transcription::deepgramNova3),
        QStringLiteral("deepgram"), ModelAccessType::serverMediated);
    return make(std::move(arguments));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::systemMode(SystemModeDescriptor descriptor)
{
    switch (descriptor) {
    case SystemModeDescriptor::dictation:
        return voiceMode();
    case SystemModeDescriptor::notes:
        return notesMode();
    case SystemModeDescriptor::email:
        return emailMode();
    case SystemModeDescriptor::documentWriting:
        return documentMode();
    case SystemModeDescriptor::vibeCoding:
        return vibeCodingMode();
    case SystemModeDescriptor::promptImprover:
        return promptImproverMode();
    case SystemModeDescriptor::meeting:
        return meetingNotesMode();
    }
    // Reached only for a value that none of the cases names; it keeps the function from ending
    // without a return value.
    return voiceMode();
}

} // namespace orvix
