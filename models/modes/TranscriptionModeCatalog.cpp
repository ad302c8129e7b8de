#include "modes/TranscriptionMode.h"

#include "providers/AIModelIdentifiers.h"
#include "tools/Prompts.h"
#include "tools/ToolDefinition.h"

// The seven built-in system modes as they are first made.

namespace orvix {

namespace {

// The prompt steps that exist only inside one built-in mode.
const QString& vibeCodePromptImproverPrompt()
{
    static const QString prompt = QString(Prompts::vibeCodePromptImprover);
    return prompt;
}

const QString& promptImproverPrompt()
{
    static const QString prompt = QString(Prompts::promptImprover);
    return prompt;
}

// Every line keeps its four leading spaces: they are part of the prompt.
const QString& meetingNotesFormatterPrompt()
{
    static const QString prompt
        = QStringLiteral("    Summarize this meeting transcript with:\n"
                         "    - Key decisions made\n"
                         "    - Action items (who does what)\n"
                         "    - Important discussion points\n"
                         "    - Next steps\n"
                         "\n"
                         "    Return only the formatted meeting notes. No preamble, no introduction, no explanation.");
    return prompt;
}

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
        {QStringLiteral("com.apple.mail"), QStringLiteral("com.microsoft.Outlook")},
        {QStringLiteral("mail.google.com"), QStringLiteral("outlook.live.com"), QStringLiteral("mail.yahoo.com")},
        {ToolDefinition::emailFormatting()}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::documentMode()
{
    return make(systemArguments(QStringLiteral("Document Writing"), QStringLiteral("doc.text"),
        {QStringLiteral("com.microsoft.Word"), QStringLiteral("com.apple.Pages"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("docs.google.com"), QStringLiteral("office.com")}, {ToolDefinition::makeProfessional()}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::vibeCodingMode()
{
    return make(systemArguments(QStringLiteral("Vibe Coding"), QStringLiteral("terminal.fill"),
        {QStringLiteral("com.todesktop.230313mzl4w4u92"), QStringLiteral("com.googlecode.iterm2"),
            QStringLiteral("com.apple.Terminal"), QStringLiteral("com.mitchellh.ghostty"),
            QStringLiteral("net.kovidgoyal.kitty"), QStringLiteral("com.microsoft.VSCode")},
        {}, {modeOwnTool(QStringLiteral("Vibe Code Prompt Improver"), vibeCodePromptImproverPrompt())}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::promptImproverMode()
{
    return make(systemArguments(QStringLiteral("Prompt Improver"), QStringLiteral("brain"),
        {QStringLiteral("com.anthropic.claude-macos"), QStringLiteral("com.openai.chat"),
            QStringLiteral("com.lmstudio.app")},
        {QStringLiteral("claude.ai"), QStringLiteral("chatgpt.com"), QStringLiteral("gemini.google.com")},
        {modeOwnTool(QStringLiteral("Prompt Improver"), promptImproverPrompt())}));
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::meetingNotesMode()
{
    Arguments arguments = systemArguments(QStringLiteral("Meeting"), QStringLiteral("person.2.wave.2"),
        {QStringLiteral("us.zoom.xos"), QStringLiteral("com.microsoft.teams"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("zoom.us"), QStringLiteral("teams.microsoft.com"), QStringLiteral("meet.google.com")},
        {modeOwnTool(QStringLiteral("Meeting Notes Formatter"), meetingNotesFormatterPrompt())});
    arguments.recordDeviceOutput = true;
    arguments.identifySpeakers = true;
    arguments.enableStreaming = true;
    arguments.autoPasteTranscribedText = false;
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
    return voiceMode();
}

} // namespace orvix
