// The assistant workspace's main-thread costs over a large library: opening the workspace (the thread list of 500
// threads over 10,000 transcripts, sorted, with their rows and the scope sections), opening a thread of 200 messages
// with sources, and one streamed piece of an answer redrawn in a 200-message list, on the view models alone.
// Then, as drawn in the running application (run it in `scripts/desktop-session`, or with QT_QPA_PLATFORM=offscreen)
// on a custom OpenAI-compatible model a loopback server answers:
// - the workspace's first frame (its creation and the first frame swapped) and a 200-message thread chosen to the
//   frame that shows it;
// - each keystroke in the composer to the frame that shows it;
// - the agent's answer (a lookup over the 10,000 transcripts, then the final answer, stored): the longest wait for a
//   frame while it runs, every frame asked for at once, and the GUI thread's longest stall, timed by a 1 ms timer;
// - a transcript chat of 200 messages: each streamed piece, from its chunk sent by the server to the frame that
//   shows it, and the GUI thread's longest stall while it streams.
// The drawn figures are taken once the start's pass writing every transcript's file has ended.
// `orvix_assistant_workspace_benchmark [runs]`: the first drawn run compiles the QML; the medians are of the later
// runs. Figures for the development notes; not a test.

#include "FakePlatform.h"
#include "FrameBenchmark.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "assistant/AssistantChatStoredMessages.h"
#include "assistant/AssistantChatWorkspaceModel.h"
#include "assistant/AssistantScreens.h"
#include "assistant/TranscriptChatModel.h"
#include "chat/AIChatMessageListModel.h"
#include "files/FileServices.h"
#include "files/TranscriptionFileManager.h"
#include "library/ErrorChannel.h"
#include "library/LibraryServices.h"
#include "library/RecordSaver.h"
#include "providers/CustomAIModel.h"
#include "routing/LLMRoutingService.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/Transcript.h"
#include "windows/WindowRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace orvix;

namespace {

double assistantBenchmarkMilliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Needs at least one sample, since it reads the middle and the last element after sorting. The
// callers pass 15 or 400 samples, so the median is the one at index 7 or 200.
void assistantBenchmarkReport(const char* label, std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    std::printf(
        "%s: median %.2f ms, worst %.2f ms over %zu runs\n", label, runs[runs.size() / 2], runs.back(), runs.size());
}

// The view-model runs list threads and open one but send no question, so this client is there to
// fill the dependency. If it is called, it answers at once without a network.
class AssistantBenchmarkSilentModel : public AssistantChatToolLLMClient {
public:
    QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage>, ModelConfig, std::optional<LLMProcessingContext>, ChatCompletionOptions) override
    {
        co_return ChatCompletionResult{QStringLiteral("unused"), ChatRole::assistant, QStringLiteral("none")};
    }
};

// 10,000 transcripts and 500 threads of two messages, but one of 200 with five sources to every answer; gives that
// thread's id.
QUuid assistantBenchmarkFill(store::ModelContext& context)
{
    QList<QUuid> transcriptIds;
    for (int i = 0; i < 10000; ++i) {
        auto transcript = std::make_shared<Transcript>();
        transcript->setName(QStringLiteral("Transcript %1").arg(i));
        transcript->setText(QStringLiteral("Words of transcript %1 about budgets, hiring and the roadmap.").arg(i));
        context.insert(transcript);
        transcriptIds.append(transcript->id());
        // Saves after every 1,000 inserts, at `i` = 999, 1999 and so on. The last batch ends at
        // 9999, so no transcript is left unsaved when the threads begin.
        if (i % 1000 == 999)
            context.save();
    }
    // Threads start an hour apart from 600 days back. The 500 of them span less than 21 days, so
    // every date lies in the past and no two threads start at the same time.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-600);
    QUuid longThreadId;
    for (int i = 0; i < 500; ++i) {
        auto session = ConversationSession::make(ConversationSessionKind::generalAssistant,
            QStringLiteral("Thread %1").arg(i), nullptr, start.addSecs(i * 3600), start.addSecs(i * 3600));
        AssistantChatSessionMetadata metadata;
        metadata.scope = AssistantChatScope::allTranscripts();
        // Every fiftieth thread is pinned, ten in all, so the list has both kinds to sort. Thread
        // 250, the long one, is among the pinned.
        metadata.isPinned = i % 50 == 0;
        session->setMetadataJson(encodeJson(metadata));
        context.insert(session);
        // One thread of 200 messages and 499 of two make 1,198 messages in the library.
        const int messages = i == 250 ? 200 : 2;
        for (int m = 0; m < messages; ++m) {
            QString content;
            ConversationMessageRole role = ConversationMessageRole::user;
            if (m % 2 == 0) {
                content = QStringLiteral("Question %1 about the budget?").arg(m);
            } else {
                role = ConversationMessageRole::assistant;
                QList<AssistantChatCitation> sources;
                // Each answer cites five transcripts that no other answer in its thread cites:
                // message 1 takes transcripts 5 to 9, message 3 takes 15 to 19, and message 199
                // takes 995 to 999. The remainder keeps the index valid if there are fewer
                // transcripts.
                for (int s = 0; s < 5; ++s)
                    sources.append({s + 1, transcriptIds[(m * 5 + s) % transcriptIds.size()],
                        QStringLiteral("Transcript %1").arg(s), QStringLiteral("Notes"), QStringLiteral("Original"),
                        start.addDays(s), QStringLiteral("an excerpt of the passage cited")});
                // The text and its sources go into one stored string. The text marks only [S1] and
                // [S2], though all five sources are stored with it.
                content = AssistantChatStoredMessages::answerContent(
                    QStringLiteral("The **budget** grew by ten percent [S1], and hiring slowed [S2].\n\n- one\n- two"),
                    sources);
            }
            auto message = ConversationMessage::make(
                role, content, m, start.addSecs(i * 3600 + m), std::nullopt, std::nullopt, std::nullopt, session);
            context.insert(message);
        }
        // One second after the thread's last message: a thread of two has messages at 0 and 1 and
        // gets 2. Even the long thread ends 200 seconds in, well within its hour, so the threads
        // keep the same order by last message as by start.
        session->setLastMessageAt(start.addSecs(i * 3600 + messages));
        if (i == 250)
            longThreadId = session->id();
    }
    context.save();
    return longThreadId;
}

// The model on loopback: a request offering tools is first answered with a lookup over the transcripts and then, with
// the lookup's result back, in text; a streamed request gets the body the benchmark hands out piece by piece.
struct AssistantBenchmarkServer {
    // The handler set in the constructor captures `this`, so an instance must stay where it was
    // made and must not be copied or moved.
    test::LoopbackHttpServer server;
    // The handler reads this member when a streamed request arrives. To stream a new answer, put a
    // fresh body here before the question is sent; the shared pointer keeps an earlier body alive
    // for a response that still holds it.
    std::shared_ptr<test::LoopbackHttpServer::PacedBody> paced
        = std::make_shared<test::LoopbackHttpServer::PacedBody>();

    static QByteArray completion(const QJsonObject& message)
    {
        const QJsonObject body{{"id", "c"}, {"object", "chat.completion"}, {"created", 1}, {"model", "llama"},
            {"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}};
        return QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    // One server-sent event: a `data:` line closed by a blank line, without which the client would
    // go on waiting for the event's end. It carries only the new piece, so the client has to join
    // the pieces itself.
    static QByteArray chunk(const QString& piece)
    {
        const QJsonObject event{{"id", "c"}, {"object", "chat.completion.chunk"}, {"created", 1}, {"model", "llama"},
            {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{{"content", piece}}}}}}};
        return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
    }
    AssistantBenchmarkServer()
    {
        server.setHandler([this](const test::LoopbackHttpServer::Request& request) {
            using Response = test::LoopbackHttpServer::Response;
            const QList<std::pair<QByteArray, QByteArray>> json{{"Content-Type", "application/json"}};
            if (request.target.endsWith("/models"))
                return Response{.status = 200,
                    .body = R"({"object":"list","data":[{"id":"llama","object":"model","created":1,"owned_by":"me"}]})",
                    .headers = json};
            // A body that is not a JSON object parses to an empty one. It then matches neither
            // condition below and gets the plain text answer.
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QJsonArray messages = body.value("messages").toArray();
            const QJsonObject last = messages.isEmpty() ? QJsonObject() : messages.last().toObject();
            // Tested before the tools, so a streamed request gets the paced body even if it offers
            // tools too.
            if (body.value("stream").toBool())
                return Response{.status = 200, .headers = {{"Content-Type", "text/event-stream"}}, .pacedBody = paced};
            // The role of the last message ends the exchange. With the user's question last, the
            // answer is a lookup; with the lookup's result last, its role is "tool" and the text
            // below is sent. Without that test, every request offering tools would get another
            // lookup and the agent would never reach its answer.
            if (body.contains("tools") && last.value("role").toString() != "tool") {
                const QJsonObject call{{"id", "call_1"}, {"type", "function"},
                    {"function", QJsonObject{{"name", "listTranscripts"}, {"arguments", R"({"limit":20})"}}}};
                return Response{.status = 200,
                    .body = completion(QJsonObject{
                        {"role", "assistant"}, {"content", QJsonValue::Null}, {"tool_calls", QJsonArray{call}}}),
                    .headers = json};
            }
            // The drawn runs look for "ten percent" in the stored answer, so a change to this
            // wording must be made there too.
            return Response{.status = 200,
                .body = completion(QJsonObject{{"role", "assistant"},
                    {"content", "The budget grew by ten percent [S1], and hiring slowed [S2]."}}),
                .headers = json};
        });
    }
};

// The longest gap between two ticks of a 1 ms timer on the GUI thread while it runs: how long the thread was held.
class AssistantBenchmarkStallWatch {
public:
    // The first reading is taken before the timer starts, so the wait for the first tick counts as
    // well. The lambda holds `this`, so the watch must not be moved; the timer is a member, so the
    // connection ends with it.
    AssistantBenchmarkStallWatch()
    {
        // The default coarse type lets Qt shift the ticks, which would blur gaps of a few
        // milliseconds.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        // Ticks are delivered by the event loop, so none arrives while the thread is busy. A hold
        // of 40 ms shows as a gap of about 40 ms, recorded by the first tick after it. An idle
        // thread still reads about 1 ms, the timer's own interval.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_timer.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// A negative value stands for a frame that was not measured and is dropped first. For example, -1,
// 12, 20 and 14 leave 12, 14 and 20, whose median is 14. With nothing left the result is -1, which
// the caller prints as not measured.
double assistantMedian(std::vector<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Needs no filter for the -1 samples: a maximum is negative only when nothing was measured.
double assistantWorst(const std::vector<double>& values)
{
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

// The worst value is judged first, then the median, and both must be strictly below the bar. With
// a bar of 16, a worst of 15 is "met"; a median of 9 with a worst of 30 is "median met, worst
// missed"; a median of 18 is "missed".
void assistantDrawnLine(const char* what, const std::vector<double>& values, double bar)
{
    const double median = assistantMedian(values);
    const double worst = assistantWorst(values);
    if (median < 0) {
        std::printf("  %-62s not measured\n", what);
        return;
    }
    std::printf("  %-62s median %.1f ms, worst %.1f ms (bar %.0f ms: %s)\n", what, median, worst, bar,
        worst < bar ? "met" : (median < bar ? "median met, worst missed" : "missed"));
}

// Gives the program's exit status: 1 if the workspace's QML does not load, otherwise 0. A missed
// bar or an answer that did not arrive is only printed.
int assistantDrawnBenchmark(int runs)
{
    test::FakePlatform fakes;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    const QUuid longThreadId = assistantBenchmarkFill(context);
    // The chat tab's transcript, with a conversation of 200 messages.
    auto transcript = std::make_shared<Transcript>();
    transcript->setName(QStringLiteral("Budget review"));
    transcript->setText(QStringLiteral("We agreed the budget grows by ten percent next year."));
    context.insert(transcript);
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    // The conversation is made with the transcript as its subject, which ties these messages to
    // the transcript the chat tab is opened on.
    auto conversation = ConversationSession::make(
        ConversationSessionKind::transcriptAssistant, transcript->name(), transcript, start, start);
    context.insert(conversation);
    for (int m = 0; m < 200; ++m) {
        context.insert(
            ConversationMessage::make(m % 2 ? ConversationMessageRole::assistant : ConversationMessageRole::user,
                m % 2 ? QStringLiteral("The **budget** grew by ten percent.\n\n- one\n- two")
                      : QStringLiteral("What about question %1?").arg(m),
                m, start.addSecs(m), std::nullopt, std::nullopt, std::nullopt, conversation));
    }
    AssistantBenchmarkServer model;
    auto custom = std::make_shared<CustomAIModel>();
    custom->setName(QStringLiteral("Loopback model"));
    custom->setProvider(AIProvider::Configurable::openaiCompatible);
    custom->setModelId(QStringLiteral("llama"));
    // The address is known only once the server object exists, so the model record is filled in
    // after it.
    custom->setCustomEndpointBaseURL(model.server.url().toString() + QStringLiteral("/v1"));
    custom->setApiKeyKeychainKey(QStringLiteral("loopback-account"));
    context.insert(custom);
    context.save();
    // The account name must equal the one set on the model record above, as that name is what
    // links the record to its key.
    fakes.keychain.put(QStringLiteral("token"), QStringLiteral("loopback-account"),
        LLMRoutingService::customOpenAIKeychainService, true);
    // The configuration names the custom record by its id. It is stored under both settings, so a
    // feature that reads either of them is sent to the loopback server.
    const ModelConfig config(QStringLiteral("llama"), QStringLiteral("openai-compatible"), ModelAccessType::direct,
        custom->id().toString(QUuid::WithoutBraces).toUpper());
    fakes.settings.setValue(SettingsKeys::aiChatLLMModelConfig, std::optional<ModelConfig>(config));
    fakes.settings.setValue(SettingsKeys::summarizerLLMModelConfig, std::optional<ModelConfig>(config));

    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.appState()->beginMainWindowActivationSuppression(false);
    // The start writes every transcript's file once; measured after that pass, whose disk writes would
    // otherwise be timed with everything else.
    int fileSyncs = 0;
    // Connected before `start`, so that a pass finishing early is not missed.
    QObject::connect(&app.files().transcriptFiles, &TranscriptionFileManager::syncCompleted, [&] { ++fileSyncs; });
    app.start();
    // A hidden window draws no frames, so the main window's drawing does not share the GUI thread
    // with the windows being timed.
    if (QWindow* main = app.windows().findWindow("main"))
        main->hide();
    // A timeout only warns and the runs go on; their figures may then include the pass's disk
    // writes.
    if (!test::waitUntil([&] { return fileSyncs > 0; }, std::chrono::minutes(5)))
        std::fprintf(stderr, "the start's file pass did not end\n");
    // This one workspace model serves all the runs. Only the view is made anew each time, so a run
    // starts with the chat the run before it left selected.
    AssistantChatWorkspaceModel& workspace = app.library().assistant->workspace();

    std::vector<double> workspaceFirst, threadFirst, keystrokes, answerFrames, answerStalls, tabFirst, deltaFrames,
        streamStalls;
    // Never restarted: each figure is the difference from a reading taken just before its step,
    // and the frame helper is given the same clock.
    QElapsedTimer clock;
    clock.start();
    for (int run = 0; run < runs; ++run) {
        // The first run goes through every step and is printed, but its figures are left out of
        // the medians. `runs` must therefore be at least 2, which `main` sees to.
        const bool counted = run > 0;
        // The workspace: created and shown to its first frame.
        QQmlComponent component(&app.engine());
        component.setData(
            "import QtQuick\nimport OrvixUI\nimport Orvix\nimport Orvix.Assistant\nAssistantWorkspaceView { }",
            QUrl(QStringLiteral("qrc:/assistant-benchmark-workspace.qml")));
        // Read before the `FrameBenchmark` is constructed, because constructing it creates the
        // view. The first frame is timed separately and added later.
        qint64 started = clock.nsecsElapsed();
        test::FrameBenchmark screen(component);
        if (!screen.isLoaded()) {
            std::fprintf(stderr, "%s\n", qPrintable(screen.warnings().join('\n')));
            return 1;
        }
        const double creation = double(clock.nsecsElapsed() - started) / 1e6;
        const std::optional<double> first = screen.show(1000, 700);
        QQuickWindow* window = screen.window();

        // The long thread chosen, to the frame that shows its 200 messages.
        started = clock.nsecsElapsed();
        // The condition turns away frames swapped while the list still holds another chat. From
        // the second run on, that is the two messages of the previous run's question, so a count
        // of 200 cannot be left over from before.
        workspace.selectSession(longThreadId);
        const double thread
            = test::frameSwappedAfter(window, clock, started, [&] { return workspace.messageList()->count() == 200; });

        // A new chat: a question typed key by key, each key to its frame.
        workspace.newChat(workspace.currentScopeOptionValue());
        // One untimed frame, so the draft is on screen before its prompt field is looked up.
        screen.nextFrame();
        std::vector<double> keys;
        const test::FrameReport typed = screen.run([&](test::FrameBenchmark&) {
            // A new chat's draft asks in the prompt field; each key from its press to the frame that shows it.
            QQuickItem* field = screen.find(QStringLiteral("promptField"));
            if (!field) {
                std::fprintf(stderr, "no prompt field in the draft\n");
                return;
            }
            // The key events are sent to the window, which passes them to the item with focus.
            // Without these two calls the text would not reach the field.
            window->requestActivate();
            field->forceActiveFocus();
            for (const QChar key : QStringLiteral("what happened to the budget")) {
                // The length before the press tells whether the key has arrived: a frame counts
                // only once the text is longer. The sentence gives 27 samples a run, pooled over
                // the counted runs.
                const qsizetype before = field->property("text").toString().size();
                const qint64 pressed = clock.nsecsElapsed();
                QTest::keyClick(window, key.toLatin1());
                keys.push_back(test::frameSwappedAfter(
                    window, clock, pressed, [&] { return field->property("text").toString().size() > before; }));
            }
        });

        // Sent with Return; frames asked for one after another until the answer is stored.
        std::optional<AssistantBenchmarkStallWatch> watch;
        const test::FrameReport answered = screen.run([&](test::FrameBenchmark& steps) {
            // Created inside the step, just before Return, so the typing and the setup of the step
            // are not part of the stall.
            watch.emplace();
            QTest::keyClick(window, Qt::Key_Return);
            // Waits for the asking to begin. If it begins only after events are handled, the loop
            // below would otherwise end at once and measure nothing.
            test::waitUntil([&] { return workspace.isAsking(); });
            while (workspace.isAsking())
                steps.nextFrame();
        });
        const double answerStall = watch->longestMs();
        // Ends the watch's timer here, so that it does not tick through the chat tab's
        // measurements.
        watch.reset();
        // A question and its answer make two messages. The count is tested first, so `last()` is
        // not called on an empty list. A failure marks the printed line, but the run's times are
        // still kept.
        const bool answeredRight = workspace.messageList()->count() == 2
            && workspace.messageList()->messages().last().text.contains(QLatin1String("ten percent"));

        // The transcript chat of 200 messages, its answer streamed piece by piece.
        QQmlComponent tabComponent(&app.engine());
        // The transcript's id is written into the QML source as a string, and the object name is
        // what lets the tab's root be found afterwards.
        tabComponent.setData(
            "import QtQuick\nimport OrvixUI\nimport Orvix\nimport Orvix.Assistant\nTranscriptChatTab { objectName: "
            "'benchmarkTab'; transcriptId: '"
                + transcript->id().toString(QUuid::WithoutBraces).toLatin1() + "' }",
            QUrl(QStringLiteral("qrc:/assistant-benchmark-tab.qml")));
        started = clock.nsecsElapsed();
        test::FrameBenchmark tab(tabComponent);
        const double tabCreation = double(clock.nsecsElapsed() - started) / 1e6;
        const std::optional<double> tabShown = tab.show(1000, 700);
        QObject* tabRoot = tab.find(QStringLiteral("benchmarkTab"));
        // Null if the tab was not found or its `chat` property holds something else. The streaming
        // part is then skipped, leaving no pieces and a stall of -1, which the medians leave out.
        auto* tabChat
            = tabRoot ? qobject_cast<TranscriptChatModel*>(tabRoot->property("chat").value<QObject*>()) : nullptr;
        std::vector<double> pieces;
        double streamStall = -1;
        if (tabChat) {
            // Replaced before Return is pressed, because the server hands out whichever body is
            // here when the request arrives, and the previous run's body is already finished.
            model.paced = std::make_shared<test::LoopbackHttpServer::PacedBody>();
            tab.type(QStringLiteral("chatComposerField"), QStringLiteral("when"));
            // Started after the typing, so the stall covers sending the question and the
            // streaming, not the keys.
            AssistantBenchmarkStallWatch streaming;
            QTest::keyClick(tab.window(), Qt::Key_Return);
            // A piece can be sent only once the request has reached the server. If that does not
            // happen in time, the loop below tests the connection again and sends nothing.
            test::waitUntil([&] { return model.paced->isConnected(); });
            AIChatMessageListModel& list = *tabChat->messageList();
            QString answer;
            for (int piece = 0; piece < 40 && model.paced->isConnected(); ++piece) {
                const QString word = QStringLiteral("word%1 ").arg(piece);
                answer += word;
                started = clock.nsecsElapsed();
                model.paced->send(AssistantBenchmarkServer::chunk(word));
                // The text is compared without its trailing space, so it matches whether or not
                // the list keeps that space. After the second piece it must start with "word0
                // word1", which the text of the first piece does not, so an older frame is not
                // taken for the new one.
                pieces.push_back(test::frameSwappedAfter(tab.window(), clock, started, [&] {
                    return !list.messages().isEmpty() && list.messages().last().text.startsWith(answer.trimmed());
                }));
            }
            // The marker that ends an OpenAI-style stream. The body is then finished and the chat
            // left to stop asking, so the tab is not destroyed in the middle of an answer.
            model.paced->send("data: [DONE]\n\n");
            model.paced->finish();
            test::waitUntil([&] { return !tabChat->isAsking(); });
            streamStall = streaming.longestMs();
        }
        std::printf("run %d: workspace %.1f ms (creation %.1f, first frame %.1f), thread %.1f ms, keys %s, answer %s "
                    "(stall %.1f ms%s), tab %.1f ms, pieces %zu (worst %.1f ms), stream stall %.1f ms\n",
            run + 1, creation + first.value_or(-1), creation, first.value_or(-1), thread, qPrintable(typed.summary()),
            qPrintable(answered.summary()), answerStall, answeredRight ? "" : ", NOT ANSWERED",
            tabCreation + tabShown.value_or(-1), pieces.size(), assistantWorst(pieces), streamStall);
        if (!counted)
            continue;
        // Without a first frame the whole sample is -1. Adding -1 to the creation time, as the
        // printed line does, would give a positive figure that the median could not tell from a
        // real one.
        workspaceFirst.push_back(first ? creation + *first : -1);
        threadFirst.push_back(thread);
        keystrokes.insert(keystrokes.end(), keys.begin(), keys.end());
        // A step without a frame time adds no sample, so this list can be shorter than the number
        // of counted runs.
        if (answered.longestFrameMs)
            answerFrames.push_back(*answered.longestFrameMs);
        answerStalls.push_back(answerStall);
        tabFirst.push_back(tabShown ? tabCreation + *tabShown : -1);
        deltaFrames.insert(deltaFrames.end(), pieces.begin(), pieces.end());
        streamStalls.push_back(streamStall);
    }
    std::printf("as drawn (%s), medians and worst of %d runs after the first:\n",
        qPrintable(QGuiApplication::platformName()), runs - 1);
    assistantDrawnLine("workspace first frame (creation + first frame swapped)", workspaceFirst, 100);
    assistantDrawnLine("thread of 200 messages chosen, to its frame", threadFirst, 100);
    assistantDrawnLine("keystroke in the composer, from its press to its frame", keystrokes, 16);
    assistantDrawnLine("streamed piece (200-message chat), chunk sent to its frame", deltaFrames, 16);
    assistantDrawnLine("agent answering: longest wait for a frame", answerFrames, 16);
    assistantDrawnLine("agent answering: longest GUI-thread stall (1 ms timer)", answerStalls, 16);
    assistantDrawnLine("transcript chat of 200 messages, first frame", tabFirst, 100);
    assistantDrawnLine("streaming: longest GUI-thread stall (1 ms timer)", streamStalls, 16);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // At least two, since the drawn benchmark leaves its first run out. The argument changes only
    // the drawn runs; the view-model part has a fixed count of 15.
    const int drawnRuns = argc > 1 ? std::max(2, atoi(argv[1])) : 6;
    test::TempDir dir;
    // Held by pointer so that it can be closed with `reset()` before the same file is opened
    // again.
    auto made = std::make_unique<store::ModelContainer>(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath("assistant-benchmark.store")));

    QElapsedTimer timer;
    timer.start();
    const QUuid longThreadId = assistantBenchmarkFill(made->mainContext());
    std::printf(
        "library of 10,000 transcripts and 500 threads made in %.0f ms\n", assistantBenchmarkMilliseconds(timer));
    made.reset();
    // Measured over the file opened afresh: the first run reads every thread from the file.
    store::ModelContainer container(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath("assistant-benchmark.store")));
    store::ModelContext& opened = container.mainContext();

    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    ErrorChannel errors([](const QString&, const QString&) {});
    RecordSaver saver(opened, errors);
    AssistantBenchmarkSilentModel model;

    std::vector<double> opens;
    std::vector<double> threadOpens;
    for (int run = 0; run < 15; ++run) {
        // A new workspace for each run, so each opening starts without a selected thread or rows
        // left from the last one. The context is shared, so only the first run meets a context
        // that has loaded nothing.
        AssistantChatWorkspaceModel workspace({.context = opened,
            .saver = saver,
            .settings = settings,
            .llmClient = model,
            .languageModels = [] { return QList<AIModel>{}; },
            .makeDataSource
            = [](QList<MeetingTypeDefinition>) { return std::unique_ptr<AssistantChatWorkspaceDataSource>(); },
            .transcriptionModes = [] { return QList<AssistantChatModeChoice>{}; }});
        timer.restart();
        workspace.handleLaunch(AssistantChatScope::allTranscripts(), std::nullopt);
        const QVariantList rows = workspace.threadRows();
        const QVariantList sections = workspace.scopeSectionList();
        opens.push_back(assistantBenchmarkMilliseconds(timer));
        // Checked after the time is taken. A different number of rows or sections means the work
        // timed was not the intended one, so the program stops rather than report it.
        if (rows.size() != 500 || sections.size() != 2)
            return 1;

        timer.restart();
        workspace.selectSession(longThreadId);
        // Asks for the details of every message, questions included, and drops the result: what is
        // timed is the work of preparing the sources of 100 answers, five each.
        for (const AssistantChatMessage& message : workspace.chatMessages())
            workspace.answerDetails(message.id.toString());
        threadOpens.push_back(assistantBenchmarkMilliseconds(timer));
        // Printed on its own because the median over 15 runs would hide the cost of the first
        // reading from the file.
        if (run == 0)
            std::printf("first open over the file opened afresh: workspace %.2f ms, thread of 200 messages %.2f ms\n",
                opens.back(), threadOpens.back());
        if (workspace.chatMessages().size() != 200)
            return 1;
    }
    assistantBenchmarkReport("workspace opened (500 threads listed, scope sections)", opens);
    assistantBenchmarkReport("thread of 200 messages opened (messages read, sources of every answer)", threadOpens);

    // One streamed piece: the answer so far replaces the last of 200 messages.
    AIChatMessageListModel list;
    QList<AIChatMessage> messages;
    for (int i = 0; i < 199; ++i)
        messages.append(AIChatMessage::make(QUuid::createUuid(), i % 2 ? AIChatRole::assistant : AIChatRole::user,
            QStringLiteral("Message %1 with some **Markdown** text.").arg(i), false));
    // The id stays the same through all the pieces, so each update is the same message with a
    // longer text.
    const QUuid answerId = QUuid::createUuid();
    messages.append(AIChatMessage::make(answerId, AIChatRole::assistant, QString(), false));
    list.setMessages(messages);
    std::vector<double> deltas;
    QString answer;
    for (int piece = 0; piece < 400; ++piece) {
        answer += QStringLiteral("word%1 ").arg(piece);
        // Done before the timer is restarted, so that building the message, and any copy `QList`
        // makes because its data is shared, stays out of the time.
        messages.last() = AIChatMessage::make(answerId, AIChatRole::assistant, answer, false);
        timer.restart();
        // The only call timed. The whole list is handed over for each piece, while the answer
        // grows to about 3,000 characters by the last one.
        list.setMessages(messages);
        deltas.push_back(assistantBenchmarkMilliseconds(timer));
    }
    assistantBenchmarkReport("streamed piece applied to a 200-message list (model side)", deltas);
    return assistantDrawnBenchmark(drawnRuns);
}
