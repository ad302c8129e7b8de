/*
 * Tests the summary panel against a store in a temporary directory and a scripted language model.
 * The fixture owns the summarization result and the panel gets a pointer to it, so a test changes
 * the result and reads the effect from the panel. Questions go through a helper that sends one and
 * waits for its answer. Re-runs go through a SummaryRegeneration whose work is held by a gate,
 * which lets a test look at the panel halfway.
 */
#include "assistant/SummaryPanelModel.h"

#include "ScriptedAnswerRouting.h"
#include "TestSupport.h"
#include "assistant/TranscriptChatModel.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/Transcript.h"
#include "writing/SummaryRegeneration.h"

#include <QSignalSpy>

#include <limits>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::ChatScript;
using orvix::test::ChatScriptedRouting;

namespace summary_panel_test {

// Members are built in this order and destroyed in reverse: the store file needs dir, and saver
// needs both container and errors. Panels point into this fixture and must be gone before it is,
// which holds for panels local to a test body.
struct SummaryPanelFixture : ::testing::Test {
    test::TempDir dir;
    store::ModelContainer container{AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath("summary.store"))};
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    ErrorChannel errors{[](const QString&, const QString&) {}};
    RecordSaver saver{container.mainContext(), errors};
    ChatScriptedRouting routing;
    SummarizationResult result{QUuid::createUuid()};
    int closes = 0;

    // The regeneration dependency is left out, so a panel from here cannot summarize again; the
    // re-run test builds its own. Panels made here share one result, so a second call gives
    // another view of the same summary.
    std::unique_ptr<SummaryPanelModel> makePanel()
    {
        auto panel
            = std::make_unique<SummaryPanelModel>(SummaryPanelModel::Dependencies{.context = container.mainContext(),
                                                      .saver = saver,
                                                      .settings = settings,
                                                      .routing = routing,
                                                      .onClose = [this] { ++closes; }},
                &result);
        panel->appear();
        return panel;
    }
    // Saves before handing the id to the result, so a lookup by that id finds a saved record. The
    // result's own title, source and summary are not filled in here; a test that needs them sets
    // them itself.
    std::shared_ptr<Transcript> storedTranscript()
    {
        auto transcript = std::make_shared<Transcript>();
        transcript->setName(QStringLiteral("Launch talk"));
        transcript->setText(QStringLiteral("We launched the rocket."));
        transcript->setSourceURL(QStringLiteral("https://talks.example.org/launch"));
        container.mainContext().insert(transcript);
        container.mainContext().save();
        result.setTranscriptId(transcript->id());
        return transcript;
    }
    // routing.scripts must hold an entry before this runs, because the routing takes the first one
    // for each streamed request. If the question is refused, the ASSERT leaves just this helper,
    // and the calling test goes on with its own checks.
    void ask(SummaryPanelModel& panel, const QString& question)
    {
        panel.setQuestionText(question);
        ASSERT_TRUE(panel.sendQuestion());
        test::await(panel.takeRunningAnswer());
    }
};

// A summarizer re-run that shows a first piece, waits for the test to open the gate, then fails or finishes.
QCoro::Task<std::shared_ptr<Transcript>> scriptedResummary(std::shared_ptr<Transcript> transcript,
    SummaryRegeneration::UpdateHandler onUpdate, AsyncStream<int>* gate, std::optional<LLMError> failure)
{
    // Runs before the first suspension, so the partial summary is on the result as soon as
    // resummarize() returns. The text breaks off inside an unclosed **, as a streamed piece can.
    onUpdate({.summary = QStringLiteral("New **sum"), .transcriptId = transcript->id(), .transcriptWordCount = 4});
    QCoro::Task<std::optional<int>> opening = gate->next();
    co_await std::move(opening);
    // Thrown after the first piece was published, so a failing run has already overwritten the old
    // summary when its error arrives.
    if (failure)
        throw *failure;
    onUpdate({.summary = QStringLiteral("New **summary**."),
        .transcriptId = transcript->id(),
        .transcriptWordCount = 4,
        .isFinal = true});
    co_return transcript;
}

} // namespace summary_panel_test

using namespace summary_panel_test;

TEST(SummaryPanelTextTest, DurationsAndCounts)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are rounded before they are split: 59.5 becomes 60 and so 1:00, while 3599.4 stays
    // below the hour and 3599.5 reaches it. 3725 is one hour, two minutes and five seconds.
    for (const Case c : {Case{59.5, "1:00"}, Case{3599.4, "59:59"}, Case{3599.5, "1:00:00"}, Case{3725, "1:02:05"}})
        EXPECT_EQ(SummaryPanelModel::formattedDuration(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    EXPECT_EQ(SummaryPanelModel::subtitleText(3725, 1234), QStringLiteral("1:02:05 \u2022 1,234 words"));
    // Zero and negative lengths drop both the duration and its bullet. The noun stays "words" even
    // for a count of one.
    EXPECT_EQ(SummaryPanelModel::subtitleText(0, 1), "1 words");
    EXPECT_EQ(SummaryPanelModel::subtitleText(-4, 12), "12 words");
    // A duration with no whole number of seconds shows none.
    for (const double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300})
        EXPECT_EQ(SummaryPanelModel::subtitleText(bad, 5), "5 words");
}

TEST_F(SummaryPanelFixture, AFollowUpIsAnsweredFromTheSummaryAndKeptInTheTranscriptsOneConversation)
{
    const auto transcript = storedTranscript();
    result.setTitle(QStringLiteral("Launch talk"));
    result.setSourceURL(QUrl(QStringLiteral("https://talks.example.org/launch")));
    result.setSummary(QStringLiteral("A rocket **launched**."));
    result.setIsSummaryFinal(true);
    settings.setValue(SettingsKeys::summarizerLLMModelConfig,
        std::optional<ModelConfig>(ModelConfig{"gpt-s", "openai", ModelAccessType::direct}));
    auto panel = makePanel();
    // The summary is final, so the stable part is the whole text. Checks on a summary that is
    // still running join it with the tail instead.
    EXPECT_EQ(panel->summaryStableMarkdown(), "A rocket **launched**.");

    routing.scripts = {{.pieces = {"It went ", "up."}}};
    ask(*panel, QStringLiteral(" Where did it go? "));
    // The question arrives without its outer spaces, and the domain line matches the host of the
    // URL, as the test sets no domain itself. There is no history section before the first turn.
    EXPECT_EQ(routing.streamedPrompts.last(),
        "Summary:\nA rocket **launched**.\n\nTranscript:\nWe launched the rocket.\n\n"
        "Source Metadata:\nTitle: Launch talk\nSource URL: https://talks.example.org/launch\n"
        "Source Domain: talks.example.org\n\nQuestion:\nWhere did it go?");
    EXPECT_EQ(routing.toolPrompts.last(), SummaryPanelModel::instructions());
    EXPECT_FALSE(panel->isAsking());
    ASSERT_EQ(panel->chatMessages().size(), 2);
    EXPECT_EQ(panel->chatMessages()[1].text, "It went up.");

    // A failure before any text shows the panel's own failure wording and is stored with its description.
    routing.scripts = {{.streamError = LLMError::configurationError(QStringLiteral("reset"))}};
    ask(*panel, QStringLiteral("Who built it?"));
    // The panel's wording has the typographic apostrophe U+2019 where the transcript chat uses a
    // plain one, so the two texts are not interchangeable in these checks.
    EXPECT_TRUE(panel->chatMessages().last().text.startsWith(QStringLiteral("Sorry, I couldn\u2019t answer that. ")));
    EXPECT_TRUE(routing.streamedPrompts.last().contains("Conversation History:\n\nUser:\nWhere did it go?\n\n"
                                                        "Assistant:\nIt went up.\n\nQuestion:\nWho built it?"));
    // The on-device route reads the question in parts: the summary beside the transcript's parts.
    ASSERT_TRUE(routing.streamedQuestions.last());
    EXPECT_EQ(routing.streamedQuestions.last()->transcript, "We launched the rocket.");
    EXPECT_TRUE(
        routing.streamedQuestions.last()->reference.startsWith("Summary:\nA rocket **launched**.\n\nSource Metadata:"));
    EXPECT_EQ(routing.streamedQuestions.last()->question, "Who built it?");
    EXPECT_EQ(routing.streamedQuestions.last()->history,
        (QList<TranscriptQuestionTurn>{
            {true, QStringLiteral("Where did it go?")}, {false, QStringLiteral("It went up.")}}));

    // The transcript's chat tab shows the same conversation.
    TranscriptChatModel tab({.context = container.mainContext(),
        .saver = saver,
        .settings = settings,
        .routing = routing,
        .languageModels = [] { return QList<AIModel>{}; }});
    tab.setTranscript(transcript);
    // Two questions with their answers, the failed one included, make four messages; the tab's own
    // question and answer later bring the reopened panel to six.
    ASSERT_EQ(tab.chatMessages().size(), 4);
    EXPECT_EQ(tab.chatMessages()[1].text, "It went up.");
    EXPECT_EQ(tab.conversationSessionId(), panel->conversationSessionId());

    // A question asked in the tab shows in a panel opened afterwards, numbered after the panel's.
    routing.scripts = {{.pieces = {"Ana did."}}};
    tab.setQuestionText(QStringLiteral("Who flew?"));
    ASSERT_TRUE(tab.sendQuestion());
    test::await(tab.takeRunningAnswer());
    auto reopened = makePanel();
    ASSERT_EQ(reopened->chatMessages().size(), 6);
    EXPECT_EQ(reopened->chatMessages().last().text, "Ana did.");
    int sessions = 0;
    // The null check comes first because it guards the id comparison, and the result of the &&
    // adds 0 or 1. A count above 1 would mean that the panel and the tab had each opened a
    // conversation of their own.
    for (const auto& session : container.mainContext().fetch<ConversationSession>())
        sessions += session->transcript() && session->transcript()->id() == transcript->id();
    EXPECT_EQ(sessions, 1);

    reopened->close();
    EXPECT_EQ(closes, 1);
}

TEST_F(SummaryPanelFixture, WithoutAStoredTranscriptTheAnswerStillComesAndNothingIsStored)
{
    result.setTranscriptId(QUuid::createUuid());
    result.setSummary(QStringLiteral("Partial"));
    auto panel = makePanel();
    routing.scripts = {{.pieces = {"Half"}, .streamError = LLMError::configurationError(QStringLiteral("reset"))}};
    ask(*panel, QStringLiteral("More?"));
    // With neither a title nor a source URL on the result, the metadata section is left out whole,
    // but a missing transcript is still stated to the model.
    EXPECT_EQ(routing.streamedPrompts.last(), "Summary:\nPartial\n\nTranscript: (unavailable)\n\nQuestion:\nMore?");
    const QList<AIChatMessage> shown = panel->messageList()->messages();
    ASSERT_EQ(shown.size(), 2);
    // The script yields "Half" and then fails, so the received text is kept and marked, instead of
    // being replaced by the apology used when nothing had arrived.
    EXPECT_EQ(shown[1].text, "Half\n\n(answer interrupted)");
    EXPECT_FALSE(panel->conversationSessionId());
    EXPECT_TRUE(container.mainContext().fetch<ConversationSession>().isEmpty());

    // The summary follows the result as it streams.
    result.setSummary(QStringLiteral("Partial and more"));
    EXPECT_EQ(panel->summaryStableMarkdown() + panel->summaryTail(), "Partial and more");

    // The length is the stored setting; an unknown value is refused.
    panel->setSummaryLength(QStringLiteral("xxl"));
    EXPECT_EQ(settings.value(SettingsKeys::summarizerSummaryLength), SummarizerSummaryLength::xxl);
    panel->setSummaryLength(QStringLiteral("huge"));
    EXPECT_EQ(panel->summaryLength(), "xxl");
}

TEST_F(SummaryPanelFixture, SummarizeStreamsTheSummaryAgainOneRunAtATimeAndAFailureShowsItsText)
{
    // Without the re-run the control is hidden.
    EXPECT_FALSE(makePanel()->canResummarize());

    int runs = 0;
    // Captured by reference below and copied into each run as it starts, so its value when
    // resummarize() is called decides how that run ends.
    std::optional<LLMError> failure;
    auto [gate, opener] = AsyncStream<int>::makeStream();
    auto* const gatePointer = &gate; // clang 14 cannot capture a structured binding in a lambda
    // Declared before the panel, which holds a pointer to it, so the panel is destroyed first.
    SummaryRegeneration regeneration({.context = container.mainContext(),
        .resummarize = [&](std::shared_ptr<Transcript> transcript, store::ModelContext&,
                           SummaryRegeneration::UpdateHandler onUpdate) {
            ++runs;
            return scriptedResummary(std::move(transcript), std::move(onUpdate), gatePointer, failure);
        }});
    SummaryPanelModel panel({.context = container.mainContext(),
                                .saver = saver,
                                .settings = settings,
                                .routing = routing,
                                .regeneration = &regeneration},
        &result);
    panel.appear();
    EXPECT_TRUE(panel.canResummarize());

    // A result whose transcript is not stored: nothing changes.
    result.setSummary(QStringLiteral("Old summary"));
    result.setIsSummaryFinal(true);
    // The result names no stored transcript yet, so the call has to give up before it touches the
    // summary or its final flag.
    panel.resummarize();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(result.summary(), "Old summary");

    const auto transcript = storedTranscript();
    QSignalSpy running(&panel, &SummaryPanelModel::isResummarizingChanged);
    panel.resummarize();
    panel.resummarize(); // pressed twice: one run
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(panel.isResummarizing());
    EXPECT_FALSE(running.isEmpty());
    EXPECT_EQ(result.summary(), "New **sum");
    EXPECT_FALSE(result.isSummaryFinal());
    EXPECT_EQ(panel.summaryStableMarkdown() + panel.summaryTail(), "New **sum");

    opener.yield(1);
    // Runs are looked up by transcript id. Each run waits for one value from the gate, so a
    // started run needs its own yield before this wait can end.
    test::await(regeneration.takeRun(transcript->id()));
    EXPECT_FALSE(panel.isResummarizing());
    EXPECT_EQ(result.summary(), "New **summary**.");
    EXPECT_TRUE(result.isSummaryFinal());
    EXPECT_EQ(panel.summaryStableMarkdown(), "New **summary**.");

    // A failed run replaces the summary with the failure, final, and the control works again.
    failure = LLMError::configurationError(QStringLiteral("offline"));
    panel.resummarize();
    opener.yield(1);
    test::await(regeneration.takeRun(transcript->id()));
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(panel.isResummarizing());
    // The run had published "New **sum" before it failed. The failure text has to replace that
    // piece too and be marked final, or the result would still look as if it were streaming.
    EXPECT_TRUE(result.summary().startsWith(QStringLiteral("Sorry, I couldn\u2019t summarize that. ")))
        << qPrintable(result.summary());
    EXPECT_TRUE(result.isSummaryFinal());
}
