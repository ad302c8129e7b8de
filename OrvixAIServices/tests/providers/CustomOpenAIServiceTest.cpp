/*
 * Runs the client for user-configured OpenAI-style endpoints against a loopback server and checks
 * which of two APIs, Responses or Chat Completions, each request takes. A test installs an
 * endpoint under the id "mine" with a mode, sets the reply of either API, makes a call, and then
 * reads the recorded targets and bodies. The mode decides the route, but tools and Cerebras hosts
 * override it, and a missing API can lead to a second try over the other one. The mode learned
 * that way is written to the settings, which the fixture keeps in a real file so that a reload can
 * be tested.
 */
#include "providers/CustomOpenAIService.h"

#include "LLMClientTestSupport.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/defaults/FileUserDefaults.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"

#include <QLoggingCategory>
#include <QNetworkProxy>

#include <gtest/gtest.h>

using namespace orvix;
using test::LoopbackHttpServer;

namespace {

// The role is "system" on purpose for the tests: the result must still be an assistant message, so
// the role in the reply is not taken over.
const QByteArray customChatAnswer
    = R"({"id": "c1", "choices": [{"message": {"role": "system", "content": "from chat"}, "finish_reason": "stop"}]})";
// Expected to read as "A" and "C" joined by a line break. The reasoning part is left out, a part
// without a type counts as text, the empty part adds no line, and the output item without content
// is tolerated. The empty top-level output_text does not replace the parts.
const QByteArray customResponsesAnswer = R"({"id": "r1", "output_text": "", "output": [{"content": [
    {"type": "output_text", "text": "A"}, {"type": "reasoning", "text": "B"}, {"text": "C"},
    {"type": "output_text", "text": ""}]}, {}]})";

} // namespace

// A custom endpoint on loopback, with the settings that remember modes in a real file.
class CustomOpenAIServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filter rules apply to the whole process, so TearDown has to reset them or later tests
        // would run with this category still silenced.
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.CustomOpenAIService=false"));
        // The replies are read when a request comes in, so a test changes an answer by assigning
        // the field, even between two calls. Any target that does not end in "/responses" gets the
        // chat reply, including the absolute URLs that arrive when the server acts as a proxy.
        server.setHandler([this](const LoopbackHttpServer::Request& request) {
            if (request.target.endsWith("/responses"))
                return responsesReply;
            return chatReply;
        });
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    CustomOpenAIModelConfig endpoint(StructuredOutputMode mode) const
    {
        return CustomOpenAIModelConfig::make(server.url(), std::nullopt, QStringLiteral("sk-custom"), mode);
    }
    // Installs a list with this one endpoint. The id "mine" must match the customModelId that
    // options() puts into each request.
    void install(StructuredOutputMode mode)
    {
        service.setCustomOpenAIConfigs({{QStringLiteral("mine"), endpoint(mode)}});
    }
    // The model and the provider options are overwritten whatever the caller passed, which is why
    // callers can leave the model empty. The other fields of base are kept.
    static ChatCompletionOptions options(ChatCompletionOptions base = {})
    {
        base.model = QStringLiteral("remote-model");
        base.providerOptions = QJsonObject{{QStringLiteral("customModelId"), QStringLiteral("mine")}};
        return base;
    }
    static QList<DirectChatMessage> messages()
    {
        // The system message carries two extra values, "n" and "t", so that the tests can see them
        // left out of the sent body.
        return {{ChatRole::system, QStringLiteral("Be brief"), QStringLiteral("n"), QStringLiteral("t")},
            {ChatRole::user, QStringLiteral("Hi")}};
    }
    // Lists the targets in the order the requests arrived, which lets a test check the first try
    // and the fallback together.
    QStringList targets() const
    {
        QStringList list;
        for (const auto& request : server.requests())
            list << QString::fromUtf8(request.target);
        return list;
    }
    // Needs at least one recorded request. A body that is not a JSON object comes back as an empty
    // object.
    QJsonObject lastBody() const { return test::jsonOf(server.requests().last().body).toObject(); }
    template <class T>
    static std::exception_ptr failureOf(QCoro::Task<T>&& task)
    {
        return test::llmFailureOf(std::move(task));
    }
    // Reads the stored preference for the server's address, not the mode of the installed
    // endpoint; it is empty until a mode has been remembered.
    std::optional<StructuredOutputMode> rememberedMode()
    {
        return CustomOpenAIEndpointPreferenceStore::preference(settings, server.url());
    }

    // Members are built in the order they are declared, and the order matters: the defaults file
    // needs the directory, the settings need both stores, and the service needs the session and
    // the settings.
    test::TempDir dir;
    FileUserDefaults defaults{dir.filePath("defaults.json")};
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    QNetworkAccessManager session;
    LoopbackHttpServer server;
    CustomOpenAIService service{session, settings, {.requestTimeout = std::chrono::seconds(20)}};
    // The defaults are restored for each test, because GoogleTest builds a new fixture object
    // every time.
    LoopbackHttpServer::Response chatReply{200, customChatAnswer};
    LoopbackHttpServer::Response responsesReply{200, customResponsesAnswer};
};

TEST_F(CustomOpenAIServiceFixture, TheEndpointIsNamedByTheCustomModelIdOfTheRequest)
{
    install(StructuredOutputMode::openAIChatCompletions);
    ChatCompletionOptions numbered = options();
    // The id has to be a string; the number 7 is reported as missing, just like an absent key.
    numbered.providerOptions = QJsonObject{{QStringLiteral("customModelId"), 7}};
    ChatCompletionOptions unknown = options();
    unknown.providerOptions = QJsonObject{{QStringLiteral("customModelId"), QStringLiteral("theirs")}};
    const std::pair<ChatCompletionOptions, const char*> cases[] = {
        {{.model = "m"}, "Custom model ID missing"},
        {numbered, "Custom model ID missing"},
        {unknown, "Custom OpenAI config missing for model: theirs"},
    };
    for (const auto& [opts, text] : cases)
        EXPECT_EQ(test::llmErrorAs<LLMError>(failureOf(service.chatCompletion(messages(), opts))).message, text);
    // The endpoint is looked up before anything is sent, so none of the three cases reaches the
    // server.
    EXPECT_TRUE(server.requests().isEmpty());
    // An installed endpoint does not show up in the model list.
    EXPECT_TRUE(test::awaitWithin(service.listLLMModels()).isEmpty());
    EXPECT_TRUE(test::awaitWithin(service.validateConfiguration()));
}

TEST_F(CustomOpenAIServiceFixture, ThePlainApiFollowsTheModeAndOnlyRoleAndContentAreSent)
{
    install(StructuredOutputMode::openAIChatCompletions);
    const ChatCompletionResult chat
        = test::awaitWithin(service.chatCompletion(messages(), options({.model = {}, .maxTokens = 5})));
    EXPECT_EQ(chat.content, "from chat");
    EXPECT_EQ(chat.role, ChatRole::assistant);
    EXPECT_EQ(chat.finishReason, FinishReason::stop);
    EXPECT_EQ(chat.metadata, (QJsonObject{{"provider", "custom-openai-chat-completions"}}));
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer sk-custom");
    // The whole body is compared, so one extra key would fail the test. This is what shows that
    // the name and id of the system message are dropped.
    EXPECT_EQ(lastBody(), test::jsonOf(R"({"model": "remote-model", "max_tokens": 5, "messages": [
        {"role": "system", "content": "Be brief"}, {"role": "user", "content": "Hi"}]})"));

    // Only the chat mode sends plain requests over Chat Completions. The other modes use
    // Responses, even the one that supports no structured output, since that limit does not
    // concern plain text.
    for (const auto mode : {StructuredOutputMode::openAIResponses, StructuredOutputMode::jsonObjectOnly,
             StructuredOutputMode::unsupported}) {
        install(mode);
        const ChatCompletionResult answer = test::awaitWithin(service.chatCompletion(messages(), options()));
        EXPECT_EQ(answer.content, "A\nC");
        EXPECT_EQ(answer.id, "r1");
        EXPECT_EQ(answer.metadata, (QJsonObject{{"provider", "custom-openai"}}));
        EXPECT_EQ(server.requests().last().target, "/v1/responses");
        EXPECT_EQ(lastBody()["stream"], false);
    }

    // The last mode from the loop is still installed, so this goes to Responses. A refusal part is
    // not text, and with nothing else in the reply there is no answer to return.
    responsesReply = {200, R"({"output": [{"content": [{"type": "refusal", "text": "no"}]}]})"};
    EXPECT_EQ(test::llmErrorAs<LLMError>(failureOf(service.chatCompletion(messages(), options()))).kind,
        LLMError::Kind::invalidResponse);
}

TEST_F(CustomOpenAIServiceFixture, RepliesOtherThanAClean200FailAsTheContractSays)
{
    install(StructuredOutputMode::openAIChatCompletions);
    // Success means exactly 200: the same body with 201 is an API error that carries the raw body
    // as its message. Null content has a different kind from a missing message or an empty choices
    // list, so callers can tell them apart.
    const struct {
        LoopbackHttpServer::Response reply;
        LLMError::Kind kind;
    } cases[] = {
        {{201, customChatAnswer}, LLMError::Kind::apiError},
        {{200, R"({"id": "x", "choices": [{"message": {"content": null}}]})"}, LLMError::Kind::networkError},
        {{200, R"({"id": "x", "choices": []})"}, LLMError::Kind::invalidResponse},
        {{200, R"({"id": "x", "choices": [{}]})"}, LLMError::Kind::invalidResponse},
    };
    for (const auto& c : cases) {
        chatReply = c.reply;
        const LLMError error = test::llmErrorAs<LLMError>(failureOf(service.chatCompletion(messages(), options())));
        EXPECT_EQ(error.kind, c.kind) << c.reply.body.toStdString();
        if (c.kind == LLMError::Kind::apiError) {
            EXPECT_EQ(error.statusCode, 201);
            EXPECT_EQ(error.message, QString::fromUtf8(customChatAnswer));
        }
    }
    // An empty string is a valid answer, unlike null. An unknown finish reason is dropped and does
    // not fail the reply.
    chatReply = {200, R"({"id": "x", "choices": [{"message": {"content": ""}, "finish_reason": "weird"}]})"};
    const ChatCompletionResult empty = test::awaitWithin(service.chatCompletion(messages(), options()));
    EXPECT_EQ(empty.content, "");
    EXPECT_EQ(empty.finishReason, std::nullopt);
}

TEST_F(CustomOpenAIServiceFixture, StructuredRequestsGoWhereTheModeAllowsThem)
{
    const auto schema = OutputConstraint::jsonSchema({"shape", R"({"type": "object"})", true});
    install(StructuredOutputMode::unsupported);
    EXPECT_EQ(test::llmErrorAs<LLMError>(failureOf(service.chatStructuredCompletion(messages(),
                                             options({.model = {}, .responseFormat = ResponseFormat::json}))))
                  .kind,
        LLMError::Kind::unsupportedFeature);
    // This mode can ask for some JSON object but can't enforce a schema, so a schema constraint is
    // refused before sending.
    install(StructuredOutputMode::jsonObjectOnly);
    EXPECT_EQ(test::llmErrorAs<LLMError>(failureOf(service.chatStructuredCompletion(
                                             messages(), options({.model = {}, .outputConstraint = schema}))))
                  .kind,
        LLMError::Kind::unsupportedFeature);
    EXPECT_TRUE(server.requests().isEmpty());
    // These two texts separate a request with no constraint at all from one whose constraint is
    // plain text.
    EXPECT_EQ(test::llmErrorAs<LLMError>(failureOf(service.chatStructuredCompletion(messages(), options()))).message,
        "Structured completion requires an output constraint");
    EXPECT_EQ(test::llmErrorAs<LLMError>(failureOf(service.chatStructuredCompletion(messages(),
                                             options({.model = {}, .outputConstraint = OutputConstraint::text()}))))
                  .message,
        "Structured completion requires a JSON output constraint");

    // A JSON response format is enough of a constraint here. The result "A\nC" is not JSON, which
    // shows that rawJSON passes the text through without parsing it.
    const StructuredChatCompletionResult jsonObject = test::awaitWithin(
        service.chatStructuredCompletion(messages(), options({.model = {}, .responseFormat = ResponseFormat::json})));
    EXPECT_EQ(jsonObject.rawJSON, "A\nC");
    EXPECT_EQ(lastBody()["text"], test::jsonOf(R"({"format": {"type": "json_object"}})"));

    install(StructuredOutputMode::openAIResponses);
    test::awaitWithin(service.chatStructuredCompletion(messages(), options({.model = {}, .outputConstraint = schema})));
    // Responses takes the schema's name, text and strict flag directly inside text.format, whereas
    // Chat Completions has them under response_format.
    EXPECT_EQ(lastBody()["text"],
        test::jsonOf(
            R"({"format": {"type": "json_schema", "name": "shape", "schema": {"type": "object"}, "strict": true}})"));

    install(StructuredOutputMode::openAIChatCompletions);
    const StructuredChatCompletionResult chat = test::awaitWithin(
        service.chatStructuredCompletion(messages(), options({.model = {}, .outputConstraint = schema})));
    EXPECT_EQ(chat.rawJSON, "from chat");
    EXPECT_EQ(server.requests().last().target, "/v1/chat/completions");
    EXPECT_EQ(lastBody()["response_format"].toObject()["type"], "json_schema");
}

TEST_F(CustomOpenAIServiceFixture, AnEndpointWithoutTheChosenApiIsAskedOnceOverTheOtherAndTheModeRemembered)
{
    install(StructuredOutputMode::openAIResponses);
    responsesReply = {404, "no such route"};
    EXPECT_EQ(test::awaitWithin(service.chatCompletion(messages(), options())).content, "from chat");
    EXPECT_EQ(targets(), QStringList({"/v1/responses", "/v1/chat/completions"}));
    // The successful second try is what gets remembered: the mode stored for this address is now
    // the chat one.
    EXPECT_EQ(rememberedMode(), StructuredOutputMode::openAIChatCompletions);
    // The settings file holds it for the next start.
    FileUserDefaults reopened(dir.filePath("defaults.json"));
    Settings again(reopened, cloud);
    EXPECT_EQ(CustomOpenAIEndpointPreferenceStore::preference(again, server.url()),
        StructuredOutputMode::openAIChatCompletions);

    // The installed endpoint keeps its own mode, so this call again tries Responses, gets 404 and
    // moves on to chat. That makes four requests in all, and the error reported is the 500 of the
    // second try, not the 404 of the first.
    chatReply = {500, "chat broke"};
    const LLMError second = test::llmErrorAs<LLMError>(failureOf(service.chatCompletion(messages(), options())));
    EXPECT_EQ(second.statusCode, 500);
    EXPECT_EQ(server.requests().size(), 4);

    // With this mode the same 404 is final: one more request, the fifth, and no move to chat.
    install(StructuredOutputMode::jsonObjectOnly);
    EXPECT_EQ(test::llmErrorAs<LLMError>(failureOf(service.chatCompletion(messages(), options()))).statusCode, 404);
    EXPECT_EQ(server.requests().size(), 5);

    // 405 and 501 justify a retry by status alone. A 400 needs a text that names one of the APIs
    // and says it is unknown or unsupported, compared without case; "model not found" names no API
    // and a 400 without text says nothing. The right words do not help a 500.
    const struct {
        LLMError error;
        bool retried;
    } verdicts[] = {
        {LLMError::apiError(405, std::nullopt), true},
        {LLMError::apiError(501, std::nullopt), true},
        {LLMError::apiError(400, "Unknown URL: POST /v1/RESPONSES"), true},
        {LLMError::apiError(400, "chat completions are unsupported here"), true},
        {LLMError::apiError(400, "model not found"), false},
        {LLMError::apiError(400, std::nullopt), false},
        {LLMError::apiError(500, "responses not found"), false},
        {LLMError(LLMError::Kind::invalidResponse), false},
    };
    for (const auto& v : verdicts)
        EXPECT_EQ(CustomOpenAIService::shouldRetryWithAlternateEndpoint(std::make_exception_ptr(v.error)), v.retried)
            << v.error.message.value_or("").toStdString();
}

TEST_F(CustomOpenAIServiceFixture, StreamsGoOverChatCompletionsOnly)
{
    install(StructuredOutputMode::openAIResponses);
    // The refusal surfaces when the stream is read, not from this call, and nothing is sent.
    auto refused = service.chatCompletionStream(messages(), options());
    const test::ReadDeltas none = test::readAllDeltas(refused);
    EXPECT_EQ(test::llmErrorAs<LLMError>(none.error).kind, LLMError::Kind::unsupportedFeature);
    EXPECT_TRUE(server.requests().isEmpty());

    install(StructuredOutputMode::openAIChatCompletions);
    // Events are separated by blank lines. The closing [DONE] marker ends the stream and produces
    // no delta, so two are expected.
    chatReply = {200,
        "data: {\"choices\": [{\"delta\": {\"content\": \"He\"}}]}\n\n"
        "data: {\"choices\": [{\"delta\": {\"content\": \"llo\"}}]}\n\ndata: [DONE]\n\n"};
    auto streamed = service.chatCompletionStream(messages(), options());
    const test::ReadDeltas read = test::readAllDeltas(streamed);
    EXPECT_EQ(read.error, nullptr);
    ASSERT_EQ(read.deltas.size(), 2);
    EXPECT_EQ(read.deltas[0].content + read.deltas[1].content, "Hello");
    EXPECT_EQ(server.requests().last().headers.value("accept"), "text/event-stream");
    EXPECT_EQ(lastBody()["stream"], true);
}

TEST_F(CustomOpenAIServiceFixture, ACerebrasHostStreamsAndAnswersOverChatCompletionsInAnyMode)
{
    // The Cerebras name reaches the loopback server through it acting as the HTTP proxy.
    session.setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(server.url().port())));
    // The scheme is plain http because a proxy then receives the request itself, while https would
    // ask it for a tunnel. The mode says Responses, so a chat target below proves that the host
    // name takes precedence.
    service.setCustomOpenAIConfigs({{QStringLiteral("mine"),
        CustomOpenAIModelConfig::make(QUrl("http://inference.cerebras.test"), std::nullopt, std::nullopt,
            StructuredOutputMode::openAIResponses)}});
    EXPECT_EQ(test::awaitWithin(service.chatCompletion(messages(), options())).content, "from chat");
    // A request through an HTTP proxy carries the full URL as its target, hence the host in the
    // expected value.
    EXPECT_EQ(server.requests().last().target, "http://inference.cerebras.test/v1/chat/completions");
    chatReply = {200, "data: {\"choices\": [{\"delta\": {\"content\": \"x\"}}]}\n\ndata: [DONE]\n\n"};
    auto streamed = service.chatCompletionStream(messages(), options());
    EXPECT_EQ(test::readAllDeltas(streamed).deltas.size(), 1);
}

TEST_F(CustomOpenAIServiceFixture, TheConnectionTestTriesTheOtherApiUnlessTheKeyWasRefused)
{
    // Three rules show in this first check: 201 counts as a working connection although a normal
    // chat call rejects it, the body "{}" is not examined, and the unsupported mode is tested over
    // chat, since Responses would have answered 200.
    chatReply = {201, "{}"};
    EXPECT_EQ(
        test::awaitWithin(service.testConnection("remote-model", endpoint(StructuredOutputMode::unsupported))), 201);
    EXPECT_EQ(lastBody(), test::jsonOf(R"({"model": "remote-model", "stream": false,
        "messages": [{"role": "user", "content": "hello"}]})"));

    // Chat would still answer 201, so a second try would turn these into successes. The error and
    // the last target show that a refused key stops the test at the first API.
    for (const int status : {401, 403}) {
        responsesReply = {status, "denied"};
        const auto error = test::llmErrorAs<LLMError>(
            failureOf(service.testConnection("remote-model", endpoint(StructuredOutputMode::openAIResponses))));
        EXPECT_EQ(error.statusCode, status);
        EXPECT_EQ(server.requests().last().target, "/v1/responses");
    }
    const qsizetype before = server.requests().size();
    // A 500 does lead to the other API here, unlike in shouldRetryWithAlternateEndpoint, which
    // turns it down. The connection test needs two requests and returns the status of the second.
    responsesReply = {500, "broken"};
    EXPECT_EQ(
        test::awaitWithin(service.testConnection("remote-model", endpoint(StructuredOutputMode::openAIResponses))),
        201);
    EXPECT_EQ(server.requests().size(), before + 2);
    // The mode is remembered although this test never installs the endpoint; passing the
    // configuration to testConnection is enough.
    EXPECT_EQ(rememberedMode(), StructuredOutputMode::openAIChatCompletions);
}

namespace {

ChatCompletionOptions customToolOptions()
{
    ChatCompletionOptions offered;
    // The inner name "ignored" and the strict flag must not be sent: the expected tool below has
    // only the outer name, the description and the parameters.
    offered.tools = QList<DirectChatTool>{{QStringLiteral("search_transcripts"), QStringLiteral("Finds transcripts"),
        {QStringLiteral("ignored"), QStringLiteral(R"({"type": "object", "properties": {}})"), true}}};
    offered.toolChoice = ChatToolChoice::required();
    offered.parallelToolCalls = false;
    return offered;
}

} // namespace

TEST_F(CustomOpenAIServiceFixture, ToolsAreOfferedAndATurnOfToolCallsIsFollowedByTheFinalAnswer)
{
    // Offered tools go over Chat Completions in any mode, and the Responses API is never tried for them.
    for (const auto mode : {StructuredOutputMode::openAIChatCompletions, StructuredOutputMode::openAIResponses}) {
        install(mode);
        chatReply = {200, R"({"id": "t1", "choices": [{"message": {"role": "assistant", "content": null,
            "tool_calls": [{"id": "call_1", "type": "function", "function": {"name": "search_transcripts",
            "arguments": "{\"query\":\"budget\"}"}}]}, "finish_reason": "tool_calls"}]})"};
        const ChatCompletionResult calling
            = test::awaitWithin(service.chatCompletion(messages(), options(customToolOptions())));
        // Null content is accepted because the message has tool calls, and it becomes an empty
        // text.
        EXPECT_EQ(calling.content, "");
        EXPECT_EQ(calling.finishReason, FinishReason::toolCalls);
        // The arguments stay a JSON text, unescaped once from the reply and not parsed into an
        // object.
        EXPECT_EQ(
            calling.toolCalls, (QList<DirectToolCall>{{"call_1", "search_transcripts", R"({"query":"budget"})"}}));
        EXPECT_EQ(server.requests().last().target, "/v1/chat/completions");
        const QJsonObject offered = lastBody();
        EXPECT_EQ(offered["tools"], test::jsonOf(R"([{"type": "function", "function": {"name": "search_transcripts",
            "description": "Finds transcripts", "parameters": {"type": "object", "properties": {}}}}])"));
        EXPECT_EQ(offered["tool_choice"], "required");
        EXPECT_EQ(offered["parallel_tool_calls"], false);

        // The calls and their result go back with the next turn; the model answers in text.
        QList<DirectChatMessage> next = messages();
        // The calls go back exactly as they were received. The empty text beside them must be sent
        // as null, as the expected messages below show.
        next.append({ChatRole::assistant, QString(), std::nullopt, std::nullopt, calling.toolCalls});
        // The call id ties the result to its call. The tool's name is given too but is not part of
        // the sent message.
        next.append({ChatRole::tool, QStringLiteral(R"({"results":[]})"), QStringLiteral("search_transcripts"),
            QStringLiteral("call_1")});
        chatReply = {200, customChatAnswer};
        ChatCompletionOptions again = customToolOptions();
        // With "required" left in place the model would have to call a tool again; auto lets it
        // answer in text.
        again.toolChoice = ChatToolChoice::auto_();
        const ChatCompletionResult final = test::awaitWithin(service.chatCompletion(next, options(again)));
        EXPECT_EQ(final.content, "from chat");
        // No calls means an unset value, not an empty list.
        EXPECT_EQ(final.toolCalls, std::nullopt);
        EXPECT_EQ(lastBody()["messages"], test::jsonOf(R"([{"role": "system", "content": "Be brief"},
            {"role": "user", "content": "Hi"},
            {"role": "assistant", "content": null, "tool_calls": [{"id": "call_1", "type": "function",
                "function": {"name": "search_transcripts", "arguments": "{\"query\":\"budget\"}"}}]},
            {"role": "tool", "tool_call_id": "call_1", "content": "{\"results\":[]}"}])"));
    }
    EXPECT_FALSE(targets().contains(QStringLiteral("/v1/responses")));

    // A missing chat API is reported as it is, not retried without the tools.
    install(StructuredOutputMode::openAIChatCompletions);
    chatReply = {404, "no such route"};
    // Counts from here, since the loop has already made requests. One more request and no
    // remembered mode together show that the fallback was not used.
    const qsizetype before = server.requests().size();
    EXPECT_EQ(test::llmErrorAs<LLMError>(failureOf(service.chatCompletion(messages(), options(customToolOptions()))))
                  .statusCode,
        404);
    EXPECT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(rememberedMode(), std::nullopt);

    // A message with neither text nor calls is still a broken answer.
    chatReply = {200, R"({"id": "x", "choices": [{"message": {"content": null, "tool_calls": []}}]})"};
    // An empty tool_calls list does not excuse null content, so this fails like a reply without
    // text.
    EXPECT_EQ(
        test::llmErrorAs<LLMError>(failureOf(service.chatCompletion(messages(), options(customToolOptions())))).kind,
        LLMError::Kind::networkError);
}

TEST_F(CustomOpenAIServiceFixture, StreamedToolCallFragmentsAreJoinedOntoTheFinishingDelta)
{
    install(StructuredOutputMode::openAIChatCompletions);
    // Two calls, the second's arguments split over events, the id and name sent once as the format has it.
    chatReply = {200,
        "data: {\"choices\": [{\"delta\": {\"role\": \"assistant\", \"content\": \"Looking\"}}]}\n\n"
        "data: {\"choices\": [{\"delta\": {\"tool_calls\": [{\"index\": 0, \"id\": \"a\", \"type\": \"function\", "
        "\"function\": {\"name\": \"search_transcripts\", \"arguments\": \"{\\\"query\\\":\"}}]}}]}\n\n"
        "data: {\"choices\": [{\"delta\": {\"tool_calls\": [{\"index\": 1, \"id\": \"b\", "
        "\"function\": {\"name\": \"list_meetings\"}}]}}]}\n\n"
        "data: {\"choices\": [{\"delta\": {\"tool_calls\": [{\"index\": 0, "
        "\"function\": {\"arguments\": \"\\\"budget\\\"}\"}}]}}]}\n\n"
        "data: {\"choices\": [{\"delta\": {}, \"finish_reason\": \"tool_calls\"}]}\n\ndata: [DONE]\n\n"};
    auto streamed = service.chatCompletionStream(messages(), options(customToolOptions()));
    const test::ReadDeltas read = test::readAllDeltas(streamed);
    EXPECT_EQ(read.error, nullptr);
    // Five events give two deltas: the text and the finish. The three events with tool call
    // fragments are held back until the finish reason arrives.
    ASSERT_EQ(read.deltas.size(), 2);
    EXPECT_EQ(read.deltas[0].content, "Looking");
    EXPECT_EQ(read.deltas[0].toolCalls, std::nullopt);
    EXPECT_EQ(read.deltas[1].finishReason, FinishReason::toolCalls);
    // Fragments are joined by their index, not by arrival: call 1 comes between the two halves of
    // call 0. The second call never gets arguments and ends up with "{}", so the arguments are
    // still a JSON object.
    EXPECT_EQ(read.deltas[1].toolCalls,
        (QList<DirectToolCall>{{"a", "search_transcripts", R"({"query":"budget"})"}, {"b", "list_meetings", "{}"}}));
    EXPECT_EQ(lastBody()["tool_choice"], "required");
    EXPECT_TRUE(lastBody()["tools"].isArray());

    // An answer that ends without a finish reason still hands its calls over, on a delta of their own.
    chatReply = {200,
        "data: {\"choices\": [{\"delta\": {\"tool_calls\": [{\"index\": 0, \"id\": \"c\", "
        "\"function\": {\"name\": \"search_transcripts\", \"arguments\": \"{}\"}}]}}]}\n\n"};
    // This stream has neither a finish reason nor a [DONE] marker and simply ends.
    auto unfinished = service.chatCompletionStream(messages(), options(customToolOptions()));
    const test::ReadDeltas cut = test::readAllDeltas(unfinished);
    EXPECT_EQ(cut.error, nullptr);
    ASSERT_EQ(cut.deltas.size(), 1);
    // The reason was not sent; it is filled in because calls were collected, so a reader can
    // handle both endings alike.
    EXPECT_EQ(cut.deltas[0].finishReason, FinishReason::toolCalls);
    EXPECT_EQ(cut.deltas[0].toolCalls, (QList<DirectToolCall>{{"c", "search_transcripts", "{}"}}));
}
