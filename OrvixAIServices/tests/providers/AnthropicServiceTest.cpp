#include "providers/AnthropicService.h"
#include "TransportError.h"
#include "languagemodels/DirectProviderError.h"

#include "FakeProviderKeys.h"
#include "LLMClientTestSupport.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <functional>

using namespace orvix;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

class AnthropicServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.AnthropicService=false"));
        keys.keys.insert(AIProvider::Configurable::anthropic, QStringLiteral("sk-ant-secret"));
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    AnthropicService service()
    {
        return AnthropicService(
            session, keys, {.baseURL = QUrl(server.url().toString() + QStringLiteral("/v1")), .requestTimeout = 20s});
    }
    void answer(LoopbackHttpServer::Response response)
    {
        server.setHandler([response](const LoopbackHttpServer::Request&) { return response; });
    }

    QNetworkAccessManager session;
    LoopbackHttpServer server;
    test::FakeProviderKeys keys;
};

ChatCompletionOptions claudeOptions(const QString& model = QStringLiteral("claude-sonnet-4-5-20250929"))
{
    ChatCompletionOptions options;
    options.model = model;
    return options;
}

DirectChatMessage claudeMessage(ChatRole role, const QString& content)
{
    return DirectChatMessage{role, content};
}

DirectChatTool claudeTool(const QString& name, const QString& schema, std::optional<QString> description = {})
{
    return DirectChatTool{name, std::move(description), StructuredOutputSpec{QStringLiteral("s"), schema, true}};
}

const char* const claudeAnswer = R"({"id": "msg_1", "type": "message", "role": "assistant", "model": "claude-x",
    "content": [{"type": "text", "text": "Hi there"}], "stop_reason": "end_turn",
    "usage": {"input_tokens": 10, "output_tokens": 5}})";

const QString claudeStructuredRefusal = QStringLiteral(
    "Structured outputs are only supported on Claude Opus 4.5/4.6, Sonnet 4.5/4.6, and Haiku 4.5 models");

TEST(AnthropicServiceRequest, BuildsTheBodyOfEachKindOfRequest)
{
    DirectChatMessage assistantCall = claudeMessage(ChatRole::assistant, QStringLiteral("Let me look."));
    assistantCall.toolCalls = QList<DirectToolCall>{
        {QStringLiteral("t1"), QStringLiteral("look"), QStringLiteral(R"({"q": "x"})"), QStringLiteral("sig")}};
    DirectChatMessage callOnly = claudeMessage(ChatRole::assistant, QString());
    callOnly.toolCalls
        = QList<DirectToolCall>{{QStringLiteral("t2"), QStringLiteral("list"), QStringLiteral("[1, 2]"), std::nullopt}};
    DirectChatMessage result = claudeMessage(ChatRole::tool, QStringLiteral("found"));
    result.toolCallId = QStringLiteral("t1");
    DirectChatMessage named = claudeMessage(ChatRole::user, QStringLiteral(" spaced "));
    named.name = QStringLiteral("ann");

    struct Case {
        const char* name;
        QList<DirectChatMessage> messages;
        std::function<void(ChatCompletionOptions&)> set;
        const char* expected;
    };
    const Case cases[] = {
        {"plain: system texts joined before the prompt, default max tokens, roles kept apart",
            {claudeMessage(ChatRole::system, QStringLiteral(" B ")),
                claudeMessage(ChatRole::system, QStringLiteral("  ")), named,
                claudeMessage(ChatRole::user, QStringLiteral("again")),
                claudeMessage(ChatRole::tool, QStringLiteral("plain result")),
                claudeMessage(ChatRole::function, QStringLiteral("42")),
                claudeMessage(ChatRole::assistant, QStringLiteral("   "))},
            [](ChatCompletionOptions& o) {
                o.systemPrompt = QStringLiteral("  A  ");
                o.temperature = 0.25;
                o.topP = 0.5;
                o.stop = QStringList{};
                o.frequencyPenalty = 1;
                o.presencePenalty = 1;
                o.providerOptions = QJsonObject{{QStringLiteral("x"), 1}};
                o.parallelToolCalls = false;
            },
            R"({"model": "claude-sonnet-4-5-20250929", "max_tokens": 4096, "system": "B\n\nA",
                "temperature": 0.25, "top_p": 0.5, "stop_sequences": [],
                "messages": [{"role": "user", "content": " spaced "}, {"role": "user", "content": "again"},
                    {"role": "user", "content": "plain result"}, {"role": "user", "content": "Function result: 42"},
                    {"role": "assistant", "content": []}]})"},
        {"streamed, with a blank prompt", {claudeMessage(ChatRole::user, QStringLiteral("hi"))},
            [](ChatCompletionOptions& o) {
                o.stream = true;
                o.maxTokens = 50;
                o.systemPrompt = QStringLiteral("  \n");
            },
            R"({"model": "claude-sonnet-4-5-20250929", "max_tokens": 50, "stream": true,
                "messages": [{"role": "user", "content": "hi"}]})"},
        {"tools: blocks, tool results, null description, auto without parallel calls",
            {assistantCall, callOnly, result},
            [](ChatCompletionOptions& o) {
                o.tools
                    = QList<DirectChatTool>{claudeTool(QStringLiteral("look"),
                                                QStringLiteral(R"({"type": "object", "additionalProperties": false})")),
                        claudeTool(QStringLiteral("list"), QStringLiteral("{}"), QStringLiteral("Lists."))};
                o.toolChoice = ChatToolChoice::auto_();
                o.parallelToolCalls = false;
            },
            R"({"model": "claude-sonnet-4-5-20250929", "max_tokens": 4096,
                "messages": [
                    {"role": "assistant", "content": [{"type": "text", "text": "Let me look."},
                        {"type": "tool_use", "id": "t1", "name": "look", "input": {"q": "x"}}]},
                    {"role": "assistant", "content": [{"type": "tool_use", "id": "t2", "name": "list", "input": [1, 2]}]},
                    {"role": "user", "content": [{"type": "tool_result", "tool_use_id": "t1", "content": "found"}]}],
                "tools": [{"name": "look", "description": null, "input_schema": {"type": "object", "additionalProperties": false}},
                    {"name": "list", "description": "Lists.", "input_schema": {}}],
                "tool_choice": {"type": "auto", "disable_parallel_tool_use": true}})"},
        {"a required choice", {},
            [](ChatCompletionOptions& o) {
                o.tools = QList<DirectChatTool>{claudeTool(QStringLiteral("t"), QStringLiteral("{}"))};
                o.toolChoice = ChatToolChoice::required();
                o.parallelToolCalls = true;
            },
            R"({"model": "claude-sonnet-4-5-20250929", "max_tokens": 4096, "messages": [],
                "tools": [{"name": "t", "description": null, "input_schema": {}}], "tool_choice": {"type": "any"}})"},
        {"a named tool", {},
            [](ChatCompletionOptions& o) {
                o.tools = QList<DirectChatTool>{claudeTool(QStringLiteral("t"), QStringLiteral("{}"))};
                o.toolChoice = ChatToolChoice::tool(QStringLiteral("t"));
            },
            R"({"model": "claude-sonnet-4-5-20250929", "max_tokens": 4096, "messages": [],
                "tools": [{"name": "t", "description": null, "input_schema": {}}], "tool_choice": {"type": "tool", "name": "t"}})"},
        {"tools refused with none", {},
            [](ChatCompletionOptions& o) {
                o.tools = QList<DirectChatTool>{claudeTool(QStringLiteral("t"), QStringLiteral("{}"))};
                o.toolChoice = ChatToolChoice::none();
            },
            R"({"model": "claude-sonnet-4-5-20250929", "max_tokens": 4096, "messages": []})"},
        {"a choice without tools", {}, [](ChatCompletionOptions& o) { o.toolChoice = ChatToolChoice::required(); },
            R"({"model": "claude-sonnet-4-5-20250929", "max_tokens": 4096, "messages": []})"},
        {"the json format on a haiku 4.5 model", {},
            [](ChatCompletionOptions& o) {
                o.model = QStringLiteral("claude-haiku-4-5-20251001");
                o.responseFormat = ResponseFormat::json;
            },
            R"({"model": "claude-haiku-4-5-20251001", "max_tokens": 4096, "messages": [],
                "output_config": {"format": {"type": "json_schema", "schema": {"type": "object", "additionalProperties": true}}}})"},
        {"a schema", {},
            [](ChatCompletionOptions& o) {
                o.outputConstraint = OutputConstraint::jsonSchema(
                    {QStringLiteral("n"), QStringLiteral(R"({"type": "object", "required": ["a"]})"), true});
            },
            R"({"model": "claude-sonnet-4-5-20250929", "max_tokens": 4096, "messages": [],
                "output_config": {"format": {"type": "json_schema", "schema": {"type": "object", "required": ["a"]}}}})"},
        {"a text constraint on an opus 4.5 model writes nothing", {},
            [](ChatCompletionOptions& o) {
                o.model = QStringLiteral("anthropic/Claude-Opus-4-5");
                o.outputConstraint = OutputConstraint::text();
            },
            R"({"model": "anthropic/Claude-Opus-4-5", "max_tokens": 4096, "messages": []})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatCompletionOptions options = claudeOptions();
        c.set(options);
        const QJsonObject body = AnthropicService::makeRequestBody(c.messages, options);
        EXPECT_EQ(QJsonValue(body), test::jsonOf(c.expected)) << test::jsonText(body);
    }
}

TEST(AnthropicServiceRequest, RefusesWhatCannotBeSent)
{
    const auto failureOf = [](const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options) {
        try {
            AnthropicService::makeRequestBody(messages, options);
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    for (const char* model : {"claude-3-haiku-20240307", "claude-3-5-sonnet-20241022"}) {
        for (const OutputConstraint& constraint : {OutputConstraint::text(), OutputConstraint::jsonObject()}) {
            ChatCompletionOptions options = claudeOptions(QString::fromLatin1(model));
            options.outputConstraint = constraint;
            const LLMError error = test::llmErrorAs<LLMError>(failureOf({}, options));
            EXPECT_EQ(error.kind, LLMError::Kind::configurationError);
            EXPECT_EQ(error.message, claudeStructuredRefusal);
        }
    }
    for (const char* arguments : {"", "{nope"}) {
        DirectChatMessage call = claudeMessage(ChatRole::assistant, QString());
        call.toolCalls
            = QList<DirectToolCall>{{QStringLiteral("t"), QStringLiteral("f"), QString::fromLatin1(arguments)}};
        EXPECT_THROW(std::rethrow_exception(failureOf({call}, claudeOptions())), DecodingError) << arguments;
    }
    ChatCompletionOptions listSchema = claudeOptions();
    listSchema.tools = QList<DirectChatTool>{claudeTool(QStringLiteral("t"), QStringLiteral("[]"))};
    EXPECT_EQ(test::llmErrorAs<LLMError>(failureOf({}, listSchema)).message,
        QStringLiteral("Structured output schema must be a JSON object"));
}

TEST_F(AnthropicServiceFixture, ChatCompletionSendsTheHeadersAndMapsTheAnswer)
{
    answer({.status = 200, .body = claudeAnswer});
    AnthropicService claude = service();
    const ChatCompletionResult result = test::awaitWithin(
        claude.chatCompletion({claudeMessage(ChatRole::user, QStringLiteral("hi"))}, claudeOptions()));
    EXPECT_EQ(result.content, QStringLiteral("Hi there"));
    EXPECT_EQ(result.model, QStringLiteral("claude-sonnet-4-5-20250929"));
    EXPECT_EQ(result.finishReason, FinishReason::stop);
    EXPECT_EQ(result.usage, (TokenUsage{10, 5, 15}));

    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request& sent = server.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/v1/messages");
    EXPECT_EQ(sent.headers.value("x-api-key"), "sk-ant-secret");
    EXPECT_EQ(sent.headers.value("anthropic-version"), "2023-06-01");
    EXPECT_EQ(sent.headers.value("content-type"), "application/json");
    EXPECT_EQ(test::jsonOf(sent.body), test::jsonOf(R"({"model": "claude-sonnet-4-5-20250929", "max_tokens": 4096,
            "messages": [{"role": "user", "content": "hi"}]})"));

    keys.keys.insert(AIProvider::Configurable::anthropic, QString());
    test::awaitWithin(claude.chatCompletion({}, claudeOptions()));
    EXPECT_TRUE(server.requests().last().headers.contains("x-api-key")) << "an empty stored key is still sent";
    EXPECT_EQ(server.requests().last().headers.value("x-api-key"), "");
}

TEST_F(AnthropicServiceFixture, ChatFailuresAreLLMErrors)
{
    AnthropicService claude = service();
    struct Case {
        const char* name;
        LoopbackHttpServer::Response response;
        LLMError::Kind kind;
        qint64 status = 0;
        std::optional<QString> message = std::nullopt;
    };
    const Case cases[] = {
        {"201 is no success", {.status = 201, .body = claudeAnswer}, LLMError::Kind::apiError, 201,
            QString(claudeAnswer)},
        {"401 with the provider's body", {.status = 401, .body = R"({"type": "error"})"}, LLMError::Kind::apiError, 401,
            QStringLiteral(R"({"type": "error"})")},
        {"a body that is no UTF-8", {.status = 500, .body = "\xff\xfe"}, LLMError::Kind::apiError, 500, std::nullopt},
        {"no text and no tool call",
            {.status = 200, .body = R"({"id": "m", "type": "message", "role": "assistant", "model": "c", "content": [],
                    "usage": {"input_tokens": 1, "output_tokens": 0}})"},
            LLMError::Kind::invalidResponse},
        {"an answer that does not decode", {.status = 200, .body = "{}"}, LLMError::Kind::networkError},
        {"no HTTP", {.raw = "nonsense\r\n\r\n"}, LLMError::Kind::invalidResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.response);
        const LLMError error
            = test::llmErrorAs<LLMError>(test::llmFailureOf(claude.chatCompletion({}, claudeOptions())));
        EXPECT_EQ(error.kind, c.kind);
        if (c.kind == LLMError::Kind::apiError) {
            EXPECT_EQ(error.statusCode, c.status);
            EXPECT_EQ(error.message, c.message);
        }
    }

    const qsizetype sent = server.requests().size();
    keys.keys.clear();
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::llmFailureOf(claude.chatCompletion({}, claudeOptions()))).kind,
        LLMError::Kind::missingAPIKey);
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(AnthropicServiceFixture, StructuredCompletionRefusesBeforeSendingAndReadsTheTextOtherwise)
{
    answer({.status = 200,
        .body = R"({"id": "msg_2", "type": "message", "role": "assistant", "model": "c", "stop_reason": "end_turn",
            "content": [{"type": "text", "text": "{\"a\":"}, {"type": "text", "text": "1}"}],
            "usage": {"input_tokens": 3, "output_tokens": 4}})"});
    AnthropicService claude = service();
    struct Case {
        const char* name;
        QString model;
        std::function<void(ChatCompletionOptions&)> set;
        QString refusal;
    };
    const Case cases[] = {
        {"text", QStringLiteral("claude-sonnet-4-5"),
            [](ChatCompletionOptions& o) { o.outputConstraint = OutputConstraint::text(); },
            QStringLiteral("Structured completion requires a JSON output constraint")},
        {"none", QStringLiteral("claude-sonnet-4-5"), [](ChatCompletionOptions&) {},
            QStringLiteral("Structured completion requires an output constraint")},
        {"an older model", QStringLiteral("claude-3-5-sonnet-20241022"),
            [](ChatCompletionOptions& o) { o.responseFormat = ResponseFormat::json; }, claudeStructuredRefusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatCompletionOptions options = claudeOptions(c.model);
        c.set(options);
        const LLMError error
            = test::llmErrorAs<LLMError>(test::llmFailureOf(claude.chatStructuredCompletion({}, options)));
        EXPECT_EQ(error.kind, LLMError::Kind::configurationError);
        EXPECT_EQ(error.message, c.refusal);
    }
    EXPECT_TRUE(server.requests().isEmpty());

    ChatCompletionOptions options = claudeOptions(QStringLiteral("claude-sonnet-4-5-20250929"));
    options.responseFormat = ResponseFormat::json;
    const StructuredChatCompletionResult result = test::awaitWithin(claude.chatStructuredCompletion({}, options));
    EXPECT_EQ(result.rawJSON, QStringLiteral(R"({"a":1})"));
    EXPECT_EQ(result.finishReason, std::nullopt);
    EXPECT_EQ(result.id, QStringLiteral("msg_2"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(test::jsonOf(server.requests().first().body).toObject().contains(QStringLiteral("output_config")));
}

TEST_F(AnthropicServiceFixture, AStreamThatInvolvesToolsIsOneCompletion)
{
    answer({.status = 200,
        .body = R"({"id": "msg_3", "type": "message", "role": "assistant", "model": "c", "stop_reason": "tool_use",
            "content": [{"type": "tool_use", "id": "t9", "name": "look", "input": {"q": 1}}],
            "usage": {"input_tokens": 3, "output_tokens": 4}})"});
    AnthropicService claude = service();
    DirectChatMessage result = claudeMessage(ChatRole::tool, QStringLiteral("found"));
    result.toolCallId = QStringLiteral("t1");
    ChatCompletionOptions options = claudeOptions();
    options.stream = true;
    AsyncStream<ChatCompletionStreamDelta> stream = claude.chatCompletionStream({result}, options);
    const test::ReadDeltas read = test::readAllDeltas(stream);
    EXPECT_FALSE(read.error);
    ASSERT_EQ(read.deltas.size(), 1);
    EXPECT_EQ(read.deltas[0].finishReason, FinishReason::toolCalls);
    ASSERT_TRUE(read.deltas[0].toolCalls);
    EXPECT_EQ(read.deltas[0].toolCalls->first().id, QStringLiteral("t9"));
    EXPECT_EQ(read.deltas[0].id, QStringLiteral("msg_3"));
    EXPECT_FALSE(test::jsonOf(server.requests().first().body).toObject().contains(QStringLiteral("stream")));
}

TEST_F(AnthropicServiceFixture, KeyCheckTakesEveryAnswerAfterTheKeyWasAcceptedAsValid)
{
    AnthropicService claude = service();
    for (const auto& [status, valid] :
        {std::pair{200, true}, {400, true}, {404, true}, {429, true}, {401, false}, {403, false}, {402, false}}) {
        SCOPED_TRACE(status);
        answer({.status = status, .body = "{}"});
        EXPECT_EQ(test::awaitWithin(claude.validateConfiguration()), valid);
    }
    const LoopbackHttpServer::Request& sent = server.requests().first();
    EXPECT_EQ(sent.target, "/v1/messages");
    EXPECT_EQ(sent.headers.value("x-api-key"), "sk-ant-secret");
    EXPECT_EQ(test::jsonOf(sent.body), test::jsonOf(R"({"model": "claude-3-haiku-20240307", "max_tokens": 1,
            "messages": [{"role": "user", "content": "Hi"}]})"));

    answer({.status = 500, .body = "overloaded"});
    const DirectProviderError failing
        = test::llmErrorAs<DirectProviderError>(test::llmFailureOf(claude.validateConfiguration()));
    EXPECT_EQ(failing.kind, DirectProviderError::Kind::apiError);
    EXPECT_EQ(failing.statusCode, 500);

    answer({.raw = "nonsense\r\n\r\n"});
    EXPECT_EQ(test::llmErrorAs<DirectProviderError>(test::llmFailureOf(claude.validateConfiguration())).kind,
        DirectProviderError::Kind::invalidResponse);

    keys.keys.clear();
    EXPECT_EQ(test::llmErrorAs<DirectProviderError>(test::llmFailureOf(claude.validateConfiguration())).kind,
        DirectProviderError::Kind::missingAPIKey);
}

TEST_F(AnthropicServiceFixture, ListsEveryPageOfModels)
{
    server.setHandler([](const LoopbackHttpServer::Request& request) {
        if (request.target == "/v1/models")
            return LoopbackHttpServer::Response{200, R"({"data": [
                {"id": "claude-3-5-sonnet-20241022", "display_name": "Claude Sonnet 3.5", "type": "model",
                 "created_at": "2024-10-22T00:00:00Z", "max_input_tokens": 199999, "max_tokens": 8192,
                 "capabilities": {"structured_outputs": {"supported": false}, "pdf_input": {"supported": true}}},
                {"id": "claude-instant-1.2", "display_name": "Instant", "type": "model", "created_at": "x"}],
                "has_more": true, "first_id": "claude-3-5-sonnet-20241022", "last_id": "claude-instant-1.2"})"};
        if (request.target == "/v1/models?after_id=claude-instant-1.2")
            return LoopbackHttpServer::Response{200, R"({"data": [
                {"id": "claude-3-haiku-20240307", "display_name": "Claude Haiku 3", "type": "model", "created_at": "x"},
                {"id": "claude-sonnet-4-5-20250929", "display_name": "Claude Sonnet 4.5", "type": "model",
                 "created_at": "x", "max_input_tokens": 200000,
                 "capabilities": {"structured_outputs": {"supported": true}, "image_input": {"supported": true}}},
                {"id": "gpt-like", "display_name": "Other", "type": "model", "created_at": "x"}],
                "has_more": false, "last_id": "gpt-like"})"};
        return LoopbackHttpServer::Response{404, "{}"};
    });
    AnthropicService claude = service();
    const QList<DirectLLMModel> models = test::awaitWithin(claude.listLLMModels());

    ASSERT_EQ(server.requests().size(), 2);
    QStringList names;
    for (const DirectLLMModel& model : models)
        names.append(model.displayName);
    EXPECT_EQ(names, (QStringList{"Haiku 3 (2024-03-07)", "Sonnet 3.5 (2024-10-22)", "Sonnet 4.5 (2025-09-29)"}));

    using S = LLMFeatureSupportStatus;
    const DirectLLMModel& haiku = models[0];
    EXPECT_EQ(haiku.providerString, QStringLiteral("anthropic"));
    EXPECT_EQ(haiku.contextWindow, 200000);
    EXPECT_EQ(haiku.inputTokenLimit, 200000);
    EXPECT_EQ(haiku.maxOutputTokens, 4096);
    EXPECT_EQ(haiku.capabilities, AnthropicService::capabilities());
    EXPECT_EQ(haiku.inputCostPer1K, 0.00025);
    EXPECT_EQ(haiku.outputCostPer1K, 0.00125);
    EXPECT_EQ(haiku.featureSupport,
        (LLMFeatureSupport{S::supported, S::supported, S::unsupported, S::supported, S::unsupported, S::supported,
            S::unsupported, S::unsupported, S::unsupported, S::unsupported}));
    const DirectLLMModel& sonnet35 = models[1];
    EXPECT_EQ(sonnet35.contextWindow, 199999);
    EXPECT_EQ(sonnet35.maxOutputTokens, 8192);
    EXPECT_EQ(sonnet35.inputCostPer1K, 0.003);
    EXPECT_EQ(sonnet35.featureSupport->vision, S::supported) << "pdf input counts as vision";
    EXPECT_EQ(sonnet35.featureSupport->multimodal, S::supported);
    EXPECT_EQ(sonnet35.featureSupport->longContext, S::unsupported);
    EXPECT_EQ(sonnet35.featureSupport->structuredOutputs, S::unsupported);
    const DirectLLMModel& sonnet45 = models[2];
    EXPECT_EQ(sonnet45.inputCostPer1K, std::nullopt);
    EXPECT_EQ(sonnet45.featureSupport->longContext, S::supported);
    EXPECT_EQ(sonnet45.featureSupport->structuredOutputs, S::supported);
}

TEST_F(AnthropicServiceFixture, ModelListFailures)
{
    AnthropicService claude = service();
    answer({.status = 500, .body = "\xff"});
    const DirectProviderError api = test::llmErrorAs<DirectProviderError>(test::llmFailureOf(claude.listLLMModels()));
    EXPECT_EQ(api.kind, DirectProviderError::Kind::apiError);
    EXPECT_EQ(api.statusCode, 500);
    EXPECT_EQ(api.message, std::nullopt);

    answer(
        {.status = 200, .body = R"({"data": [{"id": "claude-3", "display_name": "d", "type": "model", "created_at": "x",
            "capabilities": {"thinking": {}}}], "has_more": false})"});
    EXPECT_THROW(test::awaitWithin(claude.listLLMModels()), DecodingError);

    const qsizetype before = server.requests().size();
    server.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{200, R"({"data": [], "has_more": true, "last_id": "same"})"};
    });
    EXPECT_TRUE(test::awaitWithin(claude.listLLMModels()).isEmpty());
    EXPECT_EQ(server.requests().size() - before, 2) << "a page that does not move on ends the list";

    // A server that names a new cursor on every page is paged only so far, and what it sent is kept.
    const qsizetype beforeEndless = server.requests().size();
    int pages = 0;
    server.setHandler([&pages](const LoopbackHttpServer::Request&) {
        const QByteArray id = "claude-3-haiku-" + QByteArray::number(++pages);
        return LoopbackHttpServer::Response{200,
            R"({"data": [{"id": ")" + id
                + R"(", "display_name": "d", "type": "model", "created_at": "x"}], "has_more": true, "last_id": ")" + id
                + R"("})"};
    });
    EXPECT_EQ(test::awaitWithin(claude.listLLMModels()).size(), AnthropicService::maxModelPages);
    EXPECT_EQ(server.requests().size() - beforeEndless, AnthropicService::maxModelPages);

    keys.keys.clear();
    EXPECT_EQ(test::llmErrorAs<DirectProviderError>(test::llmFailureOf(claude.listLLMModels())).kind,
        DirectProviderError::Kind::missingAPIKey);
}

TEST(AnthropicServiceCatalogue, DisplayNamesAndTheChatFilter)
{
    struct NameCase {
        const char* id;
        const char* expected;
    };
    const NameCase names[] = {
        {"claude-3-5-sonnet-20241022", "Sonnet 3.5 (2024-10-22)"},
        {"claude-3-haiku-20240307", "Haiku 3 (2024-03-07)"},
        {"claude-3-opus-20240229", "Opus 3 (2024-02-29)"},
        {"claude-haiku-4-5-20241022", "Haiku 4.5 (2024-10-22)"},
        {"claude-opus-4-20250514", "Opus 4 (2025-05-14)"},
        {"claude-3-5-20241022", "Provider Name"},
        {"claude-sonnet-4-5", "Provider Name"},
        {"claude-x-y-20241022", "Provider Name"},
        {"claude-3-5-SONNET-v2-20241022", "Sonnet V2 3.5 (2024-10-22)"},
    };
    for (const NameCase& c : names) {
        const AnthropicService::AnthropicModel model{
            QString::fromLatin1(c.id), QStringLiteral("Provider Name"), QStringLiteral("model"), QStringLiteral("x")};
        EXPECT_EQ(model.displayName(), QString::fromLatin1(c.expected)) << c.id;
    }

    struct FilterCase {
        const char* id;
        const char* type;
        bool kept;
    };
    const FilterCase filters[] = {
        {"claude-3-5-sonnet-20241022", "model", true},
        {"claude-instant-1.2", "model", false},
        {"claude-3-100k", "model", false},
        {"CLAUDE-OPUS-4-1", "other", true},
        {"claude-2.1", "model", false},
        {"gpt-4o", "model", false},
        {"gpt-claude-sonnet", "other", true},
        {"other-4", "other", false},
    };
    for (const FilterCase& c : filters) {
        const AnthropicService::AnthropicModel model{
            QString::fromLatin1(c.id), QStringLiteral("n"), QString::fromLatin1(c.type), QStringLiteral("x")};
        EXPECT_EQ(AnthropicService::isChatModel(model), c.kept) << c.id;
    }

    QNetworkAccessManager session;
    test::FakeProviderKeys keys;
    const AnthropicService claude(session, keys);
    EXPECT_FALSE(claude.supportsFeature(LLMFeatureKey::multimodal));
    EXPECT_TRUE(claude.supportsFeature(LLMFeatureKey::vision));
    EXPECT_TRUE(claude.supportsFeature(LLMFeatureKey::longContext));
    EXPECT_EQ(claude.getLLMCapabilities().maxOutputTokens, 4096);
    EXPECT_EQ(claude.getLLMCapabilities().temperatureRange, (ClosedRange{0.0, 1.0}));
}

QByteArray claudeEvent(const char* name, const QByteArray& json)
{
    return "event: " + QByteArray(name) + "\ndata: " + json + "\n\n";
}

QByteArray claudeText(const char* text)
{
    return claudeEvent("content_block_delta",
        R"({"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": ")" + QByteArray(text)
            + R"("}})");
}

const QByteArray claudeStart = claudeEvent("message_start",
    R"({"type": "message_start", "message": {"id": "msg_s", "model": "claude-answering", "usage": {"input_tokens": 7}}})");

TEST_F(AnthropicServiceFixture, StreamsEachEventAsItArrives)
{
    auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
    answer({.status = 200, .pacedBody = body});
    AnthropicService claude = service();
    AsyncStream<ChatCompletionStreamDelta> stream
        = claude.chatCompletionStream({claudeMessage(ChatRole::user, QStringLiteral("hi"))}, claudeOptions());

    body->send(claudeStart + claudeText("Hel"));
    const std::optional<ChatCompletionStreamDelta> start = test::awaitWithin(stream.next());
    ASSERT_TRUE(start);
    EXPECT_EQ(start->role, ChatRole::assistant);
    const std::optional<ChatCompletionStreamDelta> text = test::awaitWithin(stream.next());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->content, QStringLiteral("Hel"));
    EXPECT_TRUE(body->isConnected()) << "the first piece came before the answer ended";

    body->send(claudeEvent("ping", R"({"type": "ping"})") + claudeText("lo")
        + claudeEvent("message_delta",
            R"({"type": "message_delta", "delta": {"stop_reason": "max_tokens"}, "usage": {"output_tokens": 4}})")
        + claudeEvent("message_stop", R"({"type": "message_stop"})"));
    const test::ReadDeltas rest = test::readAllDeltas(stream);
    EXPECT_FALSE(rest.error);
    ASSERT_EQ(rest.deltas.size(), 2);
    EXPECT_EQ(rest.deltas[0].content, QStringLiteral("lo"));
    EXPECT_EQ(rest.deltas[1].finishReason, FinishReason::length);
    EXPECT_EQ(rest.deltas[1].usage, (TokenUsage{7, 4, 11}));
    EXPECT_TRUE(test::waitUntil([&] { return !body->isConnected(); }))
        << "after message_stop the rest of the body is not read";

    const LoopbackHttpServer::Request& sent = server.requests().first();
    EXPECT_EQ(sent.target, "/v1/messages");
    EXPECT_EQ(sent.headers.value("x-api-key"), "sk-ant-secret");
    EXPECT_EQ(test::jsonOf(sent.body).toObject().value(QStringLiteral("stream")), true);
}

TEST_F(AnthropicServiceFixture, AStreamEndsWithTheFailureThatStopsIt)
{
    struct Case {
        const char* name;
        int status;
        QList<QByteArray> pieces;
        bool drop;
        int deltas;
        std::function<void(std::exception_ptr)> check;
    };
    const Case cases[] = {
        {"the provider's error event", 200,
            {claudeStart + claudeText("a"),
                claudeEvent(
                    "error", R"({"type": "error", "error": {"type": "overloaded_error", "message": "Overloaded"}})")},
            false, 2,
            [](std::exception_ptr error) {
                const LLMError api = test::llmErrorAs<LLMError>(error);
                EXPECT_EQ(api.kind, LLMError::Kind::apiError);
                EXPECT_EQ(api.message, QStringLiteral("Overloaded"));
            }},
        {"a connection dropped mid-body", 200, {claudeStart, "event: content_block_delta\ndata: {\"ty"}, true, 1,
            [](std::exception_ptr error) { EXPECT_THROW(std::rethrow_exception(error), TransportError); }},
        // How the client may see that drop: the body ending in the middle of a line.
        {"a body that ends inside a line", 200, {claudeStart, "event: content_block_delta\ndata: {\"ty"}, false, 1,
            [](std::exception_ptr error) { EXPECT_THROW(std::rethrow_exception(error), TransportError); }},
        {"a 401 with the provider's body", 401, {R"({"type": "error", "error": {"message": "invalid x-api-key"}})"},
            false, 0,
            [](std::exception_ptr error) {
                const LLMError api = test::llmErrorAs<LLMError>(error);
                EXPECT_EQ(api.statusCode, 401);
                EXPECT_EQ(
                    api.message, QStringLiteral(R"({"type": "error", "error": {"message": "invalid x-api-key"}})"));
            }},
        {"a 201", 201, {claudeStart}, false, 0,
            [](std::exception_ptr error) { EXPECT_EQ(test::llmErrorAs<LLMError>(error).statusCode, 201); }},
    };
    AnthropicService claude = service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
        answer({.status = c.status, .pacedBody = body});
        for (const QByteArray& piece : c.pieces)
            body->send(piece);
        if (c.drop)
            body->drop();
        else
            body->finish();
        AsyncStream<ChatCompletionStreamDelta> stream = claude.chatCompletionStream({}, claudeOptions());
        const test::ReadDeltas read = test::readAllDeltas(stream);
        EXPECT_EQ(read.deltas.size(), c.deltas);
        ASSERT_TRUE(read.error);
        c.check(read.error);
    }
}

TEST_F(AnthropicServiceFixture, ATruncatedStreamEndsWithItsLastEvent)
{
    auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
    answer({.status = 200, .pacedBody = body});
    body->send(claudeStart + "event: content_block_delta\n"
        + R"(data: {"type": "content_block_delta", "delta": {"type": "text_delta", "text": "end"}})");
    body->finish();
    AnthropicService claude = service();
    AsyncStream<ChatCompletionStreamDelta> stream = claude.chatCompletionStream({}, claudeOptions());
    const test::ReadDeltas read = test::readAllDeltas(stream);
    EXPECT_FALSE(read.error);
    ASSERT_EQ(read.deltas.size(), 2);
    EXPECT_EQ(read.deltas[1].content, QStringLiteral("end"));

    keys.keys.clear();
    AsyncStream<ChatCompletionStreamDelta> keyless = claude.chatCompletionStream({}, claudeOptions());
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::readAllDeltas(keyless).error).kind, LLMError::Kind::missingAPIKey);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(AnthropicServiceFixture, DroppingTheStreamAbortsTheRequest)
{
    auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
    answer({.status = 200, .pacedBody = body});
    AnthropicService claude = service();
    {
        AsyncStream<ChatCompletionStreamDelta> stream = claude.chatCompletionStream({}, claudeOptions());
        body->send(claudeStart);
        ASSERT_TRUE(test::awaitWithin(stream.next()));
        ASSERT_TRUE(body->isConnected());
    }
    EXPECT_TRUE(test::waitUntil([&] { return !body->isConnected(); }));
}

} // namespace
