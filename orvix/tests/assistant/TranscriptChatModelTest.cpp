/*
 * Tests the chat about a transcript: how its prompt and its question in parts are built, and how
 * an answer is shown and stored. The prompt tests call static functions with plain values; the
 * others drive one chat model through a scripted routing and a store on disk. Setting a transcript
 * selects the conversation on show and sending starts an answer, which a test must await before it
 * reads the outcome. Shown and stored texts are checked separately because they can differ.
 */
#include "assistant/TranscriptChatModel.h"

#include "AsyncStream.h"
#include "ScriptedAnswerRouting.h"
#include "TestSupport.h"
#include "languagemodels/LLMError.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/Settings.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::ChatScript;
using orvix::test::ChatScriptedRouting;

namespace transcript_chat_test {

// Order matters: chat comes last because it is built from the context, saver, settings and routing
// above it, and so it is also destroyed first. One model serves a whole test, so conversations are
// switched with setTranscript and not by making another chat.
struct TranscriptChatFixture : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<store::ModelContainer> container = std::make_unique<store::ModelContainer>(AppSchema6::versioned(),
        AppSchemaMigrationPlan::plan(), store::ModelConfiguration::file(dir.filePath("chat.store")));
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    ErrorChannel errors{[](const QString&, const QString&) {}};
    RecordSaver saver{container->mainContext(), errors};
    ChatScriptedRouting routing;
    TranscriptChatModel chat{{.context = container->mainContext(),
        .saver = saver,
        .settings = settings,
        .routing = routing,
        .languageModels = [] { return QList<AIModel>{}; }}};

    // An empty name is not set at all, which leaves the conversation's title absent later on
    // instead of blank.
    std::shared_ptr<Transcript> savedTranscript(const QString& name, const QString& text)
    {
        auto transcript = std::make_shared<Transcript>();
        if (!name.isEmpty())
            transcript->setName(name);
        transcript->setText(text);
        container->mainContext().insert(transcript);
        container->mainContext().save();
        return transcript;
    }
    void ask(const QString& question)
    {
        chat.setQuestionText(question);
        ASSERT_TRUE(chat.sendQuestion());
        test::await(chat.takeRunningAnswer());
    }
    QStringList shown() const
    {
        QStringList texts;
        // The cast lets this helper stay const; the fixture object itself is not const, so calling
        // a non-const member through it is allowed.
        for (const AIChatMessage& message : const_cast<TranscriptChatModel&>(chat).messageList()->messages())
            texts.append(message.text);
        return texts;
    }
    // Returns null when the transcript has no conversation, which tests use to show that nothing
    // was stored. The loop goes on after a match, so a second session for the same transcript
    // fails the test wherever this is called.
    std::shared_ptr<ConversationSession> storedConversation(const Transcript& transcript)
    {
        std::shared_ptr<ConversationSession> found;
        for (const auto& session : container->mainContext().fetch<ConversationSession>()) {
            if (session->transcript() && session->transcript()->id() == transcript.id()) {
                EXPECT_FALSE(found) << "one conversation per transcript";
                found = session;
            }
        }
        return found;
    }
};

} // namespace transcript_chat_test

using namespace transcript_chat_test;

TEST(TranscriptChatPromptTest, PromptsAreBuiltFromTheTranscriptItsSourcesAndTheChat)
{
    Transcript bare;
    bare.setText(QStringLiteral("We shipped."));
    // Without a name, source or chat there are just two sections, and the question loses its outer
    // spaces and line break.
    EXPECT_EQ(TranscriptChatModel::buildPrompt(bare, QStringLiteral("  What shipped?\n"), {}),
        "Original Transcript:\nWe shipped.\n\nQuestion:\nWhat shipped?");

    Transcript rich;
    rich.setName(QStringLiteral("Launch video"));
    // An empty text still gets its heading, which is why the expected prompt has three line breaks
    // in a row after "Original Transcript:". The processed text below is trimmed, and the blank
    // window title gets no line.
    rich.setText(QString());
    rich.setProcessedText(QStringLiteral("  # Notes\n"));
    rich.setSourceURL(QStringLiteral("https://video.example.org/watch?v=1"));
    rich.setSourceWebDomain(QStringLiteral("video.example.org"));
    rich.setSourceAppName(QStringLiteral("Browser"));
    rich.setSourceWindowTitle(QStringLiteral(" "));
    // Lines are judged one by one. "channel: Orbit" is kept; "The Title: not this" goes because
    // its label does not start the line; the Published line stays without its indent; the last
    // line goes because the name already gave the same title line.
    rich.setContextSelectedText(
        QStringLiteral("channel: Orbit\nThe Title: not this\n  Published: 2024\nTitle: Launch video"));
    const QList<TranscriptChatMessage> history{{QUuid::createUuid(), AIChatRole::user, "Who spoke?", false},
        {QUuid::createUuid(), AIChatRole::assistant, "Ana.", false}};
    EXPECT_EQ(TranscriptChatModel::buildPrompt(rich, QStringLiteral("And then?"), history),
        "Original Transcript:\n\n\n"
        "Enhanced Transcript:\n# Notes\n\n"
        "Source Metadata:\nTitle: Launch video\nSource URL: https://video.example.org/watch?v=1\n"
        "Source Domain: video.example.org\nSource App: Browser\nchannel: Orbit\nPublished: 2024\n\n"
        "Conversation History:\n\nUser:\nWho spoke?\n\nAssistant:\nAna.\n\n"
        "Question:\nAnd then?");
    EXPECT_TRUE(TranscriptChatModel::instructions().startsWith("You are an assistant for transcript review.\n"));
    EXPECT_EQ(TranscriptChatModel::instructions().count(QLatin1Char('\n')), 5);
}

TEST(TranscriptChatPromptTest, TheOnDeviceModelIsGivenTheQuestionInPartsWithoutTheTurnsThatFailed)
{
    Transcript meeting;
    meeting.setName(QStringLiteral("Launch sync"));
    meeting.setText(QStringLiteral("We ship on Friday."));
    meeting.setProcessedText(QStringLiteral("# Notes\n- ship Friday\n"));
    // The first question is dropped along with its apology, so the model is not given a question
    // without an answer. The apology carries the same false flag as the other turns, so its text
    // is what tells it apart.
    const QList<TranscriptChatMessage> history{{QUuid::createUuid(), AIChatRole::user, "Who ships?", false},
        {QUuid::createUuid(), AIChatRole::assistant, "Sorry, I couldn't answer that. The model failed.", false},
        {QUuid::createUuid(), AIChatRole::user, "When?", false},
        {QUuid::createUuid(), AIChatRole::assistant, "On Friday [1].", false}};
    // The processed notes appear in none of the parts, although buildPrompt includes them; the
    // reference holds the source metadata alone.
    EXPECT_EQ(TranscriptChatModel::questionParts(meeting, QStringLiteral(" And who?\n"), history),
        (TranscriptQuestionParts{.transcript = QStringLiteral("We ship on Friday."),
            .reference = QStringLiteral("Source Metadata:\nTitle: Launch sync"),
            .history = {{true, QStringLiteral("When?")}, {false, QStringLiteral("On Friday [1].")}},
            .question = QStringLiteral("And who?")}));
}

TEST_F(TranscriptChatFixture, EachEndingOfAnAnswerIsShownAndStored)
{
    struct Case {
        const char* name;
        ChatScript script;
        QString shownText;
        QString storedText;
        std::optional<QString> modelId;
        bool hasError;
        int fallbacks;
    };
    // The unsupported streaming error is the one failure here that brings a second, whole-text
    // request; the other errors expect 0 fallbacks. The apology texts end in a space because they
    // are compared as prefixes, with the rest of the failure message left unchecked.
    const Case cases[] = {
        {"streamed", {.pieces = {"The ", "", "launch."}}, "The launch.", "The launch.", "streamed-model", false, 0},
        {"empty pieces only", {.pieces = {"", ""}}, "No response was returned.", "No response was returned.",
            "streamed-model", false, 0},
        {"cannot stream",
            {.streamError = LLMError::unsupportedFeature(LLMFeature::streaming),
                .fallbackAnswer = QStringLiteral("Whole.")},
            "Whole.", "Whole.", "whole-model", false, 1},
        {"cannot stream, fallback fails", {.streamError = LLMError::unsupportedFeature(LLMFeature::streaming)},
            "Sorry, I couldn't answer that. ", "Sorry, I couldn't answer that. ", std::nullopt, true, 1},
        {"fails before any text", {.streamError = LLMError::configurationError(QStringLiteral("reset"))},
            "Sorry, I couldn't answer that. ", "Sorry, I couldn't answer that. ", std::nullopt, true, 0},
        {"fails to start", {.startError = LLMError::configurationError(QStringLiteral("refused"))},
            "Sorry, I couldn't answer that. ", "Sorry, I couldn't answer that. ", std::nullopt, true, 0},
        {"cut off after some text",
            {.pieces = {"Half an"}, .streamError = LLMError::configurationError(QStringLiteral("reset"))},
            "Half an\n\n(answer interrupted)", "Half an", "streamed-model", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new transcript per case starts an empty conversation, so two messages with the
        // sequence numbers 0 and 1 are expected for each row.
        const auto transcript = savedTranscript(QStringLiteral("Launch"), QStringLiteral("We launched."));
        chat.setTranscript(transcript);
        routing.fallbackPrompts.clear();
        routing.scripts = {c.script};
        ask(QStringLiteral("What happened?"));

        EXPECT_FALSE(chat.isAsking());
        ASSERT_EQ(shown().size(), 2);
        EXPECT_TRUE(shown()[1].startsWith(c.shownText)) << shown()[1].toStdString();
        EXPECT_EQ(routing.fallbackPrompts.size(), c.fallbacks);
        // Without a fallback the list is empty and first() would have nothing to return. The
        // whole-text request must repeat the streamed prompt unchanged, so that the answer rests
        // on the same context.
        if (c.fallbacks) {
            EXPECT_EQ(routing.fallbackPrompts.first(), routing.streamedPrompts.last());
        }

        const auto session = storedConversation(*transcript);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->kind(), ConversationSessionKind::transcriptAssistant);
        EXPECT_EQ(session->title(), "Launch");
        const auto stored = session->sortedMessages();
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored[0]->sequence(), 0);
        EXPECT_EQ(stored[0]->content(), "What happened?");
        EXPECT_EQ(stored[1]->sequence(), 1);
        EXPECT_TRUE(stored[1]->content().startsWith(c.storedText)) << stored[1]->content().toStdString();
        EXPECT_EQ(stored[1]->modelId(), c.modelId);
        EXPECT_EQ(stored[1]->errorMessage().has_value(), c.hasError);

        // Reopened, the same turns show, the cut-off answer still marked.
        chat.setTranscript(nullptr);
        chat.setTranscript(transcript);
        EXPECT_TRUE(shown()[1].startsWith(c.shownText));
        // An error alone does not bring the mark: an answer that failed before any text shows the
        // apology without it. The row that stored "Half an" is the one that expects it.
        EXPECT_EQ(shown()[1].endsWith(QStringLiteral("(answer interrupted)")), c.hasError && c.storedText == "Half an");
    }
}

TEST_F(TranscriptChatFixture, TheNextQuestionCarriesTheStoredTurnsAndNothingIsSentBlankOrTooLong)
{
    const auto transcript = savedTranscript(QString(), QStringLiteral("Text."));
    chat.setTranscript(transcript);
    chat.setQuestionText(QStringLiteral(" \n"));
    EXPECT_FALSE(chat.sendQuestion());
    // One character over the limit. A refusal keeps the text in the composer, sends nothing to the
    // routing and creates no conversation, as the checks below confirm.
    chat.setQuestionText(QString(8001, QLatin1Char('q')));
    EXPECT_FALSE(chat.sendQuestion());
    EXPECT_EQ(chat.validationMessage(), "Questions are limited to 8,000 characters.");
    EXPECT_EQ(chat.questionText().size(), 8001);
    EXPECT_TRUE(routing.streamedPrompts.isEmpty());
    EXPECT_FALSE(storedConversation(*transcript));

    routing.scripts = {{.pieces = {"One."}}, {.pieces = {"Two."}}};
    ask(QStringLiteral("First?"));
    EXPECT_EQ(storedConversation(*transcript)->title(), std::nullopt);
    chat.setTranscript(nullptr);
    chat.setTranscript(transcript);
    // The transcript was cleared and set again, so the first turn has to reach this prompt by way
    // of the stored conversation.
    ask(QStringLiteral("Second?"));
    EXPECT_TRUE(routing.streamedPrompts.last().endsWith(
        "Conversation History:\n\nUser:\nFirst?\n\nAssistant:\nOne.\n\nQuestion:\nSecond?"));
    // The same question, in parts, for the on-device route.
    ASSERT_TRUE(routing.streamedQuestions.last());
    EXPECT_EQ(routing.streamedQuestions.last()->question, "Second?");
    EXPECT_EQ(routing.streamedQuestions.last()->transcript, "Text.");
    // One earlier question and its answer; the new question travels in its own field and is not
    // repeated here.
    EXPECT_EQ(routing.streamedQuestions.last()->history.size(), 2);
    EXPECT_EQ(storedConversation(*transcript)->sortedMessages().size(), 4);
}

TEST_F(TranscriptChatFixture, AnAnswerRunningWhenTheTranscriptChangesStaysWithItsOwnTranscript)
{
    const auto first = savedTranscript(QStringLiteral("First"), QStringLiteral("One."));
    const auto second = savedTranscript(QStringLiteral("Second"), QStringLiteral("Two."));
    auto [gate, opener] = AsyncStream<int>::makeStream();
    // processTextStream waits on the gate before it returns its stream, so not even the first
    // piece can reach the chat until the opener yields. The gate is a local variable, so the
    // answer must finish before the test ends.
    routing.scripts = {{.pieces = {"Late answer."}, .gate = &gate}};
    chat.setTranscript(first);
    chat.setQuestionText(QStringLiteral("About the first?"));
    ASSERT_TRUE(chat.sendQuestion());
    EXPECT_TRUE(chat.isAsking());

    chat.setTranscript(second);
    EXPECT_FALSE(chat.isAsking()) << "the second transcript's composer is free";
    EXPECT_TRUE(shown().isEmpty());
    opener.yield(1);
    // After the switch, the answer to wait for is still the one started under the first
    // transcript. Without the wait, the empty list checked next could merely mean that the answer
    // had not arrived yet.
    test::await(chat.takeRunningAnswer());

    EXPECT_TRUE(shown().isEmpty()) << "the late answer does not show under the second transcript";
    EXPECT_FALSE(storedConversation(*second));
    const auto stored = storedConversation(*first)->sortedMessages();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1]->content(), "Late answer.");
    chat.setTranscript(first);
    // The turn shows in full on return, though its answer was finished while the other transcript
    // was selected.
    EXPECT_EQ(shown(), (QStringList{"About the first?", "Late answer."}));
}
