#pragma once

#include "assistant/AssistantChatScope.h"
#include "assistant/AssistantChatScopeOption.h"
#include "meetings/MeetingTypeDefinition.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// What an assistant chat may search, as the workspace offers it: the options of its two sections, the option
// shown for a stored scope, and the scope stored for a chosen option. Pure functions of the meeting-type setting
// and the transcription modes.

namespace orvix {

// A transcription mode as the scope choices read it.
struct AssistantChatModeChoice {
    QUuid id;
    QString name;
    std::optional<QString> icon;
};

namespace AssistantChatScopeChoices {

inline constexpr QStringView allMeetingsId = u"meetings-all";
inline constexpr QStringView allTranscriptsId = u"transcripts-all";

AssistantChatScopeOption allMeetingsOption();
AssistantChatScopeOption allTranscriptsOption();

// The stored meeting types, with the built-in General type first when they lack it.
QList<MeetingTypeDefinition> availableMeetingTypes(const QList<MeetingTypeDefinition>& stored);
// "Meetings" (all, then the types by name ignoring case) and "Transcripts" (all, then the modes as given).
QList<AssistantChatScopeSection> scopeSections(
    const QList<MeetingTypeDefinition>& meetingTypes, const QList<AssistantChatModeChoice>& modes);
AssistantChatScopeIcon modeScopeIcon(const std::optional<QString>& icon);
AssistantChatScopeOption modeScopeOption(const AssistantChatModeChoice& mode);
AssistantChatScopeOption scopeOption(const AssistantChatScope& scope, const QList<MeetingTypeDefinition>& meetingTypes,
    const QList<AssistantChatModeChoice>& modes);
AssistantChatScope scope(const AssistantChatScopeOption& option);

} // namespace AssistantChatScopeChoices

} // namespace orvix
