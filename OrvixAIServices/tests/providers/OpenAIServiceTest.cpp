#include "providers/OpenAIService.h"

#include "OpenAITestSupport.h"
#include "languagemodels/DirectFeatureSupport.h"
#include "languagemodels/DirectProviderError.h"

#include "CodingTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace orvix;
using test::LoopbackHttpServer;
using test::openAIErrorOf;
using test::OpenAIServiceFixture;

namespace {

const char* const openAIChatAnswer = R"({"id": "chatcmpl-1", "object": "chat.completion", "created": 1700000000,
    "model": "gpt-4o-2024-08-06", "choices": [{"index": 0, "message": {"role": "developer", "content": "Hello"},
    "finish_reason": "stop"}], "usage": {"prompt_tokens": 10, "completion_tokens": 5, "total_tokens": 99}})";

QList<DirectChatMessage> openAIGreeting()
{
    return {DirectChatMessage{ChatRole::system, QStringLiteral("Be brief.")},
        DirectChatMessage{ChatRole::user, QStringLiteral("Hi")}};
}

QJsonObject openAISentBody(const LoopbackHttpServer::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

TEST_F(OpenAIServiceFixture, AChatCompletionSendsTheOptionsAndReportsTheRequestedModel)
{
    answer({.status = 200, .body = openAIChatAnswer});
    ChatCompletionOptions options{.model = QStringLiteral("gpt-4o"),
        .temperature = 0.2,
        .maxTokens = 300,
        .stop = QStringList{QStringLiteral("END")},
        .systemPrompt = QStringLiteral("not sent"),
        .responseFormat = ResponseFormat::text};
    OpenAIService openAI = service();
    const ChatCompletionResult result = test::awaitWithin(openAI.chatCompletion(openAIGreeting(), options));

    EXPECT_EQ(result.content, u"Hello");
    EXPECT_EQ(result.role, ChatRole::assistant);
    EXPECT_EQ(result.model, u"gpt-4o");
    EXPECT_EQ(result.usage, (TokenUsage{10, 5, 15}));
    EXPECT_EQ(result.finishReason, FinishReason::stop);
    EXPECT_EQ(result.id, u"chatcmpl-1");
    EXPECT_EQ(result.metadata, test::jsonObject(R"({"provider": "openai"})"));
    EXPECT_FALSE(result.toolCalls);

    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request& sent = server.requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/v1/chat/completions");
    EXPECT_EQ(sent.headers.value("authorization"), "Bearer sk-test");
    EXPECT_EQ(sent.headers.value("content-type"), "application/json");
    EXPECT_FALSE(sent.headers.contains("accept") && sent.headers.value("accept").contains("event-stream"));
    EXPECT_EQ(openAISentBody(sent), test::jsonObject(R"({"model": "gpt-4o", "temperature": 0.2, "max_tokens": 300,
        "stop": ["END"], "messages": [{"role": "system", "content": "Be brief."}, {"role": "user", "content": "Hi"}]})"));
}

TEST_F(OpenAIServiceFixture, ToolCallsComeBackWithoutTheIncompleteOnes)
{
    answer({.status = 200, .body = R"({"id": "c", "object": "chat.completion", "created": 1, "model": "m",
        "choices": [{"index": 0, "finish_reason": "tool_calls", "message": {"role": "assistant", "content": null,
        "tool_calls": [{"id": "call_1", "type": "function", "function": {"name": "lookup", "arguments": "{\"q\":1}"}},
                       {"id": "call_2", "type": "function", "function": {"name": "lookup"}}]}}]})"});
    ChatCompletionOptions options{.model = QStringLiteral("gpt-4.1"),
        .tools = QList<DirectChatTool>{{QStringLiteral("lookup"), QStringLiteral("Looks up."),
            StructuredOutputSpec{QStringLiteral("lookup"), QStringLiteral(R"({"type":"object"})"), false}}},
        .toolChoice = ChatToolChoice::required(),
        .parallelToolCalls = false};
    OpenAIService openAI = service();
    const ChatCompletionResult result = test::awaitWithin(openAI.chatCompletion(openAIGreeting(), options));

    EXPECT_EQ(result.content, u"");
    EXPECT_EQ(result.finishReason, FinishReason::toolCalls);
    EXPECT_EQ(result.toolCalls,
        (QList<DirectToolCall>{{QStringLiteral("call_1"), QStringLiteral("lookup"), QStringLiteral("{\"q\":1}")}}));
    const QJsonObject body = openAISentBody(server.requests()[0]);
    EXPECT_EQ(body.value("tools").toArray().size(), 1);
    EXPECT_EQ(body.value("tool_choice"), QJsonValue("required"));
    EXPECT_EQ(body.value("parallel_tool_calls"), QJsonValue(false));
    EXPECT_FALSE(body.contains("response_format"));
}

TEST_F(OpenAIServiceFixture, StructuredCompletionNeedsAJsonConstraintAndSendsIt)
{
    answer({.status = 200, .body = R"({"id": "c", "object": "chat.completion", "created": 1, "model": "m",
        "choices": [{"index": 0, "message": {"role": "assistant", "content": "{\"a\":1}", "refusal": "partly"}}]})"});
    OpenAIService openAI = service();

    const StructuredOutputSpec schema{
        QStringLiteral("answer"), QStringLiteral(R"({"type":"object","properties":{"a":{"type":"integer"}}})"), true};
    const StructuredChatCompletionResult structured
        = test::awaitWithin(openAI.chatStructuredCompletion(openAIGreeting(),
            {.model = QStringLiteral("gpt-4o"), .outputConstraint = OutputConstraint::jsonSchema(schema)}));
    EXPECT_EQ(structured.rawJSON, u"{\"a\":1}");
    EXPECT_EQ(structured.refusal, u"partly");
    EXPECT_EQ(structured.model, u"gpt-4o");
    const QJsonObject format = openAISentBody(server.requests().last()).value("response_format").toObject();
    EXPECT_EQ(format.value("type"), QJsonValue("json_schema"));

    test::awaitWithin(openAI.chatStructuredCompletion(
        openAIGreeting(), {.model = QStringLiteral("gpt-4o"), .responseFormat = ResponseFormat::json}));
    EXPECT_EQ(openAISentBody(server.requests().last()).value("response_format").toObject(),
        test::jsonObject(R"({"type": "json_object"})"));

    const qsizetype sent = server.requests().size();
    const struct {
        ChatCompletionOptions options;
        const char* text;
    } refused[] = {
        {{.model = QStringLiteral("gpt-4o"), .responseFormat = ResponseFormat::markdown},
            "Configuration error: Structured completion requires an output constraint"},
        {{.model = QStringLiteral("gpt-4o"), .outputConstraint = OutputConstraint::text()},
            "Configuration error: Structured completion requires a JSON output constraint"},
    };
    for (const auto& c : refused) {
        const auto error
            = openAIErrorOf<LLMError>(failureOf(openAI.chatStructuredCompletion(openAIGreeting(), c.options)));
        EXPECT_EQ(error.kind, LLMError::Kind::configurationError);
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(OpenAIServiceFixture, ChatFailuresBecomeLLMErrors)
{
    using Kind = LLMError::Kind;
    const struct {
        const char* name;
        LoopbackHttpServer::Response response;
        Kind kind;
    } cases[] = {
        {"400", {.status = 400, .body = R"({"error": {"message": "bad"}})"}, Kind::apiError},
        {"201 is no success", {.status = 201, .body = openAIChatAnswer}, Kind::apiError},
        {"not JSON", {.status = 200, .body = "data: {}"}, Kind::networkError},
        {"no choice", {.status = 200, .body = R"({"id": "c", "object": "o", "created": 1, "model": "m",
            "choices": []})"},
            Kind::invalidResponse},
        {"a choice without message", {.status = 200, .body = R"({"id": "c", "object": "o", "created": 1,
            "model": "m", "choices": [{"index": 0}]})"},
            Kind::invalidResponse},
        {"not HTTP", {.raw = "garbage\r\n\r\n"}, Kind::invalidResponse},
        {"dropped", {.status = 200, .body = QByteArray(4000, ' '), .dropMidBody = true}, Kind::networkError},
    };
    OpenAIService openAI = service();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.response);
        const auto error = openAIErrorOf<LLMError>(
            failureOf(openAI.chatCompletion(openAIGreeting(), {.model = QStringLiteral("gpt-4o")})));
        EXPECT_EQ(error.kind, c.kind);
        if (c.kind == Kind::apiError) {
            EXPECT_EQ(error.statusCode, c.response.status);
            EXPECT_EQ(error.message, QString::fromUtf8(c.response.body));
        }
    }
    const qsizetype sent = server.requests().size();
    keys.keys.clear();
    EXPECT_EQ(openAIErrorOf<LLMError>(failureOf(openAI.chatCompletion(openAIGreeting(), {.model = "gpt-4o"}))).kind,
        Kind::missingAPIKey);
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(OpenAIServiceFixture, TheKeyCheckAnswersOnlyForAClientError)
{
    OpenAIService openAI = service();
    for (const auto& [status, valid] : {std::pair{200, true}, std::pair{401, false}, std::pair{404, false}}) {
        answer({.status = status, .body = "{}"});
        EXPECT_EQ(test::awaitWithin(openAI.validateConfiguration()), valid) << status;
    }
    EXPECT_EQ(server.requests().last().method, "GET");
    EXPECT_EQ(server.requests().last().target, "/v1/models");
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer sk-test");

    answer({.status = 503, .body = "down"});
    const auto unavailable = openAIErrorOf<DirectProviderError>(failureOf(openAI.validateConfiguration()));
    EXPECT_EQ(unavailable.kind, DirectProviderError::Kind::apiError);
    EXPECT_EQ(unavailable.statusCode, 503);
    answer({.raw = "garbage\r\n\r\n"});
    EXPECT_EQ(openAIErrorOf<DirectProviderError>(failureOf(openAI.validateConfiguration())).kind,
        DirectProviderError::Kind::invalidResponse);
    keys.keys.clear();
    EXPECT_EQ(openAIErrorOf<DirectProviderError>(failureOf(openAI.validateAPIKey())).kind,
        DirectProviderError::Kind::missingAPIKey);
}

TEST_F(OpenAIServiceFixture, TheModelListKeepsEachProvidersChatModelsInOrder)
{
    answer({.status = 200, .body = R"({"object": "list", "data": [
        {"id": "whisper-large-v3", "object": "model", "created": 1, "owned_by": "o"},
        {"id": "gpt-4o-mini", "object": "model", "created": 1, "owned_by": "o"},
        {"id": "Example-Audio-Model", "object": "model", "created": 1, "owned_by": "o"},
        {"id": "QWEN-3-235B-A22B-INSTRUCT-2507", "object": "model", "created": 1, "owned_by": "o"},
        {"id": "gpt-4o-realtime-test", "object": "model", "created": 1, "owned_by": "o"},
        {"id": "llama-3.3-70b", "object": "model", "created": 1, "owned_by": "o"},
        {"id": "gpt-4.1-mini-2030-01-02", "object": "model", "created": 1, "owned_by": "o"}]})"});
    const auto idsOf = [](const QList<DirectLLMModel>& models) {
        QStringList ids;
        for (const DirectLLMModel& model : models)
            ids.append(model.id);
        return ids;
    };
    OpenAIService openAI = service();
    const QList<DirectLLMModel> openAIModels = test::awaitWithin(openAI.listLLMModels());
    EXPECT_EQ(idsOf(openAIModels), (QStringList{"gpt-4.1-mini-2030-01-02", "gpt-4o-mini"}));
    const DirectLLMModel& dated = openAIModels[0];
    EXPECT_EQ(dated.displayName, u"GPT-4.1 Mini (2030-01-02)");
    EXPECT_EQ(dated.contextWindow, 1000000);
    EXPECT_EQ(dated.maxOutputTokens, 4096);
    EXPECT_EQ(dated.providerString, u"openai");
    EXPECT_EQ(dated.capabilities, OpenAIService::fixedLLMCapabilities());
    EXPECT_EQ(dated.featureSupport, directFeatureSupport(AIProvider::Configurable::openai, dated.id));
    EXPECT_FALSE(dated.inputCostPer1K);
    EXPECT_EQ(openAIModels[1].inputCostPer1K, 0.00015);
    EXPECT_EQ(openAIModels[1].outputCostPer1K, 0.0006);

    OpenAIService groq = service(AIProvider::Configurable::groq);
    const QList<DirectLLMModel> groqModels = test::awaitWithin(groq.listLLMModels());
    EXPECT_EQ(idsOf(groqModels),
        (QStringList{"QWEN-3-235B-A22B-INSTRUCT-2507", "gpt-4.1-mini-2030-01-02", "gpt-4o-mini", "gpt-4o-realtime-test",
            "llama-3.3-70b"}));
    EXPECT_FALSE(groqModels[0].maxOutputTokens);
    EXPECT_EQ(groqModels[0].providerString, u"groq");
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer gsk-test");

    OpenAIService cerebras = service(AIProvider::Configurable::cerebras);
    EXPECT_EQ(idsOf(test::awaitWithin(cerebras.listLLMModels())),
        (QStringList{"gpt-4.1-mini-2030-01-02", "gpt-4o-mini", "gpt-4o-realtime-test", "llama-3.3-70b"}));

    answer({.status = 200, .body = R"({"object": "list", "data": []})"});
    EXPECT_TRUE(test::awaitWithin(openAI.listLLMModels()).isEmpty());
    answer({.status = 200, .body = "not json"});
    EXPECT_THROW(test::awaitWithin(openAI.listLLMModels()), DecodingError);
    answer({.status = 401, .body = "no"});
    const auto rejected = openAIErrorOf<DirectProviderError>(failureOf(openAI.listLLMModels()));
    EXPECT_EQ(rejected.kind, DirectProviderError::Kind::apiError);
    EXPECT_EQ(rejected.message, u"no");
}

TEST(OpenAIServiceCatalogueTest, ChatFilterDisplayNamesAndContextWindows)
{
    const struct {
        const char* id;
        bool chat;
        const char* name;
        std::optional<qint64> context;
    } cases[] = {
        {"gpt-4o", true, "GPT-4o", 128000},
        {"gpt-4o-2030-01-02", false, "GPT 4o 2030 01 02", std::nullopt},
        {"gpt-4.1-mini-2030-01-02", true, "GPT-4.1 Mini (2030-01-02)", 1000000},
        {"o1-2030-01-02", true, "O1 (2030-01-02)", std::nullopt},
        {"o3-pro", true, "O3 Pro", 200000},
        {"gpt-4o-realtime-test", false, "GPT 4o Realtime Test", std::nullopt},
        {"gpt-4o-search-test", false, "GPT 4o Search Test", std::nullopt},
        {"gpt-4o-realtime-preview", false, "GPT 4o Realtime Preview", std::nullopt},
        {"gpt-4o-mini-transcribe", false, "GPT-4O-MINI Transcribe", std::nullopt},
        {"gpt-x-tts", false, "GPT-X TTS", std::nullopt},
        {"gpt-5-test", true, "GPT 5 Test", 256000},
        {"gpt-5.2", true, "GPT-5.2", 256000},
        {"gpt-5.3", true, "GPT 5.3", 256000},
        {"gpt-5-codex", false, "GPT 5 Codex", 256000},
        {"text-moderation-test", false, "Text Moderation Test", std::nullopt},
        {"chatgpt-4o-latest", true, "ChatGPT 4o Latest", std::nullopt},
        {"custommodel", false, "CUSTOMMODEL", std::nullopt},
        {"my_custom_model", false, "My Custom Model", std::nullopt},
        {"whisper-1", false, "Whisper", std::nullopt},
        {"gpt-4", false, "GPT-4", 8192},
        {"o4-mini-2030-01-02", true, "O4 Mini (2030-01-02)", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString id = QString::fromUtf8(c.id);
        EXPECT_EQ(OpenAIService::isChatModel(id), c.chat) << c.id;
        EXPECT_EQ(OpenAIService::displayName(id), QString::fromUtf8(c.name)) << c.id;
        EXPECT_EQ(OpenAIService::contextWindow(id), c.context) << c.id;
    }
    EXPECT_EQ(OpenAIService::formatModelName(QStringLiteral("o")), u"O");
    EXPECT_EQ(OpenAIService::formatModelName(QStringLiteral("omni-large")), u"Omni Large");
}

TEST(OpenAIServiceCatalogueTest, TranscriptionModelIdsAndDiarizingModels)
{
    EXPECT_EQ(OpenAIService::normalizedModelID(QStringLiteral(" OpenAI/GPT-4o-Transcribe\n")), u"gpt-4o-transcribe");
    const struct {
        std::optional<QString> model;
        bool diarization;
        const char* id;
    } cases[] = {
        {std::nullopt, true, "whisper-1"},
        {QStringLiteral("gpt-4o-mini-transcribe"), true, "gpt-4o-transcribe-diarize"},
        {QStringLiteral("openai/GPT-4o-Transcribe"), true, "gpt-4o-transcribe-diarize"},
        {QStringLiteral("gpt-4o-mini-transcribe"), false, "gpt-4o-mini-transcribe"},
    };
    for (const auto& c : cases) {
        DirectTranscriptionOptions options{.enableDiarization = c.diarization, .model = c.model};
        EXPECT_EQ(OpenAIService::transcriptionModelID(options), QString::fromUtf8(c.id)) << c.id;
    }
    EXPECT_TRUE(OpenAIService::isDiarizationModel(QStringLiteral("GPT-4o-Transcribe-Diarize-Test")));
    EXPECT_TRUE(OpenAIService::isDiarizationModel(QStringLiteral("gpt-4o-mini-transcribe-diarize")));
    EXPECT_FALSE(OpenAIService::isDiarizationModel(QStringLiteral("gpt-4o-transcribe")));
    EXPECT_FALSE(OpenAIService::isDiarizationModel(QStringLiteral("gpt-4o-transcribe-diarizer")));
}

TEST(DirectFeatureSupportTest, EachProvidersModelsHaveTheirRecordedFeatures)
{
    using S = LLMFeatureSupportStatus;
    const auto row = [](const LLMFeatureSupport& support) {
        QString text;
        for (const LLMFeatureKey key : LLMFeatureKey::allCases())
            text += support.status(key) == S::supported ? u'+' : support.status(key) == S::unsupported ? u'-' : u'?';
        return text;
    };
    // streaming, functions, vision, systemPrompts, fineTuning, json, structuredOutputs, markdown, longContext,
    // multimodal
    const struct {
        AIProvider::Configurable provider;
        const char* id;
        const char* features;
    } cases[] = {
        {AIProvider::Configurable::openai, "GPT-4o-mini", "++++-++-?+"},
        {AIProvider::Configurable::openai, "gpt-5", "++++-++-?+"},
        {AIProvider::Configurable::openai, "chatgpt-4o-latest", "++++-++-?+"},
        {AIProvider::Configurable::openai, "o3-mini", "+--+-+--?-"},
        {AIProvider::Configurable::cerebras, "llama-3.3-70b", "++-+-++-?-"},
        {AIProvider::Configurable::groq, "OpenAI/GPT-OSS-20B", "++-+-++-?-"},
        {AIProvider::Configurable::groq, "llama-3.3-70b", "++-+-+--?-"},
        {AIProvider::Configurable::anthropic, "claude", "??????????"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row(directFeatureSupport(c.provider, QString::fromUtf8(c.id))), QString::fromUtf8(c.features))
            << c.id;
}

TEST_F(OpenAIServiceFixture, AStreamedChatReadsTheServersEventsUnlessToolsAreInvolved)
{
    answer({.body = "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"Hel\"}}]}\n\n"
                    "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"},\"finish_reason\":\"stop\"}]}\n\n"
                    "data: [DONE]\n\n"});
    OpenAIService openAI = service();
    const test::CollectedChatStream streamed = test::awaitWithin(test::collectChatStream(
        openAI.chatCompletionStream(openAIGreeting(), {.model = QStringLiteral("gpt-4o"), .maxTokens = 5})));
    EXPECT_FALSE(streamed.error);
    EXPECT_EQ(streamed.contents(), (QStringList{"Hel", "lo"}));
    EXPECT_EQ(streamed.deltas.last().finishReason, FinishReason::stop);
    const LoopbackHttpServer::Request& sent = server.requests().last();
    EXPECT_EQ(sent.target, "/v1/chat/completions");
    EXPECT_EQ(sent.headers.value("accept"), "text/event-stream");
    EXPECT_EQ(sent.headers.value("authorization"), "Bearer sk-test");
    EXPECT_EQ(openAISentBody(sent).value("stream"), QJsonValue(true));
    EXPECT_EQ(openAISentBody(sent).value("max_tokens"), QJsonValue(5));

    // A conversation with a tool result is answered by one whole completion, sent without "stream".
    answer({.status = 200, .body = openAIChatAnswer});
    QList<DirectChatMessage> withTool = openAIGreeting();
    withTool.append(DirectChatMessage{
        .role = ChatRole::tool, .content = QStringLiteral("42"), .toolCallId = QStringLiteral("call_1")});
    const test::CollectedChatStream whole = test::awaitWithin(test::collectChatStream(
        openAI.chatCompletionStream(withTool, {.model = QStringLiteral("gpt-4o"), .stream = true})));
    EXPECT_FALSE(whole.error);
    ASSERT_EQ(whole.deltas.size(), 1);
    EXPECT_EQ(whole.deltas[0].content, u"Hello");
    EXPECT_EQ(whole.deltas[0].usage, (TokenUsage{10, 5, 15}));
    EXPECT_NE(server.requests().last().headers.value("accept"), "text/event-stream");
    EXPECT_FALSE(openAISentBody(server.requests().last()).contains("stream"));

    const qsizetype requestCount = server.requests().size();
    keys.keys.clear();
    const test::CollectedChatStream keyless = test::awaitWithin(
        test::collectChatStream(openAI.chatCompletionStream(openAIGreeting(), {.model = QStringLiteral("gpt-4o")})));
    EXPECT_EQ(openAIErrorOf<LLMError>(keyless.error).kind, LLMError::Kind::missingAPIKey);
    EXPECT_EQ(server.requests().size(), requestCount);
}
