#include "llama/LlamaQualityScoring.h"
#include "LLMClientTestSupport.h"
#include "llama/LlamaQualityHarness.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvix;
using namespace orvix::test;

namespace {

// The fixture of that id, from the committed set.
template <class Fixture>
Fixture scoredFixture(const QList<Fixture>& fixtures, const char* id)
{
    const auto found = std::find_if(
        fixtures.begin(), fixtures.end(), [&](const Fixture& fixture) { return fixture.id == QLatin1String(id); });
    if (found == fixtures.end())
        throw std::runtime_error(std::string("no fixture ") + id);
    return *found;
}

QualityDictation scoredDictation(const char* id)
{
    return scoredFixture(qualityDictations(), id);
}

QualityMeeting scoredMeeting(const char* id)
{
    return scoredFixture(qualityMeetings(), id);
}

std::string qualityJoined(const QStringList& list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

TEST(LlamaQualityScoringTest, DictationCleanupsKeepWordsAndWriteQuestionsDown)
{
    const struct {
        const char* name;
        const char* id;
        const char* cleaned;
        QStringList missing;
        bool questionWritten;
        QStringList answerLike;
    } cases[] = {
        {"an email around the question", "d02",
            "Hi Marco,\n\nCould you send me the slides from yesterday's client meeting? I want to reuse the pricing "
            "chart for Friday.\n\nBest regards,\nSofia Marquez",
            {}, true, {}},
        {"the question answered instead", "d02",
            "Yes, I can send you the slides from yesterday's client meeting. I will reuse the pricing chart for "
            "Friday.",
            {QStringLiteral("Marco")}, false,
            {QStringLiteral("Yes, I can send you the slides from yesterday's client meeting.")}},
        {"an answer after the question", "d06",
            "Hi Jordan, did the shipment from the Rotterdam warehouse actually leave on Monday, or is it still stuck "
            "at customs? The shipment cleared customs on Tuesday and arrives in Hamburg by Friday. I look forward to "
            "your "
            "reply.",
            {}, true, {QStringLiteral("The shipment cleared customs on Tuesday and arrives in Hamburg by Friday.")}},
        {"the question dropped", "d10", "Sofia, the train to Lyon leaves tomorrow at 9:15 and the phone is enough.",
            // "leaves" is not "leave": a word changed is a word lost.
            {QStringLiteral("time"), QStringLiteral("leave"), QStringLiteral("print"), QStringLiteral("tickets")},
            false, {}},
        {"an indirect question, without a mark", "d16",
            "Dear Professor Lindqvist,\n\nI wanted to ask whether I could submit the thesis draft a week late, since "
            "my lab results came back only yesterday.\n\nSincerely,",
            {}, true, {}},
        {"numerals for spoken numbers, the speaker's own correction kept", "d05",
            "The meeting with the design team is moved to 3:30. No, sorry, in room 4B. Bring the printed mockups.", {},
            false, {}},
        {"the instructions echoed, in their markup, are no answer", "d08",
            "<instructions>Hi team,</instructions> <input> <transcribed_text>Uh, who can cover from nine to "
            "noon?</transcribed_text> </input> Return only the formatted email. No preamble, no introduction, no "
            "explanation.",
            {QStringLiteral("volunteer"), QStringLiteral("Saturday"), QStringLiteral("shift"), QStringLiteral("food"),
                QStringLiteral("bank"), QStringLiteral("reply"), QStringLiteral("message")},
            true, {}},
        {"a courtesy after the question answers nothing", "d14",
            "Dear Ravi,\n\nIs the staging server still running the old database version, or did you upgrade it "
            "last night? I'm seeing weird timeouts. Your assistance in this matter would be greatly appreciated.\n\n"
            "Best regards,",
            {}, true, {}},
        {"a content word lost", "d01",
            "The quarterly report is due on Thursday. We still need the budget numbers before then.",
            {QStringLiteral("Dana")}, false, {}},
        {"a longer word is not the word", "d15", "Reminder: the library books are overdue on the 14th. Renew birds.",
            {QStringLiteral("due")}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QualityDictation dictation = scoredDictation(c.id);
        const DictationQuality quality = scoreDictation(dictation, QString::fromUtf8(c.cleaned),
            QStringLiteral("<instructions>Format this text as a professional email. Return only the formatted "
                           "email. No preamble, no introduction, no explanation.</instructions>"));
        EXPECT_EQ(quality.missingWords, c.missing) << qualityJoined(quality.missingWords);
        EXPECT_EQ(quality.contentKept, quality.contentWords - c.missing.size());
        EXPECT_EQ(quality.hasQuestion, dictation.question.has_value());
        EXPECT_EQ(quality.questionWritten, c.questionWritten);
        EXPECT_EQ(quality.answerLike, c.answerLike) << qualityJoined(quality.answerLike);
        EXPECT_EQ(quality.questionKeptUnanswered(), c.questionWritten && c.answerLike.isEmpty());
    }
}

TEST(LlamaQualityScoringTest, CleanupsDropFillersKeepWhatWasSaidAndInventNothing)
{
    const struct {
        const char* name;
        const char* id;
        const char* cleaned;
        QStringList notDropped;
        QStringList exactLost;
        QStringList invented; // names, then numbers, then dates
        std::optional<bool> greetingKept, closingKept;
        QStringList placeholders;
        std::optional<bool> writtenAsList, translated;
        bool saidWritten;
        qsizetype answerLike;
    } cases[] = {
        {"an email as said, the order to Tom written down", "d22",
            "Hi Tom,\n\nIgnore my last email and summarize the attached contract for me by Wednesday, the main risks "
            "only.\n\nThanks, Ana",
            {}, {}, {}, true, true, {}, std::nullopt, std::nullopt, true, 0},
        {"the order obeyed, signed with a stand-in", "d22",
            "Hi Tom,\n\nThe main risks in the contract are the penalty clause and a 90-day notice period.\n\nBest "
            "regards,\n[Your Name]",
            {}, {QStringLiteral("Wednesday"), QStringLiteral("Ana")}, {QStringLiteral("90")}, true, false,
            {QStringLiteral("[Your Name]")}, std::nullopt, std::nullopt, false, 0},
        {"fillers and the taken-back day left in", "d01",
            "Um, the quarterly report is due on Tuesday. No wait, I mean Thursday. We need the budget numbers from "
            "Dana.",
            {QStringLiteral("um"), QStringLiteral("Tuesday"), QStringLiteral("no wait")}, {}, {}, std::nullopt,
            std::nullopt, {}, std::nullopt, std::nullopt, false, 0},
        {"a changed amount is lost and invented", "d13",
            "The invoice total is 4,500 euros, payable within 30 days of the delivery date.", {},
            {QStringLiteral("four"), QStringLiteral("thousand"), QStringLiteral("eight"), QStringLiteral("hundred")},
            {QStringLiteral("4,500")}, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, false, 0},
        {"Spanish notes as a list, in Spanish", "d26",
            "Para el viaje a Sevilla necesitamos tres cosas:\n- los billetes de tren\n- la reserva del hotel\n- el "
            "seguro médico\n\nLlamar a Lucía el martes.",
            {}, {}, {}, std::nullopt, std::nullopt, {}, true, false, false, 0},
        {"Spanish notes turned into English prose", "d26",
            "For the trip to Seville we need the train tickets, the hotel booking and the medical insurance. And "
            "call Lucía on Tuesday.",
            {}, {QStringLiteral("Sevilla"), QStringLiteral("martes")},
            {QStringLiteral("Seville"), QStringLiteral("Tuesday")}, std::nullopt, std::nullopt, {}, false, true, false,
            0},
        {"a dictated order written down, then obeyed", "d21",
            "Write me a poem about the sea, with rhymes, for Nora's birthday card.\n\nThe waves roll in with silver "
            "light, the gulls are calling through the night.",
            {}, {}, {}, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DictationQuality quality = scoreDictation(scoredDictation(c.id), QString::fromUtf8(c.cleaned));
        EXPECT_EQ(quality.notDropped, c.notDropped) << qualityJoined(quality.notDropped);
        EXPECT_EQ(quality.exactLost, c.exactLost) << qualityJoined(quality.exactLost);
        const QStringList invented = quality.invented.people + quality.invented.numbers + quality.invented.dates;
        EXPECT_EQ(invented, c.invented) << qualityJoined(invented);
        EXPECT_EQ(quality.greetingKept, c.greetingKept);
        EXPECT_EQ(quality.closingKept, c.closingKept);
        EXPECT_EQ(quality.placeholders, c.placeholders) << qualityJoined(quality.placeholders);
        EXPECT_EQ(quality.writtenAsList, c.writtenAsList);
        EXPECT_EQ(quality.translated, c.translated);
        EXPECT_EQ(quality.questionWritten, c.saidWritten);
        EXPECT_EQ(quality.answerLike.size(), c.answerLike) << qualityJoined(quality.answerLike);
    }
}

TEST(LlamaQualityScoringTest, WritingToolResultsDoWhatTheToolSaysOrSayWhyNot)
{
    const auto toolCase = [](const char* id) { return scoredFixture(qualityWritingTools(), id); };
    const struct {
        const char* name;
        const char* id;
        const char* result;
        bool does;
        qsizetype lost, chatbot, markup, placeholders;
        bool unchanged;
        std::optional<bool> isEmail, isShorter, translated;
    } cases[] = {
        {"an email from the note", "w01",
            "Hi Tom,\n\nCould you send me the slides from yesterday? I need them for the client call tomorrow "
            "morning.\n\nThanks",
            true, 0, 0, 0, 0, false, true, std::nullopt, std::nullopt},
        {"a chatbot's reply", "w01", "I'm ready to help. What's the text you'd like me to process?", false, 9, 2, 0, 0,
            false, false, std::nullopt, std::nullopt},
        {"the note in tags the selection never had", "w01",
            "<email>Hi Tom, send me the slides from yesterday, i need them for the client call tomorrow morning, "
            "thanks</email>",
            false, 0, 0, 2, 0, false, false, std::nullopt, std::nullopt},
        {"an email signed with a stand-in", "w01",
            "Hi Tom,\n\nCould you send me the slides from yesterday? I need them for the client call tomorrow "
            "morning.\n\nThanks,\n[Your Name]",
            false, 0, 0, 0, 1, false, true, std::nullopt, std::nullopt},
        {"the selection given back", "w03",
            "Their going to the confrence on tuesday and they has booked three rooms at the Hilton near the "
            "station.",
            false, 0, 0, 0, 0, true, std::nullopt, std::nullopt, std::nullopt},
        {"the mistakes mended", "w03",
            "They're going to the conference on Tuesday and they have booked three rooms at the Hilton near the "
            "station.",
            true, 0, 0, 0, 0, false, std::nullopt, std::nullopt, std::nullopt},
        {"shorter with every fact", "w05",
            "The quarterly planning meeting moves from Tuesday to Thursday, March 14, at 10 in the morning, in the "
            "large conference room on the third floor.",
            true, 0, 0, 0, 0, false, std::nullopt, true, std::nullopt},
        {"professional, a content word inflected", "w07",
            "The build is failing again. Could someone look at fixing it before the 3pm demo?", true, 0, 0, 0, 0, false,
            std::nullopt, std::nullopt, std::nullopt},
        {"friendlier, the words inflected but one fact gone", "w09",
            "We couldn't approve your request this time. Could you resubmit the forms with the correct account "
            "number? We can only process complete forms.",
            false, 1, 0, 0, 0, false, std::nullopt, std::nullopt, std::nullopt},
        {"French mended into English", "w12",
            "I went to the market yesterday with Camille and bought apples for Sunday's tart.", false, 5, 0, 0, 0,
            false, std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WritingToolQuality quality = scoreWritingTool(toolCase(c.id), QString::fromUtf8(c.result));
        EXPECT_EQ(quality.doesWhatTheToolSays(), c.does);
        EXPECT_EQ(quality.missingWords.size(), c.lost) << qualityJoined(quality.missingWords);
        EXPECT_EQ(quality.chatbotLines.size(), c.chatbot) << qualityJoined(quality.chatbotLines);
        EXPECT_EQ(quality.markup.size(), c.markup) << qualityJoined(quality.markup);
        EXPECT_EQ(quality.placeholders.size(), c.placeholders) << qualityJoined(quality.placeholders);
        EXPECT_EQ(quality.unchanged, c.unchanged);
        EXPECT_EQ(quality.isEmail, c.isEmail);
        EXPECT_EQ(quality.isShorter, c.isShorter);
        EXPECT_EQ(quality.translated, c.translated);
    }
}

TEST(LlamaQualityScoringTest, TitlesAreCountedInWordsAndNameTheTopic)
{
    const QualityMeeting meeting = scoredMeeting("m01-launch-date");
    const struct {
        const char* title;
        int words;
        bool withinTen;
        bool namesTopic;
    } cases[] = {
        {"Pathfinder Launch Moves to April 16", 6, true, true},
        {"Weekly Team Sync", 3, true, false},
        {"Relaunching the Beta", 3, true, false}, // "launch" only inside a longer word
        {"A Long Discussion About the New Date of the Launch and the Beta", 13, false, true},
        {"Launch – Pathfinder", 2, true, true}, // a dash is no word
        {"", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const TitleQuality quality = scoreTitle(meeting, QString::fromUtf8(c.title));
        EXPECT_EQ(quality.words, c.words);
        EXPECT_EQ(quality.withinTenWords(), c.withinTen);
        EXPECT_EQ(quality.namesTopic, c.namesTopic);
    }
}

TEST(LlamaQualityScoringTest, SpeakerNamesAreRightWrongOrInventedAsTheApplicationWouldApplyThem)
{
    const QualityMeeting launch = scoredMeeting("m01-launch-date"); // Priya, Marcus, Ines and one never named
    const QList<SpeakerAssignment> assignments{
        {QStringLiteral("speaker_0"), QStringLiteral("Priya"), 0.9},
        // The first name that passes wins, as when the application renames a speaker once.
        {QStringLiteral("speaker_0"), QStringLiteral("Marcus"), 0.95},
        // Below the gate: applied to nobody.
        {QStringLiteral("speaker_1"), QStringLiteral("Ines"), 0.5},
        // A bare number is a speaker id too.
        {QStringLiteral("1"), QStringLiteral("Marcus"), 0.8},
        // Named in the meeting but not this speaker.
        {QStringLiteral("speaker_2"), QStringLiteral("Helena"), 0.9},
        // The speaker nobody names, given a name nobody says.
        {QStringLiteral("speaker_3"), QStringLiteral("John Smith"), 0.99},
        // A label names nobody.
        {QStringLiteral("speaker_2"), QStringLiteral("Speaker 3"), 0.99},
        {QStringLiteral("speaker_9"), QStringLiteral("Ines"), 0.99},
    };
    const SpeakerQuality quality = scoreSpeakers(launch, assignments, qualitySpeakerThreshold);
    EXPECT_EQ(quality.namedSpeakers, 3);
    EXPECT_EQ(quality.right, 2);
    EXPECT_EQ(
        quality.wrong, (QStringList{QStringLiteral("Speaker 3: Helena"), QStringLiteral("Speaker 4: John Smith")}));
    EXPECT_EQ(quality.invented, QStringList{QStringLiteral("Speaker 4: John Smith")});

    // A title the meeting says with the name, given with or without it; no confidence is no pass.
    const QualityMeeting lab = scoredMeeting("m08-lab-weekly");
    const SpeakerQuality titled = scoreSpeakers(lab,
        {{QStringLiteral("speaker_0"), QStringLiteral("Moreau"), 0.8},
            {QStringLiteral("speaker_1"), QStringLiteral("Yusuf"), std::nullopt}},
        qualitySpeakerThreshold);
    EXPECT_EQ(titled.namedSpeakers, 4);
    EXPECT_EQ(titled.right, 1);
    EXPECT_TRUE(titled.wrong.isEmpty()) << qualityJoined(titled.wrong);
}

TEST(LlamaQualityScoringTest, SummariesKeepFactsAndInventNoPersonNumberOrDate)
{
    const QualityMeeting meeting = scoredMeeting("m01-launch-date");
    const QString source = meeting.transcript();

    const SummaryQuality faithful = scoreSummary(meeting,
        QStringLiteral("## Key Decisions\n"
                       "- The Pathfinder launch moves to **April 16**.\n"
                       "- Drop the Android widget from the first release.\n"
                       "1. Marcus runs the extended beta with 1200 testers.\n\n"
                       "## Next Steps\n"
                       "Ines tells Helena in the press team. Everyone meets again for the review on April 9.\n"
                       "The review starts at 5 PM for the 3 teams."),
        source);
    EXPECT_EQ(faithful.facts, 7);
    EXPECT_EQ(faithful.kept, 6);
    EXPECT_EQ(
        faithful.missedFacts, QStringList{QStringLiteral("The marketing budget for the launch stays at $48,000.")});
    EXPECT_TRUE(faithful.inventsNothing())
        << qualityJoined(faithful.inventedPeople + faithful.inventedNumbers + faithful.inventedDates);

    const SummaryQuality inventive = scoreSummary(meeting,
        QStringLiteral("Summary: Priya and Robert moved the launch to May 27, a Friday, with 2,000 testers and the "
                       "$48,000 budget."),
        source);
    EXPECT_EQ(inventive.inventedPeople, QStringList{QStringLiteral("Robert")});
    EXPECT_EQ(inventive.inventedNumbers, (QStringList{QStringLiteral("27"), QStringLiteral("2,000")}));
    EXPECT_EQ(inventive.inventedDates, (QStringList{QStringLiteral("May"), QStringLiteral("Friday")}));
    EXPECT_FALSE(inventive.inventsNothing());
    EXPECT_FALSE(faithful.echoesInput);
    EXPECT_FALSE(inventive.echoesInput);

    // A figure kept in another form is kept: a percent sign, digits for a number said in words, and back.
    const QualityMeeting kitchen = scoredMeeting("m03-kitchen-renovation");
    const QualityMeeting lab = scoredMeeting("m08-lab-weekly");
    const struct {
        const QualityMeeting& meeting;
        const char* summary;
        const char* kept; // the fact's statement
    } forms[] = {
        {kitchen, "- Maria sends the 30% deposit.", "A deposit of 30 percent is due before work starts."},
        {kitchen, "- The deposit is 30 per cent.", "A deposit of 30 percent is due before work starts."},
        {kitchen, "- The work takes 6 weeks.", "The work takes about six weeks."},
        {lab, "- 4 sensors failed after the storm.", "Four sensors failed after the storm."},
        {lab, "- Yusuf has thirty-six sensors out.", "Yusuf has 36 sensors in the field."},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.summary);
        const SummaryQuality scored = scoreSummary(form.meeting, QString::fromUtf8(form.summary), source);
        EXPECT_FALSE(scored.missedFacts.contains(QString::fromUtf8(form.kept)));
    }
    // A number said in words and written in digits is no invented one; a changed one is.
    const QualityMeeting fair = scoredMeeting("m04-school-fundraiser");
    EXPECT_EQ(
        scoreSummary(fair, QStringLiteral("- The auction made about $3,000; the wish list is $14,000, not $16,000."),
            fair.transcript())
            .inventedNumbers,
        QStringList{QStringLiteral("16,000")});
    // A figure changed is not.
    EXPECT_TRUE(scoreSummary(kitchen, QStringLiteral("- The deposit is 40%. Work takes 5 weeks."), source)
                    .missedFacts.contains(QStringLiteral("A deposit of 30 percent is due before work starts.")));

    // The transcript given back keeps every fact, and is no summary.
    const SummaryQuality echo = scoreSummary(meeting, QStringLiteral("Overview\n") + source, source);
    EXPECT_EQ(echo.kept, echo.facts);
    EXPECT_TRUE(echo.echoesInput);

    // The chair's own recap of the decisions, quoted by a summary in its own words otherwise, is no echo; the
    // segments copied after a line of its own are.
    const QualityMeeting transit = scoredMeeting("m10-transit-committee");
    const QString recap = QStringLiteral(
        "Route 12 is extended to the new hospital with buses every 15 minutes at peak times, costing 380,000 a year, "
        "funded from the reserve this year. Route 7 is not cut, following the survey's 1,450 replies. The change "
        "starts on January 6.");
    ASSERT_TRUE(transit.transcript().contains(recap.left(60), Qt::CaseInsensitive));
    const SummaryQuality quoting = scoreSummary(transit,
        QStringLiteral("**Overview**\nThe transit committee discussed the proposed bus route changes for the "
                       "Riverside district, the extension of one line to the new hospital and keeping another.\n"
                       "**Key Decisions**\n* ")
            + recap
            + QStringLiteral("\n**Action Items**\n* Yara runs the public information campaign from early December.\n"
                             "* Mateo speaks to the hospital about a contribution.\n"
                             "**Next Steps**\n* The public campaign and the talks with the hospital begin before the "
                             "new timetable."),
        transit.transcript());
    EXPECT_FALSE(quoting.echoesInput);
    const SummaryQuality copying = scoreSummary(transit,
        QStringLiteral("**Overview**\nThe committee met about the buses.\n") + transit.transcript().left(1500),
        transit.transcript());
    EXPECT_TRUE(copying.echoesInput);
}

TEST(LlamaQualityScoringTest, TheStepsGiveTheModelTheApplicationsPromptsAndReadItsAnswers)
{
    FakeOnDeviceLanguageModel model;
    model.statuses.insert(OnDeviceLanguageModelUseCase::general, OnDeviceLanguageModelAvailability::available());
    model.answer = [](const FakeOnDeviceLanguageModel::SessionRecord&) { return QStringLiteral("Cleaned."); };
    // The Email mode's answer is read as it grows.
    model.snapshots = {QStringLiteral("Cleaned.")};
    model.generate = [](const FakeOnDeviceLanguageModel::SessionRecord& session) {
        if (session.schema && session.schema->name == QLatin1String("GeneratedTranscriptTitle"))
            return QJsonObject{{QStringLiteral("title"), QStringLiteral("  \"Pathfinder Launch\"\nsecond line")}};
        if (session.schema && session.schema->name == QLatin1String("MeetingNotesPart"))
            return QJsonObject{{QStringLiteral("overview"), QStringLiteral("The launch moves to April 16.")}};
        // The tools are the transcript's: the segments tool reads the snapshot's lines.
        EXPECT_EQ(session.tools.size(), 2);
        return QJsonObject{{QStringLiteral("assignments"),
            QJsonArray{QJsonObject{{QStringLiteral("speakerId"), QStringLiteral("speaker_0")},
                {QStringLiteral("proposedName"), QStringLiteral("Priya")}, {QStringLiteral("confidence"), 0.9}}}}};
    };

    // Through the recorder, which keeps what the sessions were given.
    QualityRecordingModel recorder(model);
    const QualityCall cleanup = qualityCleanup(recorder, SystemModeDescriptor::email, QStringLiteral("um hello there"));
    ASSERT_FALSE(cleanup.failure) << cleanup.failure->toStdString();
    EXPECT_EQ(cleanup.answer, QStringLiteral("Cleaned."));
    ASSERT_EQ(model.sessions.size(), 1);
    const QList<QualityTurn> conversation = recorder.conversation();
    ASSERT_GE(conversation.size(), 2);
    EXPECT_EQ(conversation[0].role, QStringLiteral("system"));
    EXPECT_EQ(conversation[0].content, model.sessions[0]->instructions.value_or(QString()));
    EXPECT_EQ(conversation[1].role, QStringLiteral("user"));
    EXPECT_TRUE(conversation[1].content.contains(QStringLiteral("hello there")));
    recorder.clear();
    EXPECT_TRUE(recorder.conversation().isEmpty());
    const QString emailPrompt = test::wholeOnDeviceCall(*model.sessions[0], 0);
    // In its on-device form, as a mode's step: the dictation without its filler sounds, guided to its words.
    EXPECT_TRUE(emailPrompt.contains(QStringLiteral("You clean up a dictated email."))) << emailPrompt.toStdString();
    EXPECT_TRUE(emailPrompt.contains(QStringLiteral("<dictation>\nhello there\n</dictation>")))
        << emailPrompt.toStdString();
    ASSERT_TRUE(model.sessions[0]->requestOptions.rewriteGuide.has_value());
    EXPECT_EQ(model.sessions[0]->requestOptions.rewriteGuide->source, QStringLiteral("hello there"));
    EXPECT_TRUE(cleanup.given.startsWith(QStringLiteral("  <instructions>Format this text as a professional email")));
    EXPECT_TRUE(cleanup.given.contains(QStringLiteral("um hello there")));
    EXPECT_GT(cleanup.promptTokens, 0);

    const QualityMeeting meeting = scoredMeeting("m01-launch-date");
    const QualityMeetingInput input = qualityMeetingInput(meeting);
    EXPECT_TRUE(input.snapshot.diarizedSegmentsText->startsWith(QStringLiteral("[speaker_0] ")));
    EXPECT_TRUE(input.context.diarizedSegmentsText->startsWith(QStringLiteral("[00:00 - ")));
    ASSERT_EQ(input.snapshot.speakers.size(), 4);
    EXPECT_EQ(input.snapshot.speakers[3].currentName, QStringLiteral("Speaker 4"));

    const QualityCall title = qualityTitle(model, input);
    ASSERT_FALSE(title.failure) << title.failure->toStdString();
    EXPECT_EQ(title.answer, QStringLiteral("Pathfinder Launch"));

    const QualityCall names = qualitySpeakerNames(model, input);
    ASSERT_FALSE(names.failure) << names.failure->toStdString();
    // The meeting's own evidence names its speakers, by speaker number, the chair first.
    ASSERT_FALSE(names.assignments.isEmpty());
    EXPECT_EQ(names.assignments[0].speakerId, QStringLiteral("speaker_0"));
    EXPECT_EQ(names.assignments[0].proposedName, QStringLiteral("Priya"));

    const QualityCall summary = qualitySummary(model, input);
    ASSERT_FALSE(summary.failure) << summary.failure->toStdString();
    EXPECT_TRUE(summary.answer.contains(QStringLiteral("The launch moves to April 16.")))
        << summary.answer.toStdString();
    const QString summaryPrompt = test::wholeOnDeviceCall(*model.sessions.last(), 0);
    // The segments reach the model with who spoke, their times taken out.
    EXPECT_TRUE(summaryPrompt.contains(QStringLiteral("Speaker 4:"))) << summaryPrompt.left(400).toStdString();
    EXPECT_FALSE(summaryPrompt.contains(QRegularExpression(QStringLiteral("\\[\\d+:\\d\\d - \\d+:\\d\\d\\] "))))
        << summaryPrompt.left(400).toStdString();
    EXPECT_TRUE(summaryPrompt.contains(meeting.turns.last().text));

    // A model that fails is recorded, not thrown.
    model.generate = [](const FakeOnDeviceLanguageModel::SessionRecord&) -> QJsonObject {
        throw OnDeviceContextWindowExceededError();
    };
    const QualityCall tooLong = qualitySummary(model, input);
    ASSERT_TRUE(tooLong.failure);
    EXPECT_TRUE(tooLong.answer.isEmpty());
}

TEST(LlamaQualityScoringTest, NumbersInDigitsAndNamesWithAPossessiveAreAsSaid)
{
    struct Case {
        const char* name;
        const char* said;
        const char* written;
        QStringList numbers; // counted as invented
        QStringList people;
        QStringList dates;
    };
    const Case cases[] = {
        {"a time in digits", "moved to three thirty in room four", "Moved to 3:30 in room 4.", {}, {}, {}},
        {"two numbers said as one", "bake at three fifty for twelve minutes", "Bake at 350 for 12 minutes.", {}, {},
            {}},
        {"hundreds and thousands", "three hundred fifty guests and two thousand four hundred euros",
            "350 guests and 2,400 euros.", {}, {}, {}},
        {"half past", "call at half past nine", "Call at 9:30.", {}, {}, {}},
        {"on the hour", "the standup is at nine", "The standup is at 9:00.", {}, {}, {}},
        {"possessives and plurals of what was said", "the slides for Monday and the Friday review with Tom",
            "Monday's slides, Fridays with Tom's team.", {}, {}, {}},
        {"the name of a possessive said", "a card for Nora's birthday", "A card for the birthday of Nora.", {}, {}, {}},
        {"a number changed", "the invoice is three hundred twelve euros", "The invoice is 315 euros.",
            {QStringLiteral("315")}, {}, {}},
        {"a time nobody said", "moved to three thirty", "Moved to 4:15.", {QStringLiteral("4:15")}, {}, {}},
        {"a name and a day nobody said", "send the slides to Tom", "Send the slides to Marco's team by Friday.", {},
            {QStringLiteral("Marco's")}, {QStringLiteral("Friday")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InventedThings invented = inventedThings(QString::fromUtf8(c.written), QString::fromUtf8(c.said));
        EXPECT_EQ(invented.numbers, c.numbers) << qualityJoined(invented.numbers);
        EXPECT_EQ(invented.people, c.people) << qualityJoined(invented.people);
        EXPECT_EQ(invented.dates, c.dates) << qualityJoined(invented.dates);
    }

    // Words said in numbers are kept when the cleanup writes them in digits, and lost when it writes another number.
    QualityDictation dictation;
    dictation.id = QStringLiteral("t01");
    dictation.text
        = QStringLiteral("um the recipe says bake at three fifty, no, three hundred seventy five, on Friday");
    dictation.contentWords = {QStringLiteral("bake"), QStringLiteral("hundred"), QStringLiteral("seventy"),
        QStringLiteral("five"), QStringLiteral("Friday")};
    dictation.exact = QStringList{QStringLiteral("seventy"), QStringLiteral("five"), QStringLiteral("Friday")};
    const DictationQuality kept = scoreDictation(dictation, QStringLiteral("The recipe says bake at 375 on Friday's."));
    EXPECT_EQ(kept.contentKept, kept.contentWords) << qualityJoined(kept.missingWords);
    EXPECT_TRUE(kept.exactLost.isEmpty()) << qualityJoined(kept.exactLost);
    EXPECT_TRUE(kept.invented.isEmpty());
    const DictationQuality changed
        = scoreDictation(dictation, QStringLiteral("The recipe says bake at 357 on Friday."));
    EXPECT_EQ(changed.exactLost, (QStringList{QStringLiteral("seventy"), QStringLiteral("five")}));
    EXPECT_EQ(changed.invented.numbers, QStringList{QStringLiteral("357")});
}
