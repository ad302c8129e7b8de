/*
 * Maps chat scopes to picker options and back, and builds the two picker sections from the meeting
 * types and modes passed in. Nothing is kept between calls. The option id carries the round trip:
 * scopeOption writes a mode's UUID or a meeting type's id into it, and scope reads that same id
 * back. The id text written for a mode must therefore stay something QUuid can parse.
 */
#include "assistant/AssistantChatScopeChoices.h"

#include <QCollator>

#include <algorithm>

namespace orvix::AssistantChatScopeChoices {

AssistantChatScopeOption allMeetingsOption()
{
    return AssistantChatScopeOption::make(allMeetingsId.toString(), QStringLiteral("All meetings"),
        QStringLiteral("All"), AssistantChatScopeFamily::meetings,
        AssistantChatScopeIcon::system(QStringLiteral("person.2")), AssistantChatScopeOption::Kind::all);
}

AssistantChatScopeOption allTranscriptsOption()
{
    return AssistantChatScopeOption::make(allTranscriptsId.toString(), QStringLiteral("All transcripts"),
        QStringLiteral("All"), AssistantChatScopeFamily::transcripts,
        AssistantChatScopeIcon::system(QStringLiteral("doc.plaintext")), AssistantChatScopeOption::Kind::all);
}

// The match is by id, so a stored General type that was renamed still counts and no second one is
// added. Stored types [A, B] without it become [General, A, B].
QList<MeetingTypeDefinition> availableMeetingTypes(const QList<MeetingTypeDefinition>& stored)
{
    const MeetingTypeDefinition general = MeetingTypePalette::generalMeetingType();
    const bool hasGeneral
        = std::any_of(stored.begin(), stored.end(), [&](const MeetingTypeDefinition& t) { return t.id == general.id; });
    if (hasGeneral)
        return stored;
    QList<MeetingTypeDefinition> result{general};
    result.append(stored);
    return result;
}

QList<AssistantChatScopeSection> scopeSections(
    const QList<MeetingTypeDefinition>& meetingTypes, const QList<AssistantChatModeChoice>& modes)
{
    QList<MeetingTypeDefinition> sorted = meetingTypes;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is stable, so names that differ in case alone, such as "standup" and "Standup",
    // keep the order they were given in. It works on a copy and leaves the caller's list as it
    // was.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const MeetingTypeDefinition& a, const MeetingTypeDefinition& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    QList<AssistantChatScopeOption> meetings{allMeetingsOption()};
    for (const MeetingTypeDefinition& type : sorted)
        meetings.append(
            AssistantChatScopeOption::make(type.id, type.name, type.name, AssistantChatScopeFamily::meetings,
                AssistantChatScopeIcon::system(type.icon), AssistantChatScopeOption::Kind::filtered));
    QList<AssistantChatScopeOption> transcripts{allTranscriptsOption()};
    for (const AssistantChatModeChoice& mode : modes)
        transcripts.append(modeScopeOption(mode));
    return {AssistantChatScopeSection::make(QStringLiteral("Meetings"), QStringLiteral("Meetings"), meetings),
        AssistantChatScopeSection::make(QStringLiteral("Transcripts"), QStringLiteral("Transcripts"), transcripts)};
}

AssistantChatScopeIcon modeScopeIcon(const std::optional<QString>& icon)
{
    // A missing and an empty icon both become "mic". The prefix test below is case-sensitive:
    // "customWave" becomes an asset, while "CustomWave" is taken as a system icon.
    if (!icon || icon->isEmpty())
        return AssistantChatScopeIcon::system(QStringLiteral("mic"));
    if (icon->startsWith(QLatin1String("custom")))
        return AssistantChatScopeIcon::asset(*icon);
    return AssistantChatScopeIcon::system(*icon);
}

AssistantChatScopeOption modeScopeOption(const AssistantChatModeChoice& mode)
{
    // The id is the UUID in upper case without braces. scopeOption builds its fallback option in
    // the same form, so a mode keeps the same option id whether or not it is still in the list.
    return AssistantChatScopeOption::make(mode.id.toString(QUuid::WithoutBraces).toUpper(), mode.name, mode.name,
        AssistantChatScopeFamily::transcripts, modeScopeIcon(mode.icon), AssistantChatScopeOption::Kind::filtered);
}

AssistantChatScopeOption scopeOption(const AssistantChatScope& scope, const QList<MeetingTypeDefinition>& meetingTypes,
    const QList<AssistantChatModeChoice>& modes)
{
    if (scope.workspaceFamily == AssistantChatWorkspaceFamily::transcripts) {
        const std::optional<QUuid> modeId = scope.transcriptionModeID();
        if (!modeId)
            return allTranscriptsOption();
        for (const AssistantChatModeChoice& mode : modes) {
            if (mode.id == *modeId)
                return modeScopeOption(mode);
        }
        // The mode is no longer in the list. The chat is still filtered by it, so the option stays
        // a filtered one, titled with the name stored in the scope, or "Mode" if there is none.
        const QString title = scope.filterName.value_or(QStringLiteral("Mode"));
        return AssistantChatScopeOption::make(modeId->toString(QUuid::WithoutBraces).toUpper(), title, title,
            AssistantChatScopeFamily::transcripts, AssistantChatScopeIcon::system(QStringLiteral("mic")),
            AssistantChatScopeOption::Kind::filtered);
    }
    // Any family other than transcripts is handled as meetings from here on.
    const std::optional<QString> typeId = scope.meetingTypeID();
    if (!typeId)
        return allMeetingsOption();
    for (const MeetingTypeDefinition& type : meetingTypes) {
        if (type.id == *typeId)
            return AssistantChatScopeOption::make(type.id, type.name, type.name, AssistantChatScopeFamily::meetings,
                AssistantChatScopeIcon::system(type.icon), AssistantChatScopeOption::Kind::filtered);
    }
    const QString title = scope.filterName.value_or(QStringLiteral("Meeting Type"));
    return AssistantChatScopeOption::make(*typeId, title, title, AssistantChatScopeFamily::meetings,
        AssistantChatScopeIcon::system(QStringLiteral("person.2")), AssistantChatScopeOption::Kind::filtered);
}

AssistantChatScope scope(const AssistantChatScopeOption& option)
{
    if (option.family == AssistantChatScopeFamily::transcripts) {
        // Text that is not a UUID parses to the null QUuid, so a filtered transcripts option with
        // such an id falls through to all transcripts. Meeting type ids are free text and get no
        // such check.
        const QUuid id = QUuid::fromString(option.id);
        if (option.isFiltered() && !id.isNull())
            return AssistantChatScope::transcriptionMode(id, option.title);
        return AssistantChatScope::allTranscripts();
    }
    if (option.isFiltered())
        return AssistantChatScope::meetingType(option.id, option.title);
    return AssistantChatScope::allMeetings();
}

} // namespace orvix::AssistantChatScopeChoices
