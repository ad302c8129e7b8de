// The assistant in the running application, on a custom OpenAI-compatible model that a loopback server answers:
// a workspace question typed and sent with the real keys and answered after a lookup, its source opening its
// transcript, and the thread still there after a restart; a transcript's chat under its header streaming its
// answer; a summary's follow-up kept with its transcript, and the summary made again by "Summarize". Runs in a desktop
// session of its own (AssistantDesktopTest.InAPrivateDesktop): the text goes in by the pointer and the keys.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "VisibleQuickItems.h"
#include "X11ScreenProvider.h"
#include "X11TestKeys.h"
#include "assistant/AssistantScreens.h"
#include "assistant/ConversationSessionPersistenceService.h"
#include "library/LibraryServices.h"
#include "providers/CustomAIModel.h"
#include "routing/LLMRoutingService.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "transcripts/Transcript.h"
#include "windows/Navigator.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;
using orvix::test::LoopbackHttpServer;
using orvix::test::waitUntil;

namespace {

// Press and release go out as two events on the X server, the release only after the press
// succeeded; the result is true when both did.
bool assistantPress(const QString& key)
{
    return x11SetKeyDown(key, true) && x11SetKeyDown(key, false);
}

// Types lower-case letters and spaces key by key.
bool assistantType(const char* text)
{
    for (const char* c = text; *c; ++c) {
        // The space bar goes by its key name, a letter by itself: "a b" presses a, space, b. No
        // Shift is ever held, so capitals cannot be typed this way.
        if (!assistantPress(*c == ' ' ? QStringLiteral("space") : QString(QLatin1Char(*c))))
            return false;
    }
    return true;
}

// Wraps one message as a whole, unstreamed chat completion. The finish reason is "stop" for a tool
// call too, so only the message's own "tool_calls" tells the two kinds of answer apart.
QByteArray assistantCompletion(const QJsonObject& message)
{
    const QJsonObject body{{"id", "c"}, {"object", "chat.completion"}, {"created", 1}, {"model", "llama"},
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// One server-sent event with a piece of the answer; the blank line at its end closes the event. No
// piece carries a finish reason: the stream's end is told by the "[DONE]" event the caller adds.
QByteArray assistantChunk(const QString& piece)
{
    const QJsonObject chunk{{"id", "c"}, {"object", "chat.completion.chunk"}, {"created", 1}, {"model", "llama"},
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{{"content", piece}}}}}}};
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
}

// The model: a request that offers tools (the workspace's agent) is first answered with a call to list the
// transcripts, and once that result is back with the final answer in one piece; a streamed request (a chat tab's
// or a summary's) streams a fixed answer.
LoopbackHttpServer::Response assistantModelAnswer(const LoopbackHttpServer::Request& request, QStringList& prompts)
{
    // Answered before anything is recorded, so `prompts` holds chat requests only. Matching the
    // end of the path lets the "/v1" of the endpoint stand before it.
    if (request.target.endsWith("/models"))
        return {.status = 200,
            .body = R"({"object":"list","data":[{"id":"llama","object":"model","created":1,"owned_by":"me"}]})",
            .headers = {{"Content-Type", "application/json"}}};
    // A body that is not a JSON object parses to an empty one; it then counts as a request without
    // messages and records an empty prompt.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonArray messages = body.value("messages").toArray();
    const QJsonObject last = messages.isEmpty() ? QJsonObject() : messages.last().toObject();
    // Only the last message is kept, one entry a request, so `prompts.last()` is what the newest
    // request ended with. After a lookup that is the tool's result, not the question.
    prompts.append(last.value("content").toString());
    // Tested before the tools, so a streamed request gets the fixed text even if it offers tools.
    if (body.value("stream").toBool()) {
        return {.status = 200,
            .body = assistantChunk("It was approved ") + assistantChunk("on Monday.") + "data: [DONE]\n\n",
            .headers = {{"Content-Type", "text/event-stream"}}};
    }
    // The last message's role tells the rounds apart: after the user's question the lookup is
    // called for, after a "tool" message the code falls through to the final answer. Without the
    // role check each round would be answered with another call.
    if (body.contains("tools") && last.value("role").toString() != "tool") {
        // The arguments are a string that holds JSON, as the chat completions format has them, not
        // a nested object.
        const QJsonObject call{{"id", "call_1"}, {"type", "function"},
            {"function", QJsonObject{{"name", "listTranscripts"}, {"arguments", R"({"limit":5})"}}}};
        return {.status = 200,
            .body = assistantCompletion(
                QJsonObject{{"role", "assistant"}, {"content", QJsonValue::Null}, {"tool_calls", QJsonArray{call}}}),
            .headers = {{"Content-Type", "application/json"}}};
    }
    return {.status = 200,
        .body = assistantCompletion(QJsonObject{{"role", "assistant"}, {"content", "The budget grew by ten percent."}}),
        .headers = {{"Content-Type", "application/json"}}};
}

// The loopback model, the fake platform and the application on top of them. Call prepare() once,
// then start(), then show(); after close(), start() and show() may follow again. The server's
// handler captures `this`, so the fixture must stay where it was made.
struct AssistantAppFixture {
    LoopbackHttpServer server;
    QStringList prompts;
    // Outlives the application: close() leaves it alone, so a second start() runs on the same
    // store, settings and keychain, which is what makes it a restart.
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    // Declared after `app` and so destroyed before it, since its QML runs on the application's
    // engine.
    std::unique_ptr<QQuickWindow> window;
    std::shared_ptr<Transcript> transcript;

    void prepare()
    {
        server.setHandler(
            [this](const LoopbackHttpServer::Request& request) { return assistantModelAnswer(request, prompts); });
        auto model = std::make_shared<CustomAIModel>();
        model->setName(QStringLiteral("Loopback model"));
        model->setProvider(AIProvider::Configurable::openaiCompatible);
        model->setModelId(QStringLiteral("llama"));
        model->setCustomEndpointBaseURL(server.url().toString() + QStringLiteral("/v1"));
        // The model holds only the name of a keychain account. The entry put into the fake
        // keychain below has to use the same name, or the key is not found.
        model->setApiKeyKeychainKey(QStringLiteral("loopback-account"));
        store::ModelContext& context = fakes.modelContainer.mainContext();
        context.insert(model);
        transcript = std::make_shared<Transcript>();
        transcript->setName(QStringLiteral("Budget review"));
        transcript->setText(QStringLiteral("We agreed the budget grows by ten percent next year."));
        context.insert(transcript);
        context.save();
        fakes.keychain.put(QStringLiteral("token"), QStringLiteral("loopback-account"),
            LLMRoutingService::customOpenAIKeychainService, true);
        // The configuration names the custom model by its id as text, without braces and in upper
        // case; QUuid itself writes lower case.
        const ModelConfig config(QStringLiteral("llama"), QStringLiteral("openai-compatible"), ModelAccessType::direct,
            model->id().toString(QUuid::WithoutBraces).toUpper());
        // Chat and summaries each have their own model setting. Both point at the loopback model,
        // so both kinds of request reach the handler and land in `prompts`.
        fakes.settings.setValue(SettingsKeys::aiChatLLMModelConfig, std::optional<ModelConfig>(config));
        fakes.settings.setValue(SettingsKeys::summarizerLLMModelConfig, std::optional<ModelConfig>(config));
    }
    void start()
    {
        // The fakes stay in place except for the screens, which come from the real X server
        // because the test works with real windows, pointer and keys.
        Platform platform = fakes.platform();
        platform.screens = std::make_shared<X11ScreenProvider>();
        app = std::make_unique<OrvixApp>(platform);
        // Set between construction and start(), so that both are in force when the application
        // starts up.
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->appState()->beginMainWindowActivationSuppression(false);
        app->start();
        // The window under test is the one show() makes; the application's own main window is put
        // out of its way.
        if (QWindow* main = app->windows().findWindow("main"))
            main->hide();
    }
    // A window of the application's engine showing `content` (QML under `import Orvix.Assistant`).
    void show(const QByteArray& content, int width = 1000, int height = 700)
    {
        // Made on the application's engine, so start() must have run. The content can then use the
        // application's QML modules and its `App` object, as the summary panel does.
        QQmlComponent component(&app->engine());
        component.setData(
            "import QtQuick\nimport QtQuick.Window\nimport OrvixUI\nimport Orvix\nimport Orvix.Assistant\n"
            "Window {\n  width: "
                + QByteArray::number(width) + "; height: " + QByteArray::number(height)
                + "; visible: true; color: Theme.windowBackground\n" + content + "\n}\n",
            QUrl(QStringLiteral("qrc:/assistant-desktop-test.qml")));
        // A failed ASSERT only returns from this function. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that the test stops as well.
        ASSERT_TRUE(component.isReady()) << qPrintable(component.errorString());
        // The cast gives null both when creation fails and when the root is no window. The new
        // window is created before reset() destroys an earlier one, so a test that wants only one
        // at a time resets `window` first.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_NE(window, nullptr) << qPrintable(component.errorString());
        ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    }
    void screenshot(const QString& name)
    {
        // Without the folder in the environment no picture is taken and the colour scheme is left
        // alone.
        const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        for (const char* scheme : {"light", "dark"}) {
            // The spy is in place before the scheme changes, so the frame that follows cannot be
            // missed. update() asks for a frame even if the scheme was already the one set.
            QSignalSpy drawn(window.get(), &QQuickWindow::frameSwapped);
            app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            window->update();
            test::waitForSignal(drawn);
            QTest::qWait(400);
            // Each name gives two files: "summary-panel" becomes summary-panel-light.png and
            // summary-panel-dark.png.
            EXPECT_TRUE(window->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(scheme)))));
        }
        app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    }
    void close()
    {
        // The window goes first, while the engine its QML runs on is still there.
        window.reset();
        app.reset();
    }
};

bool assistantDesktopEnabled()
{
    return orvix::test::inItsOwnDesktop("ORVIX_ASSISTANT_DESKTOP");
}

} // namespace

TEST(AssistantDesktopTest, AWorkspaceQuestionIsAnsweredASourceOpensItsTranscriptAndTheThreadSurvivesARestart)
{
    if (!assistantDesktopEnabled())
        GTEST_SKIP() << "runs in a desktop session of its own (AssistantDesktopTest.InAPrivateDesktop)";
    AssistantAppFixture f;
    f.prepare();
    ASSERT_NO_FATAL_FAILURE(f.start());
    ASSERT_NO_FATAL_FAILURE(f.show("AssistantWorkspaceView { anchors.fill: parent }"));
    test::AtSpiTestClient client(QCoreApplication::applicationPid());

    // The draft: into its field by the pointer, the question by the keys, sent with Return.
    ASSERT_TRUE(client.click(QStringLiteral("text"), QStringLiteral("Ask anything"))) << qPrintable(client.tree());
    ASSERT_TRUE(assistantType("what happened to the budget"));
    ASSERT_TRUE(assistantPress(QStringLiteral("Return")));

    // The answer under the question, its header finished, the thread titled from the question.
    ASSERT_TRUE(client.find(QStringLiteral("label"), QStringLiteral("The budget grew by ten percent.")))
        << qPrintable(client.tree());
    EXPECT_TRUE(client.find(QStringLiteral("list item"), QStringLiteral("what happened to the budget")))
        << qPrintable(client.tree());
    AssistantChatWorkspaceModel& workspace = f.app->library().assistant->workspace();
    // The answer's text can be on the bus before the asking has ended, so the messages are counted
    // only once it has.
    ASSERT_TRUE(waitUntil([&] { return !workspace.isAsking(); }));
    // The question is message 0 and the answer message 1; the lookup between them adds none. The
    // check is fatal because index 1 is read next.
    ASSERT_EQ(workspace.chatMessages().size(), 2);
    const auto state = workspace.activityStates().value(workspace.chatMessages()[1].id);
    EXPECT_FALSE(state.isLoading);
    f.screenshot(QStringLiteral("assistant-workspace"));

    // The lookup's transcript is the answer's source, and clicking it opens the transcript in the library.
    QSignalSpy selected(f.app->appState(), &AppState::selectedTranscriptIdChanged);
    ASSERT_TRUE(client.click(QStringLiteral("push button"), QStringLiteral("Budget review")))
        << qPrintable(client.tree());
    ASSERT_TRUE(waitUntil([&] { return !selected.isEmpty(); }));
    EXPECT_EQ(f.app->appState()->selectedTranscriptId(), f.transcript->id());

    // After a restart the thread is listed, and choosing it shows the exchange again.
    f.close();
    // prepare() is not run again: model, transcript and thread must all come from the store the
    // first run wrote. Nothing is asked this time either, so the answer found below can only be
    // the stored one.
    ASSERT_NO_FATAL_FAILURE(f.start());
    ASSERT_NO_FATAL_FAILURE(f.show("AssistantWorkspaceView { anchors.fill: parent }"));
    test::AtSpiTestClient again(QCoreApplication::applicationPid());
    ASSERT_TRUE(again.click(QStringLiteral("list item"), QStringLiteral("what happened to the budget")))
        << qPrintable(again.tree());
    ASSERT_TRUE(again.find(QStringLiteral("label"), QStringLiteral("The budget grew by ten percent.")))
        << qPrintable(again.tree());
}

// One conversation grows through the whole test: two messages after the chat's question, four
// after the summary's follow-up. `session` is fetched once and then watched.
TEST(AssistantDesktopTest, ATranscriptsChatStreamsItsAnswerAndASummaryFollowUpJoinsTheSameConversation)
{
    if (!assistantDesktopEnabled())
        GTEST_SKIP() << "runs in a desktop session of its own (AssistantDesktopTest.InAPrivateDesktop)";
    AssistantAppFixture f;
    f.prepare();
    ASSERT_NO_FATAL_FAILURE(f.start());
    const QByteArray id = f.transcript->id().toString(QUuid::WithoutBraces).toLatin1();
    ASSERT_NO_FATAL_FAILURE(f.show("TranscriptChatTab { anchors.fill: parent; transcriptId: '" + id
        + "'; headerTitle: 'Weekly sync'; headerSubtitle: 'Monday, 9:00' }"));
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    EXPECT_TRUE(client.find(QStringLiteral("heading"), QStringLiteral("Weekly sync"))) << qPrintable(client.tree());
    EXPECT_TRUE(client.find(QStringLiteral("label"), QStringLiteral("Monday, 9:00"))) << qPrintable(client.tree());

    ASSERT_TRUE(client.click(QStringLiteral("text"), QStringLiteral("Ask about this transcript")))
        << qPrintable(client.tree());
    ASSERT_TRUE(assistantType("when was it approved"));
    ASSERT_TRUE(assistantPress(QStringLiteral("Return")));
    store::ModelContext& context = f.app->modelContainer().mainContext();
    std::shared_ptr<ConversationSession> session;
    ASSERT_TRUE(waitUntil([&] {
        // Null until the conversation has been stored, hence the check before its messages are
        // counted; two means the question and its answer are both in.
        session = ConversationSessionPersistenceService::fetchSession(
            f.transcript->id(), ConversationSessionKind::transcriptAssistant, context);
        return session && session->sortedMessages().size() == 2;
    }));
    EXPECT_EQ(session->sortedMessages()[1]->content(), "It was approved on Monday.");
    // The transcript's text has to be in the request's last message, since that is the only one
    // recorded.
    EXPECT_TRUE(f.prompts.last().contains("Original Transcript:\nWe agreed the budget grows"))
        << qPrintable(f.prompts.last());
    f.screenshot(QStringLiteral("transcript-chat"));

    // The summary of the same transcript: its panel shows the chat so far and takes a follow-up.
    SummarizationResult result(QUuid::createUuid());
    result.setTitle(QStringLiteral("Budget review"));
    result.setSummary(QStringLiteral("The team agreed to **grow the budget** by ten percent."));
    result.setIsSummaryFinal(true);
    result.setDuration(754);
    result.setTranscriptWordCount(1234);
    result.setTranscriptId(f.transcript->id());
    // The state is given the address of a local object, so it is set back to null before the test
    // ends. It is set before the panel is shown, whose model is made for the current summary.
    f.app->appState()->setSummarizationResult(&result);
    // The chat's window goes before the panel's comes, so that the clicks and keys below have only
    // the panel to meet.
    f.window.reset();
    ASSERT_NO_FATAL_FAILURE(f.show("SummaryResultPanel { anchors.fill: parent; "
                                   "model: App.assistant.makeCurrentSummaryPanel(this) }",
        520, 660));
    test::AtSpiTestClient panel(QCoreApplication::applicationPid());
    ASSERT_TRUE(panel.click(QStringLiteral("text"), QStringLiteral("Ask about this page"))) << qPrintable(panel.tree());
    ASSERT_TRUE(assistantType("who agreed"));
    ASSERT_TRUE(assistantPress(QStringLiteral("Return")));
    // Two messages from the chat and two from the follow-up. A follow-up kept in a conversation of
    // its own would leave this one at two.
    ASSERT_TRUE(waitUntil([&] { return session->sortedMessages().size() == 4; })) << qPrintable(panel.tree());
    EXPECT_EQ(session->sortedMessages()[2]->content(), "who agreed");
    EXPECT_TRUE(f.prompts.last().contains("Summary:\nThe team agreed")) << qPrintable(f.prompts.last());

    // "Summarize", in the settings row, streams the summary again from the stored transcript.
    ASSERT_TRUE(panel.click(QStringLiteral("push button"), QStringLiteral("Settings"))) << qPrintable(panel.tree());
    ASSERT_TRUE(panel.find(QStringLiteral("push button"), QStringLiteral("Summarize"))) << qPrintable(panel.tree());
    f.screenshot(QStringLiteral("summary-panel"));
    ASSERT_TRUE(panel.click(QStringLiteral("push button"), QStringLiteral("Summarize"))) << qPrintable(panel.tree());
    // The result was final from the beginning, so that alone proves nothing. The text must have
    // changed from the one set above to the model's fixed streamed answer.
    ASSERT_TRUE(waitUntil([&] { return result.isSummaryFinal() && result.summary() == "It was approved on Monday."; }))
        << qPrintable(result.summary());
    // The panel goes before the result it shows is taken from the state and leaves scope.
    f.window.reset();
    f.app->appState()->setSummarizationResult(nullptr);
}
