/*
 * Checks how the scope menu of the assistant's chat is built and how its options and scopes
 * convert into each other. Stored meeting types are first completed with General, then combined
 * with the modes into two titled sections, and each option found there is turned into a scope and
 * back. The second test takes the other direction, with scopes that no list can resolve, so the
 * title, icon and id have to come from the scope itself or from a fallback.
 */
#include "assistant/AssistantChatScopeChoices.h"

#include <gtest/gtest.h>

using namespace orvix;
namespace choices = AssistantChatScopeChoices;

namespace scope_choices_test {

// Starts from the built-in General type so that the fields not set here hold usable values, and
// replaces just the three that an option shows or is identified by.
MeetingTypeDefinition scopeChoicesType(const QString& id, const QString& name, const QString& icon)
{
    MeetingTypeDefinition type = MeetingTypePalette::generalMeetingType();
    type.id = id;
    type.name = name;
    type.icon = icon;
    return type;
}

QStringList scopeChoicesTitles(const AssistantChatScopeSection& section)
{
    QStringList titles;
    for (const AssistantChatScopeOption& option : section.options)
        titles.append(option.title);
    return titles;
}

} // namespace scope_choices_test

using namespace scope_choices_test;

TEST(AssistantChatScopeChoicesTest, SectionsOfferGeneralOnceAndSortTheTypesIgnoringCase)
{
    const QUuid notesMode = QUuid::createUuid();
    const QUuid customMode = QUuid::createUuid();
    const QList<AssistantChatModeChoice> modes{
        {notesMode, "Notes", std::nullopt}, {customMode, "Podcast", QStringLiteral("custom.podcast")}};
    // Stored in the reverse of the expected order and with one name in lower case. A sort by
    // character code would give Alpha, General, beta, so the expected Alpha, beta, General shows
    // that case is ignored.
    const QList<MeetingTypeDefinition> stored{
        scopeChoicesType("b", "beta", "b.circle"), scopeChoicesType("a", "Alpha", "a.circle")};

    // Two stored types become three because General is added in front. Its place here does not
    // carry over to the section, where it is sorted by name and comes last.
    const QList<MeetingTypeDefinition> available = choices::availableMeetingTypes(stored);
    ASSERT_EQ(available.size(), 3);
    EXPECT_EQ(available.first().id, "general");
    EXPECT_EQ(choices::availableMeetingTypes(available).size(), 3) << "a list with General is kept as it is";

    const QList<AssistantChatScopeSection> sections = choices::scopeSections(available, modes);
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].title, "Meetings");
    EXPECT_EQ(scopeChoicesTitles(sections[0]), (QStringList{"All meetings", "Alpha", "beta", "General"}));
    EXPECT_EQ(sections[0].options[0].id, "meetings-all");
    EXPECT_EQ(sections[1].title, "Transcripts");
    EXPECT_EQ(scopeChoicesTitles(sections[1]), (QStringList{"All transcripts", "Notes", "Podcast"}));
    EXPECT_EQ(sections[1].options[0].id, "transcripts-all");
    // Notes has no icon of its own and falls back to the system microphone. Podcast names one,
    // which is taken as an asset and not as a system symbol.
    EXPECT_EQ(sections[1].options[1].icon, AssistantChatScopeIcon::system("mic"));
    EXPECT_EQ(sections[1].options[2].icon, AssistantChatScopeIcon::asset("custom.podcast"));
    // Mode ids are compared as text, and QUuid writes lower case, so the expected value has to be
    // raised to upper case and stripped of its braces.
    EXPECT_EQ(sections[1].options[1].id, notesMode.toString(QUuid::WithoutBraces).toUpper());

    // Every offered option maps to a scope that maps back to the same option.
    for (const AssistantChatScopeSection& section : sections) {
        for (const AssistantChatScopeOption& option : section.options)
            EXPECT_EQ(choices::scopeOption(choices::scope(option), available, modes), option)
                << option.title.toStdString();
    }
}

TEST(AssistantChatScopeChoicesTest, StoredScopesWhoseTypeOrModeIsGoneStillShow)
{
    const QUuid gone = QUuid::createUuid();
    struct Case {
        const char* name;
        AssistantChatScope scope;
        QString title;
        QString icon;
        QString id;
    };
    // The name kept in the scope decides the title: "Old mode" survives its mode, while a missing
    // name gives the generic "Mode". The text "nope" cannot be read as a UUID, so that scope falls
    // back to all transcripts and its name "X" is dropped.
    const Case cases[] = {
        {"deleted mode with its name", AssistantChatScope::transcriptionMode(gone, QStringLiteral("Old mode")),
            "Old mode", "mic", gone.toString(QUuid::WithoutBraces).toUpper()},
        {"deleted mode without a name", AssistantChatScope::transcriptionMode(gone, std::nullopt), "Mode", "mic",
            gone.toString(QUuid::WithoutBraces).toUpper()},
        {"deleted meeting type without a name", AssistantChatScope::meetingType("retro", std::nullopt), "Meeting Type",
            "person.2", "retro"},
        {"a mode filter that is no UUID",
            {AssistantChatWorkspaceFamily::transcripts, AssistantChatScopeFilterKind::transcriptionMode, "nope", "X"},
            "All transcripts", "doc.plaintext", "transcripts-all"},
        {"all meetings", AssistantChatScope::allMeetings(), "All meetings", "person.2", "meetings-all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With both lists empty, no id can be looked up, which is what a deleted type or mode
        // looks like.
        const AssistantChatScopeOption option = choices::scopeOption(c.scope, {}, {});
        EXPECT_EQ(option.title, c.title);
        EXPECT_EQ(option.icon.name, c.icon);
        EXPECT_EQ(option.id, c.id);
    }
    // A filtered transcripts option whose id is no UUID chooses all transcripts.
    AssistantChatScopeOption broken = choices::allTranscriptsOption();
    // Starts as the plain option and changes the kind and id, so the unreadable id is what the
    // conversion has to cope with.
    broken.kind = AssistantChatScopeOption::Kind::filtered;
    broken.id = QStringLiteral("not-a-uuid");
    EXPECT_EQ(choices::scope(broken), AssistantChatScope::allTranscripts());
    EXPECT_EQ(choices::scope(choices::allTranscriptsOption()), AssistantChatScope::allTranscripts());
}
