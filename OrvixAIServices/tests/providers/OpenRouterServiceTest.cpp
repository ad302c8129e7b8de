/*
 * Tests the OpenRouter client in two ways: static functions that build request bodies, decode
 * models and filter the catalogue are called directly, while completions, streams, key checks and
 * model lists run against a loopback HTTP server. In the latter a test sets the reply with
 * answer(), makes the call through service(), then checks both the result and the recorded
 * request. Stream tests hold the reply open with a paced body to control when each piece arrives.
 * The fixture's session, server and keys outlive the services made from them, and clearing the
 * keys midway affects a service that already exists.
 */
#include "providers/OpenRouterService.h"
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

// Each test gets a fresh fixture, so recorded requests and keys do not carry over. Within one test
// they do, which is why several tests note the request count before a call that must send nothing.
class OpenRouterServiceFixture : public ::testing::Test {
protected:
    // The service's log category is switched off because many tests provoke failures that would
    // fill the output.
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.OpenRouterService=false"));
        keys.keys.insert(AIProvider::Configurable::openrouter, QStringLiteral("sk-or-secret"));
    }
    // Filter rules apply to the whole process, so they are cleared again for the tests that
    // follow.
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    // The path /api/v1 is part of the base URL, which is why the recorded targets begin with it.
    // The 20 s time-out is there to end a hang; no test waits for it.
    OpenRouterService service()
    {
        return OpenRouterService(session, keys,
            {.baseURL = QUrl(server.url().toString() + QStringLiteral("/api/v1")), .requestTimeout = 20s});
    }
    // The handler keeps its own copy of the response and gives it to each request until the next
    // call replaces it. A paced body is held by shared pointer, so the copies still refer to the
    // one body the test controls.
    void answer(LoopbackHttpServer::Response response)
    {
        server.setHandler([response](const LoopbackHttpServer::Request&) { return response; });
    }

    QNetworkAccessManager session;
    LoopbackHttpServer server;
    test::FakeProviderKeys keys;
};

// Sets nothing but the model, so a member that turns up in a body beyond model and messages comes
// from the test's own settings or from the service.
ChatCompletionOptions routerOptions(const QString& model = QStringLiteral("anthropic/claude-3.5-sonnet"))
{
    ChatCompletionOptions options;
    options.model = model;
    return options;
}

// Holds three traps for the mapping: a dated model name that differs from the requested one, a
// total of 99 where 10 + 5 makes 15, and a second tool call that has no arguments.
const char* const routerAnswer = R"({"id": "gen-1", "object": "chat.completion", "created": 1700000000,
    "model": "anthropic/claude-3.5-sonnet-20241022",
    "choices": [{"index": 0, "finish_reason": "tool_calls", "message": {"role": "assistant", "content": "Hi",
        "tool_calls": [{"id": "call_1", "type": "function", "function": {"name": "look", "arguments": "{\"q\":1}"}},
                       {"id": "call_2", "type": "function", "function": {"name": "no arguments"}}]}}],
    "usage": {"prompt_tokens": 10, "completion_tokens": 5, "total_tokens": 99}})";

// One catalogue entry with the fields every model must have.
QByteArray routerModel(const char* id, const char* name, const char* modality = "text->text",
    const char* prompt = "0.000003", const char* completion = "0.000015", const char* extra = "")
{
    // The extra text lands inside the entry right after top_provider, so it must bring its own
    // leading comma, as in , "per_request_limits": {}. Prices are put in quotes because the
    // catalogue states them as text. Nothing is escaped, so arguments must not contain bare quotes
    // unless they are meant as JSON.
    return QByteArray(R"({"id": ")") + id + R"(", "name": ")" + name + R"(", "context_length": 128000,
        "architecture": {"modality": ")"
        + modality + R"(", "tokenizer": "Other"},
        "pricing": {"prompt": ")"
        + prompt + R"(", "completion": ")" + completion + R"("},
        "top_provider": {"is_moderated": false})"
        + extra + "}";
}

// Goes through the real decoder instead of filling the record by hand, so the catalogue tests also
// notice when a member is renamed or becomes required.
OpenRouterService::OpenRouterModel routerModelRecord(const char* id, const char* name = "Model",
    const char* modality = "text->text", const char* prompt = "0.000003", const char* completion = "0.000015",
    const char* extra = "")
{
    return decodeJson<OpenRouterService::OpenRouterModel>(routerModel(id, name, modality, prompt, completion, extra));
}

// Calls the static builder, so neither a server nor a key is needed. The whole body is compared,
// which means an unexpected extra member fails a case just as a missing one does.
TEST(OpenRouterServiceRequest, BuildsTheBodyOfEachKindOfRequest)
{
    struct Case {
        const char* name;
        // Changes the default options for one case, so a case states just what sets it apart.
        std::function<void(ChatCompletionOptions&)> set;
        // Passed to the builder as an argument of its own, apart from the stream option; either of
        // them alone puts "stream": true in the body.
        bool streamed;
        const char* expected;
    };
    // The schema is given as text but has to appear in the body as a nested object, not as a
    // quoted string.
    const QString schema = QStringLiteral(R"({"type": "object"})");
    const Case cases[] = {
        {"a temperature and nothing else", [](ChatCompletionOptions& o) { o.temperature = 0.5; }, false,
            R"({"model": "anthropic/claude-3.5-sonnet", "messages": [{"role": "user", "content": "hi"}],
                "temperature": 0.5})"},
        {"streamed", [](ChatCompletionOptions& o) { o.temperature = 0.5; }, true,
            R"({"model": "anthropic/claude-3.5-sonnet", "messages": [{"role": "user", "content": "hi"}],
                "temperature": 0.5, "stream": true})"},
        {"a plain request asked to stream, every option, no prompt or provider options",
            [](ChatCompletionOptions& o) {
                // Set together with a false streamed argument, to show that the option alone
                // reaches the body.
                o.stream = true;
                o.maxTokens = 64;
                o.topP = 0.9;
                o.frequencyPenalty = 0.1;
                o.presencePenalty = 0.2;
                o.stop = QStringList{"END"};
                // This and the provider options below are set to show that they are left out of
                // the body without an error.
                o.systemPrompt = QStringLiteral("ignored");
                o.providerOptions = QJsonObject{{QStringLiteral("x"), 1}};
            },
            false,
            R"({"model": "anthropic/claude-3.5-sonnet", "messages": [{"role": "user", "content": "hi"}],
                "stream": true, "max_tokens": 64, "top_p": 0.9, "frequency_penalty": 0.1, "presence_penalty": 0.2,
                "stop": ["END"]})"},
        {"a schema asks for providers that honour every parameter",
            [&](ChatCompletionOptions& o) {
                // Besides response_format, a schema adds require_parameters under provider. The
                // plain JSON format in the next case does not.
                o.outputConstraint = OutputConstraint::jsonSchema({QStringLiteral("answer"), schema, true});
            },
            false,
            R"({"model": "anthropic/claude-3.5-sonnet", "messages": [{"role": "user", "content": "hi"}],
                "response_format": {"type": "json_schema", "json_schema": {"name": "answer", "strict": true,
                    "schema": {"type": "object"}}},
                "provider": {"require_parameters": true}})"},
        {"the json format", [](ChatCompletionOptions& o) { o.responseFormat = ResponseFormat::json; }, false,
            R"({"model": "anthropic/claude-3.5-sonnet", "messages": [{"role": "user", "content": "hi"}],
                "response_format": {"type": "json_object"}})"},
        {"tools, a named choice and parallel calls",
            [&](ChatCompletionOptions& o) {
                // The schema's name "s" and its false strict flag do not appear in the expected
                // body; its text becomes the tool's parameters.
                o.tools = QList<DirectChatTool>{
                    {QStringLiteral("look"), QStringLiteral("Looks."), {QStringLiteral("s"), schema, false}}};
                o.toolChoice = ChatToolChoice::tool(QStringLiteral("look"));
                // False has to be written out. Leaving it out would be the same as not setting the
                // option.
                o.parallelToolCalls = false;
            },
            false,
            R"({"model": "anthropic/claude-3.5-sonnet", "messages": [{"role": "user", "content": "hi"}],
                "tools": [{"type": "function", "function": {"name": "look", "description": "Looks.",
                    "parameters": {"type": "object"}}}],
                "tool_choice": {"type": "function", "function": {"name": "look"}}, "parallel_tool_calls": false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatCompletionOptions options = routerOptions();
        c.set(options);
        const QJsonObject body = OpenRouterService::makeChatCompletionBody(
            {DirectChatMessage{ChatRole::user, QStringLiteral("hi")}}, options, c.streamed);
        // Comparing JSON values ignores the order of members, so the expected texts can be laid
        // out freely. The actual body is printed on a mismatch.
        EXPECT_EQ(QJsonValue(body), test::jsonOf(c.expected)) << test::jsonText(body);
    }
}

// Follows one plain completion from the options to the request on the wire and back into the
// result.
TEST_F(OpenRouterServiceFixture, ChatCompletionSendsAttributionAndMapsTheFirstChoice)
{
    answer({.status = 200, .body = routerAnswer});
    OpenRouterService router = service();
    const ChatCompletionResult result = test::awaitWithin(
        router.chatCompletion({DirectChatMessage{ChatRole::user, QStringLiteral("hi")}}, routerOptions()));
    EXPECT_EQ(result.content, QStringLiteral("Hi"));
    EXPECT_EQ(result.role, ChatRole::assistant);
    // The requested name is kept, not the dated one in the answer.
    EXPECT_EQ(result.model, QStringLiteral("anthropic/claude-3.5-sonnet"));
    EXPECT_EQ(result.usage, (TokenUsage{10, 5, 15})) << "the stated total is not used";
    EXPECT_EQ(result.finishReason, FinishReason::toolCalls);
    EXPECT_EQ(result.metadata, (QJsonObject{{QStringLiteral("provider"), QStringLiteral("openrouter")}}));
    EXPECT_EQ(result.id, QStringLiteral("gen-1"));
    // The two fatal checks protect the access to the first call below.
    ASSERT_TRUE(result.toolCalls);
    ASSERT_EQ(result.toolCalls->size(), 1) << "a call without arguments is dropped";
    EXPECT_EQ(result.toolCalls->first(),
        (DirectToolCall{QStringLiteral("call_1"), QStringLiteral("look"), QStringLiteral(R"({"q":1})")}));

    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request& sent = server.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/api/v1/chat/completions");
    EXPECT_EQ(sent.headers.value("authorization"), "Bearer sk-or-secret");
    EXPECT_EQ(sent.headers.value("content-type"), "application/json");
    EXPECT_EQ(sent.headers.value("http-referer"), OpenRouterService::attributionReferer());
    EXPECT_EQ(sent.headers.value("x-title"), "orvix");
    // Passes when the header is absent as well as when it has another value; just the event-stream
    // type is ruled out for a plain completion.
    EXPECT_FALSE(sent.headers.contains("accept") && sent.headers.value("accept") == "text/event-stream");

    // Builds the streamed request without sending it, with "k" handed in as the key, to check the
    // header that sets it apart from the one above.
    const OpenRouterService::Request streamed = router.makeChatCompletionRequest({}, routerOptions(), "k", true);
    EXPECT_EQ(streamed.request.rawHeader("Accept"), "text/event-stream");
    EXPECT_EQ(streamed.request.rawHeader("X-Title"), "orvix");
}

// Sorts bad replies into error kinds. A body that decodes but holds nothing usable is
// invalidResponse, as is a reply that is not HTTP. A body that fails to decode, here for want of
// object and created, is networkError, and an error status is apiError.
TEST_F(OpenRouterServiceFixture, AnswersThatDoNotMapAndFailuresAreLLMErrors)
{
    OpenRouterService router = service();
    struct Case {
        const char* name;
        LoopbackHttpServer::Response response;
        LLMError::Kind kind;
    };
    // In the second case a later choice does have a message, yet the call still fails: the first
    // choice is the one that counts, with no search for a better one.
    const Case cases[] = {
        {"no choices",
            {.status = 200, .body = R"({"id": "g", "object": "o", "created": 1, "model": "m", "choices": []})"},
            LLMError::Kind::invalidResponse},
        {"a first choice without a message",
            {.status = 200, .body = R"({"id": "g", "object": "o", "created": 1, "model": "m", "choices": [{"index": 0},
                    {"index": 1, "message": {"role": "assistant", "content": "later"}}]})"},
            LLMError::Kind::invalidResponse},
        {"a required member missing", {.status = 200, .body = R"({"id": "g", "model": "m", "choices": []})"},
            LLMError::Kind::networkError},
        {"an error status", {.status = 402, .body = R"({"error": {"message": "no credits"}})"},
            LLMError::Kind::apiError},
        {"no HTTP", {.raw = "nonsense\r\n\r\n"}, LLMError::Kind::invalidResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.response);
        const LLMError error
            = test::llmErrorAs<LLMError>(test::llmFailureOf(router.chatCompletion({}, routerOptions())));
        EXPECT_EQ(error.kind, c.kind);
        // The message is the raw body. The streaming path differs: there a 402 gives the
        // provider's own sentence.
        if (c.kind == LLMError::Kind::apiError) {
            EXPECT_EQ(error.statusCode, 402);
            EXPECT_EQ(error.message, QStringLiteral(R"({"error": {"message": "no credits"}})"));
        }
    }

    // The least an answer can hold and still succeed: a message with nothing but a role. The
    // missing content becomes an empty text, and "end_turn" is not a finish reason the mapping
    // knows, so it becomes none instead of an error.
    answer({.status = 200, .body = R"({"id": "g", "object": "o", "created": 1, "model": "m", "choices": [{"index": 0,
            "finish_reason": "end_turn", "message": {"role": "assistant"}}]})"});
    const ChatCompletionResult bare = test::awaitWithin(router.chatCompletion({}, routerOptions()));
    EXPECT_EQ(bare.content, QString());
    EXPECT_EQ(bare.finishReason, std::nullopt);
    EXPECT_EQ(bare.usage, std::nullopt);
    EXPECT_EQ(bare.toolCalls, std::nullopt);

    // The key is looked up at each call, so emptying the store affects the existing router. The
    // unchanged count shows that the call fails before it sends.
    const qsizetype sent = server.requests().size();
    keys.keys.clear();
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::llmFailureOf(router.chatCompletion({}, routerOptions()))).kind,
        LLMError::Kind::missingAPIKey);
    EXPECT_EQ(server.requests().size(), sent);
}

// The constraint is checked before anything is sent. A text constraint and no constraint at all
// are refused with different messages, so callers can tell a wrong setting from a forgotten one.
TEST_F(OpenRouterServiceFixture, StructuredCompletionNeedsAJSONConstraintAndKeepsTheRefusal)
{
    OpenRouterService router = service();
    ChatCompletionOptions text = routerOptions();
    text.outputConstraint = OutputConstraint::text();
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::llmFailureOf(router.chatStructuredCompletion({}, text))).message,
        QStringLiteral("Structured completion requires a JSON output constraint"));
    EXPECT_EQ(
        test::llmErrorAs<LLMError>(test::llmFailureOf(router.chatStructuredCompletion({}, routerOptions()))).message,
        QStringLiteral("Structured completion requires an output constraint"));
    EXPECT_TRUE(server.requests().isEmpty());

    answer({.status = 200, .body = R"({"id": "g", "object": "o", "created": 1, "model": "m", "choices": [{"index": 0,
            "finish_reason": "stop", "message": {"role": "assistant", "content": "{}", "refusal": "no"}}]})"});
    ChatCompletionOptions json = routerOptions();
    // The JSON response format satisfies the check by itself, without an outputConstraint.
    json.responseFormat = ResponseFormat::json;
    const StructuredChatCompletionResult result = test::awaitWithin(router.chatStructuredCompletion({}, json));
    // Content and refusal are passed on side by side; a refusal does not turn the call into an
    // error or clear the JSON.
    EXPECT_EQ(result.rawJSON, QStringLiteral("{}"));
    EXPECT_EQ(result.refusal, QStringLiteral("no"));
    EXPECT_EQ(result.finishReason, FinishReason::stop);
    EXPECT_EQ(result.model, QStringLiteral("anthropic/claude-3.5-sonnet"));
}

// A conversation with a tool result is not streamed. The service makes a plain completion and
// hands it over as a stream with a single delta.
TEST_F(OpenRouterServiceFixture, AStreamThatInvolvesToolsIsOneCompletion)
{
    answer({.status = 200, .body = routerAnswer});
    OpenRouterService router = service();
    // This message alone triggers that path, since the options offer no tools.
    DirectChatMessage result{ChatRole::tool, QStringLiteral("found")};
    result.toolCallId = QStringLiteral("call_1");
    ChatCompletionOptions options = routerOptions();
    // Switched on to prove that the fallback removes it; left in, the server would be asked for an
    // event stream where one JSON answer is expected.
    options.stream = true;
    AsyncStream<ChatCompletionStreamDelta> stream = router.chatCompletionStream({result}, options);
    const test::ReadDeltas read = test::readAllDeltas(stream);
    EXPECT_FALSE(read.error);
    // One delta carries the text and the tool calls together.
    ASSERT_EQ(read.deltas.size(), 1);
    EXPECT_EQ(read.deltas[0].content, QStringLiteral("Hi"));
    EXPECT_TRUE(read.deltas[0].toolCalls);
    EXPECT_FALSE(test::jsonOf(server.requests().first().body).toObject().contains(QStringLiteral("stream")));
}

// The key is invalid when the status is 401 or when the body has a numeric error code 401, even
// under status 200. Other refusals say nothing about the key.
TEST_F(OpenRouterServiceFixture, KeyCheckReadsTheStatusAndTheErrorCode)
{
    OpenRouterService router = service();
    struct Case {
        int status;
        const char* body;
        bool valid;
    };
    // The code "401" in quotes does not count as the number. Statuses 400, 403 and 429 leave the
    // key valid, and the last of these has a body that is not JSON, which must not cause an error.
    const Case cases[] = {
        {401, "{}", false},
        {400, R"({"error": {"code": 400}})", true},
        {200, R"({"error": {"code": 401}})", false},
        {200, "{}", true},
        {403, R"({"error": {"code": "401"}})", true},
        {429, "<html>busy</html>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        answer({.status = c.status, .body = c.body});
        EXPECT_EQ(test::awaitWithin(router.validateConfiguration()), c.valid);
    }
    // The loop sent several requests; the first stands for them, since the check does not vary
    // with the reply.
    const LoopbackHttpServer::Request& sent = server.requests().first();
    EXPECT_EQ(sent.target, "/api/v1/chat/completions");
    EXPECT_EQ(sent.headers.value("x-title"), "orvix");
    EXPECT_EQ(
        test::jsonOf(sent.body), test::jsonOf(R"({"model": "openai/gpt-3.5-turbo", "messages": [], "max_tokens": 1})"));

    // A server error answers neither yes nor no, so it is raised as an error instead of being
    // returned as false.
    answer({.status = 500, .body = "<html>down</html>"});
    const DirectProviderError failing
        = test::llmErrorAs<DirectProviderError>(test::llmFailureOf(router.validateConfiguration()));
    EXPECT_EQ(failing.kind, DirectProviderError::Kind::apiError);
    EXPECT_EQ(failing.statusCode, 500);

    // Without a key the check fails with an error too, rather than calling the configuration
    // invalid.
    keys.keys.clear();
    EXPECT_EQ(test::llmErrorAs<DirectProviderError>(test::llmFailureOf(router.validateConfiguration())).kind,
        DirectProviderError::Kind::missingAPIKey);
}

// Walks the filter's rules one id at a time, with the same price used for prompt and completion.
TEST(OpenRouterServiceCatalogue, TheFilterKeepsTheSupportedChatModels)
{
    struct Case {
        const char* id;
        const char* modality;
        const char* prompt;
        bool kept;
    };
    // The modality is decisive even for free models: flux at price 0 is dropped because it
    // produces images. Otherwise price 0 keeps a model that the vendor rules might refuse, such as
    // openai/whisper. Among paid OpenAI models gpt-4o stays, while its audio and dated variants
    // go. Paid Meta models go under either spelling of the vendor, and mistral/large stays.
    const Case cases[] = {
        {"openai/gpt-4o-audio-preview", "text->text", "1", false},
        {"openai/o3-mini", "text->text", "1", true},
        {"openai/gpt-4.1-nano", "text->text", "1", true},
        {"openai/gpt-4o", "text+image->text", "1", true},
        {"openai/gpt-4o-2024-08-06", "text->text", "1", false},
        {"openai/gpt-3.5-turbo", "text->text", "1", false},
        {"openai/whisper", "text->text", "0", true},
        {"black-forest/flux", "image->image", "0", false},
        {"someone/free-model", "text->text", "0", true},
        {"anthropic/claude-3.5-sonnet", "text->text", "1", true},
        {"anthropic/claude-2", "text->text", "1", false},
        {"google/gemini-2.5-pro", "multimodal", "1", true},
        {"google/gemma-2", "text->text", "1", false},
        {"meta-llama/llama-3", "text->text", "1", false},
        {"mistral/large", "text->text", "1", true},
        {"Meta/llama", "text->text", "1", false},
    };
    for (const Case& c : cases) {
        const OpenRouterService::OpenRouterModel model = routerModelRecord(c.id, "M", c.modality, c.prompt, c.prompt);
        EXPECT_EQ(OpenRouterService::isSupportedChatModel(model), c.kept) << c.id;
    }

    // The vendor is the part before the slash. Known vendors have a fixed spelling found
    // regardless of case, so OPENAI gives OpenAI; others just get a capital first letter. An id
    // with nothing before the slash gives Unknown.
    EXPECT_EQ(OpenRouterService::providerDisplayName(QStringLiteral("mistralai/x")), QStringLiteral("Mistralai"));
    EXPECT_EQ(OpenRouterService::providerDisplayName(QStringLiteral("OPENAI/x")), QStringLiteral("OpenAI"));
    EXPECT_EQ(OpenRouterService::providerDisplayName(QStringLiteral("nvidia/x")), QStringLiteral("NVIDIA"));
    EXPECT_EQ(OpenRouterService::providerDisplayName(QStringLiteral("//")), QStringLiteral("Unknown"));
}

// Sorting goes by vendor first, then by model name with capitals ahead of small letters, so Zed
// (openai/o3) comes before alpha (openai/o1).
TEST_F(OpenRouterServiceFixture, ListsTheCatalogueSortedByVendorAndName)
{
    // The entries are deliberately out of order, and the last is a model the filter drops. The
    // Mistral entry is written by hand because it needs members that routerModel leaves out, with
    // capitals in "IMAGE" and "Tools" and a completion price that is not a number.
    answer({.status = 200,
        .body = "{\"data\": [" + routerModel("zeta/free", "Zeta", "text->text", "0", "0") + ", "
            + routerModel("openai/o1", "alpha") + ", " + routerModel("openai/o3", "Zed") + ", "
            + routerModel("abc/free", "Abc", "text->text", "0", "0") + ", "
            + R"({"id": "mistral/large", "name": "Large", "context_length": 128000,
                "architecture": {"modality": "text+image->text", "tokenizer": "t",
                    "input_modalities": ["text", "IMAGE"], "output_modalities": ["text"]},
                "pricing": {"prompt": "0.000002", "completion": "4k"}, "top_provider": {"is_moderated": true},
                "per_request_limits": {"completion_tokens": "4096"},
                "supported_parameters": ["Tools", "structured_outputs"]})"
            + ", " + routerModel("openai/gpt-3.5-turbo", "Dropped") + "]}"});
    OpenRouterService router = service();
    const QList<DirectLLMModel> models = test::awaitWithin(router.listLLMModels());
    QStringList ids;
    for (const DirectLLMModel& model : models)
        ids.append(model.id);
    EXPECT_EQ(ids, (QStringList{"abc/free", "mistral/large", "openai/o3", "openai/o1", "zeta/free"}));
    EXPECT_EQ(server.requests().first().target, "/api/v1/models");
    // The chat requests carry this header; the model list request does not.
    EXPECT_FALSE(server.requests().first().headers.contains("x-title"));

    // The index depends on the order checked above.
    const DirectLLMModel& large = models[1];
    EXPECT_EQ(large.displayName, QStringLiteral("Large"));
    EXPECT_EQ(large.providerString, QStringLiteral("openrouter"));
    EXPECT_EQ(large.contextWindow, 128000);
    // The catalogue gives one context length, which fills contextWindow; the separate input limit
    // is left empty instead of repeating it.
    EXPECT_EQ(large.inputTokenLimit, std::nullopt);
    EXPECT_EQ(large.maxOutputTokens, 4096);
    EXPECT_EQ(large.inputCostPer1K, 0.000002);
    // The text "4k" is not a number, so the cost is unknown. It becomes neither 4 nor 0, and the
    // model stays in the list.
    EXPECT_EQ(large.outputCostPer1K, std::nullopt);
    // The capabilities are the same for the whole service; what differs from model to model is in
    // featureSupport.
    EXPECT_EQ(large.capabilities, OpenRouterService::capabilities());
    using S = LLMFeatureSupportStatus;
    // The flags are given by position, so a new member in the middle of LLMFeatureSupport would
    // shift their meaning. Compared with models[0] below, the second, third, sixth, seventh and
    // tenth differ; unlike that model, this one lists image input and supported parameters.
    EXPECT_EQ(large.featureSupport,
        (LLMFeatureSupport{S::supported, S::supported, S::supported, S::supported, S::unsupported, S::supported,
            S::supported, S::unsupported, S::supported, S::supported}));
    // This entry states no limit, so the default of 32000 applies.
    EXPECT_EQ(models[0].maxOutputTokens, 32000);
    EXPECT_EQ(models[0].featureSupport,
        (LLMFeatureSupport{S::supported, S::unsupported, S::unsupported, S::supported, S::unsupported, S::unsupported,
            S::unsupported, S::unsupported, S::supported, S::unsupported}));
}

// Limits and prices arrive as text. A text that does not parse gives the default limit or no
// price, but never fails the model.
TEST(OpenRouterServiceCatalogue, LimitsAndPricesReadFromTheirTexts)
{
    struct Case {
        const char* extra;
        const char* prompt;
        qint64 maxOutput;
        std::optional<double> input;
    };
    // Each row joins a limit text with an unrelated price text to cover both in one pass. "+12"
    // reads as 12, while "4k" and an empty text fall back to 32000. Prices take exponents, so
    // "1e-6" works, but a space before or after the number, as in " 0.1" and "0.5 ", makes it
    // unreadable.
    const Case cases[] = {
        {R"(, "per_request_limits": {"completion_tokens": "4096"})", "0.000003", 4096, 0.000003},
        {R"(, "per_request_limits": {"completion_tokens": "4k"})", " 0.1", 32000, std::nullopt},
        {R"(, "per_request_limits": {"completion_tokens": "+12"})", "1e-6", 12, 1e-6},
        {R"(, "per_request_limits": {"completion_tokens": ""})", "free", 32000, std::nullopt},
        {R"(, "per_request_limits": {})", "0.5 ", 32000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        const DirectLLMModel model = OpenRouterService::directModel(
            routerModelRecord("openai/o3", "O3", "text->text", c.prompt, "1", c.extra));
        EXPECT_EQ(model.maxOutputTokens, c.maxOutput);
        EXPECT_EQ(model.inputCostPer1K, c.input);
    }
    // The second source for the output limit: a max_completion_tokens inside top_provider is used
    // when there are no per-request limits. The member is spliced into the finished JSON because
    // routerModel can add text only after top_provider, not within it.
    const OpenRouterService::OpenRouterModel topProvider = decodeJson<OpenRouterService::OpenRouterModel>(
        QByteArray(routerModel("openai/o3", "O3"))
            .replace(R"("is_moderated": false)", R"("is_moderated": false, "max_completion_tokens": 100000)"));
    EXPECT_EQ(OpenRouterService::directModel(topProvider).maxOutputTokens, 100000);

    // The entry lacks just top_provider. Since that member is required, the whole list fails to
    // decode, instead of the one entry being skipped.
    const QByteArray withoutTopProvider = R"({"data": [{"id": "a/b", "name": "B", "context_length": 1,
        "architecture": {"modality": "text->text", "tokenizer": "t"}, "pricing": {"prompt": "0", "completion": "0"}}]})";
    EXPECT_THROW(decodeJson<OpenRouterService::ModelsResponse>(withoutTopProvider), DecodingError);
}

// Listing models raises DirectProviderError, where chat completions raise LLMError, so callers
// need to handle a different type.
TEST_F(OpenRouterServiceFixture, ModelListFailures)
{
    OpenRouterService router = service();
    answer({.status = 401, .body = R"({"error": "bad key"})"});
    const DirectProviderError api = test::llmErrorAs<DirectProviderError>(test::llmFailureOf(router.listLLMModels()));
    EXPECT_EQ(api.kind, DirectProviderError::Kind::apiError);
    EXPECT_EQ(api.statusCode, 401);

    keys.keys.clear();
    EXPECT_EQ(test::llmErrorAs<DirectProviderError>(test::llmFailureOf(router.listLLMModels())).kind,
        DirectProviderError::Kind::missingAPIKey);

    // Built without options and after the keys were cleared: these answers are fixed and need
    // neither a request nor a key. The 32000 is the default limit seen in the catalogue tests.
    QNetworkAccessManager otherSession;
    const OpenRouterService fixed(otherSession, keys);
    EXPECT_FALSE(fixed.supportsFeature(LLMFeatureKey::multimodal));
    EXPECT_TRUE(fixed.supportsFeature(LLMFeatureKey::longContext));
    EXPECT_EQ(fixed.getLLMCapabilities().maxOutputTokens, 32000);
}

// Makes one server-sent event, ended by the blank line that marks it as complete. The finish text
// goes in as raw JSON, so a reason must bring its own quotes, as in "stop" with them, while the
// default is a bare null.
QByteArray routerChunk(const char* content, const char* finish = "null")
{
    return R"(data: {"id": "gen-s", "model": "vendor/answering", "choices": [{"index": 0, "delta": {"content": ")"
        + QByteArray(content) + R"("}, "finish_reason": )" + finish + "}]}\n\n";
}

// Shows that deltas are passed on as they come and not collected first. The reply is still open
// when the first delta is read, which a buffering client could not manage.
TEST_F(OpenRouterServiceFixture, StreamsEachChunkAsItArrivesUntilDone)
{
    auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
    answer({.status = 200, .pacedBody = body});
    OpenRouterService router = service();
    AsyncStream<ChatCompletionStreamDelta> stream
        = router.chatCompletionStream({DirectChatMessage{ChatRole::user, QStringLiteral("hi")}}, routerOptions());

    // The line that begins with a colon is a comment in the event-stream format and must not
    // produce a delta.
    body->send(": OPENROUTER PROCESSING\n\n" + routerChunk("Hel"));
    // Awaited before the second piece is sent; sending both at once would prove nothing about
    // timing.
    const std::optional<ChatCompletionStreamDelta> first = test::awaitWithin(stream.next());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->content, QStringLiteral("Hel"));
    EXPECT_TRUE(body->isConnected()) << "the first piece came before the answer ended";

    // The chunk after [DONE] arrives in the same piece, so the client has to stop at the marker
    // and not at the end of its data.
    body->send(routerChunk("lo", R"("stop")") + "data: [DONE]\n\n" + routerChunk("after the end"));
    const test::ReadDeltas rest = test::readAllDeltas(stream);
    EXPECT_FALSE(rest.error);
    ASSERT_EQ(rest.deltas.size(), 1);
    EXPECT_EQ(rest.deltas[0].content, QStringLiteral("lo"));
    EXPECT_EQ(rest.deltas[0].finishReason, FinishReason::stop);

    const LoopbackHttpServer::Request& sent = server.requests().first();
    EXPECT_EQ(sent.target, "/api/v1/chat/completions");
    EXPECT_EQ(sent.headers.value("accept"), "text/event-stream");
    EXPECT_EQ(sent.headers.value("x-title"), "orvix");
    EXPECT_EQ(sent.headers.value("http-referer"), OpenRouterService::attributionReferer());
    // The options did not ask to stream; chatCompletionStream adds the member itself.
    EXPECT_EQ(test::jsonOf(sent.body),
        test::jsonOf(R"({"model": "anthropic/claude-3.5-sonnet", "messages": [{"role": "user", "content": "hi"}],
            "stream": true})"));
}

// What arrived before a failure is still delivered, and the error comes last. Failures are
// reported through the stream and not thrown by the call that opens it.
TEST_F(OpenRouterServiceFixture, AStreamEndsWithTheFailureThatStopsIt)
{
    struct Case {
        const char* name;
        int status;
        QList<QByteArray> pieces;
        bool drop;
        int deltas;
        LLMError::Kind kind; // networkError stands for a transport failure
        std::optional<QString> message;
    };
    // An error chunk under status 200 is an API error with the provider's message. A 402 takes its
    // message from the body, but a 401 gets a fixed text instead. In the last two cases the reply
    // stops halfway through a line, and the one complete chunk before it still counts as a delta.
    const Case cases[] = {
        {"an error chunk", 200,
            {routerChunk("a"),
                R"(data: {"error": {"message": "Provider returned error"}})"
                "\n\n"},
            false, 1, LLMError::Kind::apiError, QStringLiteral("Provider returned error")},
        {"a 401 with the provider's body", 401, {R"({"error": {"message": "No auth credentials found", "code": 401}})"},
            false, 0, LLMError::Kind::apiError, QStringLiteral("Invalid API key.")},
        {"a 402 with the provider's body", 402, {R"({"error": {"message": "Insufficient credits", "code": 402}})"},
            false, 0, LLMError::Kind::apiError, QStringLiteral("Insufficient credits")},
        {"a connection dropped mid-body", 200, {routerChunk("a"), "data: {\"id"}, true, 1, LLMError::Kind::networkError,
            std::nullopt},
        // How the client may see that drop: the body ending in the middle of a line.
        {"a body that ends inside a line", 200, {routerChunk("a"), "data: {\"id"}, false, 1,
            LLMError::Kind::networkError, std::nullopt},
    };
    OpenRouterService router = service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
        answer({.status = c.status, .pacedBody = body});
        // The pieces and the ending are handed over before the request exists, so the paced body
        // has to keep them until the client connects.
        for (const QByteArray& piece : c.pieces)
            body->send(piece);
        if (c.drop)
            body->drop();
        else
            body->finish();
        AsyncStream<ChatCompletionStreamDelta> stream = router.chatCompletionStream({}, routerOptions());
        const test::ReadDeltas read = test::readAllDeltas(stream);
        EXPECT_EQ(read.deltas.size(), c.deltas);
        // Fatal, because rethrowing an empty exception pointer below is not allowed.
        ASSERT_TRUE(read.error);
        if (c.kind == LLMError::Kind::networkError) {
            // Transport failures keep their own type in a stream, while the plain completion turns
            // them into an LLMError.
            EXPECT_THROW(std::rethrow_exception(read.error), TransportError);
        } else {
            const LLMError error = test::llmErrorAs<LLMError>(read.error);
            EXPECT_EQ(error.kind, c.kind);
            EXPECT_EQ(error.message, c.message);
        }
    }

    ChatCompletionOptions badSchema = routerOptions();
    // The text "[]" is valid JSON but not an object, so no request body can be built from it. Even
    // this local mistake arrives as the stream's error.
    badSchema.outputConstraint = OutputConstraint::jsonSchema({QStringLiteral("n"), QStringLiteral("[]"), true});
    AsyncStream<ChatCompletionStreamDelta> unbuildable = router.chatCompletionStream({}, badSchema);
    EXPECT_EQ(
        test::llmErrorAs<LLMError>(test::readAllDeltas(unbuildable).error).kind, LLMError::Kind::configurationError);
    // As with plain completions, a missing key must end the stream before anything reaches the
    // server.
    const qsizetype sent = server.requests().size();
    keys.keys.clear();
    AsyncStream<ChatCompletionStreamDelta> keyless = router.chatCompletionStream({}, routerOptions());
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::readAllDeltas(keyless).error).kind, LLMError::Kind::missingAPIKey);
    EXPECT_EQ(server.requests().size(), sent);
}

// Destroying the stream is how a caller cancels, so it has to close the connection even though the
// server has not finished its reply.
TEST_F(OpenRouterServiceFixture, DroppingTheStreamAbortsTheRequest)
{
    auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
    answer({.status = 200, .pacedBody = body});
    OpenRouterService router = service();
    {
        // The inner scope ends the stream's life while the router lives on, so the disconnect can
        // be put down to the stream alone.
        AsyncStream<ChatCompletionStreamDelta> stream = router.chatCompletionStream({}, routerOptions());
        body->send(routerChunk("a"));
        // Reading a delta first proves that the connection is up. Without this, the final check
        // could pass because the request had never connected.
        ASSERT_TRUE(test::awaitWithin(stream.next()));
        ASSERT_TRUE(body->isConnected());
    }
    // The server notices the closed connection some time later, so the test polls instead of
    // checking once.
    EXPECT_TRUE(test::waitUntil([&] { return !body->isConnected(); }));
}

} // namespace
