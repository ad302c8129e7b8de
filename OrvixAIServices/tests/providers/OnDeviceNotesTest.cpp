#include "providers/OnDeviceNotes.h"

#include "meetings/MeetingNotesPromptBuilder.h"
#include "meetings/MeetingTypeDefinition.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::ondevicenotes;

namespace {

NoteItem item(const char* text, std::optional<QString> owner = std::nullopt, std::optional<QString> due = std::nullopt)
{
    return {QString::fromUtf8(text), std::move(owner), std::move(due)};
}

} // namespace

TEST(OnDeviceNotesTest, NotesAreWrittenInTheMeetingTypesSections)
{
    const PartNotes notes{QStringLiteral("The launch moves to April 16."), {item("The beta has 1,200 testers")},
        {item("The widget is dropped from the first release")},
        {item("Run the extended beta", QStringLiteral("Marcus"), QStringLiteral("April 9")),
            item("Tell the press team")}};
    // The general type's sections, as its instructions list them: the overview takes the points, the decisions and
    // action items their own, and Next Steps, with nothing, is left out.
    const QList<NotesSection> general = notesSections(
        MeetingNotesPromptBuilder::buildInstructions(MeetingTypePalette::generalMeetingType(), std::nullopt));
    ASSERT_EQ(general.size(), 4);
    EXPECT_EQ(general[1],
        (NotesSection{QStringLiteral("Key Decisions"),
            QStringLiteral("Capture concrete decisions that were made. If none were made, omit "
                           "this section.")}));
    EXPECT_EQ(renderedNotes(notes, general).toStdString(),
        "## Overview\n\nThe launch moves to April 16.\n\n- The beta has 1,200 testers\n\n"
        "## Key Decisions\n\n- The widget is dropped from the first release\n\n"
        "## Action Items\n\n- Marcus: Run the extended beta (April 9)\n- Tell the press team");

    // A type without an action-item section puts them under its next steps.
    const QList<NotesSection> standup = notesSections(
        MeetingNotesPromptBuilder::buildInstructions(MeetingTypePalette::standupMeetingType(), std::nullopt));
    const QString standupNotes = renderedNotes(notes, standup);
    EXPECT_TRUE(standupNotes.contains("## Next Steps\n\n- Marcus: Run the extended beta (April 9)"))
        << standupNotes.toStdString();
    EXPECT_TRUE(standupNotes.startsWith("## Team Status\n\nThe launch moves to April 16."))
        << standupNotes.toStdString();

    // Instructions with no sections (a link's summary): plain headings, an empty list left out.
    EXPECT_EQ(
        renderedNotes({QStringLiteral("A talk on tides."), {item("Tides follow the moon")}, {}, {}}, {}).toStdString(),
        "## Summary\n\nA talk on tides.\n\n- Tides follow the moon");
}

TEST(OnDeviceNotesTest, WhatTheTranscriptDoesNotSayIsDropped)
{
    const QString transcript = QStringLiteral(
        "[00:00 - 00:14] Speaker 1:\nThanks, Priya. The budget stays at $48,000 and we have twelve testers.\n\n"
        "[00:14 - 00:30] Speaker 2:\nMarcus runs the beta until April 9. Ines, tell the press team on Monday.\n\n"
        "[00:30 - 00:41] Speaker 3:\nWe need three hundred chairs and forty-one thousand for the hall. Gus's crew "
        "starts on the twenty first.");
    const struct {
        const char* name;
        NoteItem given;
        std::optional<NoteItem> kept;
    } cases[] = {
        {"a figure as said", item("Budget stays at $48,000"), item("Budget stays at $48,000")},
        {"a figure changed", item("Budget stays at $50,000"), std::nullopt},
        {"a spoken number written as digits", item("Twelve testers, 12 in all"), item("Twelve testers, 12 in all")},
        {"a number from the segments' times", item("Decided at 00:14"), std::nullopt},
        {"a number said in words, written in digits", item("300 chairs, and 41,000 for the hall"),
            item("300 chairs, and 41,000 for the hall")},
        {"an ordinal said in words", item("The crew starts on the 21st"), item("The crew starts on the 21st")},
        {"a number said in words, changed", item("310 chairs"), std::nullopt},
        {"a name said as a possessive", item("The hall is for Priya and Gus"), item("The hall is for Priya and Gus")},
        {"a possessive of a name said", item("Marcus's beta runs on"), item("Marcus's beta runs on")},
        {"a possessive of a person never named", item("The press team tells Helena's team"), std::nullopt},
        {"a date the transcript lacks", item("The beta runs until May 2"), std::nullopt},
        {"a weekday the transcript lacks, in lower case", item("press team told on friday"), std::nullopt},
        {"a person the transcript never names", item("Marcus and Helena run the beta"), std::nullopt},
        {"a name that opens the item", item("Marcus runs the beta until April 9"),
            item("Marcus runs the beta until April 9")},
        {"an owner the transcript never names is taken off",
            item("Tell the press team", QStringLiteral("Helena"), QStringLiteral("Monday")),
            item("Tell the press team", std::nullopt, QStringLiteral("Monday"))},
        {"a due date the transcript lacks is taken off",
            item("Tell the press team", QStringLiteral("Ines"), QStringLiteral("June 3")),
            item("Tell the press team", QStringLiteral("Ines"), std::nullopt)},
        {"a due date said in the transcript's words", item("Tell the press team", std::nullopt, "on Monday"),
            item("Tell the press team", std::nullopt, "on Monday")},
        {"a due date said with words of the model's", item("Run the beta", std::nullopt, "by April 9 at the latest"),
            item("Run the beta", std::nullopt, "by April 9 at the latest")},
        {"a due that is the model's note, not a date", item("Run the beta", std::nullopt, "Not specified"),
            item("Run the beta")},
        {"a due of none", item("Run the beta", std::nullopt, "None"), item("Run the beta")},
        {"a date with an ordinal the transcript does not say",
            item("Marcus runs the beta until April 9th", std::nullopt, "April 9th"),
            item("Marcus runs the beta until April 9", std::nullopt, "April 9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PartNotes checked = supportedNotes({QString(), {c.given}, {}, {}}, transcript);
        if (c.kept) {
            ASSERT_EQ(checked.points.size(), 1);
            EXPECT_EQ(checked.points[0], *c.kept);
        } else {
            EXPECT_TRUE(checked.points.isEmpty()) << checked.points.value(0).text.toStdString();
        }
    }
    // The overview keeps the sentences the transcript supports.
    EXPECT_EQ(supportedNotes(
                  {QStringLiteral("The budget stays at $48,000. It rises to $60,000 in June."), {}, {}, {}}, transcript)
                  .overview,
        QStringLiteral("The budget stays at $48,000."));
}

TEST(OnDeviceNotesTest, TheOwnersAreTheNamesTheTranscriptSays)
{
    const QString transcript = QStringLiteral(
        "[00:00 - 00:14] Speaker 1:\nOkay, thanks Priya. So the budget is fine, okay? I spoke to Li Wei on Monday.\n\n"
        "[00:14 - 00:30] Ana:\nGus will send the quote to Maria's team. Pathfinder ships in April.\n\n"
        "[00:30 - 00:40] Speaker 3:\nLi Wei writes the posts. The Quartz tops stay; quartz is cheaper.");
    // Labels that are names, and capitalised words inside sentences; never a word also said in lower case ("Okay",
    // "Quartz"), a sentence's opening word alone ("So", "Gus"), "I", a weekday or a month, or a numbered label.
    EXPECT_EQ(transcriptNames(transcript),
        (QStringList{QStringLiteral("Ana"), QStringLiteral("Priya"), QStringLiteral("Li"), QStringLiteral("Wei"),
            QStringLiteral("Maria"), QStringLiteral("Li Wei")}));

    const auto owner = [](const OnDeviceGenerationSchema& schema) {
        const auto actions = std::find_if(schema.properties.begin(), schema.properties.end(),
            [](const auto& property) { return property.name == u"actionItems"; });
        const auto& fields = actions->items->properties;
        return *std::find_if(fields.begin(), fields.end(), [](const auto& field) { return field.name == u"owner"; });
    };
    // One of the names or none; with no names, a name as said, which the check then reads.
    EXPECT_EQ(owner(partSchema({QStringLiteral("Ana"), QStringLiteral("Li Wei")})).choices,
        (QStringList{QString(), QStringLiteral("Ana"), QStringLiteral("Li Wei")}));
    EXPECT_TRUE(owner(partSchema()).choices.isEmpty());
}

TEST(OnDeviceNotesTest, PartsAreReadAndCombinedWithRepeatsKeptOnce)
{
    const QJsonObject value{{QStringLiteral("overview"), QStringLiteral(" The beta is extended. ")},
        {QStringLiteral("points"),
            QJsonArray{QJsonObject{{QStringLiteral("point"), QStringLiteral("Crash rate doubled")}},
                QJsonObject{{QStringLiteral("point"), QStringLiteral("  ")}}}},
        {QStringLiteral("decisions"), QJsonArray{}},
        {QStringLiteral("actionItems"),
            QJsonArray{QJsonObject{{QStringLiteral("task"), QStringLiteral("Merge the fix")},
                {QStringLiteral("owner"), QStringLiteral("Marcus")}, {QStringLiteral("due"), QString()}}}}};
    const PartNotes first = partNotes(value);
    EXPECT_EQ(first,
        (PartNotes{QStringLiteral("The beta is extended."), {item("Crash rate doubled")}, {},
            {item("Merge the fix", QStringLiteral("Marcus"))}}));
    // A text written up to its bound was cut there: its whole sentences stay, a cut one without them goes.
    const QString cutPoint = QStringLiteral("Crash rate doubled. ") + QString(140, u'x');
    const QString cutTask = QString(158, u'y');
    const PartNotes cut = partNotes(
        QJsonObject{{QStringLiteral("points"), QJsonArray{QJsonObject{{QStringLiteral("point"), cutPoint}}}},
            {QStringLiteral("actionItems"), QJsonArray{QJsonObject{{QStringLiteral("task"), cutTask}}}}});
    EXPECT_EQ(cut.points, QList<NoteItem>{item("Crash rate doubled.")});
    EXPECT_TRUE(cut.actions.isEmpty());
    // Closed a few bytes before the bound, as the guided string closes when its next token does not fit: a cut text
    // with no whole sentence keeps its whole clauses when they say something, and a text that ends one is whole.
    const struct {
        const char* name;
        QString given;
        QString read;
    } cuts[] = {
        {"a cut sentence keeps its whole clauses",
            QStringLiteral("The quote for the kitchen is $23,500, with the countertop") + QString(90, u' ')
                + QStringLiteral("being the main focus of the"),
            QStringLiteral("The quote for the kitchen is $23,500")},
        {"too few words before its comma", QStringLiteral("Quartz, ") + QString(150, u'q'), QString()},
        {"whole sentences, then the cut one's whole clauses",
            QStringLiteral("24 plots remain. The waiting list has 11 names on it, so not everyone will get one "
                           "this year and the rest of the list waits for the next round of"),
            QStringLiteral("24 plots remain. The waiting list has 11 names on it")},
        {"a long sentence that ended", QString(150, u'w') + QStringLiteral(" ended."),
            QString(150, u'w') + QStringLiteral(" ended.")},
        // The reply's limit closes every string left open, however short.
        {"closed by the reply's limit on a word that cannot end it", QStringLiteral("Move every certificate onto the"),
            QString()},
        {"closed there after a whole clause", QStringLiteral("The tool has run for two years, and the"),
            QStringLiteral("The tool has run for two years")},
        {"short, and ending a word that ends it", QStringLiteral("Ads move for free"),
            QStringLiteral("Ads move for free")},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.name);
        const PartNotes read = partNotes(
            QJsonObject{{QStringLiteral("points"), QJsonArray{QJsonObject{{QStringLiteral("point"), c.given}}}}});
        EXPECT_EQ(read.points.value(0).text, c.read);
    }
    // What a stray comma opened is a sentence.
    EXPECT_EQ(
        partNotes(QJsonObject{{QStringLiteral("overview"), QStringLiteral(", the review found a gap.")}}).overview,
        QStringLiteral("The review found a gap."));
    // A value the model did not finish reads as what it holds.
    EXPECT_TRUE(partNotes(QJsonObject{{QStringLiteral("points"), QStringLiteral("not a list")}}).isEmpty());

    const PartNotes second{QStringLiteral("The beta is extended. Launch moves."), {item("crash rate doubled.")},
        {item("Launch on April 16")}, {item("Merge the fix", QStringLiteral("Marcus"))}};
    EXPECT_EQ(combinedNotes({first, second}),
        (PartNotes{QStringLiteral("The beta is extended. Launch moves."), {item("Crash rate doubled")},
            {item("Launch on April 16")}, {item("Merge the fix", QStringLiteral("Marcus"))}}));
}

TEST(OnDeviceNotesTest, ARecapInTheMeetingsWordsIsKeptAndACopyOfItsSpeechIsNot)
{
    const QString transcript = QStringLiteral(
        "[00:00 - 00:20] Speaker 1:\nOkay, so it is settled then: route 12 will be extended to the new hospital "
        "starting in March, and the evening buses run every twenty minutes.\n\n"
        "[00:20 - 00:41] Ingrid:\nI'll send the revised timetable to the drivers' union by the end of next week, and "
        "I think we should also put the new stops on the website so that riders see them before the change.");
    const struct {
        const char* name;
        const char* text;
        bool copies;
    } cases[] = {
        {"a decision told in the words the meeting said it",
            "Route 12 will be extended to the new hospital starting in March.", false},
        {"a figure told in the meeting's words", "The evening buses run every twenty minutes.", false},
        {"a speaker's own sentence given back", "I'll send the revised timetable to the drivers' union by the end",
            true},
        {"the speaker's voice inside a longer item",
            "Ingrid says we should also put the new stops on the website so that riders see them", true},
        {"a long run given back as all the notes, even in the third person",
            "Route 12 will be extended to the new hospital starting in March, and the evening buses run every "
            "twenty minutes.",
            true},
        {"the speaker's voice in the item's own words", "We discussed the stops and I agreed.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PartNotes notes{QString(), {item(c.text)}, {}, {}};
        EXPECT_EQ(echoingItems(notes, transcript), c.copies ? 1 : 0);
        EXPECT_EQ(withoutEchoes(notes, transcript).points.isEmpty(), c.copies);
        EXPECT_EQ(partFaults(notes, transcript).copies, c.copies);
    }
    // The chair's recap of the decision said again beside notes in their own words is a recap, however long; notes
    // mostly of long runs give the transcript back, and are their own words without them.
    const NoteItem recap = item("Route 12 will be extended to the new hospital starting in March, and the evening "
                                "buses run every twenty minutes.");
    const PartNotes withRecap{QStringLiteral("The committee settles the hospital route and its timetable."),
        {item("Ingrid sends the timetable to the union."), item("New stops go on the website before the change.")},
        {recap}, {}};
    EXPECT_EQ(withoutEchoes(withRecap, transcript), withRecap);
    EXPECT_FALSE(partFaults(withRecap, transcript).any());
    const PartNotes mostlyCopied{QString(), {item("Stops go online.")}, {recap}, {}};
    EXPECT_EQ(withoutEchoes(mostlyCopied, transcript), (PartNotes{QString(), {item("Stops go online.")}, {}, {}}));
    EXPECT_TRUE(partFaults(mostlyCopied, transcript).copies);

    // An overview sentence is read the same way.
    const PartNotes overview{QStringLiteral("Route 12 will be extended to the new hospital starting in March. I'll "
                                            "send the revised timetable to the drivers' union by the end."),
        {}, {}, {}};
    EXPECT_EQ(withoutEchoes(overview, transcript).overview,
        QStringLiteral("Route 12 will be extended to the new hospital starting in March."));
}

TEST(OnDeviceNotesTest, OneThingSaidInSeveralItemsIsOneItem)
{
    // A small model writes one sentence as every item, a word changed here and there.
    const PartNotes repeating{QStringLiteral("The team discussed the garden. The team discussed the garden plots."),
        {item("The team discussed the garden plots for the season."),
            item("The team discussed the garden plots for this season."),
            item("The team discussed the garden plots for the season"),
            item("The team discussed the plots for the garden season."), item("Route 12 is extended to the hospital."),
            item("Route 14 is extended to the hospital."), item("The fee is 40 dollars a plot.")},
        {item("The team discussed the garden plots for the season.")},
        {item("Send the plot map", std::nullopt, QStringLiteral("Friday")),
            item("Send the plot map.", QStringLiteral("Rosa"), QStringLiteral("Monday"))}};
    const PartNotes distinct = combinedNotes({repeating});
    EXPECT_EQ(distinct.overview, QStringLiteral("The team discussed the garden."));
    // Items that differ in a figure say two things; a repeat in another list is the first list's.
    EXPECT_EQ(distinct.points,
        (QList<NoteItem>{item("The team discussed the garden plots for the season."),
            item("Route 12 is extended to the hospital."), item("Route 14 is extended to the hospital."),
            item("The fee is 40 dollars a plot.")}));
    EXPECT_TRUE(distinct.decisions.isEmpty());
    // A repeated action item gives the one kept the owner it lacked, never another due date.
    EXPECT_EQ(
        distinct.actions, QList<NoteItem>{item("Send the plot map", QStringLiteral("Rosa"), QStringLiteral("Friday"))});
    EXPECT_EQ(repeatedItems(repeating), 5);
    EXPECT_TRUE(partFaults(repeating, QString()).repeats);

    // Items told apart by a name, or by more than a word or two, are two.
    EXPECT_EQ(repeatedItems({QString(),
                  {item("Marcus runs the extended beta."), item("Ines runs the extended beta."),
                      item("Order the chairs."), item("Order the tables.")},
                  {}, {}}),
        0);

    // One repeat among several items is mended by the combining; it is no reason to ask again.
    const PartNotes mostlyDistinct{QString(),
        {item("The fee is 40 dollars a plot."), item("The fee is 40 dollars per plot."),
            item("Water is shared on weekends."), item("The shed gets a new lock.")},
        {}, {}};
    EXPECT_EQ(repeatedItems(mostlyDistinct), 1);
    EXPECT_FALSE(partFaults(mostlyDistinct, QString()).any());
}

TEST(OnDeviceNotesTest, AnItemTheBoundCutAndTheNextGoesOnWithIsOneItem)
{
    const auto points = [](const QStringList& texts) {
        QJsonArray list;
        for (const QString& text : texts)
            list.append(QJsonObject{{QStringLiteral("point"), text}});
        return partNotes(QJsonObject{{QStringLiteral("points"), list}}).points;
    };
    // Written up to the 160-byte bound, the model goes on with its sentence in the next item.
    const QString cut = QStringLiteral("1,200 testers are in the beta, with a crash rate on the new sync engine "
                                       "roughly twice that of the old engine. The crash fix is merged but may still");
    ASSERT_GE(cut.toUtf8().size(), 145);
    EXPECT_EQ(points({cut, QStringLiteral("need a week in the testers' hands."), QStringLiteral("Ads move free.")}),
        (QList<NoteItem>{
            item("1,200 testers are in the beta, with a crash rate on the new sync engine roughly twice "
                 "that of the old engine. The crash fix is merged but may still need a week in the testers' "
                 "hands."),
            item("Ads move free.")}));
    // Cut with no whole sentence, then gone on with: the sentence whole.
    const QString cutClause = QStringLiteral("The school gave two dates for the fair, the tenth or the seventeenth "
                                             "of the month, and the tenth is a holiday weekend which most families "
                                             "spend away so");
    ASSERT_GE(cutClause.toUtf8().size(), 145);
    EXPECT_EQ(points({cutClause, QStringLiteral("the fair is on the seventeenth.")}),
        QList<NoteItem>{item("The school gave two dates for the fair, the tenth or the seventeenth of the month, and "
                             "the tenth is a holiday weekend which most families spend away so the fair is on the "
                             "seventeenth.")});
    // Two items at most are one: a third that goes on is the model writing its sentence again, an item of its own.
    const QString again = QStringLiteral("we need to hire three agents and the nightly reply time is getting longer "
                                         "because of the new customers in the Americas, so we need to hire more of");
    ASSERT_GE(again.toUtf8().size(), 145);
    const QList<NoteItem> chained = points({cut, again, again});
    ASSERT_EQ(chained.size(), 2);
    EXPECT_TRUE(chained[0].text.endsWith("merged but may still we need to hire three agents and the nightly reply time "
                                         "is getting longer because of the new customers in the Americas"))
        << chained[0].text.toStdString();
    EXPECT_EQ(chained[1].text,
        QStringLiteral("we need to hire three agents and the nightly reply time is getting longer "
                       "because of the new customers in the Americas"));
    // A next item that opens in a capital is an item of its own; one that was not cut is never gone on with.
    EXPECT_EQ(points({cut, QStringLiteral("Ads move free.")}),
        (QList<NoteItem>{item("1,200 testers are in the beta, with a crash rate on the new sync engine roughly twice "
                              "that of the old engine."),
            item("Ads move free.")}));
    EXPECT_EQ(points({QStringLiteral("Ads move free."), QStringLiteral("iOS builds are late.")}),
        (QList<NoteItem>{item("Ads move free."), item("iOS builds are late.")}));
}

TEST(OnDeviceNotesTest, AMeetingThatFitsTheContextIsReadInOnePartWithRoomForItsNotes)
{
    const struct {
        const char* name;
        int context, fixed;
        int part; // the longest part
    } cases[] = {
        // 2,400 tokens (about 1,800 words) beside 1,000 of instructions, schema and slack, its notes 800.
        {"a 4,096-token context", 4096, 896, 2400},
        // A part of 1,120 tokens, its notes the least reply.
        {"room for a part and the least notes", 2048, 448, 1120},
        // A small context: the notes a quarter of it.
        {"a small context", 1600, 600, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int part = notesPartTokens(c.context, c.fixed);
        EXPECT_EQ(part, c.part);
        // The part and its notes fit, and the notes are a third of the part or the least notes.
        EXPECT_LE(c.fixed + part + notesReplyTokens(part, c.context), c.context);
        EXPECT_GE(notesReplyTokens(part, c.context), std::min(part / 3, c.context / 4));
    }
    EXPECT_EQ(notesReplyTokens(300, 4096), leastNotesReplyTokens);
    EXPECT_EQ(notesReplyTokens(2100, 4096), 700);
    EXPECT_EQ(notesReplyTokens(2100, 1600), 400);
}
