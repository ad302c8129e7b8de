#pragma once

#include "AsyncStream.h"
#include "Coding.h"
#include "backend/GithubComAudioTranscriptionBackendInternalModelsModelInfo.h"
#include "languagemodels/ChatContract.h"
#include "languagemodels/LLMError.h"
#include "providers/AIModelProviding.h"
#include "providers/AIProvider.h"
#include "providers/LLMFeatureSupport.h"

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The answer half of the chat contract and the interface of every direct language-model provider.

namespace orvix {

struct TokenUsage {
    qint64 promptTokens = 0;
    qint64 completionTokens = 0;
    qint64 totalTokens = 0;

    static TokenUsage make(qint64 promptTokens, qint64 completionTokens)
    {
        return {promptTokens, completionTokens, promptTokens + completionTokens};
    }
    bool operator==(const TokenUsage&) const = default;
};

class FinishReason {
public:
    enum Value { stop, length, contentFilter, functionCall, toolCalls, error };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {stop, u"stop"},
        {length, u"length"},
        {contentFilter, u"content_filter"},
        {functionCall, u"function_call"},
        {toolCalls, u"tool_calls"},
        {error, u"error"},
    };
    ORVIX_RAW_ENUM(FinishReason)
};

struct ChatCompletionResult {
    QString content;
    ChatRole role;
    QString model;
    std::optional<TokenUsage> usage{};
    std::optional<FinishReason> finishReason{};
    std::optional<QJsonObject> metadata{};
    std::optional<QString> id{};
    std::optional<QList<DirectToolCall>> toolCalls{};
};

struct StructuredChatCompletionResult {
    QString rawJSON; // the answer, unparsed
    ChatRole role;
    QString model;
    std::optional<TokenUsage> usage{};
    std::optional<FinishReason> finishReason{};
    std::optional<QJsonObject> metadata{};
    std::optional<QString> id{};
    std::optional<QString> refusal{};

    // Decodes rawJSON; the decoder's errors pass unchanged.
    template <class T>
    T decode(const CodingOptions& options = {}) const
    {
        return decodeJson<T>(rawJSON.toUtf8(), options);
    }
};

struct ChatCompletionStreamDelta {
    QString content;
    std::optional<ChatRole> role{};
    std::optional<FinishReason> finishReason{};
    std::optional<TokenUsage> usage{};
    std::optional<QString> id{};
    std::optional<QString> model{};
    std::optional<QList<DirectToolCall>> toolCalls{};

    bool isFinal() const { return finishReason.has_value(); }
};

struct ClosedRange {
    double lowerBound = 0;
    double upperBound = 0;
    bool operator==(const ClosedRange&) const = default;
};

struct LLMCapabilities {
    std::optional<qint64> maxContextTokens{};
    bool supportsStreaming = false;
    bool supportsFunctions = false;
    bool supportsVision = false;
    bool supportsSystemPrompts = false;
    bool supportsFineTuning = false;
    std::optional<qint64> maxOutputTokens{};
    QList<ResponseFormat> supportedFormats;
    ClosedRange temperatureRange;
    ClosedRange topPRange;
    bool operator==(const LLMCapabilities&) const = default;
};

// One model of a provider's list. The model-description members (provider, access type, ratings, the
// vision and functions flags) are filled by make() from the stored fields.
struct DirectLLMModel {
    QString id;
    QString displayName;
    QString providerString; // an AIProvider raw value
    std::optional<qint64> contextWindow{};
    std::optional<qint64> inputTokenLimit{};
    std::optional<qint64> maxOutputTokens{};
    LLMCapabilities capabilities;
    std::optional<LLMFeatureSupport> featureSupport{};
    std::optional<double> inputCostPer1K{};
    std::optional<double> outputCostPer1K{};

    // The provider of providerString, or OpenAI when it names none.
    AIProvider provider = AIProvider::openai;
    ModelAccessType accessType = ModelAccessType::direct;
    std::optional<QString> description{};
    std::optional<double> speedRating{};
    std::optional<double> intelligenceRating{};
    // The feature support's answer when known, else the capabilities'.
    bool supportsVision = false;
    bool supportsFunctions = false;

    static DirectLLMModel make(QString id, QString displayName, QString provider, std::optional<qint64> contextWindow,
        std::optional<qint64> inputTokenLimit, std::optional<qint64> maxOutputTokens, LLMCapabilities capabilities,
        std::optional<LLMFeatureSupport> featureSupport, std::optional<double> inputCostPer1K,
        std::optional<double> outputCostPer1K);

    AIProvider displayProvider() const { return provider; }
    bool operator==(const DirectLLMModel&) const = default;
};

// A direct language-model provider. Chat operations fail with LLMError, the model list and the key check
// with DirectProviderError. A stream ends by finishing, with the error that stopped it when there is one.
class LLMProviding {
public:
    virtual ~LLMProviding() = default;

    virtual QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options)
        = 0;
    // Unless a provider has its own: fails with unsupportedFeature(structuredOutputs).
    virtual QCoro::Task<StructuredChatCompletionResult> chatStructuredCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options);
    // Unless a provider has its own: a stream that ends at once with unsupportedFeature(streaming).
    virtual AsyncStream<ChatCompletionStreamDelta> chatCompletionStream(
        QList<DirectChatMessage> messages, ChatCompletionOptions options);
    virtual QCoro::Task<QList<DirectLLMModel>> listLLMModels() = 0;
    virtual bool supportsFeature(LLMFeature feature) const = 0;
    virtual LLMCapabilities getLLMCapabilities() const = 0;
    // True when the stored key works.
    virtual QCoro::Task<bool> validateConfiguration() = 0;
};

} // namespace orvix
