/*
 * Checks GoogleService against Gemini-shaped data without leaving the machine. The plain tests
 * call static helpers directly, so they cover request bodies, tool call and usage conversion,
 * stream lines and prices with no server running. The fixture tests point a service at a loopback
 * HTTP server, set an answer, wait for the result, and then inspect both that result and the
 * request the server recorded. The order matters there: an answer has to be in place before a call
 * that sends, and request counts are taken before a call that must not send. Failures come back as
 * exception pointers, because chat calls report LLMError while key checks and model lists report
 * DirectProviderError.
 */
#include "providers/GoogleService.h"
#include "HttpRequest.h"
#include "TransportError.h"
#include "languagemodels/DirectProviderError.h"

#include "FakeProviderKeys.h"
#include "LLMClientTestSupport.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace orvix;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

// GoogleTest builds a new fixture for every test, so the recorded requests start from none and
// request indexes count from zero. Services are made as locals in the test bodies and are
// therefore destroyed before the session, server and keys they work with.
class GoogleServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filter rules belong to the whole process, not to a test, which is why TearDown has to
        // replace them; otherwise the silence would carry over into later tests.
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.GoogleService=false"));
        // The fixture starts with a usable key. Tests for the missing key clear this map partway
        // through, after other calls have already succeeded or failed for other reasons.
        keys.keys.insert(AIProvider::Configurable::google, QStringLiteral("gm-secret"));
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    // The service works on the fixture's own key store: clearing keys.keys after this call changes
    // the outcome of later requests. A service must therefore not outlive the fixture.
    GoogleService service()
    {
        // The version segment is part of the base URL, so the targets the server records begin
        // with /v1beta.
        return GoogleService(session, keys,
            {.baseURL = QUrl(server.url().toString() + QStringLiteral("/v1beta")), .requestTimeout = 20s});
    }
    // Replaces the handler, so the same response answers every later request until the next call
    // of this method.
    void answer(LoopbackHttpServer::Response response)
    {
        // The response is captured by copy because the handler runs after this function has
        // returned. Copying a response with a paced body copies the shared pointer, so the test
        // and the handler still drive one body.
        server.setHandler([response](const LoopbackHttpServer::Request&) { return response; });
    }
    // The index is the position among the requests recorded since the test began, and it must be
    // below their number, since at() does not allow an index out of range.
    QJsonValue sentBody(int index = 0) const { return test::jsonOf(server.requests().at(index).body); }

    QNetworkAccessManager session;
    LoopbackHttpServer server;
    test::FakeProviderKeys keys;
};

// The default model is one that the structured output check accepts, so a test about something
// else does not run into that refusal.
ChatCompletionOptions geminiOptions(const QString& model = QStringLiteral("gemini-2.5-flash"))
{
    ChatCompletionOptions options;
    options.model = model;
    return options;
}

DirectChatMessage geminiMessage(ChatRole role, const QString& content)
{
    return DirectChatMessage{role, content};
}

// The schema is passed on as text and not parsed here, which lets tests hand in text that is not
// an object. Leaving out the description gives nullopt, which the request body shows as an
// explicit null.
DirectChatTool geminiTool(const QString& name, const QString& schema, std::optional<QString> description = {})
{
    return DirectChatTool{name, std::move(description), StructuredOutputSpec{QStringLiteral("s"), schema, true}};
}

// The numbers and names disagree on purpose-relevant points: 10 + 5 is 15 while the reported total
// is 40, and modelVersion differs from the requested model. A result that copied either field
// would fail the comparison.
const char* const geminiAnswer = R"({
    "candidates": [{"content": {"role": "model", "parts": [{"text": "A"}, {"text": "B"}]}, "finishReason": "STOP"}],
    "usageMetadata": {"promptTokenCount": 10, "candidatesTokenCount": 5, "totalTokenCount": 40},
    "modelVersion": "gemini-2.5-flash-001", "responseId": "resp-1"})";

// Runs a table of options and messages through makeRequestBody and compares parsed JSON, so key
// order and spacing in the expected text have no effect.
TEST(GoogleServiceRequest, BuildsTheBodyOfEachKindOfRequest)
{
    // additionalProperties appears at three depths: the root, a nested property, and an object
    // inside anyOf under array items. Stripping it for tools must therefore descend through both
    // objects and arrays.
    const QString nestedSchema = QStringLiteral(
        R"({"type": "object", "additionalProperties": false, "properties": {"place": {"type": "object",
            "additionalProperties": false, "properties": {"city": {"type": "string"}}},
            "tags": {"type": "array", "items": {"anyOf": [{"type": "object", "additionalProperties": true}]}}}})");

    struct Case {
        const char* name;
        QList<DirectChatMessage> messages;
        std::function<void(ChatCompletionOptions&)> set;
        // Null marks the case whose schema is compared in the else branch of the loop instead of
        // against a literal body.
        const char* expected;
    };
    // Two calls cover both outcomes for a signature: \" sig-1 \" is sent with its spaces, while
    // the blank one is left out of the body altogether. The arguments are text here and become
    // real JSON in the body, an object for the first call and an array for the second.
    DirectChatMessage assistantCall = geminiMessage(ChatRole::assistant, QString());
    assistantCall.toolCalls = QList<DirectToolCall>{
        {QStringLiteral("c1"), QStringLiteral("lookup"), QStringLiteral(R"({"q": [1, true, null]})"),
            QStringLiteral(" sig-1 ")},
        {QStringLiteral("c2"), QStringLiteral("other"), QStringLiteral("[]"), QStringLiteral("  ")},
    };
    DirectChatMessage toolResult = geminiMessage(ChatRole::tool, QStringLiteral("sunny"));
    // The padding must be gone in the functionResponse name, where the expected body has
    // \"lookup\". The call id set below has no counterpart in that body; the response is tied to
    // its call by name.
    toolResult.name = QStringLiteral("  lookup  ");
    toolResult.toolCallId = QStringLiteral("c1");
    // The first case traces system text: \"  Be brief. \" is trimmed, the blank message is
    // dropped, and the trimmed systemPrompt follows after an empty line, giving \"Be
    // brief.\\n\\nAnswer in French.\" User text keeps its spaces. A tool message with no name goes
    // out as plain user text, and a function message gains the prefix \"Function result: \".
    const Case cases[] = {
        {"plain: system texts joined before the prompt, roles mapped, contents untrimmed",
            {geminiMessage(ChatRole::system, QStringLiteral("  Be brief. ")),
                geminiMessage(ChatRole::system, QStringLiteral("   ")),
                geminiMessage(ChatRole::user, QStringLiteral(" hi ")),
                geminiMessage(ChatRole::assistant, QStringLiteral("hello")),
                geminiMessage(ChatRole::tool, QStringLiteral("raw result")),
                geminiMessage(ChatRole::function, QStringLiteral("42"))},
            [](ChatCompletionOptions& o) {
                o.systemPrompt = QStringLiteral(" Answer in French.\n");
                o.temperature = 0.5;
                o.maxTokens = 100;
                o.topP = 0.9;
                // An empty list is still a set value, so it is sent as an empty stopSequences
                // array rather than left out.
                o.stop = QStringList{};
                // The penalties, parallelToolCalls and stream have no place in the expected body.
                // Comparing the whole object shows that setting them adds no field.
                o.frequencyPenalty = 1;
                o.presencePenalty = 1;
                o.parallelToolCalls = true;
                o.stream = true;
            },
            R"({"contents": [
                {"role": "user", "parts": [{"text": " hi "}]},
                {"role": "model", "parts": [{"text": "hello"}]},
                {"role": "user", "parts": [{"text": "raw result"}]},
                {"role": "user", "parts": [{"text": "Function result: 42"}]}],
              "systemInstruction": {"parts": [{"text": "Be brief.\n\nAnswer in French."}]},
              "generationConfig": {"temperature": 0.5, "maxOutputTokens": 100, "topP": 0.9, "stopSequences": []}})"},
        {"nothing but the model", {}, [](ChatCompletionOptions&) {}, R"({"contents": []})"},
        {"json format without a constraint", {},
            [](ChatCompletionOptions& o) { o.responseFormat = ResponseFormat::json; },
            R"({"contents": [], "generationConfig": {"responseMimeType": "application/json"}})"},
        {"text constraint adds nothing", {},
            [](ChatCompletionOptions& o) { o.outputConstraint = OutputConstraint::text(); }, R"({"contents": []})"},
        {"schema constraint sent as written", {},
            [&](ChatCompletionOptions& o) {
                // Capturing nestedSchema by reference works because the table and the loop that
                // calls this function live in the same scope as the string.
                o.outputConstraint = OutputConstraint::jsonSchema({QStringLiteral("n"), nestedSchema, true});
            },
            nullptr},
        {"tools: sanitised schemas, null description, thought signatures, a named tool", {assistantCall, toolResult},
            [&](ChatCompletionOptions& o) {
                // The first tool shows the stripped schema and the null description, the second a
                // given description and an empty schema, which stays an empty object.
                o.tools = QList<DirectChatTool>{geminiTool(QStringLiteral("lookup"), nestedSchema),
                    geminiTool(QStringLiteral("other"), QStringLiteral("{}"), QStringLiteral("Other."))};
                // Naming a tool becomes mode ANY narrowed by allowedFunctionNames, so the model
                // must call a function and has one to choose from.
                o.toolChoice = ChatToolChoice::tool(QStringLiteral("lookup"));
            },
            R"({"contents": [
                {"role": "model", "parts": [
                    {"functionCall": {"name": "lookup", "args": {"q": [1, true, null]}}, "thoughtSignature": " sig-1 "},
                    {"functionCall": {"name": "other", "args": []}}]},
                {"role": "user", "parts": [
                    {"functionResponse": {"name": "lookup", "response": {"content": "sunny"}}}]}],
              "tools": [{"functionDeclarations": [
                  {"name": "lookup", "description": null, "parameters": {"type": "object", "properties": {
                      "place": {"type": "object", "properties": {"city": {"type": "string"}}},
                      "tags": {"type": "array", "items": {"anyOf": [{"type": "object"}]}}}}},
                  {"name": "other", "description": "Other.", "parameters": {}}]}],
              "toolConfig": {"functionCallingConfig": {"mode": "ANY", "allowedFunctionNames": ["lookup"]}}})"},
        {"tools with auto", {},
            [](ChatCompletionOptions& o) {
                o.tools = QList<DirectChatTool>{geminiTool(QStringLiteral("t"), QStringLiteral("{}"))};
                o.toolChoice = ChatToolChoice::auto_();
            },
            R"({"contents": [], "tools": [{"functionDeclarations": [{"name": "t", "description": null, "parameters": {}}]}],
              "toolConfig": {"functionCallingConfig": {"mode": "AUTO"}}})"},
        {"tools with required and no choice", {},
            [](ChatCompletionOptions& o) {
                o.tools = QList<DirectChatTool>{geminiTool(QStringLiteral("t"), QStringLiteral("{}"))};
                // Required maps to the same mode ANY as a named tool, but without the list of
                // allowed names, which leaves the choice among the declared tools open.
                o.toolChoice = ChatToolChoice::required();
            },
            R"({"contents": [], "tools": [{"functionDeclarations": [{"name": "t", "description": null, "parameters": {}}]}],
              "toolConfig": {"functionCallingConfig": {"mode": "ANY"}}})"},
        {"tools with none send neither", {},
            [](ChatCompletionOptions& o) {
                o.tools = QList<DirectChatTool>{geminiTool(QStringLiteral("t"), QStringLiteral("{}"))};
                // With none, the declarations are left out along with the config, so no
                // functionCallingConfig is needed to forbid a call.
                o.toolChoice = ChatToolChoice::none();
            },
            R"({"contents": []})"},
        {"a choice without tools sends no tool config", {},
            [](ChatCompletionOptions& o) { o.toolChoice = ChatToolChoice::auto_(); }, R"({"contents": []})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatCompletionOptions options = geminiOptions();
        // Options are built anew for each case, so a setting made by one row cannot reach the
        // next.
        c.set(options);
        const QJsonObject body = GoogleService::makeRequestBody(c.messages, options);
        if (c.expected) {
            EXPECT_EQ(QJsonValue(body), test::jsonOf(c.expected)) << test::jsonText(body);
        } else {
            // A response schema goes out under responseJsonSchema in full, unlike tool parameters,
            // where additionalProperties is removed. Sharing one sanitising step between the two
            // would break this comparison.
            const QJsonObject config = body.value(QStringLiteral("generationConfig")).toObject();
            EXPECT_EQ(config.value(QStringLiteral("responseMimeType")), QStringLiteral("application/json"));
            EXPECT_EQ(config.value(QStringLiteral("responseJsonSchema")), test::jsonOf(nestedSchema.toUtf8()))
                << "the response schema keeps additionalProperties";
        }
    }
}

// Separates two kinds of refusal: text that does not parse gives a DecodingError, while a tool
// schema that parses but is not an object gives a configuration error.
TEST(GoogleServiceRequest, RefusesArgumentsAndSchemasThatAreNoJSONOrNoObject)
{
    DirectChatMessage call = geminiMessage(ChatRole::assistant, QString());
    // Empty argument text is not valid JSON and is not taken to mean an empty object, so building
    // the body fails.
    call.toolCalls = QList<DirectToolCall>{{QStringLiteral("c"), QStringLiteral("f"), QString(), std::nullopt}};
    EXPECT_THROW(GoogleService::makeRequestBody({call}, geminiOptions()), DecodingError);

    ChatCompletionOptions badTool = geminiOptions();
    // \"[1]\" is well-formed JSON, so the refusal rests on its being an array and not on parsing.
    badTool.tools = QList<DirectChatTool>{geminiTool(QStringLiteral("t"), QStringLiteral("[1]"))};
    // makeRequestBody throws directly instead of returning an awaitable, so this lambda catches
    // the exception and turns it into the exception_ptr that llmErrorAs takes.
    const auto error = test::llmErrorAs<LLMError>([&] {
        try {
            GoogleService::makeRequestBody({}, badTool);
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    }());
    EXPECT_EQ(error.kind, LLMError::Kind::configurationError);
    EXPECT_EQ(error.message, QStringLiteral("Structured output schema must be a JSON object"));

    ChatCompletionOptions badSchema = geminiOptions();
    // The missing quotes and brace make this unparseable, so it ends in DecodingError even though
    // it is a schema too.
    badSchema.outputConstraint = OutputConstraint::jsonSchema({QStringLiteral("n"), QStringLiteral("{nope"), true});
    EXPECT_THROW(GoogleService::makeRequestBody({}, badSchema), DecodingError);
}

// Builds requests without sending them, and with a key passed as an argument, so the key store
// plays no part here.
TEST_F(GoogleServiceFixture, SendsTheKeyInAHeaderAndTheModelAsOnePathSegment)
{
    const GoogleService gemini = service();
    const GoogleService::Request plain
        = gemini.makeGenerateContentRequest(QStringLiteral("k"), {}, geminiOptions(QStringLiteral("gemini-2.5-pro")));
    // FullyEncoded keeps the percent escapes in the returned path. A decoded path would show %2F
    // as a slash and hide whether the model name stayed one segment.
    EXPECT_EQ(plain.request.url().path(QUrl::FullyEncoded), "/v1beta/models/gemini-2.5-pro:generateContent");
    // The key travels in a header, so a plain request has no query at all.
    EXPECT_FALSE(plain.request.url().hasQuery());
    EXPECT_EQ(plain.request.rawHeader("x-goog-api-key"), "k");
    EXPECT_EQ(plain.request.rawHeader("Content-Type"), "application/json");
    EXPECT_FALSE(plain.request.hasRawHeader("Accept"));

    // The name holds slashes, dot segments, a question mark and a hash. Left unescaped, they would
    // climb out of the models path, start a query and cut off the rest as a fragment.
    const GoogleService::Request streamed = gemini.makeStreamGenerateContentRequest(
        QStringLiteral("k"), {}, geminiOptions(QStringLiteral("models/../../upload?key=x#y")));
    EXPECT_EQ(streamed.request.url().path(QUrl::FullyEncoded),
        "/v1beta/models/models%2F..%2F..%2Fupload%3Fkey%3Dx%23y:streamGenerateContent");
    // The query holds just the stream format, which shows that \"?key=x\" from the model name
    // stayed inside the path.
    EXPECT_EQ(streamed.request.url().query(), "alt=sse");
    EXPECT_EQ(streamed.request.url().host(), server.url().host());
    EXPECT_EQ(streamed.request.rawHeader("Accept"), "text/event-stream");
}

// Covers the step from response parts to tool calls: parts without a functionCall are skipped, so
// four parts give two calls, and a signature counts only when it sits on a part with a call.
TEST(GoogleServiceConversion, FunctionCallsGetFreshIdsAndReserialisedArguments)
{
    const GeminiContent content = decodeJson<GeminiContent>(R"({"parts": [
        {"text": "calling"},
        {"functionCall": {"name": "a", "args": {"n": 1, "list": [1, {"x": null}], "flag": false}}, "thoughtSignature": "s1"},
        {"thoughtSignature": "dropped"},
        {"functionCall": {"name": "b"}}]})");
    const std::optional<QList<DirectToolCall>> calls = GoogleService::toolCalls(content.parts);
    ASSERT_TRUE(calls);
    ASSERT_EQ(calls->size(), 2);
    // The expected id is an upper-case UUID without braces, which is not the form
    // QUuid::toString() gives by default.
    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(uuid.match(calls->at(0).id).hasMatch()) << calls->at(0).id.toStdString();
    EXPECT_NE(calls->at(0).id, calls->at(1).id);
    EXPECT_EQ(calls->at(0).name, QStringLiteral("a"));
    // Arguments are compared as JSON because writing them out again may change the order of keys
    // and the spacing.
    EXPECT_EQ(test::jsonOf(calls->at(0).argumentsJSON.toUtf8()),
        test::jsonOf(R"({"n": 1, "list": [1, {"x": null}], "flag": false})"));
    EXPECT_EQ(calls->at(0).thoughtSignature, QStringLiteral("s1"));
    // A call without args still yields parseable argument text, \"{}\", and not an empty string,
    // which makeRequestBody would refuse when the call is sent back.
    EXPECT_EQ(calls->at(1).argumentsJSON, QStringLiteral("{}"));
    EXPECT_EQ(calls->at(1).thoughtSignature, std::nullopt);
    // Ids are made during conversion and do not come from the response. Code that has to match a
    // tool result to its call must convert once and keep that list.
    EXPECT_NE(GoogleService::toolCalls(content.parts)->at(0).id, calls->at(0).id) << "new ids on every conversion";

    // No parts, an empty list and text alone all give nullopt rather than an empty list, so a
    // caller can take a present value to mean at least one call.
    EXPECT_EQ(GoogleService::toolCalls(std::nullopt), std::nullopt);
    EXPECT_EQ(GoogleService::toolCalls(QList<GeminiPart>{}), std::nullopt);
    EXPECT_EQ(GoogleService::toolCalls(QList<GeminiPart>{GeminiPart{QStringLiteral("t")}}), std::nullopt);
}

// Checks two small mappings whose unknown input must become nullopt and not a default value.
TEST(GoogleServiceConversion, UsageAndFinishWords)
{
    struct UsageCase {
        const char* json;
        std::optional<TokenUsage> expected;
    };
    // With candidatesTokenCount present the total is summed, 10 + 5 = 15, and the reported 40 is
    // ignored. Without it the output is total - prompt - thoughts: 40 - 10 - 25 = 5. For a total
    // of 12 that gives -23, which is raised to 0. If the prompt count is missing, or there is
    // neither an output count nor a total, there is no usage.
    const UsageCase usages[] = {
        {R"({"promptTokenCount": 10, "candidatesTokenCount": 5, "totalTokenCount": 40, "thoughtsTokenCount": 25})",
            TokenUsage{10, 5, 15}},
        {R"({"promptTokenCount": 10, "totalTokenCount": 40, "thoughtsTokenCount": 25})", TokenUsage{10, 5, 15}},
        {R"({"promptTokenCount": 10, "totalTokenCount": 12, "thoughtsTokenCount": 25})", TokenUsage{10, 0, 10}},
        {R"({"promptTokenCount": 10})", std::nullopt},
        {R"({"candidatesTokenCount": 5, "totalTokenCount": 15})", std::nullopt},
    };
    for (const UsageCase& c : usages) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(GoogleService::tokenUsage(decodeJson<GeminiUsageMetadata>(c.json)), c.expected);
    }
    EXPECT_EQ(GoogleService::tokenUsage(std::nullopt), std::nullopt);

    // The words match exactly: lower case or a trailing space is enough for no match, and so is a
    // word without a mapping such as RECITATION.
    EXPECT_EQ(GoogleService::finishReason(QStringLiteral("STOP")), FinishReason::stop);
    EXPECT_EQ(GoogleService::finishReason(QStringLiteral("MAX_TOKENS")), FinishReason::length);
    EXPECT_EQ(GoogleService::finishReason(QStringLiteral("SAFETY")), FinishReason::contentFilter);
    for (const char* other : {"stop", "MAX_TOKENS ", "RECITATION"})
        EXPECT_EQ(GoogleService::finishReason(QString::fromLatin1(other)), std::nullopt) << other;
    EXPECT_EQ(GoogleService::finishReason(std::nullopt), std::nullopt);
}

// Fixes which fields of the records are required and which may be absent, since a decoding failure
// here fails the whole response.
TEST(GeminiResponseRecords, DecodeWhatTheProviderSendsAndRefuseWhatLacksARequiredField)
{
    // An empty candidates list decodes without error. Rejecting it is left to the chat call, which
    // reports it as invalidResponse.
    const GeminiChatResponse empty = decodeJson<GeminiChatResponse>(R"({"candidates": []})");
    EXPECT_TRUE(empty.candidates.isEmpty());
    EXPECT_EQ(empty.usageMetadata, std::nullopt);
    EXPECT_EQ(empty.responseId, std::nullopt);

    // The trailing underscore is needed because signed is a C++ keyword.
    const GeminiPart signed_
        = decodeJson<GeminiPart>(R"({"thoughtSignature": "  opaque==", "functionCall": {"name": "f"}})");
    // The signature is kept to the character, spaces included, because it is opaque data that goes
    // back to the provider in a later request.
    EXPECT_EQ(signed_.thoughtSignature, QStringLiteral("  opaque=="));
    EXPECT_EQ(signed_.functionCall->args, std::nullopt);
    // An empty object is a valid part, so code that reads parts has to check each field before
    // using it.
    EXPECT_EQ(decodeJson<GeminiPart>("{}"), GeminiPart{});
    // Absent fields are left out when encoding and not written as null.
    EXPECT_EQ(encodeJson(GeminiPart{QStringLiteral("hi")}), R"({"text":"hi"})");

    // Arguments of any shape must survive decoding, including nested arrays and a null inside an
    // object.
    const GeminiPart call
        = decodeJson<GeminiPart>(R"({"functionCall": {"name": "f", "args": {"a": [1, [2], {"b": null}], "c": true}}})");
    EXPECT_EQ(QJsonValue(*call.functionCall->args), test::jsonOf(R"({"a": [1, [2], {"b": null}], "c": true})"));

    const GoogleService::ModelsResponse models = decodeJson<GoogleService::ModelsResponse>(
        R"({"models": [{"name": "models/x/models/gemini-2.5-flash", "displayName": "F",
            "supportedGenerationMethods": []}], "nextPageToken": "t"})");
    // id() removes each \"models/\" in the name, not just the leading one:
    // \"models/x/models/gemini-2.5-flash\" becomes \"x/gemini-2.5-flash\".
    EXPECT_EQ(models.models.first().id(), QStringLiteral("x/gemini-2.5-flash"));

    // Strictness reaches into nested records: one incomplete functionCall, safety rating or token
    // detail rejects the whole response. The last row shows that the string \"10\" is not
    // converted to a number.
    for (const char* broken : {
             R"({})",
             R"({"candidates": null})",
             R"({"candidates": [{}]})",
             R"({"candidates": [{"content": {"parts": [{"functionCall": {}}]}}]})",
             R"({"candidates": [{"content": {}, "safetyRatings": [{"category": "c"}]}]})",
             R"({"candidates": [], "usageMetadata": {"promptTokensDetails": [{"modality": "TEXT"}]}})",
             R"({"candidates": [], "usageMetadata": {"promptTokenCount": "10"}})",
         }) {
        EXPECT_THROW(decodeJson<GeminiChatResponse>(broken), DecodingError) << broken;
    }
    // The entry lacks supportedGenerationMethods. An empty list was accepted above, so the field
    // must be present but may hold nothing.
    EXPECT_THROW(
        decodeJson<GoogleService::ModelsResponse>(R"({"models": [{"name": "n", "displayName": "d"}]})"), DecodingError);
}

// Follows one chat call through the server: the returned result first, then the request that
// produced it.
TEST_F(GoogleServiceFixture, ChatCompletionJoinsTheTextsAndNamesTheRequestedModel)
{
    answer({.status = 200, .body = geminiAnswer});
    GoogleService gemini = service();
    const ChatCompletionResult result = test::awaitWithin(
        gemini.chatCompletion({geminiMessage(ChatRole::user, QStringLiteral("hi"))}, geminiOptions()));
    // The two text parts are joined with a line feed, so \"A\" and \"B\" do not run together.
    EXPECT_EQ(result.content, QStringLiteral("A\nB"));
    EXPECT_EQ(result.role, ChatRole::assistant);
    // The name comes from the options, not from modelVersion, which reads gemini-2.5-flash-001 in
    // this answer.
    EXPECT_EQ(result.model, QStringLiteral("gemini-2.5-flash"));
    EXPECT_EQ(result.usage, (TokenUsage{10, 5, 15}));
    EXPECT_EQ(result.finishReason, FinishReason::stop);
    EXPECT_EQ(result.metadata, (QJsonObject{{QStringLiteral("provider"), QStringLiteral("google")}}));
    EXPECT_EQ(result.id, QStringLiteral("resp-1"));
    EXPECT_EQ(result.toolCalls, std::nullopt);

    // A fatal check, because first() below must not be called on an empty list.
    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request& sent = server.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/v1beta/models/gemini-2.5-flash:generateContent");
    EXPECT_EQ(sent.headers.value("x-goog-api-key"), "gm-secret");
    EXPECT_FALSE(sent.target.contains("gm-secret"));
    EXPECT_EQ(sentBody(), test::jsonOf(R"({"contents": [{"role": "user", "parts": [{"text": "hi"}]}]})"));
}

// Shows that missing text is no error for a chat call, whether a function call stands in its place
// or the content is simply empty.
TEST_F(GoogleServiceFixture, ChatCompletionCarriesFunctionCallsAndAcceptsAnEmptyAnswer)
{
    answer({.status = 200,
        .body = R"({"candidates": [{"content": {"parts": [{"functionCall": {"name": "f", "args": {"a": 1}},
            "thoughtSignature": "sig"}]}, "finishReason": "STOP"}]})"});
    GoogleService gemini = service();
    const ChatCompletionResult called = test::awaitWithin(gemini.chatCompletion({}, geminiOptions()));
    // QString compares null and empty as equal, so this holds for either and callers should not
    // tell them apart.
    EXPECT_EQ(called.content, QString());
    ASSERT_TRUE(called.toolCalls);
    EXPECT_EQ(called.toolCalls->first().name, QStringLiteral("f"));
    EXPECT_EQ(called.toolCalls->first().thoughtSignature, QStringLiteral("sig"));
    EXPECT_EQ(called.finishReason, FinishReason::stop) << "function calls still finish with the provider's word";
    EXPECT_EQ(called.usage, std::nullopt);

    // A candidate with empty content is still an answer. An empty candidates list is not, and ends
    // as invalidResponse in the failure test.
    answer({.status = 200, .body = R"({"candidates": [{"content": {}}]})"});
    const ChatCompletionResult empty = test::awaitWithin(gemini.chatCompletion({}, geminiOptions()));
    EXPECT_EQ(empty.content, QString());
    EXPECT_EQ(empty.toolCalls, std::nullopt);
    EXPECT_EQ(empty.finishReason, std::nullopt);
}

// Walks one service through failures from the status, the content, the protocol and the key. Each
// of them must surface as an LLMError, with its kind telling them apart.
TEST_F(GoogleServiceFixture, ChatFailuresAreLLMErrors)
{
    GoogleService gemini = service();

    answer({.status = 500, .body = R"({"error": {"message": "boom"}})"});
    LLMError api = test::llmErrorAs<LLMError>(test::llmFailureOf(gemini.chatCompletion({}, geminiOptions())));
    EXPECT_EQ(api.kind, LLMError::Kind::apiError);
    EXPECT_EQ(api.statusCode, 500);
    // The message is the response body as received; the inner \"boom\" is not picked out of it.
    EXPECT_EQ(api.message, QStringLiteral(R"({"error": {"message": "boom"}})"));

    answer({.status = 200, .body = R"({"candidates": []})"});
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::llmFailureOf(gemini.chatCompletion({}, geminiOptions()))).kind,
        LLMError::Kind::invalidResponse);

    answer({.status = 200, .body = "not json"});
    // A 200 answer that does not parse counts as networkError, and the DecodingError remains
    // reachable through underlying.
    const LLMError undecodable
        = test::llmErrorAs<LLMError>(test::llmFailureOf(gemini.chatCompletion({}, geminiOptions())));
    EXPECT_EQ(undecodable.kind, LLMError::Kind::networkError);
    EXPECT_THROW(std::rethrow_exception(undecodable.underlying), DecodingError);

    // The bytes do not form an HTTP status line, so there is no status to report and the kind is
    // invalidResponse, not apiError.
    answer({.raw = "garbage\r\n\r\n"});
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::llmFailureOf(gemini.chatCompletion({}, geminiOptions()))).kind,
        LLMError::Kind::invalidResponse);

    // Counted before the key is removed, so the comparison at the end proves that the refusal came
    // without a request.
    const int sent = int(server.requests().size());
    // The service was built while the key was there. That it fails now shows that the key is
    // looked up for each call and not stored at construction.
    keys.keys.clear();
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::llmFailureOf(gemini.chatCompletion({}, geminiOptions()))).kind,
        LLMError::Kind::missingAPIKey);
    EXPECT_EQ(server.requests().size(), sent);
}

// Each row is either refused locally with an exact message or sent. Refusals must leave the
// request count as it was.
TEST_F(GoogleServiceFixture, StructuredCompletionChecksTheConstraintAndTheModelBeforeSending)
{
    struct Case {
        const char* name;
        QString model;
        std::function<void(ChatCompletionOptions&)> set;
        QString refusal; // empty: sent
    };
    // The requested model is appended as the caller wrote it, so the message for
    // \"Gemini-2.0-Flash\" keeps its capitals.
    const QString family = QStringLiteral(
        "Gemini structured outputs are supported only for Gemini 2.5 and Gemini 3 models. Requested model: ");
    // The json response format counts as a constraint on its own, while a text constraint does not
    // satisfy a structured call. The model check ignores case and a \"models/\" prefix, but turns
    // down the image variant even though its name begins with an accepted family.
    const Case cases[] = {
        {"no constraint", QStringLiteral("gemini-2.5-flash"), [](ChatCompletionOptions&) {},
            QStringLiteral("Structured completion requires an output constraint")},
        {"text", QStringLiteral("gemini-2.5-flash"),
            [](ChatCompletionOptions& o) { o.outputConstraint = OutputConstraint::text(); },
            QStringLiteral("Structured completion requires a JSON output constraint")},
        {"2.0 model", QStringLiteral("Gemini-2.0-Flash"),
            [](ChatCompletionOptions& o) { o.responseFormat = ResponseFormat::json; },
            family + QStringLiteral("Gemini-2.0-Flash")},
        {"image model", QStringLiteral("gemini-2.5-flash-image"),
            [](ChatCompletionOptions& o) { o.responseFormat = ResponseFormat::json; },
            family + QStringLiteral("gemini-2.5-flash-image")},
        {"prefixed mixed case 2.5 with the json format", QStringLiteral("models/Gemini-2.5-Flash"),
            [](ChatCompletionOptions& o) { o.responseFormat = ResponseFormat::json; }, QString()},
    };
    // One answer serves the whole table, since the refused rows never reach the server. MAX_TOKENS
    // shows that a cut-off answer is returned with finishReason length and not treated as a
    // failure.
    answer({.status = 200,
        .body = R"({"candidates": [{"content": {"parts": [{"text": "{\"a\":1}"}]}, "finishReason": "MAX_TOKENS"}],
            "responseId": "r"})"});
    GoogleService gemini = service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count before the call is also the index of the next request, which is how the
        // accepted row finds its own body.
        const qsizetype sent = server.requests().size();
        ChatCompletionOptions options = geminiOptions(c.model);
        c.set(options);
        if (c.refusal.isEmpty()) {
            const StructuredChatCompletionResult result
                = test::awaitWithin(gemini.chatStructuredCompletion({}, options));
            EXPECT_EQ(result.rawJSON, QStringLiteral(R"({"a":1})"));
            // The check normalises the name for itself; the result still carries the prefix and
            // capitals that were passed in.
            EXPECT_EQ(result.model, c.model);
            EXPECT_EQ(result.finishReason, FinishReason::length);
            EXPECT_EQ(result.id, QStringLiteral("r"));
            EXPECT_EQ(result.refusal, std::nullopt);
            EXPECT_EQ(sentBody(int(sent)).toObject().value(QStringLiteral("generationConfig")),
                test::jsonOf(R"({"responseMimeType": "application/json"})"));
        } else {
            const LLMError error
                = test::llmErrorAs<LLMError>(test::llmFailureOf(gemini.chatStructuredCompletion({}, options)));
            EXPECT_EQ(error.kind, LLMError::Kind::configurationError);
            EXPECT_EQ(error.message, c.refusal);
            EXPECT_EQ(server.requests().size(), sent);
        }
    }

    // A function call is no structured output: without a text part there is no JSON to return, so
    // the call fails where a chat call would succeed with empty content.
    answer({.status = 200, .body = R"({"candidates": [{"content": {"parts": [{"functionCall": {"name": "f"}}]}}]})"});
    ChatCompletionOptions options = geminiOptions();
    options.outputConstraint = OutputConstraint::jsonObject();
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::llmFailureOf(gemini.chatStructuredCompletion({}, options))).kind,
        LLMError::Kind::invalidResponse);
}

// When tools are given, the stream is served by one ordinary completion whose result arrives as a
// single delta.
TEST_F(GoogleServiceFixture, AStreamThatInvolvesToolsIsOneCompletion)
{
    answer({.status = 200,
        .body = R"({"candidates": [{"content": {"parts": [{"text": "t"}, {"functionCall": {"name": "f"}}]},
            "finishReason": "STOP"}], "responseId": "r"})"});
    GoogleService gemini = service();
    // This model together with an output constraint is refused on the real streaming path, so
    // getting an answer proves that the tools sent the call down the other one.
    ChatCompletionOptions options = geminiOptions(QStringLiteral("gemini-2.0-flash"));
    options.tools = QList<DirectChatTool>{geminiTool(QStringLiteral("f"), QStringLiteral("{}"))};
    options.outputConstraint = OutputConstraint::text(); // no model check on this path
    AsyncStream<ChatCompletionStreamDelta> stream = gemini.chatCompletionStream({}, options);
    const test::ReadDeltas read = test::readAllDeltas(stream);
    EXPECT_FALSE(read.error);
    // Text, finish reason and tool calls arrive together in this delta, so a reader has no
    // fragments of a call to put together.
    ASSERT_EQ(read.deltas.size(), 1);
    EXPECT_EQ(read.deltas[0].content, QStringLiteral("t"));
    EXPECT_EQ(read.deltas[0].finishReason, FinishReason::stop);
    ASSERT_TRUE(read.deltas[0].toolCalls);
    EXPECT_EQ(read.deltas[0].toolCalls->first().name, QStringLiteral("f"));
    // The target confirms the route: the plain endpoint is used although the caller asked for a
    // stream.
    EXPECT_TRUE(server.requests().first().target.endsWith(":generateContent"));
}

// Feeds streamDelta single lines. It keeps nothing between calls, so each data line has to hold a
// whole JSON event.
TEST(GoogleServiceStream, EachDataLineIsOneEvent)
{
    const ChatCompletionOptions options = geminiOptions(QStringLiteral("asked"));
    struct Case {
        const char* line;
        std::optional<ChatCompletionStreamDelta> expected;
    };
    // Nullopt means there is nothing to pass on: other SSE fields, comments, an empty data field,
    // no candidates, or a candidate with neither text nor a finish reason. A finish reason without
    // text does give a delta, with empty content and usage 3 + 4 = 7. Leading spaces, a missing
    // space after \"data:\" and a trailing carriage return are accepted.
    const Case cases[] = {
        {"", std::nullopt},
        {": keep-alive", std::nullopt},
        {"event: message", std::nullopt},
        {"id: 7", std::nullopt},
        {"data:", std::nullopt},
        {"data: {\"candidates\": []}", std::nullopt},
        {"data: {\"candidates\": [{\"content\": {\"parts\": []}}]}", std::nullopt},
        {"data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"Hel\"}]}}], \"responseId\": \"r\"}",
            ChatCompletionStreamDelta{QStringLiteral("Hel"), ChatRole::assistant, std::nullopt, std::nullopt,
                QStringLiteral("r"), QStringLiteral("asked"), std::nullopt}},
        {"  data:{\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"lo\"}, {\"text\": \"!\"}]}}]}\r",
            ChatCompletionStreamDelta{QStringLiteral("lo\n!"), ChatRole::assistant, std::nullopt, std::nullopt,
                std::nullopt, QStringLiteral("asked"), std::nullopt}},
        {"data: {\"candidates\": [{\"content\": {}, \"finishReason\": \"STOP\"}], \"usageMetadata\": "
         "{\"promptTokenCount\": 3, \"candidatesTokenCount\": 4}}",
            ChatCompletionStreamDelta{QString(), ChatRole::assistant, FinishReason::stop, TokenUsage{3, 4, 7},
                std::nullopt, QStringLiteral("asked"), std::nullopt}},
        {"data: {\"candidates\": [{\"content\": {\"parts\": [{\"functionCall\": {\"name\": \"f\"}}]}}]}", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<ChatCompletionStreamDelta> delta = GoogleService::streamDelta(c.line, options);
        // Fatal on a mismatch, because the comparisons below read through both optionals.
        ASSERT_EQ(delta.has_value(), c.expected.has_value());
        if (!delta)
            continue;
        EXPECT_EQ(delta->content, c.expected->content);
        EXPECT_EQ(delta->role, c.expected->role);
        EXPECT_EQ(delta->finishReason, c.expected->finishReason);
        EXPECT_EQ(delta->usage, c.expected->usage);
        EXPECT_EQ(delta->id, c.expected->id);
        EXPECT_EQ(delta->model, c.expected->model);
        EXPECT_EQ(delta->toolCalls, std::nullopt);
    }
    // The marker is not JSON and gets no special treatment, so it fails like any malformed event.
    // A stream ends when its body ends.
    EXPECT_THROW(GoogleService::streamDelta("data: [DONE]", options), DecodingError) << "there is no end marker";
}

// A key check has three outcomes: true, false, or an error when the answer says nothing about the
// key.
TEST_F(GoogleServiceFixture, KeyCheckAnswersByStatusAndAServerFailureIsNoVerdict)
{
    GoogleService gemini = service();
    // The first pair is spelled out to give the list its element type, which the bare braces after
    // it rely on. Note that 429 counts as false here, not as an error.
    for (const auto& [status, valid] : {std::pair{200, true}, {400, false}, {401, false}, {403, false}, {429, false}}) {
        SCOPED_TRACE(status);
        answer({.status = status, .body = "{}"});
        EXPECT_EQ(test::awaitWithin(gemini.validateConfiguration()), valid);
    }
    const LoopbackHttpServer::Request& sent = server.requests().first();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/v1beta/models");
    EXPECT_EQ(sent.headers.value("x-goog-api-key"), "gm-secret");

    // A server failure must not come back as false, or an outage would look like a bad key.
    answer({.status = 503, .body = "down"});
    const DirectProviderError failing
        = test::llmErrorAs<DirectProviderError>(test::llmFailureOf(gemini.validateConfiguration()));
    EXPECT_EQ(failing.kind, DirectProviderError::Kind::apiError);
    EXPECT_EQ(failing.statusCode, 503);

    answer({.raw = "nonsense\r\n\r\n"});
    EXPECT_EQ(test::llmErrorAs<DirectProviderError>(test::llmFailureOf(gemini.validateConfiguration())).kind,
        DirectProviderError::Kind::invalidResponse);

    // A missing key is an error too and not a false, so callers can tell \"no key\" from \"key
    // refused\".
    keys.keys.clear();
    EXPECT_EQ(test::llmErrorAs<DirectProviderError>(test::llmFailureOf(gemini.validateConfiguration())).kind,
        DirectProviderError::Kind::missingAPIKey);
}

// Ten entries go in and four come out, so the test covers the filter, the order and the data
// filled in for each model.
TEST_F(GoogleServiceFixture, ListsTheChatModelsSortedWithLimitsPricesAndFeatures)
{
    // Among the entries left out are the embedding, speech and image names, the 1.0 and nano
    // models, and gemini-2.5-flash-lite, which fails on its methods because it lacks
    // generateContent. The capitalised entry is kept, so the name filter ignores case.
    answer({.status = 200, .body = R"({"models": [
        {"name": "models/gemini-2.5-pro", "displayName": "Gemini 2.5 Pro", "inputTokenLimit": 1048576,
         "outputTokenLimit": 65536, "supportedGenerationMethods": ["generateContent", "countTokens"]},
        {"name": "models/gemini-2.0-flash-lite", "displayName": "Lite", "inputTokenLimit": 100000,
         "supportedGenerationMethods": ["generateContent"]},
        {"name": "models/gemini-1.5-flash", "displayName": "1.5", "supportedGenerationMethods": ["generateContent"]},
        {"name": "models/gemini-embedding-001", "displayName": "E", "supportedGenerationMethods": ["generateContent"]},
        {"name": "models/gemini-2.5-flash-preview-tts", "displayName": "T", "supportedGenerationMethods": ["generateContent"]},
        {"name": "models/gemini-2.5-flash-image", "displayName": "I", "supportedGenerationMethods": ["generateContent"]},
        {"name": "models/gemini-2.0-nano", "displayName": "N", "supportedGenerationMethods": ["generateContent"]},
        {"name": "models/gemini-2.5-flash-lite", "displayName": "FL", "supportedGenerationMethods": ["embedContent"]},
        {"name": "models/gemini-1.0-pro", "displayName": "Old", "supportedGenerationMethods": ["generateContent"]},
        {"name": "models/GEMINI-2.5-PRO", "displayName": "Caps", "supportedGenerationMethods": ["generateContent"]}]})"});
    GoogleService gemini = service();
    const QList<DirectLLMModel> models = test::awaitWithin(gemini.listLLMModels());

    QStringList ids;
    for (const DirectLLMModel& model : models)
        ids.append(model.id);
    // Sorting compares character codes, so the upper-case id comes before the lower-case ones. The
    // indexes used below depend on this order.
    EXPECT_EQ(ids, (QStringList{"GEMINI-2.5-PRO", "gemini-1.5-flash", "gemini-2.0-flash-lite", "gemini-2.5-pro"}));

    // The same name in lower case has a price, so a model can pass the filter and still be listed
    // without one.
    const DirectLLMModel& caps = models[0];
    EXPECT_EQ(caps.inputCostPer1K, std::nullopt) << "prices match case-sensitively";
    // Limits the provider did not send stay empty in the model, while capabilities hold the
    // provider-wide values. The two can differ and should not be mixed.
    const DirectLLMModel& old = models[1];
    EXPECT_EQ(old.contextWindow, std::nullopt);
    EXPECT_EQ(old.inputTokenLimit, std::nullopt);
    EXPECT_EQ(old.capabilities, GoogleService::capabilities());
    EXPECT_EQ(old.capabilities.maxContextTokens, 1'000'000);
    EXPECT_EQ(old.capabilities.maxOutputTokens, 65'536);
    // An unknown input limit counts as no long context, not as an unknown status.
    EXPECT_EQ(old.featureSupport->longContext, LLMFeatureSupportStatus::unsupported);
    EXPECT_EQ(models[2].inputCostPer1K, 0.00005);
    EXPECT_EQ(models[2].outputCostPer1K, 0.0002);
    const DirectLLMModel& pro = models[3];
    EXPECT_EQ(pro.displayName, QStringLiteral("Gemini 2.5 Pro"));
    EXPECT_EQ(pro.providerString, QStringLiteral("google"));
    EXPECT_EQ(pro.provider, AIProvider::google);
    // contextWindow and inputTokenLimit are both filled from the provider's inputTokenLimit.
    EXPECT_EQ(pro.contextWindow, 1048576);
    EXPECT_EQ(pro.inputTokenLimit, 1048576);
    EXPECT_EQ(pro.maxOutputTokens, 65536);
    EXPECT_EQ(pro.inputCostPer1K, 0.00175);
    EXPECT_EQ(pro.outputCostPer1K, 0.007);
    EXPECT_EQ(pro.featureSupport->longContext, LLMFeatureSupportStatus::supported);
    EXPECT_EQ(pro.featureSupport->structuredOutputs, LLMFeatureSupportStatus::supported);

    EXPECT_EQ(server.requests().first().target, "/v1beta/models");
    EXPECT_EQ(server.requests().first().headers.value("x-goog-api-key"), "gm-secret");
}

// Model list failures use DirectProviderError, except for a body that does not decode.
TEST_F(GoogleServiceFixture, ModelListFailures)
{
    GoogleService gemini = service();
    // For the key check a 403 is the answer false; for the list it is an error that carries the
    // status and the body text.
    answer({.status = 403, .body = "forbidden"});
    const DirectProviderError api = test::llmErrorAs<DirectProviderError>(test::llmFailureOf(gemini.listLLMModels()));
    EXPECT_EQ(api.kind, DirectProviderError::Kind::apiError);
    EXPECT_EQ(api.statusCode, 403);
    EXPECT_EQ(api.message, QStringLiteral("forbidden"));

    // The body is valid JSON but lacks the models field. The DecodingError comes through as it is,
    // whereas a chat call would wrap it in an LLMError.
    answer({.status = 200, .body = R"({"data": []})"});
    EXPECT_THROW(test::awaitWithin(gemini.listLLMModels()), DecodingError);

    keys.keys.clear();
    EXPECT_EQ(test::llmErrorAs<DirectProviderError>(test::llmFailureOf(gemini.listLLMModels())).kind,
        DirectProviderError::Kind::missingAPIKey);
}

// Prices are found by family, so ids with endings such as \"-002\" or \"-8b\" still match. Since
// the first match wins, a longer name must be tried before a shorter one that it contains.
TEST(GoogleServicePrices, FirstMatchingFamilyWins)
{
    struct Case {
        const char* id;
        std::optional<double> input;
        std::optional<double> output;
    };
    // An unknown family gives nullopt and not zero, which would read as free of charge. The
    // doubles are compared exactly, so a price has to be the same value as the literal and not a
    // rounded result.
    const Case cases[] = {
        {"gemini-3-pro-preview", 0.002, 0.008},
        {"gemini-2.5-flash-lite", 0.000075, 0.0003},
        {"gemini-1.5-pro-002", 0.00125, 0.005},
        {"gemini-1.5-flash-8b", 0.0000375, 0.00015},
        {"gemma-3", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(GoogleService::inputCostPer1K(QString::fromLatin1(c.id)), c.input);
        EXPECT_EQ(GoogleService::outputCostPer1K(QString::fromLatin1(c.id)), c.output);
    }
}

// Needs neither a server nor a stored key, because these answers come from fixed rules and the
// model record.
TEST(GoogleServiceFeatures, ProviderAnswersAndPerModelSupport)
{
    QNetworkAccessManager session;
    test::FakeProviderKeys keys;
    const GoogleService gemini(session, keys);
    EXPECT_FALSE(gemini.supportsFeature(LLMFeatureKey::longContext));
    EXPECT_FALSE(gemini.supportsFeature(LLMFeatureKey::markdown));
    EXPECT_FALSE(gemini.supportsFeature(LLMFeatureKey::fineTuning));
    EXPECT_TRUE(gemini.supportsFeature(LLMFeatureKey::multimodal));
    EXPECT_TRUE(gemini.supportsFeature(LLMFeatureKey::structuredOutputs));

    using S = LLMFeatureSupportStatus;
    // Builds a model record from the three inputs that vary here: the name, the supported methods
    // and the input token limit.
    const auto support = [](const char* name, QStringList methods, std::optional<qint64> limit) {
        return geminiFeatureSupport(
            {QString::fromLatin1(name), QStringLiteral("d"), std::nullopt, limit, std::nullopt, std::move(methods)});
    };
    // 128,000 lies exactly on the long context threshold and is supported; the speech model below
    // has 127,999 and is not.
    const LLMFeatureSupport pro = support("models/gemini-2.5-pro", {"generateContent"}, 128'000);
    // The values are positional, so adding or moving a field in LLMFeatureSupport silently changes
    // what each one stands for in this list and the next.
    EXPECT_EQ(pro,
        (LLMFeatureSupport{S::supported, S::supported, S::supported, S::supported, S::unsupported, S::supported,
            S::supported, S::unsupported, S::supported, S::supported}));
    const LLMFeatureSupport tts = support("models/gemini-2.5-flash-preview-tts", {"countTokens"}, 127'999);
    EXPECT_EQ(tts,
        (LLMFeatureSupport{S::unsupported, S::supported, S::unsupported, S::supported, S::unsupported, S::unsupported,
            S::supported, S::unsupported, S::unsupported, S::unsupported}));
    // Matches the refusal in chatStructuredCompletion and the stream: a 2.0 model is not listed as
    // supporting what those calls would turn down.
    EXPECT_EQ(support("models/gemini-2.0-flash", {"generateContent"}, std::nullopt).structuredOutputs, S::unsupported);
    EXPECT_EQ(
        support("models/gemini-3-pro-image", {"generateContent"}, std::nullopt).structuredOutputs, S::unsupported);
    EXPECT_EQ(support("models/gemini-2.5-computer-use", {"generateContent"}, std::nullopt).vision, S::unsupported);
}

// Returns one data line without its line ending, so callers choose between LF, CRLF and none. The
// text is inserted unescaped and must be valid inside a JSON string. Each extra must start with a
// comma: the first lands inside the candidate, the second beside responseId.
QByteArray geminiEvent(const char* text, const char* candidateExtra = "", const char* responseExtra = "")
{
    return QByteArray(R"(data: {"candidates": [{"content": {"parts": [{"text": ")") + text + R"("}]})" + candidateExtra
        + R"(}], "responseId": "r1")" + responseExtra + "}";
}

// Controls when each piece of the body leaves the server, to show that deltas are handed over
// while the answer is still open.
TEST_F(GoogleServiceFixture, StreamsEachEventAsItArrives)
{
    // Shared ownership is needed because the handler's copy of the response and this test both use
    // the body.
    auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
    answer({.status = 200, .pacedBody = body});
    GoogleService gemini = service();
    AsyncStream<ChatCompletionStreamDelta> stream
        = gemini.chatCompletionStream({geminiMessage(ChatRole::user, QStringLiteral("hi"))}, geminiOptions());

    body->send(geminiEvent("Hel") + "\r\n\r\n");
    // Awaited before anything else is sent. If the client gathered the whole body first, this wait
    // could not end in time, as the body is finished further down.
    const std::optional<ChatCompletionStreamDelta> first = test::awaitWithin(stream.next());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->content, QStringLiteral("Hel"));
    EXPECT_EQ(first->id, QStringLiteral("r1"));
    EXPECT_EQ(first->model, QStringLiteral("gemini-2.5-flash"));
    EXPECT_TRUE(body->isConnected()) << "the first piece came before the answer ended";

    // The comment and event lines must give no delta of their own. The event after them ends in a
    // single LF, whereas the first one used CRLF and a blank line.
    body->send(": keep-alive\nevent: message\n"
        + geminiEvent("lo", R"(, "finishReason": "STOP")",
            R"(, "usageMetadata": {"promptTokenCount": 2, "candidatesTokenCount": 3})")
        + "\n");
    // Sent without a space after the colon and without a line ending, so the last line has to be
    // handled when the body ends.
    body->send(geminiEvent("!").replace("data: ", "data:"));
    body->finish();
    const test::ReadDeltas rest = test::readAllDeltas(stream);
    EXPECT_FALSE(rest.error);
    ASSERT_EQ(rest.deltas.size(), 2) << "the last event needs no line feed after it";
    EXPECT_EQ(rest.deltas[0].content, QStringLiteral("lo"));
    EXPECT_EQ(rest.deltas[0].finishReason, FinishReason::stop);
    EXPECT_EQ(rest.deltas[0].usage, (TokenUsage{2, 3, 5}));
    EXPECT_EQ(rest.deltas[1].content, QStringLiteral("!"));

    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request& sent = server.requests().first();
    EXPECT_EQ(sent.target, "/v1beta/models/gemini-2.5-flash:streamGenerateContent?alt=sse");
    EXPECT_EQ(sent.headers.value("accept"), "text/event-stream");
    EXPECT_EQ(sent.headers.value("x-goog-api-key"), "gm-secret");
}

// Checks that deltas read before a failure are still delivered and that the error comes after
// them, with a type that tells its cause.
TEST_F(GoogleServiceFixture, AStreamEndsWithTheFailureThatStopsIt)
{
    struct Case {
        const char* name;
        int status;
        QList<QByteArray> pieces;
        bool drop;
        // The number of deltas expected before the error.
        int deltas;
        std::function<void(std::exception_ptr)> check;
    };
    // A body ending in half an event is a TransportError even if the connection closed normally,
    // so a cut answer does not pass as complete. A malformed full line is a DecodingError and
    // stops the stream, so event \"b\" after it is not delivered. An error status gives no deltas,
    // and its body becomes the message.
    const Case cases[] = {
        {"a connection dropped mid-body", 200, {geminiEvent("a") + "\n\n", "data: {\"candi"}, true, 1,
            [](std::exception_ptr error) { EXPECT_THROW(std::rethrow_exception(error), TransportError); }},
        // How the client may see that drop: the body ending in the middle of a line.
        {"a body that ends inside a line", 200, {geminiEvent("a") + "\n\n", "data: {\"candi"}, false, 1,
            [](std::exception_ptr error) { EXPECT_THROW(std::rethrow_exception(error), TransportError); }},
        {"an event that is not JSON", 200, {geminiEvent("a") + "\n", "data: [DONE]\n", geminiEvent("b") + "\n"}, false,
            1, [](std::exception_ptr error) { EXPECT_THROW(std::rethrow_exception(error), DecodingError); }},
        {"an error status with the provider's body", 429, {R"({"error": {"code": 429, "message": "slow down"}})"},
            false, 0,
            [](std::exception_ptr error) {
                const LLMError api = test::llmErrorAs<LLMError>(error);
                EXPECT_EQ(api.kind, LLMError::Kind::apiError);
                EXPECT_EQ(api.statusCode, 429);
                EXPECT_EQ(api.message, QStringLiteral(R"({"error": {"code": 429, "message": "slow down"}})"));
            }},
    };
    GoogleService gemini = service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs its own body, since a finished or dropped one cannot be used again for
        // the next answer.
        auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
        answer({.status = c.status, .pacedBody = body});
        // The pieces and the ending are set before the request goes out, so the outcome does not
        // depend on how the test and the client interleave.
        for (const QByteArray& piece : c.pieces)
            body->send(piece);
        if (c.drop)
            body->drop();
        else
            body->finish();
        AsyncStream<ChatCompletionStreamDelta> stream = gemini.chatCompletionStream({}, geminiOptions());
        const test::ReadDeltas read = test::readAllDeltas(stream);
        EXPECT_EQ(read.deltas.size(), c.deltas);
        // Fatal, because the checks rethrow this pointer and std::rethrow_exception requires it
        // not to be null.
        ASSERT_TRUE(read.error);
        c.check(read.error);
    }
}

// Refusals reach the caller through the stream: chatCompletionStream itself returns normally, and
// the error shows up on reading.
TEST_F(GoogleServiceFixture, AStreamRefusedBeforeSendingEndsAtOnce)
{
    GoogleService gemini = service();
    ChatCompletionOptions old = geminiOptions(QStringLiteral("gemini-2.0-flash"));
    // On a stream without tools any constraint, even text, brings in the model check. A structured
    // call would refuse text for another reason, that it is not JSON.
    old.outputConstraint = OutputConstraint::text();
    AsyncStream<ChatCompletionStreamDelta> refused = gemini.chatCompletionStream({}, old);
    const test::ReadDeltas read = test::readAllDeltas(refused);
    EXPECT_TRUE(read.deltas.isEmpty());
    EXPECT_EQ(test::llmErrorAs<LLMError>(read.error).message,
        QStringLiteral("Gemini structured outputs are supported only for Gemini 2.5 and Gemini 3 models. Requested "
                       "model: gemini-2.0-flash"));

    keys.keys.clear();
    AsyncStream<ChatCompletionStreamDelta> keyless = gemini.chatCompletionStream({}, geminiOptions());
    EXPECT_EQ(test::llmErrorAs<LLMError>(test::readAllDeltas(keyless).error).kind, LLMError::Kind::missingAPIKey);
    // Covers both streams above, as neither the refused model nor the missing key may cause a
    // request.
    EXPECT_TRUE(server.requests().isEmpty());
}

// A reader that stops early must not leave a download running, so destroying the stream has to
// close the connection.
TEST_F(GoogleServiceFixture, DroppingTheStreamAbortsTheRequest)
{
    auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
    answer({.status = 200, .pacedBody = body});
    GoogleService gemini = service();
    {
        // The stream lives in an inner block while the service stays alive outside it, so the
        // disconnect can be put down to the stream's destructor and not the service's.
        AsyncStream<ChatCompletionStreamDelta> stream = gemini.chatCompletionStream({}, geminiOptions());
        body->send(geminiEvent("a") + "\n");
        // Waiting for a delta makes sure that the request is under way. Dropping the stream
        // earlier could leave no connection to observe.
        ASSERT_TRUE(test::awaitWithin(stream.next()));
        ASSERT_TRUE(body->isConnected());
    }
    // The server notices the closed connection some time after the destructor has run, so the
    // state is polled instead of checked once.
    EXPECT_TRUE(test::waitUntil([&] { return !body->isConnected(); }));
}

} // namespace
