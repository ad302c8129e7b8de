// A question about a transcript on the device: the parts the model reads (chosen by the question within the budget,
// in order, numbered), the conversation the local route gives the model, and the refusal of an answer that copies
// the transcript or the instructions.
#include "LLMRoutingTestSupport.h"

#include "languagemodels/LLMPromptEnvelope.h"
#include "providers/AIModelIdentifiers.h"
#include "providers/OnDeviceTranscriptChat.h"

#include <QRegularExpression>

using namespace orvix;
using namespace orvix::ondevicechat;
using orvix::test::LLMRoutingFixture;

namespace {

// One token per word, as a sound stand-in for the tokenizer.
int wordTokens(const QString& text)
{
    return int(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

// A paragraph of a meeting about nothing in particular, different for each number and about 60 words long.
QString chatter(int number)
{
    return QStringLiteral("Turn %1: we went over the schedule again and talked about the office, the weather on the "
                          "way in, the parking and who brings coffee on which day of the week. Nothing changed, and "
                          "everyone agreed to look at the calendar once more before the next meeting, paragraph %1 "
                          "of the long and rather slow meeting that kept going.")
        .arg(number);
}

const QString budgetTurn = QStringLiteral(
    "Dana said the marketing budget for the launch stays at forty-eight thousand dollars and Omar owns the press "
    "kit.");

// Forty paragraphs, the one that answers the question near the end.
QString longTranscript()
{
    QStringList paragraphs;
    for (int number = 1; number <= 40; ++number)
        paragraphs.append(number == 34 ? budgetTurn : chatter(number));
    return paragraphs.join(QStringLiteral("\n\n"));
}

const ModelConfig onDeviceConfig(
    AIModelIdentifiers::LLM::onDeviceGeneral, "apple-intelligence", ModelAccessType::local);

} // namespace

TEST(OnDeviceTranscriptChatTest, TheQuestionChoosesItsPartsWithinTheBudgetInTheTranscriptsOrder)
{
    const QList<TranscriptPart> parts = transcriptParts(longTranscript());
    ASSERT_EQ(parts.size(), 40) << "one part per paragraph, as the search index cuts it";
    EXPECT_EQ(parts[33].text, budgetTurn);
    EXPECT_EQ(parts[33].label, QStringLiteral("Dana said the marketing budget for\u2026"));

    const QList<double> scores = lexicalScores(parts, QStringLiteral("What is the marketing budget?"));
    EXPECT_EQ(std::max_element(scores.begin(), scores.end()) - scores.begin(), 33);

    for (const int budget : {80, 200, 400}) {
        SCOPED_TRACE(budget);
        const QList<TranscriptPart> chosen
            = chosenParts(parts, QStringLiteral("What is the marketing budget?"), budget, wordTokens);
        ASSERT_FALSE(chosen.isEmpty());
        int used = 0;
        for (const TranscriptPart& part : chosen)
            used += wordTokens(part.text) + 4;
        EXPECT_LE(used, budget);
        EXPECT_TRUE(std::is_sorted(chosen.begin(), chosen.end(),
            [](const TranscriptPart& a, const TranscriptPart& b) { return a.index < b.index; }));
        EXPECT_TRUE(std::any_of(chosen.begin(), chosen.end(), [](const TranscriptPart& part) {
            return part.index == 33;
        })) << "the part that answers, far from the start, is read";
        EXPECT_LT(chosen.size(), parts.size());
    }
    // Where room is left past the parts that hold the question's words, the opening comes first.
    const QList<TranscriptPart> roomy = chosenParts(parts, QStringLiteral("Who owns the press kit?"), 200, wordTokens);
    ASSERT_GE(roomy.size(), 2);
    EXPECT_EQ(roomy.first().index, 0);
    EXPECT_EQ(roomy.last().index, 33);

    // A short transcript fits whole, and is numbered all the same.
    const QString shortTranscript = QStringLiteral("We ship on Friday.\n\nAna writes the notes.\n\nBo books the room.");
    const QList<TranscriptPart> whole
        = chosenParts(transcriptParts(shortTranscript), QStringLiteral("Who writes the notes?"), 400, wordTokens);
    EXPECT_EQ(partsText(whole), "[1] We ship on Friday.\n\n[2] Ana writes the notes.\n\n[3] Bo books the room.");
}

TEST(OnDeviceTranscriptChatTest, AnAnswerCitesOnlyThePartsItWasGivenAndOneWhereItCitesNone)
{
    const QList<TranscriptPart> parts = transcriptParts(
        QStringLiteral("We ship on Friday.\n\nThe beta has 1,200 testers on Android.\n\nBo books the room."));
    const struct {
        QString answer;
        QString shown;
    } cases[] = {
        {"The beta has 1,200 testers [2].", "The beta has 1,200 testers [2]."},
        {"The beta has 1,200 testers.", "The beta has 1,200 testers [2]."},
        {"Bo books it [3][7], on Friday [1] [0]", "Bo books it [3], on Friday [1]"},
        {"It has 1,200 testers [9].", "It has 1,200 testers [2]."},
        {"Qwerty.", "Qwerty."},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(citedAnswer(testCase.answer, parts), testCase.shown) << testCase.answer.toStdString();
}

TEST(OnDeviceTranscriptChatTest, AnAnswerThatCopiesTheTranscriptOrTheInstructionsIsRefused)
{
    const QString transcript = longTranscript();
    const QList<TranscriptPart> parts = transcriptParts(transcript);
    const QString question = QStringLiteral("What is the marketing budget?");
    const struct {
        const char* name;
        QString answer;
        bool refused;
    } cases[] = {
        {"an answer in its own words, cited", "The budget stays at $48,000, and Omar owns the press kit [1].", false},
        {"a short quote of a part", "Dana said it \"stays at forty-eight thousand dollars\" [1].", false},
        {"the transcript again", "The transcript states: " + chatter(1) + " " + chatter(2), true},
        {"one short part, a sentence, said again", "According to the transcript, " + budgetTurn, false},
        {"the instructions back",
            "Answer only from the numbered parts, in one to three sentences of your own words, and cite the parts "
            "you used by their numbers.",
            true},
        {"nothing", " \n", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::optional<QString> reason = refusalReason(testCase.answer, transcript, parts, question);
        EXPECT_EQ(reason.has_value(), testCase.refused) << reason.value_or(QString()).toStdString();
    }

    // A short meeting's lines again, cut by times and labels, is mostly runs of what was read; a short answer that
    // quotes one line is not.
    const QString meeting
        = QStringLiteral("Please send the market report to the team by Friday. The new office opens in "
                         "March. Please send the market report to the team by Friday.");
    const QString lines = QStringLiteral("[00:14 - 00:15] Me:\nplease send the market report to the team by friday\n\n"
                                         "[00:15 - 00:16] Speaker 1:\nthe new office opens in march\n\n"
                                         "[00:16 - 00:17] Me:\nplease send the market report to the team by friday");
    const QString askedNow = QStringLiteral("when does the new office open");
    EXPECT_TRUE(refusalReason(lines, meeting, transcriptParts(meeting), askedNow));
    EXPECT_FALSE(refusalReason(
        QStringLiteral("The new office opens in March [1]."), meeting, transcriptParts(meeting), askedNow));
    // A decision said again as it was decided is an answer (SmolLM3 3B's, set aside twice by a floor of 16 words).
    const QString decided = longTranscript()
        + QStringLiteral("\n\nThen let's decide: Amara takes over the Varga "
                         "Logistics account from Pete, with Pete joining the first "
                         "two calls. Pete focuses on the west. Does anyone disagree? No, it "
                         "makes sense. Pete's region needs him.");
    EXPECT_FALSE(refusalReason(QStringLiteral("[41] Amara takes over the Varga Logistics account from Pete, with Pete "
                                              "joining the first two calls with her."),
        decided, transcriptParts(decided), QStringLiteral("Who takes over the Varga Logistics account?")));
}

TEST_F(LLMRoutingFixture, OnTheDeviceAQuestionAboutATranscriptReadsItsNumberedPartsAndNeverGetsTheTranscriptBack)
{
    onDevice.statuses.insert(OnDeviceLanguageModelUseCase::general, OnDeviceLanguageModelAvailability::available());
    onDevice.contextTokenCount = 1024;
    onDevice.tokenCounter = wordTokens;
    const QString transcript = longTranscript();
    const auto askedTool = [&](const ModelConfig& config) {
        const std::shared_ptr<ToolDefinition> asked = tool(config, QStringLiteral("You are an assistant."));
        asked->setTranscriptQuestion({.transcript = transcript,
            .reference = QStringLiteral("Source Metadata:\nTitle: Launch sync"),
            .history = {{true, QStringLiteral("When do we launch?")}, {false, QStringLiteral("On April 16 [2].")}},
            .question = QStringLiteral("What is the marketing budget?")});
        return asked;
    };
    const QString cloudPrompt = QStringLiteral("Original Transcript:\n") + transcript;

    // The model's answer is shown, streamed as one piece once it is checked.
    onDevice.answer = [](const auto&) { return QStringLiteral(" The budget stays at $48,000 [2]. "); };
    LLMProcessingStream opened
        = test::awaitWithin(router.processTextStream(cloudPrompt, askedTool(onDeviceConfig), std::nullopt));
    const test::ReadDeltas read = test::readAllDeltas(opened.stream);
    ASSERT_FALSE(read.error) << describeError(read.error).toStdString();
    ASSERT_EQ(read.deltas.size(), 1);
    EXPECT_EQ(read.deltas.first().content, "The budget stays at $48,000 [2].");
    ASSERT_EQ(onDevice.sessions.size(), 1);
    const FakeOnDeviceLanguageModel::SessionRecord& session = *onDevice.sessions.first();
    EXPECT_EQ(session.instructions, ondevicechat::instructions());
    ASSERT_EQ(session.prompts.size(), 1);
    const QString& message = session.prompts.first();
    EXPECT_TRUE(message.startsWith("Transcript parts:\n\n[1] Turn 1: ")) << message.toStdString();
    EXPECT_TRUE(message.contains("] " + budgetTurn)) << "the part that answers is read";
    EXPECT_TRUE(message.contains("Source Metadata:\nTitle: Launch sync"));
    EXPECT_TRUE(
        message.contains("Earlier in this conversation:\nUser: When do we launch?\nAssistant: On April 16 [2]."));
    EXPECT_TRUE(message.contains("\n\nQuestion: What is the marketing budget?\n\n")) << message.toStdString();
    EXPECT_TRUE(message.endsWith("cite the parts you used, as [1].")) << message.toStdString();
    EXPECT_LT(wordTokens(message), wordTokens(transcript)) << "not the whole transcript";
    // What the model holds fits its context with room for the answer.
    EXPECT_LE(
        wordTokens(*session.instructions) + wordTokens(message) + session.requestOptions.maximumReplyTokens.value(),
        onDevice.contextTokenCount);
    for (int number = 1; number <= 40; ++number)
        EXPECT_LE(message.count(QStringLiteral("[%1] ").arg(number)), 1);

    // A copy of the transcript is asked once again with a note; the second copy fails with a plain message and is
    // never the answer.
    onDevice.sessions.clear();
    onDevice.answer = [&](const auto&) { return "The transcript states: " + chatter(1) + " " + chatter(2); };
    const QString failure
        = describeError(test::llmFailureOf(router.processText(cloudPrompt, askedTool(onDeviceConfig), std::nullopt)));
    EXPECT_TRUE(failure.contains(ondevicechat::couldNotAnswerText())) << failure.toStdString();
    ASSERT_EQ(onDevice.sessions.size(), 2);
    EXPECT_FALSE(onDevice.sessions[0]->prompts.first().contains(ondevicechat::retryNote()));
    EXPECT_TRUE(onDevice.sessions[1]->prompts.first().endsWith(ondevicechat::retryNote()));
    // Asked again, a model that answers in its own words is heard.
    onDevice.sessions.clear();
    int calls = 0;
    onDevice.answer = [&](const auto&) {
        return ++calls == 1 ? "The transcript states: " + chatter(1) : QStringLiteral("It stays at $48,000 [1].");
    };
    const LLMProcessingResult second
        = test::awaitWithin(router.processText(cloudPrompt, askedTool(onDeviceConfig), std::nullopt));
    EXPECT_EQ(second.processedText, "It stays at $48,000 [1].");
    EXPECT_EQ(calls, 2);

    // A provider gets the prompt the chat built, as before.
    provider.answer = QStringLiteral("Cloud answer.");
    const LLMProcessingResult cloud = test::awaitWithin(router.processText(
        cloudPrompt, askedTool(ModelConfig("gpt-5", "openai", ModelAccessType::direct)), std::nullopt));
    EXPECT_EQ(cloud.prompt, makePromptEnvelope(QStringLiteral("You are an assistant."), cloudPrompt, std::nullopt));
}
