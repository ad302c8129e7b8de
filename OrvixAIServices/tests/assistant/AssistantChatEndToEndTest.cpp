/*
 * Takes one question through the whole assistant chain: transcripts go into the store and the
 * search index, the agent talks to a loopback HTTP server that plays the model provider, the
 * requested tool searches the index, and the answer comes back with a citation. The exchange is
 * then written to a conversation session and fetched again through a second context. Order matters
 * here: the index must be filled and the server handler set before the agent is asked, and the
 * stored conversation is built from the agent's response.
 */
#include "assistant/AssistantChatToolAgent.h"
#include "assistant/ConversationSessionPersistenceService.h"
#include "assistant/StoreAssistantChatWorkspaceDataSource.h"
#include "routing/LLMRoutingService.h"

#include "AssistantWorkspaceTestSupport.h"
#include "DefaultSettings.h"
#include "DirectOpenAIRouting.h"
#include "OpenAITestSupport.h"
#include "schema/AppSchema6.h"
#include "store/ModelContainer.h"
#include "transcripts/Transcript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

using namespace orvix;
using test::LoopbackHttpServer;

namespace assistant_end_to_end_test {

// Wraps one message in a chat completion body with a single choice. The handler below uses it both
// for the tool-call turn and for the final answer.
inline QByteArray chatAnswer(const QJsonObject& message)
{
    const QJsonObject answer{{"id", "x"}, {"object", "chat.completion"}, {"created", 1}, {"model", "gpt-5-answering"},
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}}}}};
    return QJsonDocument(answer).toJson();
}

} // namespace assistant_end_to_end_test

using namespace assistant_end_to_end_test;

class AssistantEndToEndFixture : public test::OpenAIServiceFixture {
protected:
    OpenAIService openai = service();
    test::DirectOpenAIRouting routing{keys, openai, session};
    test::AssistantStoreAndIndex files;
    // These references point into files, so files has to stay declared above them: members are
    // initialised in declaration order. For the same reason routing comes after openai.
    store::ModelContainer& container = files.container;
    TranscriptHybridSearchService& index = files.index;
    HybridAssistantChatContentSearch& search = files.search;
};

TEST_F(AssistantEndToEndFixture, AQuestionIsAnsweredFromTheIndexThroughTheRouterAndStored)
{
    auto budget = std::make_shared<Transcript>();
    budget->setName(QStringLiteral("Budget review"));
    budget->setText(QStringLiteral("We agreed the marketing budget grows by ten percent next quarter."));
    budget->setCreatedAt(QDateTime(QDate(2024, 3, 5), QTime(10, 0), QTimeZone::utc()));
    auto holiday = std::make_shared<Transcript>();
    holiday->setText(QStringLiteral("Holiday plans at the beach in June."));
    store::ModelContext& context = container.mainContext();
    context.insert(budget);
    context.insert(holiday);
    context.save();
    // The upsert is awaited so that both documents are indexed before the question is asked. The
    // holiday transcript is there as a document that must not turn up among the citations.
    test::await(index.upsert(
        {*TranscriptSearchDocumentBuilder::build(*budget), *TranscriptSearchDocumentBuilder::build(*holiday)}, false));

    server.setHandler([](const LoopbackHttpServer::Request& request) {
        if (request.target.endsWith("/models"))
            return LoopbackHttpServer::Response{200, R"({"object":"list","data":[{"id":"gpt-5","object":"model",
                "created":1,"owned_by":"openai"}]})"};
        const QJsonArray messages = QJsonDocument::fromJson(request.body).object()["messages"].toArray();
        // The handler keeps no state and reads the turn from the role of the last message.
        // Anything but a tool result gets a call to searchTranscriptContent, and a tool result
        // gets the final text. If the agent did not append its result at the end, it would be
        // handed the same tool call again.
        if (messages.last().toObject()["role"].toString() != "tool") {
            const QJsonObject call{{"id", "call_1"}, {"type", "function"},
                {"function", QJsonObject{{"name", "searchTranscriptContent"}, {"arguments", R"({"query":"budget"})"}}}};
            return LoopbackHttpServer::Response{200,
                chatAnswer({{"role", "assistant"}, {"content", QJsonValue::Null}, {"tool_calls", QJsonArray{call}}})};
        }
        return LoopbackHttpServer::Response{
            200, chatAnswer({{"role", "assistant"}, {"content", "The budget grows by ten percent (Budget review)."}})};
    });

    StoreAssistantChatWorkspaceDataSource source(files.background, {}, search);
    AssistantChatToolAgent agent(routing.router, source, 6);
    const ModelConfig config("gpt-5", "openai", ModelAccessType::direct);
    const AssistantChatScope scope = AssistantChatScope::allTranscripts();
    const AssistantChatToolAgentResponse response
        = test::awaitWithin(agent.answer("What about the budget?", scope, {}, config, std::nullopt));

    EXPECT_EQ(response.answer, "The budget grows by ten percent (Budget review).");
    EXPECT_EQ(response.providerId, "openai");
    ASSERT_EQ(response.citations.size(), 1);
    EXPECT_EQ(response.citations.first().transcriptId, budget->id());
    EXPECT_EQ(response.citations.first().transcriptTitle, "Budget review");
    // Entry 0 is the assistant turn that made the call, entry 1 the tool result, which names the
    // transcript by its id in upper case without braces.
    ASSERT_EQ(response.toolHistory.size(), 2);
    EXPECT_TRUE(response.toolHistory[1].content.contains(budget->id().toString(QUuid::WithoutBraces).toUpper()));

    // What the provider was sent: the three tools, a required first choice, then the tool result.
    QList<QJsonObject> chats;
    // The server also records requests for the model list, so only the chat requests are kept
    // before counting.
    for (const auto& request : server.requests()) {
        if (request.target.endsWith("/chat/completions"))
            chats.append(QJsonDocument::fromJson(request.body).object());
    }
    ASSERT_EQ(chats.size(), 2);
    EXPECT_EQ(chats[0]["tools"].toArray().size(), 3);
    EXPECT_EQ(chats[0]["tool_choice"].toString(), "required");
    // The default of true makes a missing key fail the check as well: the request has to say false
    // explicitly.
    EXPECT_EQ(chats[0]["parallel_tool_calls"].toBool(true), false);
    const QJsonObject toolMessage = chats[1]["messages"].toArray().last().toObject();
    EXPECT_EQ(toolMessage["tool_call_id"].toString(), "call_1");

    // The conversation is stored with its tool history and the answer.
    namespace service = ConversationSessionPersistenceService;
    const auto session = service::createGeneralSession(scope, context);
    service::appendMessage(ConversationMessageRole::user, "What about the budget?", std::nullopt, std::nullopt,
        std::nullopt, session, context);
    for (const auto& entry : response.toolHistory) {
        service::appendMessage(
            entry.role == ChatRole::tool ? ConversationMessageRole::tool : ConversationMessageRole::assistant,
            entry.content, std::nullopt, std::nullopt, std::nullopt, session, context);
    }
    service::appendMessage(ConversationMessageRole::assistant, response.answer, response.modelId, response.providerId,
        std::nullopt, session, context);
    // Fetching through a fresh context checks what the container holds, not the session object
    // already in hand.
    store::ModelContext reread(container);
    const auto stored = reread.fetch<ConversationSession>();
    ASSERT_EQ(stored.size(), 1);
    const auto messages = stored.first()->sortedMessages();
    // One question, two tool history entries and one answer make four messages. Sequences start at
    // 0, so the answer has number 3.
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[3]->content(), response.answer);
    EXPECT_EQ(messages[3]->sequence(), 3);
    EXPECT_EQ(messages[2]->role(), ConversationMessageRole::tool);
}
