/*
 * Pins the contract between the chat model and the assistant's tools, working on values in memory.
 * Arguments travel from JSON text through decodeToolArguments to request values, whose resolved
 * accessors supply defaults and clamps. Results travel back as compact JSON, and the same items
 * also turn into source references, which are collected, deduplicated and cut to a short citation
 * list. The progress lines are derived from the same raw tool calls, so they share the decoding
 * and clamping rules. An empty workspace stands in where tool registration asks for one.
 */
#include "assistant/AssistantChatToolRecords.h"
#include "assistant/AssistantChatCitations.h"
#include "assistant/AssistantChatProgressTexts.h"
#include "assistant/AssistantChatTools.h"

#include "AssistantWorkspaceTestSupport.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QLocale>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace orvix;

namespace assistant_records_test {

// The default time is 10:00:00, so utc(2024, 3, 5) is the instant written as 2024-03-05T10:00:00Z
// in the expected texts below.
QDateTime utc(int year, int month, int day, int hour = 10, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

// The name picks the request type, and a name outside the first three is decoded as a meeting
// search. Only a DecodingError counts as a refusal; another exception would escape and fail the
// test.
bool decodes(const QString& name, const QString& arguments)
{
    try {
        if (name == u"listMeetings")
            decodeToolArguments<AssistantChatListMeetingsRequest>(arguments);
        else if (name == u"getMeetingDetails")
            decodeToolArguments<AssistantChatGetMeetingDetailsRequest>(arguments);
        else if (name == u"getTranscriptDetails")
            decodeToolArguments<AssistantChatGetTranscriptDetailsRequest>(arguments);
        else
            decodeToolArguments<AssistantChatSearchMeetingContentRequest>(arguments);
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

using UnusedWorkspace = test::EmptyAssistantWorkspace;

// The mode name is fixed to "Meeting", so two references differ only in what a test passes.
AssistantChatSourceReference reference(const QString& id, const QString& title, const QDateTime& createdAt,
    const QString& variant = QStringLiteral("meeting_summary"), const QString& excerpt = {})
{
    return {QUuid::fromString(id), title, QStringLiteral("Meeting"), createdAt, variant, excerpt};
}

QString uuidText(int n)
{
    // Pads n with zeros to the twelve digits of a UUID's last group: 12 gives
    // 00000000-0000-0000-0000-000000000012. Without the padding the text would not parse, and
    // different numbers could end up as the same null id.
    return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Pins the locale for a test and restores the previous one.
struct PinnedLocale {
    // Members are initialised before the constructor body runs, so this holds the default locale
    // as it was before the body replaces it.
    QLocale previous;
    PinnedLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~PinnedLocale() { QLocale::setDefault(previous); }
};

} // namespace assistant_records_test

using namespace assistant_records_test;

TEST(AssistantChatToolSchemaTest, SchemasAreTheExactTextsTheModelSees)
{
    // The numbers are UTF-8 byte counts. One space more or less in a schema moves its count, so a
    // deliberate change of wording or layout has to be matched here.
    const QList<std::pair<QString, qsizetype>> schemas{{AssistantChatTools::listMeetingsSchema(), 426},
        {AssistantChatTools::getMeetingDetailsSchema(), 391}, {AssistantChatTools::searchMeetingContentSchema(), 328},
        {AssistantChatTools::listTranscriptsSchema(), 383}, {AssistantChatTools::getTranscriptDetailsSchema(), 405},
        {AssistantChatTools::searchTranscriptContentSchema(), 331}};
    for (const auto& [schema, length] : schemas) {
        EXPECT_EQ(schema.toUtf8().size(), length) << schema.toStdString();
        QJsonParseError error;
        QJsonDocument::fromJson(schema.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_FALSE(schema.endsWith(u'\n'));
    }
    // The length does not tell where the whitespace sits; this fragment fixes the indentation,
    // four spaces before a property and six inside it.
    EXPECT_TRUE(AssistantChatTools::getMeetingDetailsSchema().contains(
        "    \"meetingIds\": {\n      \"type\": \"array\",\n      \"items\": { \"type\": \"string\", \"format\": "
        "\"uuid\" },"));

    // Registration needs a workspace, but no tool is run here; just the definitions are read.
    UnusedWorkspace workspace;
    const auto filtered
        = AssistantChatTools::registeredTools(AssistantChatScope::meetingType("standup", "Standup"), workspace);
    const auto all = AssistantChatTools::registeredTools(AssistantChatScope::allMeetings(), workspace);
    // A meeting type filter changes which meetings a tool may return, not how the tools are
    // described to the model, so both scopes must offer equal definitions.
    EXPECT_EQ(filtered.definitions(), all.definitions());
    for (const auto& tool : all.definitions())
        EXPECT_TRUE(tool.inputSchema.strict);
    // Position matters as well: the meeting list tool is registered first. The schema's name is a
    // separate identifier from the tool name "listMeetings" that find() takes.
    EXPECT_EQ(all.definitions().at(0).inputSchema.name, "list_meetings_args");
    // A transcript scope does not offer the meeting tools, and looking one up yields a null
    // pointer rather than an error.
    EXPECT_EQ(AssistantChatTools::registeredTools(AssistantChatScope::allTranscripts(), workspace).find("listMeetings"),
        nullptr);
}

TEST(AssistantChatToolArgumentsTest, ArgumentsDecodeStrictly)
{
    struct Case {
        const char* tool;
        const char* arguments;
        bool decodes;
    };
    // Dates need a UTC offset or Z and whole seconds. Enum texts are matched exactly, including
    // case, and numbers and booleans are not converted from other types. Unknown keys are ignored
    // and a null optional counts as absent, so the misspelt "limt" still decodes. Required keys
    // must be present, though an empty list or an empty query satisfies them.
    const Case cases[] = {
        {"listMeetings", "{}", true},
        {"listMeetings", R"({"dateFrom":"2024-03-05T10:00:00Z"})", true},
        {"listMeetings", R"({"dateFrom":"2024-03-05T10:00:00+02:00"})", true},
        {"listMeetings", R"({"dateFrom":"2024-03-05T10:00:00.250Z"})", false},
        {"listMeetings", R"({"dateFrom":"2024-03-05T10:00:00"})", false},
        {"listMeetings", R"({"dateFrom":"2024-03-05"})", false},
        {"listMeetings", R"({"sort":"oldest_first"})", true},
        {"listMeetings", R"({"sort":"Newest_First"})", false},
        {"listMeetings", R"({"sort":"newest"})", false},
        {"listMeetings", R"({"limit":"3"})", false},
        {"listMeetings", R"({"includeSummary":1})", false},
        {"listMeetings", R"({"limt":3,"includeSummary":null})", true},
        {"listMeetings", "not json", false},
        {"getMeetingDetails", "{}", false},
        {"getMeetingDetails", R"({"meetingIds":[]})", true},
        {"getMeetingDetails", R"({"meetingIds":["11111111-2222-3333-4444-55555555555"]})", false},
        {"getMeetingDetails", R"({"meetingIds":"11111111-2222-3333-4444-555555555555"})", false},
        {"getMeetingDetails", R"({"meetingIds":["11111111-2222-3333-4444-555555555555"]})", true},
        {"getTranscriptDetails", "{}", false},
        {"searchMeetingContent", "{}", false},
        {"searchMeetingContent", R"({"query":"","meetingIds":null})", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodes(c.tool, c.arguments), c.decodes) << c.tool << " " << c.arguments;

    // 12:00 at +02:00 is 10:00 UTC, the default hour of utc(). The offset must be applied to the
    // instant, not dropped.
    const auto zoned
        = decodeToolArguments<AssistantChatListMeetingsRequest>(R"({"dateFrom":"2024-03-05T12:00:00+02:00"})");
    EXPECT_EQ(zoned.dateFrom, utc(2024, 3, 5));
}

TEST(AssistantChatToolArgumentsTest, AbsentAndOutOfRangeArgumentsResolveToDefaultsAndClamps)
{
    // With "{}" each optional stays absent, and the resolved accessors fill in the defaults.
    const auto empty = decodeToolArguments<AssistantChatListTranscriptsRequest>("{}");
    EXPECT_EQ(empty.resolvedLimit(), 5);
    EXPECT_EQ(empty.resolvedSort(), AssistantChatItemSortOrder::newestFirst);
    EXPECT_TRUE(empty.resolvedIncludeSummary());
    // Pairs of given and resolved limit. The range is 1 to 20, so -3 and 0 rise to 1 while 21 and
    // 1000 fall to 20; a limit of zero never means an empty list or no limit.
    const std::pair<qint64, qint64> clamps[] = {{0, 1}, {1, 1}, {-3, 1}, {20, 20}, {21, 20}, {1000, 20}};
    for (const auto& [given, resolved] : clamps)
        EXPECT_EQ(AssistantChatListMeetingsRequest{given}.resolvedLimit(), resolved) << given;
    // Searches start from 8 instead of the lists' 5 but share the upper bound, so 50 becomes 20.
    EXPECT_EQ(AssistantChatSearchTranscriptContentRequest{}.resolvedLimit(), 8);
    EXPECT_EQ((AssistantChatSearchTranscriptContentRequest{"q", std::nullopt, 50}.resolvedLimit()), 20);

    // For a meeting the notes are included by default, while the longer transcript and the
    // speakers have to be asked for.
    const auto meeting = decodeToolArguments<AssistantChatGetMeetingDetailsRequest>(R"({"meetingIds":[]})");
    EXPECT_EQ(std::tuple(meeting.resolvedIncludeNotes(), meeting.resolvedIncludeTranscript(),
                  meeting.resolvedIncludeSpeakers()),
        std::tuple(true, false, false));
    // A transcript differs from a meeting here: both its processed text and its raw text are
    // included unless switched off, and only the speakers must be requested.
    const auto transcript = decodeToolArguments<AssistantChatGetTranscriptDetailsRequest>(R"({"transcriptIds":[]})");
    EXPECT_EQ(std::tuple(transcript.resolvedIncludeProcessedText(), transcript.resolvedIncludeTranscript(),
                  transcript.resolvedIncludeSpeakers()),
        std::tuple(true, true, false));

    // Absent optionals are left out of the JSON altogether, not written as null.
    EXPECT_EQ(encodeJson(AssistantChatListMeetingsRequest{3}, assistantToolCoding), R"({"limit":3})");
}

TEST(AssistantChatToolResultTest, ResultsAreCompactSortedAndEscapeSlashes)
{
    // Lower case on purpose, so that the upper case in the encoded result is seen to come from the
    // encoder.
    const QUuid id = QUuid::fromString(QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789"));
    const AssistantChatMeetingListResponse list{
        {{id, "Q1/Q2 plan", utc(2024, 3, 5), std::nullopt, std::nullopt, "meeting_summary"}}};
    // Keys come out in alphabetical order without spaces, the slash in the title is escaped, and
    // the two absent fields do not appear. The two raw strings are joined by the compiler into one
    // expected text.
    EXPECT_EQ(encodeToolResult(list),
        R"({"items":[{"createdAt":"2024-03-05T10:00:00Z","sourceVariant":"meeting_summary","title":"Q1\/Q2 plan",)"
        R"("transcriptId":"ABCDEF01-2345-6789-ABCD-EF0123456789"}]})");
    // An empty result still carries its "items" key, so the model reads an empty list and not a
    // bare object.
    EXPECT_EQ(encodeToolResult(AssistantChatSearchResultsResponse{}), R"({"items":[]})");
    // Unlike an absent optional, an empty list of speakers is written out.
    const AssistantChatMeetingDetailsResponse details{
        {{id, "T", utc(2024, 3, 5), "Standup", std::nullopt, std::nullopt, {}, "meeting_transcript"}}};
    EXPECT_TRUE(encodeToolResult(details).contains(R"("speakerNames":[])"));

    // The tool exists for meetings but not in this scope, so it is reported as unknown. The scope
    // appears under its display name, and the model gets a JSON answer instead of a failed call.
    EXPECT_EQ(AssistantChatTools::unknownToolJSON("searchMeetingContent", AssistantChatScope::allTranscripts()),
        R"({"error":"Unknown tool","scope":"All Transcripts","tool":"searchMeetingContent"})");
    const QString slashed = AssistantChatTools::unknownToolJSON("x", AssistantChatScope::meetingType("ab", "A/B"));
    EXPECT_TRUE(slashed.contains(R"(A\/B)")) << slashed.toStdString();
}

TEST(AssistantChatToolResultTest, ItemsBecomeReferences)
{
    const QUuid id = QUuid::fromString(QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789"));
    const QDateTime at = utc(2024, 3, 5);
    // Without a meeting type the mode name falls back to "Meeting", and a missing summary becomes
    // an empty excerpt.
    const auto bare
        = AssistantChatMeetingListItem{id, "T", at, std::nullopt, std::nullopt, "meeting_summary"}.sourceReference();
    EXPECT_EQ(bare.modeName, "Meeting");
    EXPECT_EQ(bare.excerpt, "");
    // The variant is part of the id, so notes and transcript of the same meeting are two different
    // references.
    EXPECT_EQ(bare.id(), "ABCDEF01-2345-6789-ABCD-EF0123456789-meeting_summary");

    using Detail = AssistantChatMeetingDetail;
    // The excerpt takes the notes when they are present and the transcript text when they are
    // absent. The test is for presence, not content: in the third case empty notes still win over
    // "text" and the excerpt is empty.
    EXPECT_EQ((Detail{id, "T", at, "S", "notes", "text", {}, "meeting_notes"}.sourceReference().excerpt), "notes");
    EXPECT_EQ((Detail{id, "T", at, "S", std::nullopt, "text", {}, "meeting_notes"}.sourceReference().excerpt), "text");
    EXPECT_EQ((Detail{id, "T", at, "S", "", "text", {}, "meeting_notes"}.sourceReference().excerpt), "");
    using TDetail = AssistantChatTranscriptDetail;
    EXPECT_EQ((TDetail{id, "T", at, "M", std::nullopt, "raw", {}, "transcript_text"}.sourceReference().excerpt), "raw");
    // The last two strings stand in opposite order in the two types: excerpt then variant in the
    // result, variant then excerpt in the reference. Both are strings, so a swap would compile;
    // the comparison below would catch it.
    const AssistantChatSearchResult hit{id, "T", at, "Mode", "excerpt", "Original"};
    EXPECT_EQ(hit.sourceReference(), (AssistantChatSourceReference{id, "T", "Mode", at, "Original", "excerpt"}));

    const AssistantChatToolHistoryMessage tool{
        ChatRole::tool, "{}", QStringLiteral("listMeetings"), QStringLiteral("c")};
    const DirectChatMessage message = tool.directChatMessage();
    EXPECT_EQ(message.name, "listMeetings");
    EXPECT_EQ(message.toolCallId, "c");
    EXPECT_FALSE(message.toolCalls.has_value());
    EXPECT_FALSE(message.metadata.has_value());
    // The two messages differ in the name alone, so equality has to take the name into account.
    EXPECT_NE(tool, (AssistantChatToolHistoryMessage{ChatRole::tool, "{}", QString(), QStringLiteral("c")}));

    // "done" is not one of the accepted status texts, and an unknown status is a decoding error
    // rather than a fallback. A missing detail, as in the next check, is allowed.
    EXPECT_THROW(decodeJson<AssistantChatToolProgressItem>(R"({"id":"a","title":"t","status":"done"})"), DecodingError);
    EXPECT_EQ(
        decodeJson<AssistantChatToolProgressItem>(R"({"id":"a","title":"t","status":"failed"})").detail, std::nullopt);
}

// Equal items hash alike and a set keeps one of them; an absent field is another item than a present empty one.
template <class Item>
void expectItemHashing(const Item& item, const Item& differing)
{
    // Hashes are comparable only under the same seed, hence the 7 on both sides.
    const Item copy = item;
    EXPECT_EQ(qHash(item, 7), qHash(copy, 7));
    // Three insertions leave two entries: the copy merges with the item and the differing one
    // stays. A set also compares with ==, so this fails if equality ignores the differing field,
    // even where the hashes differ by chance or collide.
    EXPECT_EQ((QSet<Item>{item, copy, differing}.size()), 2);
}

TEST(AssistantChatToolResultTest, ItemsHashOverEveryField)
{
    const QUuid id = QUuid::fromString(QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789"));
    const QDateTime at = utc(2024, 3, 5);
    // Each pair in this test differs in exactly one field. Here it is an absent summary against
    // one that is present but empty, which must not be treated as equal.
    expectItemHashing(AssistantChatMeetingListItem{id, "T", at, std::nullopt, std::nullopt, "meeting_summary"},
        AssistantChatMeetingListItem{id, "T", at, std::nullopt, QString(), "meeting_summary"});
    expectItemHashing(AssistantChatTranscriptListItem{id, "T", at, "M", "sum", "transcript_summary"},
        AssistantChatTranscriptListItem{id, "T", at, "M", std::nullopt, "transcript_summary"});
    expectItemHashing(AssistantChatMeetingDetail{id, "T", at, "S", "notes", std::nullopt, {"Ann"}, "meeting_notes"},
        AssistantChatMeetingDetail{id, "T", at, "S", "notes", std::nullopt, {"Ann", "Bo"}, "meeting_notes"});
    expectItemHashing(AssistantChatTranscriptDetail{id, "T", at, "M", std::nullopt, "raw", {}, "transcript_text"},
        AssistantChatTranscriptDetail{id, "T", at, "M", std::nullopt, "raw", {}, "processed_text"});
    expectItemHashing(AssistantChatSearchResult{id, "T", at, "Mode", "excerpt", "Original"},
        AssistantChatSearchResult{id, "T", at.addSecs(1), "Mode", "excerpt", "Original"});
}

TEST(AssistantChatCitationTest, CitationsAreNewestFirstAndOnePerTranscriptTitleAndDay)
{
    // Outer whitespace goes, inner runs including the line break shrink to one space, and letters
    // are lowered. Titles are compared in this form when citations are merged.
    EXPECT_EQ(normalizedDisplayTitle("  Weekly \n  Sync  "), "weekly sync");

    struct Case {
        const char* name;
        QList<AssistantChatSourceReference> input;
        QList<int> kept; // indexes of input
    };
    const QDateTime day = utc(2024, 3, 5);
    // The first reference met wins. In the second case both titles normalise to "weekly sync" on
    // the same UTC day, so the 10:01 entry stays and the 10:00 one goes. In the third, two seconds
    // apart but across UTC midnight, both stay. In the last, transcript 2 is dropped for its title
    // yet counts as seen, so its "Other" entry is dropped too.
    const QList<Case> cases{
        {"one per transcript", {reference(uuidText(1), "A", day, "meeting_notes"), reference(uuidText(1), "A", day)},
            {0}},
        {"one per title and UTC day",
            {reference(uuidText(1), "  Weekly  Sync ", day.addSecs(60)), reference(uuidText(2), "weekly sync", day)},
            {0}},
        {"other UTC days are kept",
            {reference(uuidText(1), "Sync", utc(2024, 3, 5, 0, 0, 1)),
                reference(uuidText(2), "Sync", utc(2024, 3, 4, 23, 59, 59))},
            {0, 1}},
        {"a skipped title still marks its transcript",
            {reference(uuidText(1), "Sync", day), reference(uuidText(2), "Sync", day),
                reference(uuidText(2), "Other", day)},
            {0}},
    };
    for (const Case& c : cases) {
        QList<AssistantChatSourceReference> expected;
        for (int i : c.kept)
            expected.append(c.input[i]);
        EXPECT_EQ(deduplicatedForAssistantDisplay(c.input, 10), expected) << c.name;
        // Running it again on its own result must change nothing.
        EXPECT_EQ(deduplicatedForAssistantDisplay(expected, 10), expected) << c.name;
    }
    // A limit of zero or below gives an empty list instead of being clamped to one.
    EXPECT_TRUE(deduplicatedForAssistantDisplay({reference(uuidText(1), "A", day)}, 0).isEmpty());
    EXPECT_TRUE(deduplicatedForAssistantDisplay({reference(uuidText(1), "A", day)}, -1).isEmpty());
}

TEST(AssistantChatCitationTest, CollectedReferencesKeepTheLatestAndFinishAtTen)
{
    const PinnedLocale locale;
    AssistantChatSourceCollector collector;
    QList<AssistantChatSourceReference> twelve;
    // Id, title and day all follow i, so "Meeting 12" is the newest and "Meeting 1" the oldest.
    for (int i = 1; i <= 12; ++i)
        twelve.append(reference(uuidText(i), QStringLiteral("Meeting %1").arg(i), utc(2024, 3, i)));
    collector.collect(twelve);
    // Same transcript and variant as the twelfth entry. It replaces that entry instead of adding a
    // thirteenth, so the size stays 12 and the later excerpt survives.
    collector.collect({reference(uuidText(12), "Meeting 12", utc(2024, 3, 12), "meeting_summary", "later excerpt")});
    EXPECT_EQ(collector.size(), 12);
    // Finishing sorts newest first and then keeps ten, so days 12 down to 3 remain and the two
    // oldest are lost.
    const auto citations = collector.finishedCitations();
    ASSERT_EQ(citations.size(), 10);
    EXPECT_EQ(citations.first().transcriptTitle, "Meeting 12");
    EXPECT_EQ(citations.first().excerpt, "later excerpt");
    EXPECT_EQ(citations.last().transcriptTitle, "Meeting 3");

    // Equal instants: by title, ignoring case.
    AssistantChatSourceCollector tie;
    tie.collect({reference(uuidText(1), "beta", utc(2024, 3, 5)),
        reference(uuidText(2), "Alpha", utc(2024, 3, 5, 10, 0, 0).addDays(1))});
    // Both entries of 9 March are at 10:00 UTC and come before the earlier batch. "beta" is
    // collected first, so "Alpha" leading the result shows that the title decides and not the
    // order of arrival.
    tie.collect({reference(uuidText(3), "beta", utc(2024, 3, 9)), reference(uuidText(4), "Alpha", utc(2024, 3, 9))});
    const auto ordered = tie.finishedCitations();
    ASSERT_GE(ordered.size(), 2);
    EXPECT_EQ(ordered[0].transcriptTitle, "Alpha");
    EXPECT_EQ(ordered[1].transcriptTitle, "beta");
    EXPECT_TRUE(AssistantChatSourceCollector().finishedCitations().isEmpty());
}

TEST(AssistantChatProgressTextTest, ProgressLinesDescribeEachCall)
{
    // The date texts below are formatted with the default locale, so month names would otherwise
    // follow the machine's settings.
    const PinnedLocale locale;
    using AssistantChatProgressTexts::toolActivity;
    using Activity = AssistantChatProgressTexts::ToolActivity;
    struct Case {
        const char* name;
        const char* arguments;
        Activity expected;
    };
    // Dates are shown in the local time zone. The expected text converts in the same way, so it
    // holds wherever the test runs; in UTC it reads "From Mar 5, 2024 to Mar 9, 2024".
    const QString both = QStringLiteral("From %1 to %2")
                             .arg(QLocale().toString(utc(2024, 3, 5).toLocalTime().date(), "MMM d, yyyy"),
                                 QLocale().toString(utc(2024, 3, 9).toLocalTime().date(), "MMM d, yyyy"));
    // The count is the resolved limit: 0 reads as 1 with a singular noun, and 50 as 20. A date
    // range is shown only when both ends are given, otherwise the sort order is. "Most recent" is
    // used for newest first, plain "recent" for oldest first. Arguments that do not decode, such
    // as a date without a time, still give a general line, without detail.
    const QList<Case> cases{
        {"listMeetings", "{}", {"Checking your 5 most recent meetings", "Sorted by newest first"}},
        {"listMeetings", R"({"limit":1})", {"Checking your 1 most recent meeting", "Sorted by newest first"}},
        {"listMeetings", R"({"limit":0})", {"Checking your 1 most recent meeting", "Sorted by newest first"}},
        {"listMeetings", R"({"limit":50})", {"Checking your 20 most recent meetings", "Sorted by newest first"}},
        {"listMeetings", R"({"dateFrom":"2024-03-05T10:00:00Z","dateTo":"2024-03-09T10:00:00Z"})",
            {"Checking your 5 most recent meetings", both}},
        {"listMeetings", R"({"limit":2,"dateFrom":"2024-03-05T10:00:00Z"})",
            {"Checking your 2 most recent meetings", "Sorted by newest first"}},
        {"listMeetings", R"({"dateFrom":"2024-03-05"})", {"Checking your recent meetings", std::nullopt}},
        {"listTranscripts", R"({"sort":"oldest_first","limit":3})",
            {"Checking your 3 recent transcripts", "Sorted by oldest first"}},
        {"getMeetingDetails", R"({"meetingIds":["11111111-2222-3333-4444-555555555555"]})",
            {"Reading meeting notes and transcript summaries", "Pulling details from 1 meeting"}},
        {"getMeetingDetails", R"({"meetingIds":[]})", {"Reading meeting notes and transcript summaries", std::nullopt}},
        {"getTranscriptDetails", "{}", {"Reading transcript details", std::nullopt}},
        {"searchTranscriptContent", R"({"query":"budget"})",
            {"Searching your transcripts", QStringLiteral("Looking for \u201Cbudget\u201D")}},
        {"somethingElse", R"({"query":"budget"})", {"Checking your data", std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolActivity({"id", c.name, c.arguments}), c.expected) << c.name << " " << c.arguments;

    const QString prompt = AssistantChatProgressTexts::systemPrompt(AssistantChatScope::allTranscripts());
    EXPECT_TRUE(prompt.startsWith("You are Orvix's assistant for the user's all transcripts workspace.\n"));
    // Eight line breaks with none at the end make nine lines.
    EXPECT_EQ(prompt.count(u'\n'), 8);
    EXPECT_TRUE(prompt.endsWith("titles that support the answer."));
    // Completion rewrites the running title into the past tense, here "Reading" to "Read".
    EXPECT_EQ(AssistantChatProgressTexts::completedProgressUpdate(
                  {{"a", "Reading meeting notes and transcript summaries", std::nullopt,
                      AssistantChatToolProgressStatus::running}})
                  .title,
        "Read meeting notes and transcript summaries");
    // With no items to describe, the update falls back to the same general title as an unknown
    // tool.
    EXPECT_EQ(AssistantChatProgressTexts::inProgressUpdate({}).title, "Checking your data");
}
