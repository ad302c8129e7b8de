#pragma once

// The built-in modes of the versions before the current one, and their table
// of descriptions. Written once over a version's mode and tool classes (whose
// presets bring the version's prompts) and forwarded to from the version's
// catalogue source. Identifiers and hosts are data, verbatim.

#include "modes/SystemModeTargets.h"
#include "modes/TranscriptionMode.h"
#include "schema/ModeOperations.h"
#include "tools/Prompts.h"

#include <QHash>
#include <QLatin1StringView>
#include <QSet>
#include <QVersionNumber>

#include <memory>
#include <optional>

namespace orvix::records {

// A tool the mode brings itself: enabled, for transcription, order 0.
template <class Tool>
std::shared_ptr<Tool> systemModeOwnTool(const char* name, QLatin1StringView prompt)
{
    return Tool::make({.name = QString::fromLatin1(name), .prompt = QString(prompt)});
}

// Numbers the tools by position, then makes the built-in mode.
template <class Mode>
std::shared_ptr<Mode> systemMode(typename Mode::Arguments arguments)
{
    for (qsizetype i = 0; i < arguments.toolDefinitions.size(); ++i)
        arguments.toolDefinitions[i]->setOrder(i);
    arguments.isDefault = true;
    return Mode::make(std::move(arguments));
}

template <class Mode>
std::shared_ptr<Mode> olderVoiceMode()
{
    return systemMode<Mode>({.name = QStringLiteral("Voice"), .icon = QStringLiteral("waveform")});
}

template <class Mode, class Tool>
std::shared_ptr<Mode> olderNotesMode()
{
    // The symbol the current catalogue picks; this desktop has one symbol set.
    return systemMode<Mode>({.name = QStringLiteral("Notes"),
        .icon = orvix::TranscriptionMode::notesModeIcon(QVersionNumber(15, 4)),
        .toolDefinitions = {Tool::notes()}});
}

template <class Mode, class Tool>
std::shared_ptr<Mode> olderEmailMode()
{
    return systemMode<Mode>({.name = QStringLiteral("Email"),
        .icon = QStringLiteral("envelope"),
        .applicationIdentifiers = SystemModeTargets::emailApplications(),
        .webDomains = SystemModeTargets::emailDomains(),
        .toolDefinitions = {Tool::emailFormatting()}});
}

template <class Mode, class Tool>
std::shared_ptr<Mode> olderDocumentMode()
{
    return systemMode<Mode>({.name = QStringLiteral("Document Writing"),
        .icon = QStringLiteral("doc.text"),
        .applicationIdentifiers = SystemModeTargets::documentApplications(),
        .webDomains = SystemModeTargets::documentDomains(),
        .toolDefinitions = {Tool::makeProfessional()}});
}

template <class Mode, class Tool>
std::shared_ptr<Mode> olderVibeCodingMode()
{
    return systemMode<Mode>({.name = QStringLiteral("Vibe Coding"),
        .icon = QStringLiteral("terminal.fill"),
        .applicationIdentifiers = SystemModeTargets::vibeCodingApplications(),
        .toolDefinitions = {systemModeOwnTool<Tool>("Vibe Code Prompt Improver", Prompts::vibeCodePromptImprover)}});
}

template <class Mode, class Tool>
std::shared_ptr<Mode> olderPromptImproverMode()
{
    return systemMode<Mode>({.name = QStringLiteral("Prompt Improver"),
        .icon = QStringLiteral("brain"),
        .applicationIdentifiers = SystemModeTargets::promptImproverApplications(),
        .webDomains = SystemModeTargets::promptImproverDomains(),
        .toolDefinitions = {systemModeOwnTool<Tool>("Prompt Improver", Prompts::promptImprover)}});
}

template <class Mode, class Tool>
std::shared_ptr<Mode> olderMeetingNotesMode()
{
    return systemMode<Mode>({.name = QStringLiteral("Meeting"),
        .icon = QStringLiteral("person.2.wave.2"),
        .applicationIdentifiers = SystemModeTargets::meetingApplications(),
        .webDomains = SystemModeTargets::meetingDomains(),
        .toolDefinitions
        = {systemModeOwnTool<Tool>("Meeting Notes Formatter", Prompts::meetingNotesFormatter), Tool::fixGrammar()},
        .recordDeviceOutput = true,
        .identifySpeakers = true});
}

// Mode name → description, as the older versions list them; the table and the
// built-in modes only partly agree.
const QHash<QString, QString>& olderModeDescriptions();
const QSet<QString>& olderModeNames();

// The description of a built-in mode by its exact name, from the table the
// version reads; none otherwise.
template <class Traits, class Mode>
std::optional<QString> olderModeDescription(const Mode& mode)
{
    if (!mode.isDefault())
        return std::nullopt;
    const auto& table = Traits::modeDescriptionTable == ModeDescriptionTable::current
        ? orvix::TranscriptionMode::defaultModeDescriptions()
        : olderModeDescriptions();
    if (auto it = table.constFind(mode.name()); it != table.constEnd())
        return *it;
    return std::nullopt;
}

} // namespace orvix::records

// Defines a version's built-in mode factories and description members by
// forwarding to the templates above; used once in the version's namespace,
// where its RecordTraits are declared.
#define ORVIX_OLDER_SYSTEM_MODES(Mode, Tool)                       \
    std::shared_ptr<Mode> Mode::voiceMode()                        \
    {                                                              \
        return records::olderVoiceMode<Mode>();                    \
    }                                                              \
    std::shared_ptr<Mode> Mode::notesMode()                        \
    {                                                              \
        return records::olderNotesMode<Mode, Tool>();              \
    }                                                              \
    std::shared_ptr<Mode> Mode::emailMode()                        \
    {                                                              \
        return records::olderEmailMode<Mode, Tool>();              \
    }                                                              \
    std::shared_ptr<Mode> Mode::documentMode()                     \
    {                                                              \
        return records::olderDocumentMode<Mode, Tool>();           \
    }                                                              \
    std::shared_ptr<Mode> Mode::vibeCodingMode()                   \
    {                                                              \
        return records::olderVibeCodingMode<Mode, Tool>();         \
    }                                                              \
    std::shared_ptr<Mode> Mode::promptImproverMode()               \
    {                                                              \
        return records::olderPromptImproverMode<Mode, Tool>();     \
    }                                                              \
    std::shared_ptr<Mode> Mode::meetingNotesMode()                 \
    {                                                              \
        return records::olderMeetingNotesMode<Mode, Tool>();       \
    }                                                              \
    const QHash<QString, QString>& Mode::defaultModeDescriptions() \
    {                                                              \
        return records::olderModeDescriptions();                   \
    }                                                              \
    const QSet<QString>& Mode::defaultModeNames()                  \
    {                                                              \
        return records::olderModeNames();                          \
    }                                                              \
    std::optional<QString> Mode::description() const               \
    {                                                              \
        return records::olderModeDescription<RecordTraits>(*this); \
    }
