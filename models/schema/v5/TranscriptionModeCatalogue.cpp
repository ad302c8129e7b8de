// Version 5's built-in modes and their descriptions.

#include "modes/SystemModeTargets.h"
#include "modes/TranscriptionMode.h"
#include "schema/v5/AudioRecording.h"
#include "schema/v5/RecordTraits.h"
#include "schema/v5/Speaker.h"
#include "schema/v5/SpeakerSegment.h"
#include "schema/v5/ToolDefinition.h"
#include "schema/v5/Transcript.h"
#include "schema/v5/TranscriptionMode.h"
#include "tools/Prompts.h"

#include <QLatin1StringView>

namespace orvix::AppSchema5 {

namespace {

struct V5DescriptionRow {
    QLatin1StringView name;
    QLatin1StringView description;
};
constexpr V5DescriptionRow kV5Descriptions[] = {
    {QLatin1StringView("Voice"), QLatin1StringView("General purpose transcription with standard formatting")},
    {QLatin1StringView("Email Writing"),
        QLatin1StringView("Optimized for professional email composition with proper formatting and punctuation")},
    {QLatin1StringView("Code Documentation"),
        QLatin1StringView("Optimized for coding and technical documentation with programming terminology")},
    {QLatin1StringView("Social Media"),
        QLatin1StringView("Casual transcription for social media posts with informal language")},
    {QLatin1StringView("Document Writing"),
        QLatin1StringView("Professional document composition with formal language and structure")},
    {QLatin1StringView("Vibe Coding"),
        QLatin1StringView("Optimized for prompt-based coding sessions with Cursor, Claude Code, etc.")},
    {QLatin1StringView("Prompt Improver"),
        QLatin1StringView("Enhanced writing for AI interactions and prompt engineering")},
};

std::shared_ptr<ToolDefinition> v5ModeOwnTool(const QString& name, QLatin1StringView prompt)
{
    return ToolDefinition::make({.name = name, .prompt = QString(prompt)});
}

// Numbers the tools by position, then makes the built-in mode.
std::shared_ptr<TranscriptionMode> v5SystemMode(TranscriptionMode::Arguments arguments)
{
    for (qsizetype i = 0; i < arguments.toolDefinitions.size(); ++i)
        arguments.toolDefinitions[i]->setOrder(i);
    arguments.isDefault = true;
    return TranscriptionMode::make(std::move(arguments));
}

} // namespace

std::shared_ptr<TranscriptionMode> TranscriptionMode::voiceMode()
{
    return v5SystemMode({.name = QStringLiteral("Voice"), .icon = QStringLiteral("waveform")});
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::notesMode()
{
    // The symbol the current catalogue picks; this desktop has one symbol set.
    return v5SystemMode({.name = QStringLiteral("Notes"),
        .icon = orvix::TranscriptionMode::notesModeIcon(QVersionNumber(15, 4)),
        .toolDefinitions = {ToolDefinition::notes()}});
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::emailMode()
{
    return v5SystemMode({.name = QStringLiteral("Email"),
        .icon = QStringLiteral("envelope"),
        .applicationIdentifiers = SystemModeTargets::emailApplications(),
        .webDomains = SystemModeTargets::emailDomains(),
        .toolDefinitions = {ToolDefinition::emailFormatting()}});
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::documentMode()
{
    return v5SystemMode({.name = QStringLiteral("Document Writing"),
        .icon = QStringLiteral("doc.text"),
        .applicationIdentifiers = SystemModeTargets::documentApplications(),
        .webDomains = SystemModeTargets::documentDomains(),
        .toolDefinitions = {ToolDefinition::makeProfessional()}});
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::vibeCodingMode()
{
    return v5SystemMode({.name = QStringLiteral("Vibe Coding"),
        .icon = QStringLiteral("terminal.fill"),
        .applicationIdentifiers = SystemModeTargets::vibeCodingApplications(),
        .toolDefinitions
        = {v5ModeOwnTool(QStringLiteral("Vibe Code Prompt Improver"), Prompts::vibeCodePromptImprover)}});
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::promptImproverMode()
{
    return v5SystemMode({.name = QStringLiteral("Prompt Improver"),
        .icon = QStringLiteral("brain"),
        .applicationIdentifiers = SystemModeTargets::promptImproverApplications(),
        .webDomains = SystemModeTargets::promptImproverDomains(),
        .toolDefinitions = {v5ModeOwnTool(QStringLiteral("Prompt Improver"), Prompts::promptImprover)}});
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::meetingNotesMode()
{
    return v5SystemMode({.name = QStringLiteral("Meeting"),
        .icon = QStringLiteral("person.2.wave.2"),
        .applicationIdentifiers = SystemModeTargets::meetingApplications(),
        .webDomains = SystemModeTargets::meetingDomains(),
        .toolDefinitions = {v5ModeOwnTool(QStringLiteral("Meeting Notes Formatter"), Prompts::meetingNotesFormatter),
            ToolDefinition::fixGrammar()},
        .recordDeviceOutput = true,
        .identifySpeakers = true});
}

const QHash<QString, QString>& TranscriptionMode::defaultModeDescriptions()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> built;
        for (const auto& row : kV5Descriptions)
            built.insert(QString(row.name), QString(row.description));
        return built;
    }();
    return table;
}

const QSet<QString>& TranscriptionMode::defaultModeNames()
{
    static const QSet<QString> names = [] {
        const QList<QString> keys = defaultModeDescriptions().keys();
        return QSet<QString>(keys.begin(), keys.end());
    }();
    return names;
}

std::optional<QString> TranscriptionMode::description() const
{
    if (!isDefault())
        return std::nullopt;
    const auto& table = defaultModeDescriptions();
    if (auto it = table.constFind(name()); it != table.constEnd())
        return *it;
    return std::nullopt;
}

} // namespace orvix::AppSchema5
