/*
 * Pins down the built-in meeting types, the prompt text that a template resolves to, and the JSON
 * form of a definition. A template is either a free prompt or a structured list of sections, and
 * that choice decides the resolved text, the key used in JSON and whether two templates can be
 * equal. JSON is checked both as a round trip and against literal objects, because a round trip
 * alone would not notice a key renamed in encoder and decoder alike.
 */
#include "meetings/MeetingTypeDefinition.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Everything but the prompt text is fixed, so two definitions made here differ in their template
// alone. The id is "custom", which keeps them apart from the built-in types.
MeetingTypeDefinition promptType(const QString& text)
{
    return {"custom", "Custom", "bolt", "Free prompt", MeetingTypeTemplate::prompt(text)};
}

MeetingTemplateSection sec(const QString& id, const QString& title, const QString& prompt, bool enabled)
{
    return {id, title, prompt, enabled};
}

} // namespace

TEST(MeetingTypePalette, BuiltInCatalogue)
{
    struct Expect {
        QString id, name, icon;
        MeetingStructuredTemplate sections;
    };
    // Rows are compared with the palette by index, so their order is part of what is checked.
    const QList<Expect> expected = {
        {"general", "General", "person.2.wave.2", MeetingStructuredTemplate::general()},
        {"standup", "Standup", "chart.bar", MeetingStructuredTemplate::standup()},
        {"one-on-one", "1:1", "person.2", MeetingStructuredTemplate::oneOnOne()},
        {"planning", "Planning", "calendar", MeetingStructuredTemplate::planning()},
        {"interview", "Interview", "person.crop.rectangle.badge.plus", MeetingStructuredTemplate::interview()},
        {"review", "Review", "checklist", MeetingStructuredTemplate::review()},
        {"retrospective", "Retrospective", "arrow.triangle.2.circlepath", MeetingStructuredTemplate::retrospective()},
    };
    const QList<MeetingTypeDefinition> types = MeetingTypePalette::defaultMeetingTypes();
    const QStringList icons = MeetingTypePalette::allIconSymbols();
    // Must stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(types.size(), expected.size());
    EXPECT_EQ(icons.size(), 22);
    // A set drops duplicates, so the same count of 22 shows that no symbol is listed twice.
    EXPECT_EQ(QSet<QString>(icons.begin(), icons.end()).size(), 22);
    EXPECT_EQ(icons.first(), "person.2.wave.2");
    EXPECT_EQ(icons.last(), "target");

    for (qsizetype i = 0; i < types.size(); ++i) {
        const MeetingTypeDefinition& type = types[i];
        EXPECT_EQ(type.id, expected[i].id);
        EXPECT_EQ(type.name, expected[i].name);
        EXPECT_EQ(type.icon, expected[i].icon);
        EXPECT_FALSE(type.description.isEmpty());
        EXPECT_TRUE(icons.contains(type.icon)) << type.icon.toStdString();
        // Guards the dereference of structuredValue that follows.
        ASSERT_EQ(type.template_.kind(), MeetingTypeTemplate::Kind::structured);
        const MeetingStructuredTemplate& sections = *type.template_.structuredValue();
        EXPECT_EQ(sections, expected[i].sections);
        ASSERT_EQ(sections.sections.size(), 4) << type.id.toStdString();
        // Collects the section ids of one type; four ids left in the set for four sections means
        // none repeats. The set starts afresh for each type, so two types may use the same id.
        QSet<QString> keys;
        for (const MeetingTemplateSection& s : sections.sections) {
            EXPECT_TRUE(s.isEnabledByDefault);
            keys.insert(s.id);
        }
        EXPECT_EQ(keys.size(), 4) << "section keys repeat within " << type.id.toStdString();
    }

    // The single accessors agree with the list.
    EXPECT_EQ(MeetingTypePalette::generalMeetingType(), types[0]);
    // The last position in the palette, which has seven types.
    EXPECT_EQ(MeetingTypePalette::retrospectiveMeetingType(), types[6]);
    EXPECT_EQ(types[0].description, "General-purpose meeting notes for mixed discussions.");
    // Texts that are easy to get subtly wrong.
    EXPECT_EQ(MeetingStructuredTemplate::interview().sections[0].prompt,
        QString::fromUtf8("Summarize the candidate\u2019s background and fit signals discussed in the interview."));
    EXPECT_EQ(MeetingStructuredTemplate::retrospective().sections[2].id, "lessons");
    EXPECT_EQ(MeetingStructuredTemplate::retrospective().sections[2].title, "Lessons Learned");
    EXPECT_EQ(MeetingStructuredTemplate::review().sections[3].id, "approvals-and-actions");
}

TEST(MeetingTypePalette, ReadsHandOutIndependentCopies)
{
    // The returned list is renamed and shortened, and then the palette is read again. If callers
    // shared its storage, the later calls would give six entries or the name "Changed".
    QList<MeetingTypeDefinition> types = MeetingTypePalette::defaultMeetingTypes();
    types[0].name = "Changed";
    types.removeLast();
    EXPECT_EQ(MeetingTypePalette::defaultMeetingTypes().size(), 7);
    EXPECT_EQ(MeetingTypePalette::defaultMeetingTypes()[0].name, "General");
}

TEST(MeetingTypePalette, TheGeneralTypeIsAddedInFrontOnlyWhenNoEntryHasItsId)
{
    const MeetingTypeDefinition custom = promptType(QStringLiteral("Notes"));
    const MeetingTypeDefinition standup = MeetingTypePalette::standupMeetingType();
    // Keeps the id of the general type but changes name and template, so the last check shows that
    // the id alone decides whether the type counts as present.
    MeetingTypeDefinition editedGeneral = MeetingTypePalette::generalMeetingType();
    editedGeneral.name = QStringLiteral("Everything else");
    editedGeneral.template_ = MeetingTypeTemplate::prompt(QStringLiteral("Mine"));

    // An empty list is no special case: it yields the general type alone.
    EXPECT_EQ(meetingTypesIncludingGeneral({}), QList{MeetingTypePalette::generalMeetingType()});
    // The added type goes in front and the given entries keep their order. The extra parentheses
    // stop the preprocessor from taking the commas in the braces as macro argument separators.
    EXPECT_EQ(meetingTypesIncludingGeneral({custom, standup}),
        (QList{MeetingTypePalette::generalMeetingType(), custom, standup}));
    // The user's own version of the general type stays, where the user put it.
    EXPECT_EQ(meetingTypesIncludingGeneral({custom, editedGeneral}), (QList{custom, editedGeneral}));
}

TEST(MeetingTypeTemplate, ResolvedPromptOfGeneralType)
{
    // This text is worded differently from what buildInstructions produces for the same type, for
    // example "Enabled sections:" instead of "Sections:", so the two expected texts have to be
    // kept up separately.
    EXPECT_EQ(MeetingTypePalette::generalMeetingType().resolvedPrompt(),
        "Produce concise meeting notes in Markdown.\n"
        "Preserve the exact section order provided below.\n"
        "Use the exact section header text provided below as Markdown headings.\n"
        "Do not add extra sections.\n"
        "Omit sections that are unsupported by the transcript instead of inventing content.\n"
        "\n"
        "Enabled sections:\n"
        "1. Header: Overview\n"
        "   Content: Summarize the core purpose of the meeting and the main outcome.\n"
        "2. Header: Key Decisions\n"
        "   Content: Capture concrete decisions that were made. If none were made, omit this section.\n"
        "3. Header: Action Items\n"
        "   Content: List action items with owners and due dates when they were stated.\n"
        "4. Header: Next Steps\n"
        "   Content: Summarize the immediate next steps or follow-up work.");
}

TEST(MeetingTypeTemplate, ResolvedPromptOfPromptTemplates)
{
    // Text made up of whitespace counts as empty and gives the default sentence. Other text is
    // trimmed at its ends only: in the third row the two blanks before "Then a list." stay, while
    // those before "Write" go.
    const QList<std::pair<QString, QString>> cases = {
        {"", "Produce concise meeting notes in Markdown."},
        {"  \n\t \n ", "Produce concise meeting notes in Markdown."},
        {"\n  Write a haiku.\n  Then a list.  \n\n", "Write a haiku.\n  Then a list."},
        {"Already tidy", "Already tidy"},
    };
    for (const auto& [text, resolved] : cases)
        EXPECT_EQ(promptType(text).resolvedPrompt(), resolved) << text.toStdString();
}

TEST(MeetingTypeTemplate, ResolvedPromptOfStructuredTemplates)
{
    // Having no sections and having only disabled ones lead to the same text, which differs from
    // the default for a blank free prompt.
    const QString fallback = "Produce concise, well-structured meeting notes in Markdown.\n"
                             "Capture the most important decisions, action items, and next steps.";
    EXPECT_EQ(MeetingTypeTemplate::structured({}).resolvedPrompt(), fallback);
    EXPECT_EQ(
        MeetingTypeTemplate::structured({{sec("a", "A", "a", false), sec("b", "B", "b", false)}}).resolvedPrompt(),
        fallback);

    // Disabled sections use up no number; titles and prompts keep their blanks.
    const MeetingTypeTemplate mixed = MeetingTypeTemplate::structured({{
        sec("first", " First ", "Say one thing. ", true),
        sec("second", "Second", "Skipped", false),
        sec("third", "Third", "  Say another.", true),
    }});
    // The third section gets number 2, because the disabled one is left out before counting. Its
    // prompt starts with two blanks of its own, which together with the one after the colon gives
    // three.
    EXPECT_TRUE(mixed.resolvedPrompt().endsWith("Enabled sections:\n"
                                                "1. Header:  First \n"
                                                "   Content: Say one thing. \n"
                                                "2. Header: Third\n"
                                                "   Content:   Say another."));
    EXPECT_FALSE(mixed.resolvedPrompt().contains("Skipped"));
}

TEST(MeetingTypeDefinition, JsonRoundTripsAndStoredForm)
{
    // The palette holds structured templates only, so a free prompt is added to cover the other
    // kind. Its blanks and line break must survive storage, although resolvedPrompt would trim
    // them.
    QList<MeetingTypeDefinition> all = MeetingTypePalette::defaultMeetingTypes();
    all.append(promptType("  Keep it short.\n"));
    for (const MeetingTypeDefinition& type : all)
        EXPECT_EQ(decodeJson<MeetingTypeDefinition>(encodeJson(type)), type) << type.id.toStdString();
    EXPECT_EQ(decodeJson<QList<MeetingTypeDefinition>>(encodeJson(all)), all);

    // The case value sits under "_0" inside an object named after the case.
    const QJsonObject prompt = toJson(promptType("Hi")).toObject();
    // Comparing the whole object also proves that no second case key is written next to "prompt";
    // decoding refuses a template that holds both.
    EXPECT_EQ(prompt.value("template").toObject(), (QJsonObject{{"prompt", QJsonObject{{"_0", "Hi"}}}}));
    // The section is disabled on purpose, to show that a false flag is written out and not left
    // out.
    const QJsonObject structured = toJson(
        MeetingTypeDefinition{"x", "X", "flag", "d", MeetingTypeTemplate::structured({{sec("s", "S", "p", false)}})})
                                       .toObject();
    EXPECT_EQ(structured.value("template").toObject(),
        (QJsonObject{{"structured",
            QJsonObject{{"_0",
                QJsonObject{{"sections",
                    QJsonArray{QJsonObject{
                        {"id", "s"},
                        {"title", "S"},
                        {"prompt", "p"},
                        {"isEnabledByDefault", false},
                    }}}}}}}}));

    // A list as the settings store it, with an unknown member that is ignored.
    const QByteArray stored = R"([{"id":"team","name":"Team","icon":"flag","description":"Weekly","extra":1,
        "template":{"prompt":{"_0":"Bullets only"}}},
       {"id":"qa","name":"QA","icon":"bolt","description":"",
        "template":{"structured":{"_0":{"sections":[
          {"id":"bugs","title":"Bugs","prompt":"List bugs","isEnabledByDefault":true}]}}}}])";
    const auto decoded = decodeJson<QList<MeetingTypeDefinition>>(stored);
    // Stops the test before the two entries are accessed by index.
    ASSERT_EQ(decoded.size(), 2);
    EXPECT_EQ(decoded[0],
        (MeetingTypeDefinition{"team", "Team", "flag", "Weekly", MeetingTypeTemplate::prompt("Bullets only")}));
    EXPECT_EQ(decoded[1].template_, MeetingTypeTemplate::structured({{sec("bugs", "Bugs", "List bugs", true)}}));
}

TEST(MeetingTypeDefinition, JsonDecodingFailures)
{
    const QJsonObject section{{"id", "s"}, {"title", "S"}, {"prompt", "p"}, {"isEnabledByDefault", true}};
    const QJsonObject structured{{"_0", QJsonObject{{"sections", QJsonArray{section}}}}};
    // A valid definition from which every failing case is made by changing a single key, so the
    // error can come from that key alone.
    const QJsonObject base{{"id", "x"}, {"name", "X"}, {"icon", "flag"}, {"description", "d"},
        {"template", QJsonObject{{"structured", structured}}}};
    // Returns a changed copy and leaves base as it is, so the rows do not affect one another. An
    // undefined value means that the key is removed, which is how the cases with a missing key are
    // built.
    auto with = [&](const QString& key, const QJsonValue& value) {
        QJsonObject o = base;
        if (value.isUndefined())
            o.remove(key);
        else
            o.insert(key, value);
        return o;
    };
    using Kind = DecodingError::Kind;
    // One broken definition with the kind of error and the dotted path that decoding must report
    // for it.
    struct Case {
        const char* what;
        QJsonObject json;
        Kind kind;
        QString path;
    };
    // A string in place of the flag must be refused, not converted to true.
    QJsonObject badSection = section;
    badSection.insert("isEnabledByDefault", "yes");
    // A missing key is reported with the path of the object that lacks it, so a missing name gives
    // an empty path and a prompt without "_0" gives template.prompt. A value of the wrong type is
    // reported with its own path, such as icon. List elements appear as "Index 0", counted from
    // zero. A template with two known cases or none is a type mismatch on the template itself.
    const QList<Case> cases = {
        {"both cases", with("template", QJsonObject{{"structured", structured}, {"prompt", QJsonObject{{"_0", "p"}}}}),
            Kind::typeMismatch, "template"},
        {"no case", with("template", QJsonObject{{"other", 1}}), Kind::typeMismatch, "template"},
        {"missing name", with("name", QJsonValue::Undefined), Kind::keyNotFound, ""},
        {"numeric icon", with("icon", 3), Kind::typeMismatch, "icon"},
        {"missing template", with("template", QJsonValue::Undefined), Kind::keyNotFound, ""},
        {"prompt without _0", with("template", QJsonObject{{"prompt", QJsonObject{}}}), Kind::keyNotFound,
            "template.prompt"},
        {"prompt as bare string", with("template", QJsonObject{{"prompt", "p"}}), Kind::typeMismatch,
            "template.prompt"},
        {"section flag of wrong type",
            with("template",
                QJsonObject{{"structured", QJsonObject{{"_0", QJsonObject{{"sections", QJsonArray{badSection}}}}}}}),
            Kind::typeMismatch, "template.structured._0.sections.Index 0.isEnabledByDefault"},
    };
    for (const Case& c : cases) {
        // Decoding has to throw in every row; the ADD_FAILURE line is reached only when it
        // returned normally.
        try {
            fromJson<MeetingTypeDefinition>(c.json);
            ADD_FAILURE() << c.what << " decoded";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind, c.kind) << c.what;
            EXPECT_EQ(e.pathText(), c.path) << c.what;
            // Only the rows with both cases and with no case end exactly at template, so the
            // message about the number of keys is checked for these two.
            if (e.codingPath == QStringList{"template"}) {
                EXPECT_EQ(e.debugDescription, "Invalid number of keys found, expected one.") << c.what;
            }
        }
    }
}

TEST(MeetingTypeDefinition, EqualityAndHashingSeeEveryField)
{
    const MeetingTypeDefinition general = MeetingTypePalette::generalMeetingType();
    MeetingTypeDefinition renamed = general;
    renamed.name = "Renamed";
    MeetingTypeDefinition disabled = general;
    // Replaces the template with one built anew from the same sections. The definition must still
    // equal the original, so content counts and not identity, and equal values must have equal
    // hashes or a QSet could keep both.
    disabled.template_ = MeetingTypeTemplate::structured(MeetingStructuredTemplate::general());
    EXPECT_EQ(disabled, general);
    EXPECT_EQ(qHash(disabled), qHash(general));
    auto sections = MeetingStructuredTemplate::general();
    // Changes one flag deep inside the template, to show that equality reaches down to the fields
    // of a section.
    sections.sections[1].isEnabledByDefault = false;
    disabled.template_ = MeetingTypeTemplate::structured(sections);

    // The general type is given twice and kept once. The other two differ from it in the name or
    // in a single section flag, which leaves three entries.
    const QSet<MeetingTypeDefinition> set{general, renamed, disabled, general};
    EXPECT_EQ(set.size(), 3);
    // A prompt and a structured template are never equal, even when both are "empty".
    EXPECT_NE(MeetingTypeTemplate::prompt(""), MeetingTypeTemplate::structured({}));
}
