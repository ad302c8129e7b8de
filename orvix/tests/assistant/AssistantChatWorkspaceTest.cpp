#include "assistant/AssistantChatWorkspaceModel.h"

#include "AssistantWorkspaceTestSupport.h"
#include "AsyncStream.h"
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "ReadyOnDeviceLanguageModel.h"
#include "TestSupport.h"
#include "assistant/AssistantAnswerStream.h"
#include "assistant/AssistantScreens.h"
#include "library/ErrorChannel.h"
#include "library/LibraryServices.h"
#include "library/RecordSaver.h"
#include "providers/APIKeyManager.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "providers/ProviderEndpointOverrides.h"
#include "routing/LLMRoutingRecords.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreDatabase.h"

#include <QProcessEnvironment>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace orvix;

namespace assistant_workspace_test {

// One scripted turn of the model. When fails is set, the request throws and the other two fields
// are not read; an empty toolCalls makes the turn a plain answer, which ends the agent's run.
struct WorkspaceReply {
    QString content;
    QList<DirectToolCall> toolCalls;
    bool fails = false;
};

// A model that answers the agent from a queue.
class WorkspaceScriptedModel : public AssistantChatToolLLMClient {
public:
    // Taken from the front, one for each request. A request that finds the queue empty throws the
    // same error as a scripted failure, so a test that scripts too few replies sees an apology in
    // place of its answer.
    QList<WorkspaceReply> replies;
    int requests = 0;
    // The full message list of each request, oldest request first, failed ones included. It lets a
    // test check which history the agent handed over.
    QList<QList<DirectChatMessage>> conversations;

    // The co_return below makes this a coroutine, so the error thrown on the failing path is kept
    // in the task and reaches the agent when it awaits the reply, as a real network failure would.
    QCoro::Task<ChatCompletionResult> chatCompletion(QList<DirectChatMessage> messages, ModelConfig,
        std::optional<LLMProcessingContext>, ChatCompletionOptions) override
    {
        ++requests;
        conversations.append(messages);
        if (replies.isEmpty() || replies.first().fails) {
            // The failing entry is used up before the throw, or it would fail the next request
            // too. An empty queue has nothing to remove.
            if (!replies.isEmpty())
                replies.removeFirst();
            throw LLMError::apiError(503, QStringLiteral("The model is unavailable."));
        }
        const WorkspaceReply reply = replies.takeFirst();
        ChatCompletionResult result{reply.content, ChatRole::assistant, QStringLiteral("scripted-model")};
        // The field stays unset for a plain answer, so that having tool calls and having an empty
        // list of them are not confused.
        if (!reply.toolCalls.isEmpty())
            result.toolCalls = reply.toolCalls;
        co_return result;
    }
};

// A fixed moment in UTC, so that the order and the calendar day of the results do not depend on
// the machine running the tests.
const QDateTime workspaceMarch5 = QDateTime(QDate(2025, 3, 5), QTime(10, 0), QTimeZone::utc());

// Every search finds the same two transcripts; a gate, when set, holds the search until the test opens it.
class WorkspaceLookups : public test::EmptyAssistantWorkspace {
public:
    // Fixed ids let a test name the transcript it expects behind a citation.
    QUuid first = QUuid::fromString(QStringLiteral("{aaaaaaaa-0000-4000-8000-000000000001}"));
    QUuid second = QUuid::fromString(QStringLiteral("{aaaaaaaa-0000-4000-8000-000000000002}"));
    // Not owned. Tests point it at a local stream, which has to live until the ask that waits on
    // it has finished; null lets the search answer at once.
    AsyncStream<int>* gate = nullptr;

    QCoro::Task<AssistantChatSearchResultsResponse> searchTranscriptContent(
        AssistantChatSearchTranscriptContentRequest, AssistantChatScope) override
    {
        // The yielded number is not looked at; its arrival is what lets the search go on. Until
        // then the ask is suspended here, which gives a test time to switch or delete threads.
        if (gate) {
            QCoro::Task<std::optional<int>> opening = gate->next();
            co_await std::move(opening);
        }
        // The second result is dated one day after the first, on March 6 against March 5. Tests
        // rely on this difference to check that the newest source is cited first.
        co_return AssistantChatSearchResultsResponse{
            {{first, "Budget review", workspaceMarch5, "Notes", "the budget grew", "Original"},
                {second, "Hiring plan", workspaceMarch5.addDays(1), "Notes", "two hires", "Original"}}};
    }
};

// The lookups the model is scripted to make: one search, then the answer.
QList<WorkspaceReply> workspaceSearchThenAnswer(const QString& answer)
{
    // The first reply has no text and one tool call, so the agent runs the search and asks again;
    // the second has text and no calls, so it is the answer. One question therefore costs two
    // model requests.
    return {{QString(), {{"c1", "searchTranscriptContent", R"({"query":"budget"})"}}}, {answer, {}}};
}

// The workspace takes ownership of each data source it has made, while a test needs to keep hold
// of the lookups to set their gate. This wrapper is what gets owned; the tasks it returns come
// straight from the shared object behind it.
class ForwardingLookups : public AssistantChatWorkspaceDataSource {
public:
    explicit ForwardingLookups(WorkspaceLookups& inner) : m_inner(inner) { }
    QCoro::Task<AssistantChatMeetingListResponse> listMeetings(
        AssistantChatListMeetingsRequest r, AssistantChatScope s) override
    {
        return m_inner.listMeetings(r, s);
    }
    QCoro::Task<AssistantChatMeetingDetailsResponse> getMeetingDetails(
        AssistantChatGetMeetingDetailsRequest r, AssistantChatScope s) override
    {
        return m_inner.getMeetingDetails(r, s);
    }
    QCoro::Task<AssistantChatSearchResultsResponse> searchMeetingContent(
        AssistantChatSearchMeetingContentRequest r, AssistantChatScope s) override
    {
        return m_inner.searchMeetingContent(r, s);
    }
    QCoro::Task<AssistantChatTranscriptListResponse> listTranscripts(
        AssistantChatListTranscriptsRequest r, AssistantChatScope s) override
    {
        return m_inner.listTranscripts(r, s);
    }
    QCoro::Task<AssistantChatTranscriptDetailsResponse> getTranscriptDetails(
        AssistantChatGetTranscriptDetailsRequest r, AssistantChatScope s) override
    {
        return m_inner.getTranscriptDetails(r, s);
    }
    QCoro::Task<AssistantChatSearchResultsResponse> searchTranscriptContent(
        AssistantChatSearchTranscriptContentRequest r, AssistantChatScope s) override
    {
        return m_inner.searchTranscriptContent(r, s);
    }

private:
    // A reference, so the lookups have to outlive each wrapper made for them.
    WorkspaceLookups& m_inner;
};

// The order of the members matters, as they are built from top to bottom and destroyed in reverse:
// the path needs the directory, the container needs the path, the saver needs the container, and
// the workspace needs nearly all of them. Moving the workspace up would hand it objects that do
// not exist yet.
struct WorkspaceFixture : ::testing::Test {
    test::TempDir dir;
    QString path = dir.filePath("assistant.store");
    std::unique_ptr<store::ModelContainer> container = open();
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    QStringList reported;
    // The lambda appends to the list declared just above, which therefore has to be built first
    // and destroyed later.
    ErrorChannel errors{[this](const QString& title, const QString&) { reported.append(title); }};
    RecordSaver saver{container->mainContext(), errors};
    WorkspaceScriptedModel model;
    WorkspaceLookups lookups;
    // Each transcript the workspace asked to open, with the flag that tells whether it was asked
    // for as a meeting.
    QList<std::pair<QUuid, bool>> opened;
    std::unique_ptr<AssistantChatWorkspaceModel> workspace = makeWorkspace();

    WorkspaceFixture()
    {
        // Runs after the workspace member has been built, so the chosen model has to be picked up
        // from the settings later than construction. The provider name given here is the one
        // expected on a stored answer.
        settings.setValue(SettingsKeys::aiChatLLMModelConfig,
            std::optional<ModelConfig>(
                ModelConfig{QStringLiteral("gpt-test"), QStringLiteral("openai"), ModelAccessType::direct}));
    }

    // Opens a new container on the same file at each call. The fixture uses it once for its own
    // container, and tests call it again to read what was saved, apart from whatever the first
    // container still holds in memory.
    std::unique_ptr<store::ModelContainer> open() const
    {
        return std::make_unique<store::ModelContainer>(
            AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), store::ModelConfiguration::file(path));
    }
    // Offers no language models and no modes, so the setting alone names the model. The lambdas
    // capture the fixture, which has to outlive the workspace they are given to.
    std::unique_ptr<AssistantChatWorkspaceModel> makeWorkspace()
    {
        return std::make_unique<AssistantChatWorkspaceModel>(AssistantChatWorkspaceModel::Dependencies{
            .context = container->mainContext(),
            .saver = saver,
            .settings = settings,
            .llmClient = model,
            .languageModels = [] { return QList<AIModel>{}; },
            .makeDataSource
            = [this](QList<MeetingTypeDefinition>) -> std::unique_ptr<AssistantChatWorkspaceDataSource> {
                return std::make_unique<ForwardingLookups>(lookups);
            },
            .transcriptionModes = [] { return QList<AssistantChatModeChoice>{}; },
            .openTranscript =
                [this](QUuid id, bool meeting) {
                    opened.append({id, meeting});
                },
        });
    }
    // Awaiting the task is what makes the results readable afterwards. A failed assertion in here
    // leaves this helper and not the test that called it, so the test goes on to its own checks.
    void askAndWait(const QString& question)
    {
        workspace->setQuestionText(question);
        ASSERT_TRUE(workspace->submitQuestion());
        test::await(workspace->takeRunningAsk());
    }
    // Reads the thread's messages as records, tool turns and source markers included, in contrast
    // to shownTexts below.
    QList<std::pair<ConversationMessageRole, QString>> storedMessages(const ConversationSession& session) const
    {
        QList<std::pair<ConversationMessageRole, QString>> list;
        for (const auto& message : session.sortedMessages())
            list.append({message->role(), message->content()});
        return list;
    }
    // Reads what the user would see. Tool turns without text are absent here, so the list can be
    // shorter than the stored one.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const AssistantChatMessage& message : workspace->chatMessages())
            texts.append(message.text);
        return texts;
    }
    // Makes the database itself refuse new messages of one role, so a save fails halfway through
    // an exchange while the other roles still go in. The role is written into the statement
    // because SQLite does not accept bound parameters inside a trigger.
    void refuseStoredRole(const char* role)
    {
        container->database()->execute(
            QStringLiteral("CREATE TRIGGER refuse_role BEFORE INSERT ON ConversationMessage "
                           "WHEN NEW.role = '%1' BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                .arg(QLatin1String(role)));
    }
};

} // namespace assistant_workspace_test

using namespace assistant_workspace_test;

// Follows one thread through its whole life: a draft, a question with a search, the stored and
// shown forms of the answer, opening a source, a restart, and a second question built on the
// stored history.
TEST_F(WorkspaceFixture, AFirstQuestionMakesAThreadStoresTheExchangeAndSurvivesARestart)
{
    // With no stored thread and no question to ask, the launch leaves a draft. The thread itself
    // is made by the submit further down.
    workspace->handleLaunch(AssistantChatScope::allTranscripts(), std::nullopt);
    ASSERT_TRUE(workspace->showsDraft());
    model.replies = workspaceSearchThenAnswer(QStringLiteral("The budget grew [S1]."));

    askAndWait(QStringLiteral("What   did we decide about the budget in the review last week?"));

    ASSERT_EQ(workspace->sessions().size(), 1);
    const auto session = workspace->sessions().first();
    EXPECT_EQ(workspace->selectedSessionId(), session->id());
    // The title takes the first eight words with runs of spaces reduced to one, and adds dots
    // because the question has twelve. The stored question keeps its spacing, as the shown text
    // below confirms.
    EXPECT_EQ(session->title(), "What did we decide about the budget in...");
    const AssistantChatSessionMetadata metadata = workspace->sessionMetadata(*session);
    EXPECT_EQ(metadata.version, 2);
    EXPECT_EQ(metadata.scope, AssistantChatScope::allTranscripts());
    EXPECT_FALSE(metadata.isPinned);

    // Stored in order: the question, the tool-call turn, its result, the answer with its sources.
    const auto stored = session->sortedMessages();
    ASSERT_EQ(stored.size(), 4);
    // Sequence numbers run from 0 without gaps, 0 to 3 here, so the order of the exchange does not
    // hang on timestamps that could be equal.
    for (qsizetype i = 0; i < stored.size(); ++i)
        EXPECT_EQ(stored[i]->sequence(), i);
    EXPECT_EQ(stored[0]->role(), ConversationMessageRole::user);
    EXPECT_EQ(stored[1]->role(), ConversationMessageRole::assistant);
    // The turn had no text of its own, so its content begins directly with the marker that
    // introduces the calls.
    EXPECT_TRUE(stored[1]->content().startsWith(AssistantChatMarkers::toolCalls));
    EXPECT_EQ(stored[2]->role(), ConversationMessageRole::tool);
    // The model id is the one the reply reported and not the configured "gpt-test", while the
    // provider id comes from the setting.
    EXPECT_EQ(stored[3]->modelId(), "scripted-model");
    EXPECT_EQ(stored[3]->providerId(), "openai");
    // The sources are kept in the same text field, behind a marker that follows the answer. The
    // shown text has to be cut before it.
    EXPECT_TRUE(stored[3]->content().startsWith(
        QStringLiteral("The budget grew [S1].") + AssistantChatMarkers::sources.toString()));

    // Shown: the question and the answer with two sources; the tool turn without text and its result are hidden.
    EXPECT_EQ(shownTexts(),
        (QStringList{"What   did we decide about the budget in the review last week?", "The budget grew [S1]."}));
    const AssistantChatMessage answer = workspace->chatMessages().last();
    ASSERT_EQ(answer.citations.size(), 2);
    // The agent cites the newest source first.
    EXPECT_EQ(answer.citations[0].transcriptId, lookups.second);
    EXPECT_EQ(answer.citations[0].sourceId, 1);
    // The shown answer has the id of its stored record, and the same id is the key for its
    // activity state and for its details below.
    EXPECT_EQ(answer.id, stored[3]->id());
    // The final header: no longer loading, every step completed and in the past tense.
    ASSERT_TRUE(workspace->activityStates().contains(answer.id));
    const AssistantChatActivityState state = workspace->activityStates().value(answer.id);
    EXPECT_FALSE(state.isLoading);
    ASSERT_FALSE(state.activities.isEmpty());
    for (const AssistantChatActivityItem& item : state.activities) {
        EXPECT_EQ(item.status, AssistantChatToolProgressStatus::completed);
        EXPECT_FALSE(item.title.startsWith(QLatin1String("Searching"))) << item.title.toStdString();
    }
    EXPECT_FALSE(workspace->isAsking());

    // A source opens its transcript.
    const QVariantList citations = workspace->answerDetails(answer.id.toString()).value("citations").toList();
    // The details arrive as variant maps, the form a view can read, and one of these maps is
    // handed back unchanged to open the source.
    ASSERT_EQ(citations.size(), 2);
    EXPECT_EQ(citations[0].toMap().value("sourceLabel"), "[S1]");
    workspace->openCitation(citations[0]);
    ASSERT_EQ(opened.size(), 1);
    // The first source is the newer transcript, and false marks it as a transcript and not a
    // meeting.
    EXPECT_EQ(opened[0], std::make_pair(lookups.second, false));

    // After a restart the thread is listed; selecting it shows the same two messages and sources.
    const QUuid threadId = session->id();
    // The workspace goes first because it was built on the container that the next line replaces.
    // From there on, everything that worked on the old container, the fixture's saver among it, is
    // of no use.
    workspace.reset();
    container = open();
    // The fixture's saver was built for the old container's context, so the reopened workspace
    // needs one for the new context.
    RecordSaver reopenedSaver{container->mainContext(), errors};
    auto reopened = std::make_unique<AssistantChatWorkspaceModel>(AssistantChatWorkspaceModel::Dependencies{
        .context = container->mainContext(),
        .saver = reopenedSaver,
        .settings = settings,
        .llmClient = model,
        .languageModels = [] { return QList<AIModel>{}; },
        .makeDataSource = [this](QList<MeetingTypeDefinition>) -> std::unique_ptr<AssistantChatWorkspaceDataSource> {
            return std::make_unique<ForwardingLookups>(lookups);
        },
        .transcriptionModes = [] { return QList<AssistantChatModeChoice>{}; },
    });
    // No thread is preferred, so the reload picks one by itself, and the list holds just the
    // thread from before the restart.
    reopened->reloadSessions(std::nullopt);
    EXPECT_EQ(reopened->selectedSessionId(), threadId);
    ASSERT_EQ(reopened->chatMessages().size(), 2);
    EXPECT_EQ(reopened->chatMessages().last().citations.size(), 2);

    // The next question hands the agent the stored exchange, tool calls and results included.
    model.replies = {{QStringLiteral("Still growing."), {}}};
    // One reply is enough this time: it has no tool calls, so the agent stops after a single
    // request.
    reopened->setQuestionText(QStringLiteral("And now?"));
    ASSERT_TRUE(reopened->submitQuestion());
    test::await(reopened->takeRunningAsk());
    const QList<DirectChatMessage> sent = model.conversations.last();
    QList<ChatRole> roles;
    for (const DirectChatMessage& m : sent)
        roles.append(m.role);
    // system, the four stored messages, the new question
    ASSERT_GE(roles.size(), 6);
    // Counting from the end leaves out whatever stands in front of the history. With six messages,
    // mid(1) skips the system message and leaves the four stored ones and the new question.
    EXPECT_EQ(roles.mid(roles.size() - 5),
        (QList<ChatRole>{ChatRole::user, ChatRole::assistant, ChatRole::tool, ChatRole::assistant, ChatRole::user}));
    // Fourth from the end is the stored tool-call turn: index 2 of six, after the system message
    // and the first question. Its calls have to be restored from the stored text into the field,
    // or the tool result after it would answer nothing.
    EXPECT_TRUE(sent[sent.size() - 4].toolCalls.has_value());
}

// Covers a refusal made before a model is asked and a failure of the model itself. Both have to
// leave the same trace: a question, an apology with its reason, and no model id.
TEST_F(WorkspaceFixture, FailuresAreShownAndStoredWithTheirDescription)
{
    struct Case {
        const char* name;
        // Whether this is set is what counts: a value selects the on-device model below, and
        // nothing selects the direct one. The text itself is not read.
        std::optional<QString> accessType;
        QList<WorkspaceReply> replies;
        QString text;
        int modelRequests;
    };
    // The first case states its whole message, while the second gives just the apology, since the
    // reason that follows is worded elsewhere. Its reply has the fails flag set, so one request is
    // made and counted before it throws.
    const Case cases[] = {
        {"an on-device model is refused before the agent", QStringLiteral("local"), {},
            "Sorry, I couldn't answer that. Chat across all your transcripts needs a model that calls tools, which the "
            "on-device model cannot do. Choose one as the Chat model in Settings \u203a Advanced, adding a provider "
            "key "
            "there if none is listed.",
            0},
        {"the agent's model fails", std::nullopt, {{QString(), {}, true}}, "Sorry, I couldn't answer that. ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is shared by all cases, so its counter and its queue are reset before each
        // one.
        model.requests = 0;
        model.replies = c.replies;
        settings.setValue(SettingsKeys::aiChatLLMModelConfig,
            std::optional<ModelConfig>(c.accessType
                    ? ModelConfig{QStringLiteral("tiny"), QStringLiteral("local"), ModelAccessType::local}
                    : ModelConfig{QStringLiteral("gpt-test"), QStringLiteral("openai"), ModelAccessType::direct}));
        // A new thread for each case keeps the count at two stored messages; a second question in
        // the same thread would make it four.
        workspace->startNewChat(AssistantChatScope::allMeetings());
        askAndWait(QStringLiteral("Anything new?"));

        EXPECT_EQ(model.requests, c.modelRequests);
        const auto session = workspace->selectedSession();
        ASSERT_TRUE(session);
        const auto stored = session->sortedMessages();
        ASSERT_EQ(stored.size(), 2) << "the question and the failure; no tool exchange";
        EXPECT_TRUE(stored[1]->content().startsWith(c.text)) << stored[1]->content().toStdString();
        ASSERT_TRUE(stored[1]->errorMessage().has_value());
        // The reason is stored on its own, without the apology, and the content is the two joined.
        // Both fields have to change together if the wording changes.
        EXPECT_EQ(QStringLiteral("Sorry, I couldn't answer that. ") + *stored[1]->errorMessage(), stored[1]->content());
        EXPECT_FALSE(stored[1]->modelId().has_value());
        EXPECT_TRUE(workspace->chatMessages().last().text.startsWith(c.text));
        // The state is found under the id of the apology, so a failed ask keeps its activity
        // header just as an answered one does.
        const AssistantChatActivityState state = workspace->activityStates().value(workspace->chatMessages().last().id);
        EXPECT_FALSE(state.isLoading);
        EXPECT_EQ(state.title, "Ran into a problem while checking your data");
        EXPECT_FALSE(workspace->isAsking());
    }
}

// The search result cannot be stored, but the user still waits for an answer. What was saved
// before the refusal stays, the rest of the tool history is left out, and the answer is saved
// separately.
TEST_F(WorkspaceFixture, AToolHistoryThatCannotBeSavedStopsThereAndTheAnswerIsStillStored)
{
    refuseStoredRole("tool");
    workspace->startNewChat(AssistantChatScope::allTranscripts());
    model.replies = workspaceSearchThenAnswer(QStringLiteral("Answer."));
    askAndWait(QStringLiteral("Budget?"));

    const auto session = workspace->selectedSession();
    ASSERT_TRUE(session);
    // Read through a second container, so the count below is of what reached the file and not of
    // objects waiting in memory.
    const auto stored = open()->mainContext().fetch<ConversationMessage>();
    QList<ConversationMessageRole> roles;
    for (const auto& message : session->sortedMessages())
        roles.append(message->role());
    // The first assistant entry is the tool-call turn, saved before the refusal, and the second is
    // the answer. The tool result that belongs between them is missing.
    EXPECT_EQ(roles,
        (QList<ConversationMessageRole>{
            ConversationMessageRole::user, ConversationMessageRole::assistant, ConversationMessageRole::assistant}));
    EXPECT_EQ(stored.size(), 3) << "what is shown is what the file holds";
    EXPECT_EQ(workspace->chatMessages().last().text, "Answer.");
}

TEST_F(WorkspaceFixture, AnAnswerArrivingAfterAThreadSwitchIsStoredInItsOwnThreadAlone)
{
    // A plain answer without a search, so the first thread ends up with exactly two messages and
    // is easy to recognise when it is shown again.
    model.replies = {{QStringLiteral("First answer."), {}}};
    workspace->startNewChat(AssistantChatScope::allTranscripts());
    askAndWait(QStringLiteral("First thread"));
    const auto first = workspace->selectedSession();

    // The stream and its opener are locals of the test, and the lookups get a pointer to the
    // stream. It is set after the first ask, which needs no gate.
    auto [gate, opener] = AsyncStream<int>::makeStream();
    lookups.gate = &gate;
    model.replies = workspaceSearchThenAnswer(QStringLiteral("Second answer."));
    workspace->startNewChat(AssistantChatScope::allTranscripts());
    workspace->setQuestionText(QStringLiteral("Second thread"));
    ASSERT_TRUE(workspace->submitQuestion());
    // Kept now, because the selection moves to the other thread before the answer arrives, and the
    // checks at the end need this one.
    const auto second = workspace->selectedSession();
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    EXPECT_TRUE(workspace->isAsking());

    // The second ask is still held in its search at this point, so the switch happens while an
    // answer is on its way.
    workspace->selectSession(first->id());
    EXPECT_EQ(shownTexts(), (QStringList{"First thread", "First answer."}));
    // The gate is opened before the wait. The other way round, the wait would be for a search that
    // nothing lets go on.
    opener.yield(1);
    test::await(workspace->takeRunningAsk());

    EXPECT_EQ(workspace->selectedSessionId(), first->id());
    EXPECT_EQ(shownTexts(), (QStringList{"First thread", "First answer."})) << "the open thread is not rebuilt";
    // The answer went to the thread it was asked in. The comparison is by its beginning, since the
    // sources follow it in the stored text.
    EXPECT_EQ(storedMessages(*second).last().first, ConversationMessageRole::assistant);
    EXPECT_TRUE(storedMessages(*second).last().second.startsWith(QStringLiteral("Second answer.")));
    EXPECT_EQ(first->sortedMessages().size(), 2);
}

// A late answer must not bring a deleted thread back, nor leave messages behind that belong to
// none.
TEST_F(WorkspaceFixture, AThreadDeletedWhileItsAnswerIsProducedStaysDeleted)
{
    auto [gate, opener] = AsyncStream<int>::makeStream();
    lookups.gate = &gate;
    model.replies = workspaceSearchThenAnswer(QStringLiteral("Too late."));
    workspace->startNewChat(AssistantChatScope::allTranscripts());
    workspace->setQuestionText(QStringLiteral("Budget?"));
    ASSERT_TRUE(workspace->submitQuestion());
    // The thread exists and its ask is running, held at the gate, when it is deleted on the next
    // lines. The pointer keeps the object at hand for that call.
    const auto asked = workspace->selectedSession();
    ASSERT_TRUE(asked);
    workspace->deleteSession(asked);
    opener.yield(1);
    test::await(workspace->takeRunningAsk());

    EXPECT_FALSE(workspace->isAsking());
    EXPECT_TRUE(workspace->sessions().isEmpty());
    // The reopened file has no message at all: the question stored before the deletion is gone
    // with its thread, and the search turns and the late answer were not added after it.
    EXPECT_TRUE(open()->mainContext().fetch<ConversationMessage>().isEmpty()) << "no message outlives its thread";
}

TEST_F(WorkspaceFixture, ThreadsOrderPinnedFirstThenByActivityAndPinAndDeleteKeepTheRest)
{
    // Builds a thread from the four things the order depends on: title, creation, last message and
    // pin. The creation date is passed for both dates, so a thread without a last message has that
    // date to be sorted by. Nothing is saved until all threads are inserted.
    const auto make = [&](const QString& title, QDateTime created, std::optional<QDateTime> last, bool pinned) {
        auto session
            = ConversationSession::make(ConversationSessionKind::generalAssistant, title, nullptr, created, created);
        session->setLastMessageAt(last);
        AssistantChatSessionMetadata metadata;
        metadata.scope = AssistantChatScope::allMeetings();
        metadata.isPinned = pinned;
        session->setMetadataJson(encodeJson(metadata));
        container->mainContext().insert(session);
        return session;
    };
    const QDateTime t = workspaceMarch5;
    const auto oldPinned = make("Old pinned", t.addDays(-30), std::nullopt, true);
    const auto recent = make("Recent", t.addDays(-2), t, false);
    const auto sameActivityOlder = make("Same activity, older", t.addDays(-5), t, false);
    const auto byUpdatedAt = make(" \n", t.addDays(-1), std::nullopt, false);
    // A conversation of the other kind in the same store. It must not appear in the workspace's
    // list, and it has to survive the deletions below.
    auto transcriptChat = ConversationSession::make(ConversationSessionKind::transcriptAssistant, "Tab", nullptr, t, t);
    container->mainContext().insert(transcriptChat);
    container->mainContext().save();

    workspace->reloadSessions(std::nullopt);
    QStringList titles;
    for (const auto& s : workspace->sessions())
        titles.append(AssistantChatWorkspaceModel::displayTitle(*s));
    // The pinned thread leads although it is thirty days old. The next two share their last
    // activity, and the one created two days before comes ahead of the one created five days
    // before. The last has no message and falls back to its own date, a day earlier, and its blank
    // title is shown as "New Chat".
    EXPECT_EQ(titles, (QStringList{"Old pinned", "Recent", "Same activity, older", "New Chat"}));
    EXPECT_EQ(workspace->selectedSessionId(), oldPinned->id());

    // A preferred id is selected even when it is not listed.
    const QUuid stranger = QUuid::createUuid();
    // The selection is taken from the caller as it is, so a thread that is not in the list is not
    // replaced by the first one that is.
    workspace->reloadSessions(stranger);
    EXPECT_EQ(workspace->selectedSessionId(), stranger);

    // Pinning keeps the selection and re-sorts; a stale pin changes nothing.
    workspace->selectSession(recent->id());
    workspace->setPinned(true, byUpdatedAt);
    // Both are pinned now, so activity decides: one day back comes ahead of thirty days back.
    EXPECT_EQ(workspace->sessions()[0], byUpdatedAt) << "of two pinned threads the more recent comes first";
    EXPECT_EQ(workspace->selectedSessionId(), recent->id());
    // Taken after the first pin, to compare with the state after the same pin is asked for again.
    // The second request has to leave the record untouched and nothing waiting to be saved.
    const QByteArray before = byUpdatedAt->metadataJson().value_or(QByteArray());
    workspace->setPinned(true, byUpdatedAt);
    EXPECT_EQ(byUpdatedAt->metadataJson(), before);
    EXPECT_FALSE(container->mainContext().hasChanges());

    // Deleting another thread keeps the selection; deleting the selected one opens a draft in its scope.
    workspace->deleteSession(sameActivityOlder);
    EXPECT_EQ(workspace->selectedSessionId(), recent->id());
    // This is the selected thread, so the selection has nowhere to stay. The draft that replaces
    // it takes the scope from the deleted thread's metadata, all meetings, so the user goes on in
    // the same place.
    workspace->deleteSession(recent);
    EXPECT_FALSE(workspace->selectedSessionId().has_value());
    EXPECT_EQ(workspace->draftScope(), AssistantChatScope::allMeetings());
    EXPECT_EQ(workspace->sessions().size(), 2);
    // Four threads less two deleted leaves two in the list, and the conversation of the other kind
    // makes three in the file.
    EXPECT_EQ(open()->mainContext().fetch<ConversationSession>().size(), 3) << "the tab's conversation stays";
    // A stale delete changes nothing.
    workspace->deleteSession(recent);
    EXPECT_EQ(workspace->sessions().size(), 2);
}

// A refused question has to cost nothing: no thread, no model request, and no loss of what was
// typed.
TEST_F(WorkspaceFixture, TheComposerSendsNothingBlankOrTooLongAndKeepsTheText)
{
    workspace->startNewChat(AssistantChatScope::allTranscripts());
    workspace->setQuestionText(QStringLiteral("  \n "));
    EXPECT_FALSE(workspace->submitQuestion());
    EXPECT_EQ(workspace->questionText(), "  \n ");

    // One character over the limit. Exactly 8,000, tried further down, is accepted without a
    // message.
    const QString tooLong(8001, QLatin1Char('a'));
    workspace->setQuestionText(tooLong);
    EXPECT_FALSE(workspace->submitQuestion());
    EXPECT_EQ(workspace->questionText(), tooLong);
    EXPECT_EQ(workspace->validationMessage(), "Questions are limited to 8,000 characters.");
    // Threads are made when a question is accepted, so neither refused attempt left one in the
    // list.
    EXPECT_TRUE(workspace->sessions().isEmpty());
    EXPECT_EQ(model.requests, 0);

    workspace->setQuestionText(QString(8000, QLatin1Char('a')));
    EXPECT_TRUE(workspace->validationMessage().isEmpty());

    // A launch with only spaces leaves them in the draft and asks nothing.
    workspace->handleLaunch(AssistantChatScope::allMeetings(), QStringLiteral("   "));
    EXPECT_EQ(workspace->questionText(), "   ");
    EXPECT_TRUE(workspace->sessions().isEmpty());
}

TEST(AssistantChatWorkspaceRulesTest, TitlesAndCitationsAsShown)
{
    // Eight words are the limit, so this title stays whole. The next one has a ninth word, which
    // is replaced by dots, and a question without words gets the default title.
    EXPECT_EQ(assistantChatTitleFromQuestion("one two three four five six seven eight"),
        "one two three four five six seven eight");
    EXPECT_EQ(assistantChatTitleFromQuestion("one two three four five six seven eight nine"),
        "one two three four five six seven eight...");
    EXPECT_EQ(assistantChatTitleFromQuestion(" \n"), "New Chat");

    // A (transcript 1), B (transcript 1), C (transcript 2, A's title and day), D (transcript 3), E (transcript 2).
    const QUuid t1 = QUuid::createUuid(), t2 = QUuid::createUuid(), t3 = QUuid::createUuid();
    const QDateTime day = workspaceMarch5;
    const auto cite = [&](qint64 n, QUuid id, QString title) {
        return AssistantChatCitation{n, id, title, "Notes", "Original", day, "x"};
    };
    // A is kept. B goes because it has A's transcript, and C because "sync " equals "Sync" once
    // spaces and case are ignored and the day is the same. D is kept. E goes although its title is
    // new, because its transcript was already seen in the dropped C.
    const QList<AssistantChatCitation> kept = uniqueAssistantChatCitations(
        {cite(1, t1, "Sync"), cite(2, t1, "B"), cite(3, t2, "sync "), cite(4, t3, "D"), cite(5, t2, "E")}, 10);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].transcriptTitle, "Sync");
    EXPECT_EQ(kept[0].sourceId, 1);
    EXPECT_EQ(kept[1].transcriptTitle, "D");
    // D came in as number 4 and leaves as 2: the kept citations are numbered again from 1, so
    // their labels have no gaps.
    EXPECT_EQ(kept[1].sourceId, 2);
    // The last argument is the most to keep, and zero gives an empty list.
    EXPECT_TRUE(uniqueAssistantChatCitations(kept, 0).isEmpty());

    // One step still running and one already failed, to show how each way of ending treats both.
    AssistantChatActivityState running{"Looking", std::nullopt, true,
        {{"1", "Checking your recent meetings", std::nullopt, AssistantChatToolProgressStatus::running},
            {"2", "Searching and Reading", "detail", AssistantChatToolProgressStatus::failed}}};
    const AssistantChatActivityState done = running.completed();
    // Titles are put in the past tense word by word: "Checking" becomes "Checked", and in the
    // second title both verbs change, the one in the middle included. The failed step is marked
    // completed too, since the ask as a whole came to an answer.
    EXPECT_EQ(done.activities[0].title, "Checked your recent meetings");
    EXPECT_EQ(done.activities[1].title, "Searched and Read");
    EXPECT_EQ(done.activities[1].status, AssistantChatToolProgressStatus::completed);
    const AssistantChatActivityState failed = running.failed();
    EXPECT_EQ(failed.title, "Looking") << "a failed step keeps the title";
    EXPECT_EQ(failed.subtitle, "The assistant could not finish one of the lookup steps.");
    EXPECT_FALSE(failed.isLoading);
}

// The workspace over the application's own services, with an OpenAI key whose server is on loopback: whatever the
// provider answers, the failure under the question says in plain words what went wrong, never the provider's raw
// body and never the key.
TEST(AssistantChatWorkspaceProviderTest, AProviderFailureIsSaidInPlainWordsWithoutTheKey)
{
    // The refused-key case quotes this back in the server's body, so the checks that it is not
    // shown or stored have something to find if the body gets through.
    const QString key = QStringLiteral("sk-proj-LoopbackSecret0123456789abcdefABCDEF");
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        QStringList says; // parts of the text shown, after the apology
    };
    const QList<Case> cases{
        {"a refused key", 401,
            R"({"error":{"message":"Incorrect API key provided: )" + key.toUtf8()
                + R"(. You can find your API key at https://platform.openai.com/account/api-keys.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})",
            {"did not accept the API key", "Settings, Advanced"}},
        {"a rate limit", 429,
            R"({"error":{"message":"Rate limit reached for gpt-4.1 in organization org-1 on tokens per min.","type":"tokens","param":null,"code":"rate_limit_exceeded"}})",
            {"turning requests away", "Rate limit reached for gpt-4.1"}},
        {"a server's page", 502, "<html><body><h1>502 Bad Gateway</h1></body></html>",
            {"server ran into a problem (error 502)"}},
        {"an answer that is not JSON", 200, "surprise", {"answer could not be read"}},
    };
    // One server for every case: the provider's client keeps the address it was first made with.
    const Case* answering = nullptr;
    test::LoopbackHttpServer server;
    // The pointer is captured by reference, so pointing it at another case changes the next
    // response without setting up the server again. It has to be set before the first request
    // comes in.
    server.setHandler([&answering](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{
            .status = answering->status, .body = answering->body, .headers = {{"Content-Type", "application/json"}}};
    });
    // Built in memory, so the variables of the test process itself are not changed. The override
    // is in place before the first application is made, because the address is kept from then on.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ORVIX_TEST_OPENAI_BASE_URL"), server.url().toString());
    const ProviderEndpointOverrides::Scoped loopback(ProviderEndpointOverrides::fromEnvironment(environment));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answering = &c;
        // The server is shared, so its total grows over the cases. Comparing with the count from
        // before shows that this case's question was sent, and that the failure is the server's
        // and not a refusal made earlier.
        const qsizetype asked = server.requests().size();
        // A new platform and application for each case, so that no thread, setting or key is
        // carried over from the one before.
        test::FakePlatform fakes;
        OrvixApp app(fakes.platform());
        app.apiKeys().updateAPIKey(key, AIProvider::Configurable::openai);
        app.settings().setValue(SettingsKeys::aiChatLLMModelConfig,
            std::optional<ModelConfig>(
                ModelConfig{QStringLiteral("gpt-4.1"), QStringLiteral("openai"), ModelAccessType::direct}));
        AssistantChatWorkspaceModel& workspace = app.library().assistant->workspace();
        workspace.startNewChat(AssistantChatScope::allMeetings());
        workspace.setQuestionText(QStringLiteral("Anything new?"));
        ASSERT_TRUE(workspace.submitQuestion());
        test::await(workspace.takeRunningAsk());

        EXPECT_GT(server.requests().size(), asked) << "the question reached the provider";
        ASSERT_FALSE(workspace.chatMessages().isEmpty());
        const QString shown = workspace.chatMessages().last().text;
        EXPECT_TRUE(shown.startsWith("Sorry, I couldn't answer that.")) << shown.toStdString();
        EXPECT_FALSE(shown.contains(key)) << shown.toStdString();
        // A brace would come from a JSON body and an angle bracket from an HTML page, so neither
        // raw form can have been passed on.
        EXPECT_FALSE(shown.contains(u'{') || shown.contains(u'<')) << shown.toStdString();
        EXPECT_FALSE(shown.contains("API error")) << shown.toStdString();
        for (const QString& part : c.says)
            EXPECT_TRUE(shown.contains(part)) << shown.toStdString();
        const auto stored = workspace.selectedSession()->sortedMessages();
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored[1]->content(), shown) << "stored as shown";
        ASSERT_TRUE(stored[1]->errorMessage().has_value());
        // The stored reason is a field of its own, so it is checked for the key apart from the
        // shown text.
        EXPECT_FALSE(stored[1]->errorMessage()->contains(key)) << stored[1]->errorMessage()->toStdString();
    }
}

// The router's own refusals say what is missing, as they are; only a server's failure is read as a provider's
// answer. Read as a provider's, "No language model is set up… Add a provider API key" became "The provider did not
// accept the API key" for a user who had no key.
TEST(AssistantChatWorkspaceProviderTest, TheRoutersOwnRefusalsAreNotTakenForAProvidersRefusedKey)
{
    // Used in the relayed case, where the expected sentence is a full match and so leaves no room
    // for the key.
    const QString key = QStringLiteral("sk-proj-LoopbackSecret0123456789abcdefABCDEF");
    struct Case {
        const char* what;
        LLMRoutingError error;
        QString shown;
    };
    // The first two and the last are the router's own findings and keep their wording. The third
    // is a server's text that begins with 401, so it is read as a refused key and replaced by
    // advice.
    const std::vector<Case> cases{
        {"nothing set up", LLMRoutingError::noLanguageModelSetUp(), LLMRoutingError::noLanguageModelMessage()},
        {"the on-device model not downloaded", LLMRoutingError::onDeviceModelNotDownloaded(),
            LLMRoutingError::onDeviceModelNotDownloadedMessage()},
        {"a server relaying a refused key", LLMRoutingError::serverError("401 Incorrect API key provided: " + key),
            QStringLiteral("The provider did not accept the API key. Check the key under Settings, Advanced.")},
        {"a provider the router does not know", LLMRoutingError::invalidProvider(QStringLiteral("acme")),
            QStringLiteral("Invalid LLM provider: acme")},
    };
    // The description works on an exception pointer, as the error would be caught, so it has to
    // find the routing error's type again to tell these cases apart.
    for (const Case& c : cases)
        EXPECT_EQ(assistantErrorDescription(std::make_exception_ptr(c.error)), c.shown) << c.what;
}

// A new user with the on-device language model alone, as the application answers them: the chat across the library
// calls tools, which that model cannot, whether it stands in for the backend's or was chosen; the answer says so in
// plain words and where to choose a model that can, and nothing reaches a model.
TEST(AssistantChatWorkspaceOnDeviceTest, AChatAskedOfTheOnDeviceModelSaysWhichModelItNeedsAndWhere)
{
    // The whole message, compared exactly here and not just by its beginning, and held as a
    // std::string so that a failed comparison prints as readable text.
    const std::string text = "Sorry, I couldn't answer that. Chat across all your transcripts needs a model that calls "
                             "tools, which the on-device model cannot do. Choose one as the Chat model in Settings "
                             "\u203a Advanced, adding a provider key there if none is listed.";
    struct Case {
        const char* what;
        bool choseOnDevice; // the chat's setting names the on-device model; else nothing is chosen
    };
    // The first case leaves the chat's setting unset, so the on-device model is reached as the
    // substitute. The second names it. Both have to end in the same words.
    for (const Case& c : {Case{"standing in for the backend's", false}, Case{"chosen", true}}) {
        SCOPED_TRACE(c.what);
        test::FakePlatform fakes;
        // Set up before the application is made, so the model is already there when the
        // application starts, and destroyed after it.
        const test::ReadyOnDeviceLanguageModel onDevice(fakes);
        OrvixApp app(fakes.platform());
        if (c.choseOnDevice)
            app.settings().setValue(SettingsKeys::aiChatLLMModelConfig,
                std::optional<ModelConfig>(
                    OnDeviceLanguageModelSupport::modelConfig(OnDeviceLanguageModelUseCase::general)));
        AssistantChatWorkspaceModel& workspace = app.library().assistant->workspace();
        workspace.startNewChat(AssistantChatScope::allTranscripts());
        workspace.setQuestionText(QStringLiteral("What did we decide?"));
        ASSERT_TRUE(workspace.submitQuestion());
        test::await(workspace.takeRunningAsk());

        ASSERT_FALSE(workspace.chatMessages().isEmpty());
        EXPECT_EQ(workspace.chatMessages().last().text.toStdString(), text);
        const auto stored = workspace.selectedSession()->sortedMessages();
        ASSERT_EQ(stored.size(), 2) << "the question and the refusal; no tool exchange";
        EXPECT_EQ(stored[1]->content().toStdString(), text) << "stored as shown";
        EXPECT_FALSE(stored[1]->modelId().has_value()) << "no model answered";
    }
}
