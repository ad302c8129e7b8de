/*
 * Pins down the value types that chat requests and answers are made of, and what the provider
 * interface does when a provider overrides only its basic methods. Most tests build values inline
 * and compare the result directly: JSON there and back, which output constraint wins, how raw
 * strings are read, how a model's budget and features are worked out, how errors are worded. The
 * last test awaits a minimal provider, so the refusals it sees come from the interface's defaults.
 * The tests share no state and can run in any order.
 */
#include "languagemodels/ChatContract.h"
#include "TestSupport.h"
#include "languagemodels/DirectProviderError.h"
#include "languagemodels/LLMProviding.h"
#include "providers/AIModel.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// A provider that relies on the interface's defaults for structured and streamed completions.
class MinimalLLMProvider : public LLMProviding {
public:
    QCoro::Task<ChatCompletionResult> chatCompletion(QList<DirectChatMessage>, ChatCompletionOptions) override
    {
        // An empty success, so an error caught in a test cannot have started in this body.
        co_return ChatCompletionResult{};
    }
    QCoro::Task<QList<DirectLLMModel>> listLLMModels() override { co_return QList<DirectLLMModel>{}; }
    bool supportsFeature(LLMFeature) const override { return false; }
    LLMCapabilities getLLMCapabilities() const override { return {}; }
    QCoro::Task<bool> validateConfiguration() override { co_return false; }
};

// Passes both choices on as given: std::nullopt leaves that one unset. No test here reads the
// model name back.
ChatCompletionOptions chatOptions(std::optional<ResponseFormat> format, std::optional<OutputConstraint> constraint)
{
    ChatCompletionOptions options;
    options.model = QStringLiteral("gpt-test");
    options.responseFormat = format;
    options.outputConstraint = std::move(constraint);
    return options;
}

} // namespace

TEST(DirectToolCall, CodesItsFourFieldsAsStored)
{
    const DirectToolCall call{
        QStringLiteral("call_1"), QStringLiteral("lookup"), QStringLiteral(R"({"q":"x"})"), std::nullopt};
    const QJsonObject json = toJson(call).toObject();
    // The comparison is of whole objects, so an unset thoughtSignature must leave no key behind,
    // not even one with a null value.
    EXPECT_EQ(json,
        (QJsonObject{{QStringLiteral("id"), QStringLiteral("call_1")},
            {QStringLiteral("name"), QStringLiteral("lookup")},
            {QStringLiteral("argumentsJSON"), QStringLiteral(R"({"q":"x"})")}}));
    // The trailing underscore is needed because `signed` is a C++ keyword.
    DirectToolCall signed_ = call;
    signed_.thoughtSignature = QStringLiteral("sig");
    EXPECT_EQ(fromJson<DirectToolCall>(toJson(signed_)), signed_);
    // argumentsJSON is absent: decoding has to throw, not fill in an empty string.
    EXPECT_THROW(fromJson<DirectToolCall>(QJsonObject{
                     {QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("name"), QStringLiteral("b")}}),
        DecodingError);
    // The two calls differ in thoughtSignature alone, so unequal hashes show that the field takes
    // part in the hash.
    EXPECT_NE(qHash(call), qHash(signed_));
}

TEST(ChatCompletionOptions, AppliesTheExplicitConstraintBeforeTheFormat)
{
    const StructuredOutputSpec spec{QStringLiteral("s"), QStringLiteral(R"({"type":"object"})"), true};
    const struct {
        const char* what;
        std::optional<ResponseFormat> format;
        std::optional<OutputConstraint> constraint;
        // What the options must resolve to, with std::nullopt for no constraint at all. In the
        // first case the json format alone would give jsonObject(), so getting text() shows that
        // the explicit constraint wins.
        std::optional<OutputConstraint> effective;
    } cases[] = {
        {"text constraint over json format", ResponseFormat::json, OutputConstraint::text(), OutputConstraint::text()},
        {"json format alone", ResponseFormat::json, std::nullopt, OutputConstraint::jsonObject()},
        {"markdown format alone", ResponseFormat::markdown, std::nullopt, std::nullopt},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
        {"a schema", ResponseFormat::text, OutputConstraint::jsonSchema(spec), OutputConstraint::jsonSchema(spec)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chatOptions(c.format, c.constraint).effectiveOutputConstraint(), c.effective) << c.what;
}

TEST(StructuredOutputSpec, ParsesItsSchemaOnlyWhenAskedAndTellsItsTwoFailures)
{
    EXPECT_EQ(StructuredOutputSpec({QStringLiteral("s"), QStringLiteral(R"({"b":1,"a":[true]})"), false})
                  .foundationJSONObject(),
        (QJsonObject{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QJsonArray{true}}}));
    // Caught by hand because the wording matters as well as the type. "[1]" is valid JSON of the
    // wrong shape and gives an LLMError, while text that is not JSON at all gives a DecodingError
    // below.
    try {
        StructuredOutputSpec{QStringLiteral("s"), QStringLiteral("[1]"), false}.foundationJSONObject();
        ADD_FAILURE() << "an array is no schema object";
    } catch (const LLMError& error) {
        EXPECT_EQ(error.errorDescription(),
            QStringLiteral("Configuration error: Structured output schema must be a JSON object"));
    }
    EXPECT_THROW(StructuredOutputSpec({QStringLiteral("s"), QStringLiteral("not json"), false}).foundationJSONObject(),
        DecodingError);
    // The bytes 0xFF and 0xFE never occur in UTF-8, so this data cannot become the schema's text.
    EXPECT_THROW(StructuredOutputSpec::fromSchemaData(QStringLiteral("s"), QByteArray("\xff\xfe", 2), false), LLMError);
    // Text that decodes is kept word for word even when it is not JSON; parsing waits for
    // foundationJSONObject().
    EXPECT_EQ(StructuredOutputSpec::fromSchemaData(QStringLiteral("s"), QByteArray("not checked"), true).schemaJSON,
        QStringLiteral("not checked"));

    const DirectChatTool strictTool{
        QStringLiteral("t"), std::nullopt, {QStringLiteral("s"), QStringLiteral("{}"), true}};
    // Differs from strictTool only in a flag inside the nested schema, so comparing tools must
    // compare their schemas in full.
    DirectChatTool laxTool = strictTool;
    laxTool.inputSchema.strict = false;
    EXPECT_NE(strictTool, laxTool);
    EXPECT_EQ(fromJson<StructuredOutputSpec>(toJson(strictTool.inputSchema)), strictTool.inputSchema);
}

TEST(ChatContract, ReadsRolesFinishReasonsModelsAndWordsErrors)
{
    // Raw values match by exact case, and an unknown one gives std::nullopt instead of a default.
    EXPECT_EQ(ChatRole::fromRawValue(QStringLiteral("Assistant")), std::nullopt);
    EXPECT_EQ(ChatRole::fromRawValue(QStringLiteral("function")), ChatRole::function);
    EXPECT_EQ(FinishReason::fromRawValue(QStringLiteral("tool_calls")), FinishReason::toolCalls);
    EXPECT_EQ(FinishReason::fromRawValue(QStringLiteral("TOOL_CALLS")), std::nullopt);
    EXPECT_EQ(FinishReason::fromRawValue(QStringLiteral("end_turn")), std::nullopt);
    EXPECT_EQ(TokenUsage::make(10, 5).totalTokens, 15);
    // The finish reason is the third field. Text without a reason is not final; an empty piece
    // with one is.
    EXPECT_FALSE((ChatCompletionStreamDelta{QStringLiteral("hi"), {}, {}, {}, {}, {}, {}}).isFinal());
    EXPECT_TRUE((ChatCompletionStreamDelta{QString(), {}, FinishReason::stop, {}, {}, {}, {}}).isFinal());

    LLMCapabilities capabilities;
    capabilities.supportsVision = true;
    capabilities.supportsFunctions = true;
    // Contradicts the capabilities on vision only, so the model's answer shows which of the two
    // sources was used.
    LLMFeatureSupport noVision = LLMFeatureSupport::all(LLMFeatureSupportStatus::supported);
    noVision.vision = LLMFeatureSupportStatus::unsupported;
    const DirectLLMModel openRouter = DirectLLMModel::make(QStringLiteral("m"), QStringLiteral("M"),
        QStringLiteral("openrouter"), 8192, std::nullopt, 10000, capabilities, noVision, std::nullopt, std::nullopt);
    EXPECT_EQ(openRouter.provider, AIProvider::openrouter);
    EXPECT_FALSE(openRouter.supportsVision) << "feature support wins over capabilities";
    EXPECT_TRUE(openRouter.supportsFunctions);
    // 8192 less the model's 10000 would be -1808; the budget stops at 0.
    EXPECT_EQ(effectiveInputTokenBudget(openRouter), 0);
    // Checked while compiling: if the model type stops meeting the concept, this file no longer
    // builds.
    static_assert(LLMModelProviding<DirectLLMModel>);
    EXPECT_EQ(AIModel::from(openRouter).provider(), AIProvider::openrouter);
    // "who" names no provider and falls back to openai. With no feature support given, vision
    // comes from the capabilities, and with no 10000 to take off, the budget is the whole 8192.
    const DirectLLMModel unknown = DirectLLMModel::make(QStringLiteral("m"), QStringLiteral("M"), QStringLiteral("who"),
        8192, std::nullopt, std::nullopt, capabilities, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(unknown.provider, AIProvider::openai);
    EXPECT_TRUE(unknown.supportsVision);
    EXPECT_EQ(effectiveInputTokenBudget(unknown), 8192);

    EXPECT_EQ(LLMError::unsupportedFeature(LLMFeatureKey::json).errorDescription(),
        QStringLiteral("Feature not supported: json"));
    // An API error without a message still reads as a full sentence, with "Unknown error" in its
    // place.
    EXPECT_EQ(LLMError::apiError(429, std::nullopt).errorDescription(), QStringLiteral("API error 429: Unknown error"));
    EXPECT_EQ(LLMError(LLMError::Kind::invalidResponse).errorDescription(),
        QStringLiteral("Invalid response from LLM service"));
    EXPECT_EQ(DirectProviderError(DirectProviderError::Kind::invalidModel).errorDescription(),
        QStringLiteral("Model not found or not accessible"));
}

TEST(LLMProviding, DefaultsRefuseStructuredAndStreamedCompletions)
{
    MinimalLLMProvider provider;
    try {
        test::await(provider.chatStructuredCompletion({}, chatOptions(std::nullopt, std::nullopt)));
        // Reached only if the call succeeds; without it a missing error would let the test pass.
        ADD_FAILURE() << "no structured completion by default";
    } catch (const LLMError& error) {
        EXPECT_EQ(error.kind, LLMError::Kind::unsupportedFeature);
        EXPECT_EQ(error.feature, LLMFeatureKey::structuredOutputs);
    }
    // Made outside the try block: asking for the stream must not throw, since the refusal arrives
    // with the first next().
    AsyncStream<ChatCompletionStreamDelta> stream
        = provider.chatCompletionStream({}, chatOptions(std::nullopt, std::nullopt));
    try {
        test::await(stream.next());
        ADD_FAILURE() << "the stream ends with an error, not a delta";
    } catch (const LLMError& error) {
        EXPECT_EQ(error.feature, LLMFeatureKey::streaming);
    }
    // The error is delivered once. After it the stream counts as ended and gives std::nullopt.
    EXPECT_EQ(test::await(stream.next()), std::nullopt);
}
