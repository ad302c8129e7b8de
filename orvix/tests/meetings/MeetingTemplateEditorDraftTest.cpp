/*
 * Checks the editable draft of a meeting type and the editor built around it. A draft starts blank
 * or from a stored type, may be incomplete while it is edited, and becomes a definition again only
 * if its name and the content of its chosen style are valid. The editor adds what the draft alone
 * cannot know: the names of the other types, the limit on the name's length and the messages shown
 * at the fields. The first tests work on drafts directly, the last two through the editor's
 * setters and its section model.
 */
#include "meetings/MeetingTemplateEditorDraft.h"
#include "meetings/MeetingTemplateEditor.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// An enabled section. Title and prompt are taken as given, so a test can leave either one blank to
// make it incomplete.
MeetingTemplateSectionEditorDraft draftSection(const QString& id, const QString& title, const QString& prompt)
{
    return {.id = id, .title = title, .prompt = prompt, .isEnabledByDefault = true};
}

// Everything but the sections is fixed and has no outer spaces, so a trip through a draft can give
// back an equal type.
MeetingTypeDefinition structuredMeetingType(QList<MeetingTemplateSection> sections)
{
    return {.id = QStringLiteral("retro"),
        .name = QStringLiteral("Retro"),
        .icon = QStringLiteral("arrow.clockwise"),
        .description = QStringLiteral("Looking back"),
        .template_ = MeetingTypeTemplate::structured({std::move(sections)})};
}

// Titles in the draft's own order, which makes the order of sections easy to compare.
QStringList draftSectionTitles(const MeetingTemplateEditorDraft& draft)
{
    QStringList titles;
    for (const auto& section : draft.sections)
        titles.append(section.title);
    return titles;
}

} // namespace

TEST(MeetingTemplateEditorDraftTest, DraftsOfBlankStructuredAndPromptTypes)
{
    // Expected twice below: in a blank draft, and in the draft of a prompt type, which has no
    // sections of its own.
    const QStringList defaultTitles = {QStringLiteral("Overview"), QStringLiteral("Key Decisions"),
        QStringLiteral("Action Items"), QStringLiteral("Next Steps")};
    {
        SCOPED_TRACE("blank");
        const MeetingTemplateEditorDraft draft = MeetingTemplateEditorDraft::blank();
        // No id marks a draft of a new type; a draft made from a stored type carries that type's
        // id.
        EXPECT_FALSE(draft.id.has_value());
        EXPECT_EQ(draft.icon, QStringLiteral("person.2.wave.2"));
        EXPECT_EQ(draft.templateStyle, MeetingTemplateEditorStyle::structured);
        EXPECT_EQ(draftSectionTitles(draft), defaultTitles);
        for (const auto& section : draft.sections)
            EXPECT_TRUE(section.isEnabledByDefault);
        EXPECT_TRUE(draft.name.isEmpty() && draft.description.isEmpty() && draft.customPrompt.isEmpty());
    }
    {
        SCOPED_TRACE("structured, with a disabled section");
        const MeetingTypeDefinition type = structuredMeetingType(
            {{QStringLiteral("a"), QStringLiteral("Wins"), QStringLiteral("What went well"), true},
                {QStringLiteral("b"), QStringLiteral("Risks"), QStringLiteral("What may go wrong"), false}});
        const MeetingTemplateEditorDraft draft = MeetingTemplateEditorDraft::fromMeetingType(type);
        EXPECT_EQ(draft.id, QStringLiteral("retro"));
        EXPECT_EQ(draft.name, type.name);
        EXPECT_EQ(draft.icon, type.icon);
        EXPECT_EQ(draft.description, type.description);
        EXPECT_EQ(draft.templateStyle, MeetingTemplateEditorStyle::structured);
        EXPECT_TRUE(draft.customPrompt.isEmpty());
        ASSERT_EQ(draft.sections.size(), 2);
        EXPECT_EQ(draft.sections[1].id, QStringLiteral("b"));
        EXPECT_FALSE(draft.sections[1].isEnabledByDefault) << "the stored flag is carried into the draft";
        // Opening and saving keeps the flag.
        const std::optional<MeetingTypeDefinition> saved = draft.meetingTypeDefinition();
        ASSERT_TRUE(saved);
        // Equality holds because both sections are complete and no text has outer spaces;
        // otherwise the conversion would drop or trim something.
        EXPECT_EQ(*saved, type);
    }
    {
        SCOPED_TRACE("structured without sections");
        // An empty list of sections stays empty, unlike the draft of a prompt type, which gets the
        // four defaults.
        const MeetingTemplateEditorDraft draft = MeetingTemplateEditorDraft::fromMeetingType(structuredMeetingType({}));
        EXPECT_TRUE(draft.sections.isEmpty()) << "no defaults are added";
        EXPECT_FALSE(draft.hasValidContent());
    }
    {
        SCOPED_TRACE("prompt; switching styles loses nothing");
        MeetingTypeDefinition type = structuredMeetingType({});
        type.template_ = MeetingTypeTemplate::prompt(QStringLiteral("  Summarise the call  "));
        MeetingTemplateEditorDraft draft = MeetingTemplateEditorDraft::fromMeetingType(type);
        EXPECT_EQ(draft.templateStyle, MeetingTemplateEditorStyle::prompt);
        // The draft keeps the outer spaces as typed; they are trimmed only on conversion.
        EXPECT_EQ(draft.customPrompt, QStringLiteral("  Summarise the call  "));
        // The defaults give the user something to start from when switching to the structured
        // style.
        EXPECT_EQ(draftSectionTitles(draft), defaultTitles);
        // The style is a plain field beside the contents of both styles, so changing it there and
        // back must leave an equal draft.
        const MeetingTemplateEditorDraft before = draft;
        draft.templateStyle = MeetingTemplateEditorStyle::structured;
        draft.templateStyle = MeetingTemplateEditorStyle::prompt;
        EXPECT_EQ(draft, before);
    }
}

TEST(MeetingTemplateEditorDraftTest, StylesByRawValue)
{
    EXPECT_EQ(MeetingTemplateEditorStyles::allCases(),
        (QList{MeetingTemplateEditorStyle::structured, MeetingTemplateEditorStyle::prompt}));
    EXPECT_EQ(MeetingTemplateEditorStyles::fromRawValue(u"structured"), MeetingTemplateEditorStyle::structured);
    EXPECT_EQ(MeetingTemplateEditorStyles::fromRawValue(u"prompt"), MeetingTemplateEditorStyle::prompt);
    // Raw values match exactly, case included; an unknown or empty one gives no value and does not
    // fall back to a default style.
    for (QStringView raw : {u"Structured", u"custom", u""})
        EXPECT_FALSE(MeetingTemplateEditorStyles::fromRawValue(raw)) << raw.toString().toStdString();
    EXPECT_EQ(MeetingTemplateEditorStyles::title(MeetingTemplateEditorStyle::prompt), QStringLiteral("Custom Prompt"));
}

// The Save test and the conversion are one rule: every draft the editor lets through converts, and no other does.
TEST(MeetingTemplateEditorDraftTest, SaveTestAndConversionAgree)
{
    // validContent is about the content of the chosen style alone, while saves also needs a name.
    // That is why a blank name gives true and then false.
    struct Case {
        const char* name;
        MeetingTemplateEditorDraft draft;
        bool validContent;
        bool saves;
    };
    // The style is not set here, so these cases also rely on a default draft being structured.
    const auto structured = [](QString name, QList<MeetingTemplateSectionEditorDraft> sections) {
        MeetingTemplateEditorDraft draft;
        draft.name = std::move(name);
        draft.sections = std::move(sections);
        return draft;
    };
    const auto prompt = [](QString name, QString text, QList<MeetingTemplateSectionEditorDraft> sections = {}) {
        MeetingTemplateEditorDraft draft;
        draft.name = std::move(name);
        draft.templateStyle = MeetingTemplateEditorStyle::prompt;
        draft.customPrompt = std::move(text);
        draft.sections = std::move(sections);
        return draft;
    };
    // Complete means that neither title nor prompt is blank.
    const auto complete = draftSection(QStringLiteral("c"), QStringLiteral("Topics"), QStringLiteral("List them"));
    // One complete section is enough and incomplete ones beside it do no harm, but a title in one
    // and a prompt in another do not add up to a complete section. With the prompt style, complete
    // sections do not make up for a blank prompt.
    const Case cases[] = {
        {"complete structured", structured(QStringLiteral("Sync"), {complete}), true, true},
        {"blank name", structured(QStringLiteral(" \n\t "), {complete}), true, false},
        {"empty name", structured(QString(), {complete}), true, false},
        {"no sections", structured(QStringLiteral("Sync"), {}), false, false},
        {"title only and prompt only",
            structured(QStringLiteral("Sync"),
                {draftSection(QStringLiteral("a"), QStringLiteral("Title"), QStringLiteral("  ")),
                    draftSection(QStringLiteral("b"), QString(), QStringLiteral("Prompt"))}),
            false, false},
        {"a third complete section",
            structured(QStringLiteral("Sync"),
                {draftSection(QStringLiteral("a"), QStringLiteral("Title"), QString()),
                    draftSection(QStringLiteral("b"), QString(), QStringLiteral("Prompt")), complete}),
            true, true},
        {"prompt", prompt(QStringLiteral("Sync"), QStringLiteral("Write notes")), true, true},
        {"blank prompt with complete sections", prompt(QStringLiteral("Sync"), QStringLiteral(" \n "), {complete}),
            false, false},
        {"prompt, blank name", prompt(QStringLiteral("  "), QStringLiteral("Write notes")), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.draft.hasValidContent(), c.validContent);
        EXPECT_EQ(c.draft.canSave(), c.saves);
        // Compared with the same flag as canSave(), which ties the two together: if one rule
        // changes without the other, a case here fails.
        EXPECT_EQ(c.draft.meetingTypeDefinition().has_value(), c.saves);
    }
}

TEST(MeetingTemplateEditorDraftTest, ConversionTrimsKeepsCompleteSectionsAndDropsTheOtherStyle)
{
    MeetingTemplateEditorDraft draft;
    draft.name = QStringLiteral("  Weekly sync \n");
    draft.description = QStringLiteral("\t Team call  ");
    draft.icon = QStringLiteral(" calendar");
    draft.customPrompt = QStringLiteral("Dropped with the structured style");
    // Of the three, "two" is dropped for its missing prompt, while "three" is complete and stays
    // although it is disabled.
    draft.sections = {draftSection(QStringLiteral("one"), QStringLiteral("  Topics "), QStringLiteral(" List them\n")),
        draftSection(QStringLiteral("two"), QStringLiteral("Half"), QString()),
        {.id = QStringLiteral("three"),
            .title = QStringLiteral("Later"),
            .prompt = QStringLiteral("Plans"),
            .isEnabledByDefault = false}};

    const std::optional<MeetingTypeDefinition> type = draft.meetingTypeDefinition();
    ASSERT_TRUE(type);
    EXPECT_EQ(type->name, QStringLiteral("Weekly sync"));
    EXPECT_EQ(type->description, QStringLiteral("Team call"));
    EXPECT_EQ(type->icon, QStringLiteral(" calendar")) << "the icon is kept as it is";
    // The draft has no id, so the conversion makes one: a UUID in capitals without braces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(type->id)
                    .hasMatch())
        << type->id.toStdString();
    // Null would mean a type that is not structured; asserted because the next line dereferences
    // it.
    ASSERT_NE(type->template_.structuredValue(), nullptr);
    EXPECT_EQ(type->template_.structuredValue()->sections,
        (QList<MeetingTemplateSection>{
            {QStringLiteral("one"), QStringLiteral("Topics"), QStringLiteral("List them"), true},
            {QStringLiteral("three"), QStringLiteral("Later"), QStringLiteral("Plans"), false}}));
    // The new id is not written back into the draft, so a caller that needs it has to keep the
    // converted type.
    EXPECT_NE(draft.meetingTypeDefinition()->id, type->id) << "each conversion of a new draft has its own id";

    // The same draft, now with an id and the other style: the id is used as it is, and the
    // sections still in the draft do not reach the type.
    draft.id = QStringLiteral("kept");
    draft.templateStyle = MeetingTemplateEditorStyle::prompt;
    draft.customPrompt = QStringLiteral("\n Write the notes \n");
    const std::optional<MeetingTypeDefinition> promptType = draft.meetingTypeDefinition();
    ASSERT_TRUE(promptType);
    EXPECT_EQ(promptType->id, QStringLiteral("kept"));
    EXPECT_EQ(promptType->template_, MeetingTypeTemplate::prompt(QStringLiteral("Write the notes")));
}

// The editor's messages say at the field why Save is disabled; the name field refuses text past 60 characters.
TEST(MeetingTemplateEditorDraftTest, EditorExplainsWhySaveIsDisabled)
{
    MeetingTemplateEditor editor;
    // The second argument holds the names already taken. The spaces around "Standup" are
    // deliberate, as the clash below must be found in spite of them.
    editor.load(MeetingTemplateEditorDraft::blank(), {QStringLiteral("General"), QStringLiteral(" Standup ")});
    EXPECT_TRUE(editor.isNew());
    EXPECT_EQ(editor.title(), QStringLiteral("New Meeting Template"));
    // A blank draft shows the message straight after loading, before anything is typed.
    EXPECT_EQ(editor.nameError(), QStringLiteral("A meeting type needs a name"));
    EXPECT_TRUE(editor.isSaveDisabled());

    // Both sides are trimmed and compared without case, so "  standup" clashes with " Standup ".
    editor.setName(QStringLiteral("  standup"));
    EXPECT_EQ(editor.nameError(), QStringLiteral("Another meeting type has this name"));
    EXPECT_TRUE(editor.isSaveDisabled()) << "a taken name disables Save though the draft converts";
    editor.setName(QStringLiteral("Daily"));
    EXPECT_TRUE(editor.nameError().isEmpty());
    EXPECT_FALSE(editor.isSaveDisabled());

    editor.setName(QString(70, QLatin1Char('x')));
    // The 70 characters are cut to the limit; the setter does not refuse them and keep "Daily".
    EXPECT_EQ(editor.name().size(), MeetingTemplateEditor::maximumNameLength);

    // A half-filled section is warned about; blanking the others leaves no valid content.
    auto& sections = *editor.sections();
    // Row 0 keeps its title but loses its prompt, which makes it the half-filled one. Row 1 is
    // untouched and gets no message.
    editor.setSectionPrompt(0, QString());
    EXPECT_EQ(sections.data(sections.index(0), MeetingTemplateSectionsModel::incompleteMessageRole).toString(),
        QStringLiteral("Needs a title and an instruction, or it is left out"));
    EXPECT_TRUE(
        sections.data(sections.index(1), MeetingTemplateSectionsModel::incompleteMessageRole).toString().isEmpty());
    // Starts at 1 because row 0 is incomplete already. With the titles of the rest gone, none of
    // the four sections is complete.
    for (int row = 1; row < sections.count(); ++row)
        editor.setSectionTitle(row, QString());
    EXPECT_FALSE(editor.sectionsError().isEmpty());
    EXPECT_TRUE(editor.isSaveDisabled());

    // From here only the prompt counts. It is still empty, so Save stays disabled for another
    // reason.
    editor.setTemplateStyle(QStringLiteral("prompt"));
    EXPECT_EQ(editor.customPromptError(), QStringLiteral("The custom prompt needs instructions"));
    editor.setCustomPrompt(QStringLiteral("Notes please"));
    EXPECT_TRUE(editor.customPromptError().isEmpty());
    // Save is enabled although all the sections are still incomplete: the style not chosen does
    // not block it.
    EXPECT_FALSE(editor.isSaveDisabled());
    editor.setTemplateStyle(QStringLiteral("Prompt")); // not a raw value: nothing changes
    EXPECT_EQ(editor.templateStyle(), QStringLiteral("prompt"));
}

TEST(MeetingTemplateEditorDraftTest, EditorAddsRemovesAndMovesSections)
{
    MeetingTemplateEditor editor;
    editor.load(MeetingTemplateEditorDraft::blank(), {});
    const auto titles = [&] { return draftSectionTitles(editor.draft()); };
    // The second number is the row the section ends up in: moving 0 to 3 makes Overview the last
    // of four.
    editor.moveSection(0, 3);
    EXPECT_EQ(titles(),
        (QStringList{QStringLiteral("Key Decisions"), QStringLiteral("Action Items"), QStringLiteral("Next Steps"),
            QStringLiteral("Overview")}));
    // Moves Overview from row 3 to row 1, behind Key Decisions, so that the clamped move after it
    // has something to change.
    editor.moveSection(3, 1);
    editor.moveSection(1, -5); // clamped to the top
    EXPECT_EQ(titles().first(), QStringLiteral("Overview"));
    editor.moveSection(9, 0); // no such row
    EXPECT_EQ(titles().size(), 4);

    editor.addSection();
    const MeetingTemplateSectionEditorDraft added = editor.draft().sections.last();
    EXPECT_TRUE(added.title.isEmpty() && added.prompt.isEmpty() && added.isEnabledByDefault);
    // New sections get ids of the same form as new types, 36 characters in capitals.
    EXPECT_EQ(added.id.size(), 36);
    EXPECT_EQ(added.id, added.id.toUpper());

    // There are five sections by now. The first id is read anew in each round, so the four
    // defaults go one by one and the added section is left.
    for (int i = 0; i < 4; ++i)
        editor.removeSection(editor.draft().sections.first().id);
    EXPECT_EQ(editor.draft().sections.size(), 1);
    // The last section cannot be removed, so editing does not end in an empty list.
    EXPECT_FALSE(editor.canRemoveSections());
}
