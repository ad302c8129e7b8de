#pragma once

#include "Coding.h"
#include "languagemodels/ChatContract.h"
#include "languagemodels/DirectLLMExchange.h"
#include "languagemodels/LLMProviding.h"
#include "providers/AnthropicResponse.h"

#include <qcoro/qcorotask.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include <chrono>
#include <optional>

namespace orvix {

class APIKeyManaging;

// Anthropic's Messages API as a direct language-model provider with the user's own key. Reads the key
// afresh for every operation and keeps nothing else.
class AnthropicService : public LLMProviding {
public:
    struct Configuration {
        QUrl baseURL = defaultBaseURL(); // ends in "/v1"; request paths are appended
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
    };
    static QUrl defaultBaseURL();

    struct AnthropicModel {
        struct CapabilityFlag {
            bool supported = false;
            bool operator==(const CapabilityFlag&) const = default;
            static constexpr auto codingFields() { return std::tuple{field("supported", &CapabilityFlag::supported)}; }
        };
        struct Capabilities {
            std::optional<CapabilityFlag> structuredOutputs{};
            std::optional<CapabilityFlag> imageInput{};
            std::optional<CapabilityFlag> pdfInput{};
            std::optional<CapabilityFlag> codeExecution{};
            std::optional<CapabilityFlag> thinking{};
            bool operator==(const Capabilities&) const = default;
            static constexpr auto codingFields()
            {
                return std::tuple{field("structured_outputs", &Capabilities::structuredOutputs),
                    field("image_input", &Capabilities::imageInput), field("pdf_input", &Capabilities::pdfInput),
                    field("code_execution", &Capabilities::codeExecution), field("thinking", &Capabilities::thinking)};
            }
        };

        QString id;
        QString _displayName; // the provider's; the derived name falls back to it
        QString type;
        QString createdAt;
        std::optional<qint64> maxInputTokens{};
        std::optional<qint64> maxTokens{};
        std::optional<Capabilities> capabilities{};

        // "Sonnet 3.5 (2024-10-22)" for a dated id, the provider's name otherwise.
        QString displayName() const;

        bool operator==(const AnthropicModel&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple{field("id", &AnthropicModel::id), field("display_name", &AnthropicModel::_displayName),
                field("type", &AnthropicModel::type), field("created_at", &AnthropicModel::createdAt),
                field("max_input_tokens", &AnthropicModel::maxInputTokens),
                field("max_tokens", &AnthropicModel::maxTokens), field("capabilities", &AnthropicModel::capabilities)};
        }
    };
    // One page of the model list.
    struct ModelsResponse {
        QList<AnthropicModel> data;
        bool hasMore = false;
        std::optional<QString> firstId{};
        std::optional<QString> lastId{};
        bool operator==(const ModelsResponse&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple{field("data", &ModelsResponse::data), field("has_more", &ModelsResponse::hasMore),
                field("first_id", &ModelsResponse::firstId), field("last_id", &ModelsResponse::lastId)};
        }
    };

    using Request = PreparedHttpRequest;

    AnthropicService(QNetworkAccessManager& session, APIKeyManaging& apiConfig);
    AnthropicService(QNetworkAccessManager& session, APIKeyManaging& apiConfig, Configuration configuration);
    static AnthropicService& shared();

    QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    QCoro::Task<StructuredChatCompletionResult> chatStructuredCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    AsyncStream<ChatCompletionStreamDelta> chatCompletionStream(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    QCoro::Task<QList<DirectLLMModel>> listLLMModels() override;
    bool supportsFeature(LLMFeature feature) const override;
    LLMCapabilities getLLMCapabilities() const override { return capabilities(); }
    // True when Anthropic takes the key: 200, and 400, 404 and 429, which all come after the key was accepted.
    // False for other refusals; a server failure (5xx) is no verdict and throws.
    QCoro::Task<bool> validateConfiguration() override { return checkAPIKey(); }

    QCoro::Task<AnthropicChatResponse> sendMessagesRequest(
        QList<DirectChatMessage> messages, ChatCompletionOptions options);
    // The body of a streamed completion: feeds the continuation and finishes it in every case. The request is
    // aborted when the consumer drops the stream.
    QCoro::Task<> streamMessages(QList<DirectChatMessage> messages, ChatCompletionOptions options,
        AsyncStream<ChatCompletionStreamDelta>::Continuation continuation);
    QCoro::Task<bool> checkAPIKey();
    // At most this many pages of the model list are asked for (a thousand models at the provider's page size),
    // whatever cursors the server names.
    static constexpr int maxModelPages = 50;
    // Every page of the list, sorted by derived display name; and the chat models among it.
    QCoro::Task<QList<AnthropicModel>> fetchModels();
    QCoro::Task<QList<AnthropicModel>> fetchChatModels();
    static bool isChatModel(const AnthropicModel& model);
    static DirectLLMModel directModel(const AnthropicModel& model);
    static LLMCapabilities capabilities();

    // Request building.
    Request makeMessagesRequest(
        const QString& apiKey, const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options) const;
    static QJsonObject makeRequestBody(const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options);
    // A text alone, or a list of content blocks.
    static QJsonValue messageContent(const DirectChatMessage& message);
    static std::optional<QJsonArray> toolDefinitions(const std::optional<QList<DirectChatTool>>& tools);
    static std::optional<QJsonObject> toolChoice(
        const std::optional<ChatToolChoice>& choice, const std::optional<bool>& parallelToolCalls);
    static bool supportsStructuredOutputs(const QString& model);

private:
    QNetworkRequest apiRequest(const QString& path, const QString& apiKey) const;
    QCoro::Task<ModelsResponse> fetchModelPage(QString apiKey, std::optional<QString> afterId);

    QNetworkAccessManager& m_session;
    APIKeyManaging& m_apiConfig;
    Configuration m_configuration;
};

} // namespace orvix
