// The writing tools through the application's own path to the on-device language model: the panel's coordinator
// runs a tool, the tool builds its prompt and parts, the writing tools' service asks the router, the local route
// asks the on-device service, and a fake model records the conversation it is given. Hosted models are sent the
// prompt the tool builds, as before.
#include "LLMRoutingTestSupport.h"
#include "dictation/DelayScheduler.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "providers/OnDeviceWritingTools.h"
#include "routing/RewriteCheck.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "tools/CustomTool.h"
#include "writing/WritingToolInvocation.h"
#include "writing/WritingToolLLMService.h"
#include "writing/WritingToolMenuController.h"
#include "writing/WritingToolStore.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// A panel with no window: it remembers the last frame it was given and reports an animation as
// done within the same call, so a controller waiting for the end of one goes on without a timer or
// an event loop. The callback handed to present is never called.
struct StillPanel final : WritingToolPanelHost {
    // Empty until a frame is set and again after close, so a value means that the panel is up.
    std::optional<QRectF> current;
    void present(const QRectF& frame, std::function<void()>) override { current = frame; }
    void animateTo(const QRectF& frame, std::chrono::milliseconds, std::function<void()> done) override
    {
        current = frame;
        done();
    }
    std::optional<QRectF> frame() const override { return current; }
    std::optional<QRectF> screen() const override { return QRectF(0, 0, 1920, 1080); }
    void close() override { current.reset(); }
    void releaseKeys() override { }
    void takeKeys() override { }
};

// It holds "slides", which the first test looks for in the system turn, and lacks "Rewrite", which
// that test looks for in the user's message. Either word in the wrong place shows that
// instructions and text were mixed.
const QString selection = QStringLiteral("hey tom can you send me the slides from yesterday i need them for the "
                                         "client call tomorrow morning thanks");

// Tags and entities of a prompt's envelope, none of which the selection above holds.
const char* const envelopeMarks[] = {"<system>", "<instructions>", "</instructions>", "<input>", "<text>", "<context>",
    "<selected_text>", "<transcribed_text>", "&lt;", "&gt;", "&amp;"};

// Joins the panel's controller to the router of the base fixture, and so to the fake on-device
// model and the fake hosted provider. A test sets what goes in, the selected text in front and the
// model's answer in reply, runs a tool, and then reads the controller's output, the recorded
// sessions, notices and pasted.
class WritingToolsOnDeviceTest : public test::LLMRoutingFixture {
protected:
    void SetUp() override
    {
        LLMRoutingFixture::SetUp();
        onDevice.statuses.insert(OnDeviceLanguageModelUseCase::general, OnDeviceLanguageModelAvailability::available());
        // Reads reply when the model is asked, so a test can change the answer between two runs
        // without installing another function.
        onDevice.answer = [this](const FakeOnDeviceLanguageModel::SessionRecord&) { return reply; };
        // A tool with no model of its own falls back on this default, which is what sends these
        // runs to the on-device model. The hosted test sets a model on the tool itself, and that
        // one wins.
        settings.setValue(SettingsKeys::defaultLLMModelConfig,
            std::optional(OnDeviceLanguageModelSupport::modelConfig(OnDeviceLanguageModelUseCase::general)));
    }

    // Runs the tool over the text from the panel, as a click on its row does.
    void runFromThePanel(const std::shared_ptr<ToolDefinition>& tool, const QString& text)
    {
        front.selectedText = text;
        // The menu has to be open before the tool runs: the selected text reaches the controller
        // through gatherContext, and initialInputText() is read only once showMenu() has finished.
        test::awaitWithin(controller->showMenu());
        // A failure here leaves only this helper; the test that called it goes on to its own
        // checks.
        ASSERT_TRUE(controller->run(tool, controller->initialInputText()));
        // Waits for the run to end, so the output, the notices and the recorded session can be
        // read as soon as the helper returns.
        test::awaitWithin(controller->takeRun());
    }

    // Every built-in tool that the writing tools list or the panel's actions run.
    static QList<std::shared_ptr<ToolDefinition>> builtInWritingTools()
    {
        QList<std::shared_ptr<ToolDefinition>> tools = ToolDefinition::defaultWritingTools();
        tools << ToolDefinition::makeProfessional() << ToolDefinition::makeFriendlier() << ToolDefinition::shorten()
              << ToolDefinition::expand() << ToolDefinition::fixGrammar() << ToolDefinition::emailFormatting()
              << ToolDefinition::notes() << ToolDefinition::summarization() << ToolDefinition::technicalDocumentation()
              << ToolDefinition::codeComment() << ToolDefinition::translation(QStringLiteral("German"));
        return tools;
    }

    test::TempDir dir;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    store::ModelContainer container{
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite")))};
    store::ModelContext& context = container.mainContext();
    WritingToolStore store{settings};
    WritingToolInvocationRecorder recorder{context};
    ManualDelayScheduler scheduler;
    StillPanel panel;
    // There is a selection and no focused input text, so the selection is the only text a run can
    // start from.
    ApplicationContext front{.selectedText = selection,
        .focusedInputText = std::nullopt,
        .focusedInputSelectionRange = std::nullopt,
        .bundleIdentifier = QStringLiteral("org.example.Mail"),
        .applicationName = QStringLiteral("Mail"),
        .timestamp = {}};
    // This default has to pass the reply check of every built-in tool, the translation included,
    // because the first test expects it back as the output of each one.
    QString reply = QStringLiteral("Hi Tom,\n\nCould you send me the slides from yesterday? I need them for the client "
                                   "call tomorrow morning.\n\nThanks");
    QStringList notices;
    QStringList pasted;
    // Declared after the members it uses: its closures reach them through this, so it must be
    // built when they exist and be destroyed before they are.
    std::unique_ptr<WritingToolMenuController> controller
        = std::make_unique<WritingToolMenuController>(WritingToolMenuController::Dependencies{.settings = settings,
            .context = context,
            .store = store,
            .recorder = recorder,
            .llm = std::make_shared<WritingToolLLMService>(
                [this](QString text, std::shared_ptr<ToolDefinition> tool, std::optional<LLMProcessingContext> asked) {
                    // Handed on to the fixture's router, so it is the router, not the test, that
                    // chooses between the on-device model and the hosted one.
                    return router.processText(std::move(text), std::move(tool), std::move(asked));
                }),
            .scheduler = scheduler,
            .panel = panel,
            .gatherContext = [this]() -> QCoro::Task<ApplicationContext> {
                // Copies front at each call, so the next menu to open sees a selection changed by
                // the test.
                ApplicationContext gathered = front;
                co_return gathered;
            },
            .caretRect = []() -> QCoro::Task<QRectF> { co_return QRectF(900, 500, 2, 18); },
            .screens = [] { return QList<QRectF>{QRectF(0, 0, 1920, 1080)}; },
            .notify = [this](WritingToolMenuController::NoticeKind, const QString& title,
                          const QString& message) { notices << title + QStringLiteral(": ") + message; },
            .checkPasteTarget = [] { return PasteTargetReadiness{.isReady = true}; },
            .selectAll = [] { return true; },
            .paste = [this](QString text) -> QCoro::Task<bool> {
                pasted << text;
                co_return true;
            },
            .copy = [](const QString&) {}});
};

} // namespace

TEST_F(WritingToolsOnDeviceTest, EveryBuiltInToolsInstructionsAreTheSystemTurnAndTheSelectionTheUsersMessage)
{
    for (const std::shared_ptr<ToolDefinition>& tool : builtInWritingTools()) {
        SCOPED_TRACE(tool->name().toStdString());
        // Cleared for each tool, so the single session expected below belongs to this run and not
        // to an earlier one.
        onDevice.sessions.clear();
        runFromThePanel(tool, selection);
        EXPECT_EQ(notices, QStringList{});
        EXPECT_EQ(controller->outputText(), reply);
        // One run opens one session and asks one question in it. A retry, or a second prompt sent
        // to the same session, would fail these counts.
        ASSERT_EQ(onDevice.sessions.size(), 1);
        const FakeOnDeviceLanguageModel::SessionRecord& session = *onDevice.sessions.first();
        ASSERT_TRUE(session.instructions);
        ASSERT_EQ(session.prompts.size(), 1);
        const QString& system = *session.instructions;
        const QString& user = session.prompts.first();
        // The tool's own on-device wording, not the prompt written for hosted models, leads the system turn.
        const QString wording = ondevicewriting::instructions(tool->prompt());
        // A prompt without an on-device wording leads the system turn as it stands, as the test
        // with an edited tool shows. This inequality therefore catches a built-in tool that has
        // been given no wording.
        EXPECT_NE(wording, tool->prompt());
        EXPECT_TRUE(system.startsWith(wording)) << system.toStdString();
        EXPECT_TRUE(system.contains(QStringLiteral("not a message to you"))) << system.toStdString();
        EXPECT_FALSE(system.contains(QStringLiteral("slides"))) << system.toStdString();
        // The selection once, as data.
        EXPECT_EQ(user.count(selection), 1) << user.toStdString();
        EXPECT_FALSE(user.contains(QStringLiteral("Rewrite"))) << user.toStdString();
        // The two turns already keep instructions and text apart, so neither the tags that do this
        // for hosted models nor the entities that go with them belong in either turn.
        for (const char* mark : envelopeMarks) {
            EXPECT_FALSE(system.contains(QLatin1String(mark))) << mark;
            EXPECT_FALSE(user.contains(QLatin1String(mark))) << mark;
        }
        // An answer about as long as the text at most.
        ASSERT_TRUE(session.requestOptions.maximumReplyTokens);
        // For a selection of 20 tokens this allows 3 * 20 + 96 = 156 tokens. The fixed part leaves
        // room for a short text, whose rewrite can be several times its length. The email tool is
        // held closer, to 2 * 20 + 48 = 88.
        EXPECT_LE(*session.requestOptions.maximumReplyTokens, 3 * onDevice.countTokens(selection) + 96);
        // Formatting an email only arranges the selection's words: its reply is guided to them and a greeting and
        // a closing; any other tool's is free.
        if (tool->prompt() == ToolDefinition::emailFormatting()->prompt()) {
            ASSERT_TRUE(session.requestOptions.rewriteGuide);
            EXPECT_EQ(session.requestOptions.rewriteGuide->source, selection);
            EXPECT_TRUE(session.requestOptions.rewriteGuide->extraWords.contains(QStringLiteral("Hi")));
            EXPECT_LE(*session.requestOptions.maximumReplyTokens, 2 * onDevice.countTokens(selection) + 48);
        } else {
            // No guide may be set here: a translation or a summary needs words that the selection
            // does not hold, and a guide would keep the reply to the words of its source.
            EXPECT_FALSE(session.requestOptions.rewriteGuide);
        }
    }
}

TEST_F(WritingToolsOnDeviceTest, AUsersOwnToolAndMarkupInTheSelectionReachTheModelAsWritten)
{
    // A default tool whose prompt the user edited, a one-off instruction, and a selection that holds markup.
    const std::shared_ptr<ToolDefinition> edited = ToolDefinition::defaultWritingTools().first();
    // The tags and the ampersand are there to show escaping: the system turn must begin with
    // exactly these characters.
    edited->setPrompt(QStringLiteral("Turn this into a haiku about <b>cats</b> & dogs."));
    const QString marked = QStringLiteral("<p>Meet at 10 & bring the Q3 numbers</p>");

    runFromThePanel(edited, marked);
    // Only what was sent is checked from here on. The fixture's reply is about other text than
    // this selection, so nothing is expected of the result.
    ASSERT_EQ(onDevice.sessions.size(), 1);
    EXPECT_TRUE(onDevice.sessions.last()->instructions->startsWith(edited->prompt()));
    // The whole message is a label on a line of its own and then the selection, its markup and
    // ampersand unchanged.
    EXPECT_EQ(onDevice.sessions.last()->prompts, QStringList{QStringLiteral("Text:\n") + marked});

    front.selectedText = marked;
    // A one-off instruction has no tool to hand to runFromThePanel, so the same steps are taken
    // here by hand: set the selection, open the menu, run, wait.
    test::awaitWithin(controller->showMenu());
    ASSERT_TRUE(controller->runOneOffPrompt(QStringLiteral("  make it rhyme  ")));
    test::awaitWithin(controller->takeRun());
    // The sessions were not cleared, so two means that the second run opened its own instead of
    // going on with the first conversation.
    ASSERT_EQ(onDevice.sessions.size(), 2);
    // The blank line right after the words shows that the spaces were trimmed at the end as well
    // as at the start.
    EXPECT_TRUE(onDevice.sessions.last()->instructions->startsWith(QStringLiteral("make it rhyme\n\n")));
    EXPECT_EQ(onDevice.sessions.last()->prompts, QStringList{QStringLiteral("Text:\n") + marked});
}

TEST_F(WritingToolsOnDeviceTest, AHostedModelIsSentTheToolsPromptAsBefore)
{
    const std::shared_ptr<ToolDefinition> tool = ToolDefinition::defaultWritingTools().first();
    tool->setModelConfig(ModelConfig("gpt-5", "openai", ModelAccessType::direct));
    // Both the phrase "As an AI" and the added text tag are of kinds that the table of replies
    // further down has refused on the on-device route. Coming through unchanged, they show that
    // hosted replies are not judged that way.
    provider.answer = QStringLiteral("As an AI, here is <text>it</text>");
    runFromThePanel(tool, selection);
    ASSERT_EQ(provider.messages.size(), 1);
    // Instructions and selection travel together in a single message, unlike the two turns of the
    // on-device route.
    ASSERT_EQ(provider.messages.first().size(), 1);
    const QString built = custom_tool_detail::buildPrompt(tool->scope(), tool->prompt(),
        EnhancedTextInput{.text = selection, .prompt = tool->prompt(), .selectedText = selection});
    // The expected content is made with the application's own functions, so this checks which
    // prompt is sent and that it is trimmed before it is wrapped, not how it is worded.
    EXPECT_EQ(provider.messages.first().first().content, makePromptEnvelope(built.trimmed(), QString(), std::nullopt));
    EXPECT_TRUE(onDevice.sessions.isEmpty());
    // The hosted model's reply is its own: shown as it came.
    EXPECT_EQ(controller->outputText(), provider.answer);
}

TEST_F(WritingToolsOnDeviceTest, AReplyThatIsNoRewriteIsRefusedAndNothingIsPasted)
{
    const std::shared_ptr<ToolDefinition> tool = ToolDefinition::emailFormatting();
    reply = QStringLiteral("I'm ready to help. What's the text you'd like me to process?");
    runFromThePanel(tool, selection);
    EXPECT_FALSE(controller->showsResult());
    EXPECT_EQ(controller->outputText(), QString());
    // A refusal leads back to the menu, where another tool can be run, and not to an empty result.
    EXPECT_EQ(controller->stage(), QStringLiteral("menu"));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith(QStringLiteral("Writing Tool Failed: The language model replied as a "
                                                          "chatbot")))
        << notices.first().toStdString();
    EXPECT_TRUE(notices.first().contains(QStringLiteral("Your text is unchanged"))) << notices.first().toStdString();
    // The delivery is awaited before pasted is read, so a paste that came late would still be
    // seen.
    controller->replace();
    test::awaitWithin(controller->takeDelivery());
    EXPECT_EQ(pasted, QStringList{});
    const QList<std::shared_ptr<WritingToolInvocation>> records = context.fetch<WritingToolInvocation>();
    ASSERT_EQ(records.size(), 1);
    // The model did answer, yet the recorded call counts as failed, since its answer was not used.
    EXPECT_EQ(records.first()->state(), ToolCallState::failed);

    // The next run's good rewrite is the result, and Replace pastes it.
    reply = QStringLiteral("Hi Tom,\n\nCould you send me the slides from yesterday? I need them for the client call "
                           "tomorrow morning.\n\nThanks");
    // The same controller and tool are used again, so a refusal must leave nothing behind that
    // blocks or spoils the next run. The old notice is removed first, as the list is expected to
    // be empty afterwards.
    notices.clear();
    runFromThePanel(tool, selection);
    EXPECT_EQ(notices, QStringList{});
    EXPECT_EQ(controller->outputText(), reply);
}

// A reply per kind of tool, judged by the rewrite check with the tests that suit the tool, through the run from the
// panel: a refused reply is no result (Replace pastes nothing) and the notice says what the model did; an accepted
// one is the result. A tool that keeps the words (mends, formats) keeps the content and answers nothing; one that
// keeps the points in another tone or fewer words may drop words; one that keeps the sense (summarises,
// translates, a user's own) is held only to what no such transformation does.
TEST_F(WritingToolsOnDeviceTest, EachToolsReplyIsJudgedByWhatTheToolKeeps)
{
    using Reason = RewriteCheck::Reason;
    // With its prompt replaced, this default tool counts as the user's own and gets the loosest
    // checks.
    const std::shared_ptr<ToolDefinition> own = ToolDefinition::defaultWritingTools().first();
    own->setPrompt(QStringLiteral("Turn this into a haiku."));
    const QString email = QStringLiteral(
        "Hi Tom,\n\nCould you send me the slides from yesterday? I need them for the client call tomorrow "
        "morning.\n\nThanks");
    // Three kinds of tool are given this question. Mending or shortening it must leave a question,
    // so a reply that names nine o'clock is refused, while a summary may report that something was
    // asked.
    const QString question = QStringLiteral("what time does the client call start tomorrow");
    struct Case {
        const char* name;
        std::shared_ptr<ToolDefinition> tool;
        QString text;
        QString reply;
        Reason expected;
    };
    const QList<Case> cases{
        // Kept: a result.
        {"an email that keeps the words", ToolDefinition::emailFormatting(), selection, email, Reason::accepted},
        {"the grammar mended", ToolDefinition::fixGrammar(), QStringLiteral("their going to the confrence on tuesday"),
            QStringLiteral("They're going to the conference on Tuesday."), Reason::accepted},
        {"a list of notes", ToolDefinition::notes(), QStringLiteral("buy milk eggs and bread"),
            QStringLiteral("- milk\n- eggs\n- bread"), Reason::accepted},
        {"the text's own tag kept", ToolDefinition::fixGrammar(), QStringLiteral("use <b>bold</b> here"),
            QStringLiteral("Use <b>bold</b> here."), Reason::accepted},
        {"the text's own apology kept", ToolDefinition::makeProfessional(),
            QStringLiteral("im sorry i missed the call"), QStringLiteral("I'm sorry I missed the call."),
            Reason::accepted},
        {"a reply that begins as the text does", ToolDefinition::fixGrammar(), QStringLiteral("sure, see you at noon"),
            QStringLiteral("Sure, see you at noon."), Reason::accepted},
        {"a professional rewrite replaces the slang", ToolDefinition::makeProfessional(),
            QStringLiteral("hey guys the wifi is totally borked again, can someone reboot the router before the 2pm "
                           "call"),
            QStringLiteral("The Wi-Fi is down again. Could someone please restart the router before the 2 pm call?"),
            Reason::accepted},
        {"a shortening drops words", ToolDefinition::shorten(),
            QStringLiteral("I just wanted to let you all know that after a lot of discussion the team has decided to "
                           "move the planning meeting to Thursday"),
            QStringLiteral("The planning meeting moves to Thursday."), Reason::accepted},
        {"a summary in other words", ToolDefinition::summarization(), selection,
            QStringLiteral("A request to Tom for yesterday's presentation ahead of a client meeting."),
            Reason::accepted},
        {"a translation", ToolDefinition::translation(QStringLiteral("German")), selection,
            QStringLiteral("Hallo Tom, kannst du mir die Folien von gestern schicken? Danke"), Reason::accepted},
        {"a user's own tool", own, selection,
            QStringLiteral("Slides from yesterday\nfor the client call at dawn\nsend them, Tom, thanks"),
            Reason::accepted},
        // Chatbot replies, whatever the tool.
        {"as an AI", ToolDefinition::makeProfessional(), selection,
            QStringLiteral("I'm sorry, but as an AI, I don't have the ability to access personal data."),
            Reason::chatbotReply},
        {"ready to help", ToolDefinition::emailFormatting(), selection,
            QStringLiteral("I'm ready to help. What's the text you'd like me to process?"), Reason::chatbotReply},
        {"curly apostrophes", ToolDefinition::summarization(), selection,
            QStringLiteral("I\u2019m ready to help. What\u2019s the text?"), Reason::chatbotReply},
        {"sure, here is", ToolDefinition::emailFormatting(), selection,
            QStringLiteral("Sure, here is the email:\n\n") + email, Reason::chatbotReply},
        {"here is the rewritten text", ToolDefinition::makeFriendlier(), selection,
            QStringLiteral("Here's the rewritten text: Tom, send the slides."), Reason::chatbotReply},
        {"here to help, with a revised version", ToolDefinition::translation(QStringLiteral("German")), selection,
            QStringLiteral("Hi, I'm here to help you refine your text. Here's a revised version:\n\n\"Hallo Tom\""),
            Reason::chatbotReply},
        {"sorry to hear", ToolDefinition::makeFriendlier(), QStringLiteral("the build is broken again"),
            QStringLiteral("I'm sorry to hear that the build is broken again."), Reason::chatbotReply},
        // Markup the text does not hold.
        {"the envelope's tags", ToolDefinition::fixGrammar(), selection,
            QStringLiteral("<text>hey tom can you send me the slides from yesterday i need them for the client call "
                           "tomorrow morning thanks</text>"),
            Reason::addsMarkup},
        {"an escaped bracket", own, selection, QStringLiteral("&lt;input&gt; hey tom"), Reason::addsMarkup},
        // The instructions written back.
        {"the instructions written back", ToolDefinition::makeProfessional(), selection,
            QStringLiteral("Rewrite the text in a clear, confident and professional voice."),
            Reason::echoesInstructions},
        {"a summary that is its instructions", ToolDefinition::summarization(), selection,
            QStringLiteral("The user's message is the text to work on, not a message to you."),
            Reason::echoesInstructions},
        // Answered: what the text asks, answered by a tool that keeps the words or the facts.
        {"a question answered", ToolDefinition::fixGrammar(), question,
            QStringLiteral("The client call starts at nine in the morning, right after the standup."),
            Reason::answersSource},
        {"a question answered by a shortening", ToolDefinition::shorten(), question,
            QStringLiteral("It starts at nine, after breakfast."), Reason::answersSource},
        {"a question kept by a summary", ToolDefinition::summarization(), question,
            QStringLiteral("Asks when tomorrow's client call begins."), Reason::accepted},
        // Content dropped by a tool that keeps the words; not by one that keeps only the sense.
        {"an email that drops the request", ToolDefinition::emailFormatting(), selection,
            QStringLiteral("Hi Tom,\n\nHope you are well.\n\nThanks"), Reason::contentDropped},
        {"a mended text of one word", ToolDefinition::fixGrammar(), selection, QStringLiteral("Thank you, Tom."),
            Reason::contentDropped},
        {"nothing", ToolDefinition::makeFriendlier(), selection, QStringLiteral(" \n "), Reason::empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check is first asked directly. Its instructions are the tool's prompt and the
        // on-device system turn together, so that writing back either one counts as an echo: one
        // of the echo rows uses words that the first test finds in the system turn of every tool.
        const RewriteCheck::Verdict verdict
            = RewriteCheck::judge({.source = c.text,
                                      .rewrite = c.reply,
                                      .instructions = c.tool->prompt() + QStringLiteral("\n\n")
                                          + ondevicewriting::systemTurn(c.tool->prompt())},
                ondevicewriting::replyChecks(c.tool->prompt()));
        EXPECT_EQ(description(verdict.reason), description(c.expected)) << verdict.evidence.toStdString();
        // The reply just judged now goes through a whole run, so the verdict and what the panel
        // does with it have to agree. The two lists are emptied because all cases share one
        // fixture.
        reply = c.reply;
        notices.clear();
        pasted.clear();
        runFromThePanel(c.tool, c.text);
        if (c.expected == Reason::accepted) {
            EXPECT_EQ(notices, QStringList{});
            EXPECT_EQ(controller->outputText(), c.reply);
            continue;
        }
        // Accepted rows have run on this same controller, so an empty output also shows that an
        // earlier result does not linger after a refusal.
        EXPECT_FALSE(controller->showsResult());
        EXPECT_EQ(controller->outputText(), QString());
        ASSERT_EQ(notices.size(), 1);
        // The expected notice is built from the verdict reached above, so equal texts tie the
        // run's refusal to that verdict and not just to some failure.
        EXPECT_EQ(notices.first(),
            QStringLiteral("Writing Tool Failed: ") + WritingToolReplyError(verdict, c.reply).errorDescription());
        EXPECT_TRUE(notices.first().contains(QStringLiteral("Your text is unchanged")))
            << notices.first().toStdString();
        controller->replace();
        test::awaitWithin(controller->takeDelivery());
        EXPECT_EQ(pasted, QStringList{});
    }
}

// An email written on one line, as a guided model writes it, is laid out: the greeting and the closing on lines of
// their own. One laid out already, or a text that only looks like one, stays as it is.
TEST(OnDeviceWritingToolsTest, AnEmailOnOneLineIsLaidOutWithItsGreetingAndClosingOnLinesOfTheirOwn)
{
    // In the first case the greeting ends at its comma, "can" becomes "Can" as it now starts a
    // paragraph, and the final "Thanks," moves to its own line. "Hi, everyone," shows that the
    // first comma does not always end a greeting. A comma alone makes no greeting, as with the
    // closed office, and "Thanks" at the start of a sentence is no closing. Spaces and line breaks
    // around the text are dropped even when nothing is laid out.
    const struct {
        const char* email;
        const char* laidOut;
    } cases[] = {
        {"Hi Tom, can you send me the slides? I need them tomorrow. Thanks,",
            "Hi Tom,\n\nCan you send me the slides? I need them tomorrow.\n\nThanks,"},
        {"Hi, everyone, the office is closed on Monday. Best regards,",
            "Hi, everyone,\n\nThe office is closed on Monday.\n\nBest regards,"},
        {"Hello, can we meet at noon?", "Hello,\n\nCan we meet at noon?"},
        {"Hi Tom,\n\nCan we meet at noon?\n\nThanks,", "Hi Tom,\n\nCan we meet at noon?\n\nThanks,"},
        {"  The office is closed, so save your work.\n", "The office is closed, so save your work."},
        {"Thanks for the slides, they were the best.", "Thanks for the slides, they were the best."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ondevicewriting::laidOutEmail(QString::fromUtf8(c.email)).toStdString(), c.laidOut) << c.email;
    // Only the email tool's reply is laid out.
    const QString oneLine = QStringLiteral("Hi Tom, can we meet? Thanks,");
    EXPECT_EQ(ondevicewriting::finishedReply(ToolDefinition::emailFormatting()->prompt(), oneLine),
        ondevicewriting::laidOutEmail(oneLine));
    // Laid out, this line would become a greeting, "Can we meet?" and a closing in three
    // paragraphs. The grammar tool has to give it back unchanged, although it looks just like an
    // email, because the prompt decides and not the text.
    EXPECT_EQ(ondevicewriting::finishedReply(ToolDefinition::fixGrammar()->prompt(), oneLine), oneLine);
}
