#pragma once

#include "Coding.h"
#include "languagemodels/ChatContract.h"
#include "languagemodels/DirectLLMExchange.h"
#include "languagemodels/LLMProviding.h"
#include "providers/GeminiResponse.h"

#include <qcoro/qcorotask.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace orvix {

class APIKeyManaging;

// Google Gemini as a direct language-model provider with the user's own key. The key travels in the
// "x-goog-api-key" header, never in an address, so no error text or log line that quotes an address can
// carry it. Reads the key afresh for every operation and keeps nothing else.
class GoogleService : public LLMProviding {
public:
    struct Configuration {
        QUrl baseURL = defaultBaseURL(); // ends in the API version; request paths are appended
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
    };
    static QUrl defaultBaseURL();

    // One model of the provider's list.
    struct GeminiModel {
        QString name; // "models/" and the model id
        QString displayName;
        std::optional<QString> description{};
        std::optional<qint64> inputTokenLimit{};
        std::optional<qint64> outputTokenLimit{};
        QStringList supportedGenerationMethods;

        // The name with every "models/" removed.
        QString id() const;
        bool operator==(const GeminiModel&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple{field("name", &GeminiModel::name), field("displayName", &GeminiModel::displayName),
                field("description", &GeminiModel::description),
                field("inputTokenLimit", &GeminiModel::inputTokenLimit),
                field("outputTokenLimit", &GeminiModel::outputTokenLimit),
                field("supportedGenerationMethods", &GeminiModel::supportedGenerationMethods)};
        }
    };
    struct ModelsResponse {
        QList<GeminiModel> models;
        bool operator==(const ModelsResponse&) const = default;
        static constexpr auto codingFields() { return std::tuple{field("models", &ModelsResponse::models)}; }
    };

    using Request = PreparedHttpRequest;

    GoogleService(QNetworkAccessManager& session, APIKeyManaging& apiConfig);
    GoogleService(QNetworkAccessManager& session, APIKeyManaging& apiConfig, Configuration configuration);
    static GoogleService& shared();

    QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    QCoro::Task<StructuredChatCompletionResult> chatStructuredCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    AsyncStream<ChatCompletionStreamDelta> chatCompletionStream(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    QCoro::Task<QList<DirectLLMModel>> listLLMModels() override;
    bool supportsFeature(LLMFeature feature) const override;
    LLMCapabilities getLLMCapabilities() const override { return capabilities(); }
    // False when Gemini refuses the key; a server failure (5xx) is no verdict and throws.
    QCoro::Task<bool> validateConfiguration() override { return checkAPIKey(); }

    // One non-streamed generation: the decoded answer, with at least one candidate.
    QCoro::Task<GeminiChatResponse> generateContent(QList<DirectChatMessage> messages, ChatCompletionOptions options);
    // The body of a streamed generation: feeds the continuation and finishes it in every case. The request is
    // aborted when the consumer drops the stream.
    QCoro::Task<> streamGenerateContent(QList<DirectChatMessage> messages, ChatCompletionOptions options,
        AsyncStream<ChatCompletionStreamDelta>::Continuation continuation);
    QCoro::Task<bool> checkAPIKey();
    // The whole list, sorted by id; and the chat models among it.
    QCoro::Task<QList<GeminiModel>> fetchModels();
    QCoro::Task<QList<GeminiModel>> fetchSupportedModels();
    static bool isSupportedChatModel(const GeminiModel& model);
    static std::optional<double> inputCostPer1K(const QString& modelId);
    static std::optional<double> outputCostPer1K(const QString& modelId);
    static LLMCapabilities capabilities();

    // Request building. The model name is percent-encoded as one path segment.
    Request makeGenerateContentRequest(
        const QString& apiKey, const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options) const;
    Request makeStreamGenerateContentRequest(
        const QString& apiKey, const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options) const;
    static QJsonObject makeRequestBody(const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options);
    static QJsonArray messageParts(const DirectChatMessage& message);
    static void applyOutputConstraint(const std::optional<OutputConstraint>& constraint, QJsonObject& generationConfig);
    static std::optional<QJsonArray> functionDeclarationTools(const std::optional<QList<DirectChatTool>>& tools);
    static QJsonObject toolParametersSchema(const QString& schemaJSON);
    // "additionalProperties" removed at every depth; nothing else touched.
    static QJsonValue sanitizedSchema(const QJsonValue& schema);
    static std::optional<QJsonObject> toolConfig(const std::optional<ChatToolChoice>& choice);

    // Answer conversion. Function calls get fresh upper-case UUIDs and re-serialised arguments.
    static std::optional<QList<DirectToolCall>> toolCalls(const std::optional<QList<GeminiPart>>& parts);
    static std::optional<DirectToolCall> toolCall(const GeminiPart& part);
    static std::optional<TokenUsage> tokenUsage(const std::optional<GeminiUsageMetadata>& usage);
    static std::optional<FinishReason> finishReason(const std::optional<QString>& word);
    // The texts of the candidate's parts joined by newlines.
    static QString answerText(const GeminiCandidate& candidate);
    // Structured outputs: Gemini 2.5 and 3, without computer use or image models.
    static bool supportsStructuredOutputs(const QString& model);
    // One line of a streamed answer: the delta it carries, or none for a line that carries nothing. An event
    // that does not decode throws the decoder's error.
    static std::optional<ChatCompletionStreamDelta> streamDelta(
        const QByteArray& line, const ChatCompletionOptions& options);

private:
    Request makeRequest(const QString& apiKey, const QList<DirectChatMessage>& messages,
        const ChatCompletionOptions& options, bool streamed) const;
    QNetworkRequest modelsRequest(const QString& apiKey) const;

    QNetworkAccessManager& m_session;
    APIKeyManaging& m_apiConfig;
    Configuration m_configuration;
};

// Per-model feature support of a Gemini model: decided by its generation methods, its id and its input limit.
LLMFeatureSupport geminiFeatureSupport(const GoogleService::GeminiModel& model);

} // namespace orvix
