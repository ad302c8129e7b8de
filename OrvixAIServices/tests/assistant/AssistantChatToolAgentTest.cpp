/*
 * Drives the tool-calling loop of the assistant agent without a network or a store. A scripted
 * client hands out prepared model replies and records each request, a fake workspace logs the tool
 * calls it receives, and the fixture collects the progress updates. A test fills the reply queue,
 * asks one question and then compares these records with the response or with the exception that
 * ended the run. Together the tests fix when the loop goes on, when it ends with an answer and
 * which error it gives otherwise.
 */
#include "assistant/AssistantChatToolAgent.h"

#include "TestSupport.h"
#include "assistant/AssistantChatTools.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace orvix;

namespace assistant_agent_test {

// One model turn. An empty call list means a plain text reply.
struct ScriptedReply {
    QString content;
    QList<DirectToolCall> toolCalls;
};

// A model that answers from a queue and records every request.
class ScriptedChatClient : public AssistantChatToolLLMClient {
public:
    struct Request {
        QList<DirectChatMessage> messages;
        ChatCompletionOptions options;
    };
    QList<ScriptedReply> replies;
    QList<Request> requests;

    QCoro::Task<ChatCompletionResult> chatCompletion(QList<DirectChatMessage> messages, ModelConfig,
        std::optional<LLMProcessingContext>, ChatCompletionOptions options) override
    {
        // Recorded before the queue is looked at, so a request that fails is still counted.
        requests.append({messages, options});
        // An empty queue plays the part of a failing model. Since this is a coroutine, the
        // exception reaches the caller when the task is awaited.
        if (replies.isEmpty())
            throw LLMError::configurationError(QStringLiteral("no scripted reply left"));
        const ScriptedReply reply = replies.takeFirst();
        ChatCompletionResult result{reply.content, ChatRole::assistant, QStringLiteral("scripted-model")};
        // A text reply leaves toolCalls untouched instead of setting an empty list.
        if (!reply.toolCalls.isEmpty())
            result.toolCalls = reply.toolCalls;
        co_return result;
    }
};

inline const QDateTime march5 = QDateTime(QDate(2024, 3, 5), QTime(10, 0), QTimeZone::utc());

// Answers every tool with one fixed item and records the requests it saw.
class FakeWorkspace : public AssistantChatWorkspaceDataSource {
public:
    // All three meeting tools answer with this id, which lets a test see that several hits on one
    // meeting give a single citation.
    QUuid meeting = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    QStringList calls;

    QCoro::Task<AssistantChatMeetingListResponse> listMeetings(
        AssistantChatListMeetingsRequest request, AssistantChatScope) override
    {
        // Logs the limit after defaults are applied: {"limit":3} gives "listMeetings 3", and {}
        // gives "listMeetings 5".
        calls.append(QStringLiteral("listMeetings %1").arg(request.resolvedLimit()));
        co_return AssistantChatMeetingListResponse{
            {{meeting, "Weekly Sync", march5, "Standup", "Shipped it", "meeting_summary"}}};
    }
    QCoro::Task<AssistantChatMeetingDetailsResponse> getMeetingDetails(
        AssistantChatGetMeetingDetailsRequest, AssistantChatScope) override
    {
        calls.append(QStringLiteral("getMeetingDetails"));
        co_return AssistantChatMeetingDetailsResponse{
            {{meeting, "Weekly Sync", march5, "Standup", "# Notes", std::nullopt, {}, "meeting_notes"}}};
    }
    QCoro::Task<AssistantChatSearchResultsResponse> searchMeetingContent(
        AssistantChatSearchMeetingContentRequest request, AssistantChatScope) override
    {
        calls.append("searchMeetingContent " + request.query);
        co_return AssistantChatSearchResultsResponse{
            {{meeting, "Weekly Sync", march5, "Standup", "budget approved", "Original"}}};
    }
    // The transcript tools only log the call and return an empty response, so they contribute no
    // source to cite.
    QCoro::Task<AssistantChatTranscriptListResponse> listTranscripts(
        AssistantChatListTranscriptsRequest, AssistantChatScope) override
    {
        calls.append(QStringLiteral("listTranscripts"));
        co_return AssistantChatTranscriptListResponse{};
    }
    QCoro::Task<AssistantChatTranscriptDetailsResponse> getTranscriptDetails(
        AssistantChatGetTranscriptDetailsRequest, AssistantChatScope) override
    {
        calls.append(QStringLiteral("getTranscriptDetails"));
        co_return AssistantChatTranscriptDetailsResponse{};
    }
    QCoro::Task<AssistantChatSearchResultsResponse> searchTranscriptContent(
        AssistantChatSearchTranscriptContentRequest, AssistantChatScope) override
    {
        calls.append(QStringLiteral("searchTranscriptContent"));
        co_return AssistantChatSearchResultsResponse{};
    }
};

DirectToolCall toolCall(const QString& id, const QString& name, const QString& arguments)
{
    return {id, name, arguments, std::nullopt};
}

using Status = AssistantChatToolProgressStatus;

} // namespace assistant_agent_test

using namespace assistant_agent_test;

// Client, workspace and updates live as long as one test and are shared by its calls to ask. A
// second run in the same test therefore adds to the records of the first unless they are cleared.
struct AssistantAgentFixture : ::testing::Test {
    ScriptedChatClient client;
    FakeWorkspace workspace;
    QList<AssistantChatToolProgressUpdate> updates;
    const ModelConfig config{QStringLiteral("gpt-test"), QStringLiteral("openai"), ModelAccessType::direct};

    // The handler holds a pointer to the fixture. That is enough because ask waits for the answer
    // before it returns.
    AssistantChatToolProgressHandler handler()
    {
        return [this](AssistantChatToolProgressUpdate update) -> QCoro::Task<void> {
            updates.append(update);
            co_return;
        };
    }

    // Builds a new agent for each call, so the step limit can vary while the recorded state stays
    // in the fixture.
    AssistantChatToolAgentResponse ask(
        int maxSteps, QList<DirectChatMessage> prior = {}, AssistantChatScope scope = AssistantChatScope::allMeetings())
    {
        AssistantChatToolAgent agent(client, workspace, maxSteps);
        return test::await(agent.answer(
            QStringLiteral("What did we decide?"), scope, std::move(prior), config, std::nullopt, handler()));
    }

    // Turns the exception that ends a run into a value, so that a test can look at the records as
    // well as the error. Null means the agent did answer.
    std::exception_ptr failureOf(int maxSteps, AssistantChatScope scope = AssistantChatScope::allMeetings())
    {
        try {
            ask(maxSteps, {}, scope);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    QStringList titles() const
    {
        QStringList list;
        for (const auto& update : updates)
            list.append(update.title);
        return list;
    }
};

TEST_F(AssistantAgentFixture, ToolCallsRunInOrderAndTheAnswerCarriesCitationsAndHistory)
{
    const QList<DirectToolCall> calls{toolCall("c1", "listMeetings", R"({"limit":3})"),
        toolCall("c2", "searchMeetingContent", R"({"query":"budget"})")};
    // The first reply has both text and calls, and calls make the loop go on whatever the text
    // says. The second has white space around it, which must be gone from the answer.
    client.replies = {{QStringLiteral("Let me look."), calls}, {QStringLiteral("\n\n We approved it.  "), {}}};

    const AssistantChatToolAgentResponse response = ask(6);

    EXPECT_EQ(response.answer, "We approved it.");
    // The model id is the one the reply reports, not "gpt-test" from the configuration. The
    // provider id matches the configuration, as the scripted reply sets none.
    EXPECT_EQ(response.modelId, "scripted-model");
    EXPECT_EQ(response.providerId, "openai");
    EXPECT_EQ(workspace.calls, (QStringList{"listMeetings 3", "searchMeetingContent budget"}));

    // One citation per transcript: the summary and the search hit of one meeting give one.
    ASSERT_EQ(response.citations.size(), 1);
    EXPECT_EQ(response.citations.first().transcriptId, workspace.meeting);

    // The history holds the assistant turn (with its text) and the two tool results, not the answer.
    ASSERT_EQ(response.toolHistory.size(), 3);
    EXPECT_EQ(response.toolHistory[0],
        (AssistantChatToolHistoryMessage{ChatRole::assistant, "Let me look.", std::nullopt, std::nullopt, calls}));
    EXPECT_EQ(response.toolHistory[1].role, ChatRole::tool);
    EXPECT_EQ(response.toolHistory[1].name, "listMeetings");
    EXPECT_EQ(response.toolHistory[1].toolCallId, "c1");
    // Keys are in alphabetical order, which puts createdAt first, and the date is ISO text in UTC.
    EXPECT_TRUE(response.toolHistory[1].content.startsWith(R"({"items":[{"createdAt":"2024-03-05T10:00:00Z")"));
    EXPECT_EQ(response.toolHistory[2].toolCallId, "c2");

    // Requests: the options of every step, the first requiring a tool, the next one free.
    ASSERT_EQ(client.requests.size(), 2);
    const ChatCompletionOptions& first = client.requests[0].options;
    EXPECT_EQ(first.model, "gpt-test");
    EXPECT_EQ(first.temperature, 0.2);
    EXPECT_EQ(first.maxTokens, 1200);
    EXPECT_EQ(first.parallelToolCalls, false);
    EXPECT_FALSE(first.stream);
    ASSERT_TRUE(first.tools.has_value());
    QStringList toolNames;
    for (const auto& tool : *first.tools)
        toolNames.append(tool.name);
    EXPECT_EQ(toolNames, (QStringList{"listMeetings", "getMeetingDetails", "searchMeetingContent"}));
    EXPECT_EQ(first.toolChoice, ChatToolChoice::required());
    EXPECT_EQ(client.requests[1].options.toolChoice, ChatToolChoice::auto_());
    const auto& sent = client.requests[1].messages;
    // System prompt, question, assistant turn and two tool results. The calls have to come before
    // their results, each of which refers back to its call by id.
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent[0].role, ChatRole::system);
    EXPECT_TRUE(sent[0].content.startsWith("You are Orvix's assistant for the user's all meetings workspace."));
    EXPECT_EQ(sent[1].role, ChatRole::user);
    EXPECT_EQ(sent[1].content, "What did we decide?");
    EXPECT_EQ(sent[2].toolCalls, calls);
    EXPECT_EQ(sent[4].toolCallId, "c2");

    // Progress: start, in progress, after the first call, putting together, completed.
    EXPECT_EQ(titles(),
        (QStringList{"Thinking through your question", "Checking your 3 most recent meetings",
            "Searching your meetings", "Putting the answer together", "Checked your data"}));
    // An update lists all calls of the turn, not just the current one, so the second is already
    // there as pending while the first runs.
    EXPECT_EQ(updates[1].items.at(0).status, Status::running);
    EXPECT_EQ(updates[1].items.at(1).status, Status::pending);
    EXPECT_EQ(updates[2].subtitle, QStringLiteral("Looking for \u201Cbudget\u201D"));
    EXPECT_EQ(updates[2].items.at(0).status, Status::completed);
    EXPECT_EQ(updates[2].items.at(1).status, Status::running);
    // Loading lasts until the answer has arrived. Both calls are finished by now, but the model
    // still has to reply.
    EXPECT_TRUE(updates[3].isLoading);
    EXPECT_FALSE(updates[4].isLoading);
    EXPECT_EQ(updates[4].items.at(1).status, Status::completed);
}

TEST_F(AssistantAgentFixture, AnImmediateAnswerReportsOnlyTheStart)
{
    // The first request demands a tool, yet a reply that has text and no calls is accepted as the
    // answer.
    client.replies = {{QStringLiteral("Nothing to look up."), {}}};
    const auto response = ask(6);
    EXPECT_EQ(response.answer, "Nothing to look up.");
    EXPECT_TRUE(response.citations.isEmpty());
    EXPECT_TRUE(response.toolHistory.isEmpty());
    // No closing update follows, because no lookup was started that would have to be reported as
    // done.
    EXPECT_EQ(titles(), QStringList{"Thinking through your question"});

    // Without a handler the same run gives the same response.
    client.replies = {{QStringLiteral("Nothing to look up."), {}}};
    AssistantChatToolAgent agent(client, workspace, 6);
    const auto silent = test::await(
        agent.answer("What did we decide?", AssistantChatScope::allMeetings(), {}, config, std::nullopt, {}));
    EXPECT_EQ(silent.answer, response.answer);
}

TEST_F(AssistantAgentFixture, ABlankReplyIsAskedAgainFreelyUntilTheLastStep)
{
    client.replies = {{QStringLiteral("  \n"), {}}, {QStringLiteral("Done."), {}}};
    EXPECT_EQ(ask(6).answer, "Done.");
    ASSERT_EQ(client.requests.size(), 2);
    // The blank reply is not added to the conversation: the second request sends as many messages
    // as the first. It does lift the demand for a tool, though none has run.
    EXPECT_EQ(client.requests[0].messages.size(), client.requests[1].messages.size());
    EXPECT_EQ(client.requests[1].options.toolChoice, ChatToolChoice::auto_());

    // With one step, and also with a step limit below one, a blank reply ends the answer.
    for (int maxSteps : {1, 0, -3}) {
        client.requests.clear();
        // The second reply would be a valid answer. If the agent asked once more, the run would
        // succeed and no exception would be caught.
        client.replies = {{QStringLiteral(" "), {}}, {QStringLiteral("never asked"), {}}};
        const std::exception_ptr failure = failureOf(maxSteps);
        // Stops the test if the run gave an answer, since rethrow_exception needs a pointer that
        // is not null.
        ASSERT_TRUE(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const AssistantChatToolAgentError& error) {
            EXPECT_EQ(error.kind, AssistantChatToolAgentError::Kind::exceededMaxSteps);
            EXPECT_EQ(error.errorDescription(), "The assistant exceeded the maximum tool-calling steps.");
        }
        EXPECT_EQ(client.requests.size(), 1) << maxSteps;
    }
}

// Differs from a blank reply on the last step, which gives exceededMaxSteps. Here the single step
// went into a tool call, the tool did run, and no step is left in which the model could use its
// result. The last update is the one sent before the next request, so no completed or failed
// update follows.
TEST_F(AssistantAgentFixture, ToolCallsOnTheLastStepLeaveNoFinalAnswer)
{
    client.replies = {{QString(), {toolCall("c1", "listMeetings", "{}")}}};
    const std::exception_ptr failure = failureOf(1);
    try {
        std::rethrow_exception(failure);
    } catch (const AssistantChatToolAgentError& error) {
        EXPECT_EQ(error.kind, AssistantChatToolAgentError::Kind::noFinalResponse);
        EXPECT_EQ(error.errorDescription(), "The assistant did not return a final answer.");
    }
    EXPECT_EQ(workspace.calls, QStringList{"listMeetings 5"});
    EXPECT_EQ(titles().last(), "Putting the answer together");
}

TEST_F(AssistantAgentFixture, EarlierToolResultsLetTheFirstRequestChooseFreely)
{
    client.replies = {{QStringLiteral("From before."), {}}};
    // An earlier exchange with a complete tool round: a call with id "p" and the result that
    // refers to it. The tool result is what lets the first request use a free tool choice.
    const QList<DirectChatMessage> prior{{ChatRole::user, "Earlier?"},
        {ChatRole::assistant, "", std::nullopt, std::nullopt,
            QList<DirectToolCall>{toolCall("p", "listMeetings", "{}")}},
        {ChatRole::tool, R"({"items":[]})", QStringLiteral("listMeetings"), QStringLiteral("p")},
        {ChatRole::assistant, "None."}};
    ask(6, prior);
    EXPECT_EQ(client.requests[0].options.toolChoice, ChatToolChoice::auto_());
    // The system prompt, four earlier messages and the new question make six. With the prompt at
    // index 0, the earlier tool result is at index 3.
    EXPECT_EQ(client.requests[0].messages.size(), 6);
    EXPECT_EQ(client.requests[0].messages[3].role, ChatRole::tool);
}

// An unknown tool does not end the run. The error goes back to the model as the result of its
// call, the workspace is never asked, and the next reply becomes the answer. The history keeps
// both the call and the error.
TEST_F(AssistantAgentFixture, AToolTheScopeDoesNotOfferIsAnsweredAndTheLoopGoesOn)
{
    client.replies = {{QString(), {toolCall("c1", "listMeetings", "{}")}}, {QStringLiteral("Sorry."), {}}};
    const auto response = ask(6, {}, AssistantChatScope::allTranscripts());
    EXPECT_TRUE(workspace.calls.isEmpty());
    ASSERT_EQ(response.toolHistory.size(), 2);
    EXPECT_EQ(
        response.toolHistory[1].content, R"({"error":"Unknown tool","scope":"All Transcripts","tool":"listMeetings"})");
    EXPECT_TRUE(response.citations.isEmpty());
    // The progress line still names the meeting tool; one completed call gives its past tense.
    EXPECT_EQ(titles().last(), "Checked your 5 most recent meetings");
}

// Unlike an unknown tool, arguments that cannot be decoded end the run with an exception. "nope"
// is not a UUID, so the second of three calls fails after the first has already run.
TEST_F(AssistantAgentFixture, ACallWhoseArgumentsDoNotDecodeEndsTheAnswer)
{
    client.replies = {{QString(),
        {toolCall("c1", "listMeetings", "{}"), toolCall("c2", "getMeetingDetails", R"({"meetingIds":["nope"]})"),
            toolCall("c3", "searchMeetingContent", R"({"query":"x"})")}}};
    const std::exception_ptr failure = failureOf(6);
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), DecodingError);
    EXPECT_EQ(workspace.calls, QStringList{"listMeetings 5"}) << "the remaining call is not run";
    // The model gets no chance to correct the call, as no second request is sent.
    EXPECT_EQ(client.requests.size(), 1);
    // A failed lookup closes the progress display before the exception leaves the agent: loading
    // ends and the items show how far the turn got, one completed, one failed and one never
    // started.
    const AssistantChatToolProgressUpdate& last = updates.last();
    EXPECT_EQ(last.title, "Ran into a problem while checking your data");
    EXPECT_EQ(last.subtitle, "The assistant could not finish one of the lookup steps.");
    EXPECT_FALSE(last.isLoading);
    ASSERT_EQ(last.items.size(), 3);
    EXPECT_EQ(last.items[0].status, Status::completed);
    EXPECT_EQ(last.items[1].status, Status::failed);
    EXPECT_EQ(last.items[2].status, Status::pending);
}

TEST_F(AssistantAgentFixture, AFailingModelRequestIsThrownUnchangedWithoutAnUpdate)
{
    const std::exception_ptr failure = failureOf(6); // no scripted reply: the client throws
    EXPECT_THROW(std::rethrow_exception(failure), LLMError);
    // A failure of the model itself adds no closing update, in contrast to a failed tool call.
    // Whoever shows the progress has to end it on the exception.
    EXPECT_EQ(titles(), QStringList{"Thinking through your question"});
}
