#pragma once

#include "languagemodels/LLMProviding.h"
#include "languagemodels/OpenAICompatibleRequestEncoding.h"
#include "providers/CustomOpenAIModelConfig.h"

#include <QHash>
#include <QMutex>
#include <QNetworkAccessManager>

#include <chrono>
#include <functional>

namespace orvix {

class Settings;

// The user's own OpenAI-compatible endpoints. Each request names its endpoint by the custom model id in the
// options' provider options ("customModelId"); the endpoint's mode picks the Chat Completions or the Responses
// API. An endpoint that answers that the chosen API does not exist is asked once more over the other API, and
// the mode that worked is remembered for its address. Streams go over Chat Completions only. A request that
// offers tools, or carries earlier tool calls and results, goes over Chat Completions in any mode, in its tool-call
// wire format (Chat Completions being the tool format this client speaks), and is not retried on the Responses API.
class CustomOpenAIService : public LLMProviding {
public:
    struct ChatMessage {
        std::optional<QString> role{};
        std::optional<QString> content{}; // null fails the whole reply unless the message calls tools
        std::optional<QList<OpenAICompatibleToolCall>> toolCalls{};
        static constexpr auto codingFields()
        {
            return std::tuple{field("role", &ChatMessage::role), field("content", &ChatMessage::content),
                field("tool_calls", &ChatMessage::toolCalls)};
        }
    };
    struct ChatChoice {
        std::optional<ChatMessage> message{};
        std::optional<QString> finishReason{};
        static constexpr auto codingFields()
        {
            return std::tuple{
                field("message", &ChatChoice::message), field("finish_reason", &ChatChoice::finishReason)};
        }
    };
    struct ChatCompletionResponse {
        QString id;
        QList<ChatChoice> choices;
        static constexpr auto codingFields()
        {
            return std::tuple{
                field("id", &ChatCompletionResponse::id), field("choices", &ChatCompletionResponse::choices)};
        }
    };
    struct OutputContent {
        std::optional<QString> type{};
        std::optional<QString> text{};
        static constexpr auto codingFields()
        {
            return std::tuple{field("type", &OutputContent::type), field("text", &OutputContent::text)};
        }
    };
    struct Output {
        std::optional<QList<OutputContent>> content{};
        static constexpr auto codingFields() { return std::tuple{field("content", &Output::content)}; }
    };
    struct ResponsePayload {
        std::optional<QString> id{};
        std::optional<QString> outputText{};
        std::optional<QList<Output>> output{};
        static constexpr auto codingFields()
        {
            return std::tuple{field("id", &ResponsePayload::id), field("output_text", &ResponsePayload::outputText),
                field("output", &ResponsePayload::output)};
        }
    };

    struct Configuration {
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
    };

    // `settings` keep the mode that worked for each endpoint.
    CustomOpenAIService(QNetworkAccessManager& session, Settings& settings);
    CustomOpenAIService(QNetworkAccessManager& session, Settings& settings, Configuration configuration);
    // The application's instance, as the composition root installed it.
    static CustomOpenAIService& shared();

    // Replaces the whole table of endpoints, keyed by custom model id.
    void setCustomOpenAIConfigs(QHash<QString, CustomOpenAIModelConfig> configs);
    void clearCustomOpenAIConfigs();
    QHash<QString, CustomOpenAIModelConfig> customOpenAIConfigs() const;

    QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    QCoro::Task<StructuredChatCompletionResult> chatStructuredCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    AsyncStream<ChatCompletionStreamDelta> chatCompletionStream(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    // Always empty, with no request: the endpoints' models are the user's own entries.
    QCoro::Task<QList<DirectLLMModel>> listLLMModels() override { co_return QList<DirectLLMModel>{}; }
    bool supportsFeature(LLMFeature feature) const override;
    LLMCapabilities getLLMCapabilities() const override;
    QCoro::Task<bool> validateConfiguration() override { co_return true; }

    // Sends "hello" to the endpoint and gives the 2xx status it answered with, trying the other API once when
    // the first fails for another reason than the key (401, 403).
    QCoro::Task<int> testConnection(QString modelId, CustomOpenAIModelConfig config);

    static bool shouldRetryWithAlternateEndpoint(std::exception_ptr error);
    static QString extractResponseText(
        const std::optional<QString>& outputText, const std::optional<QList<Output>>& output);

private:
    enum class Api { chatCompletions, responses };
    CustomOpenAIModelConfig resolveConfig(const ChatCompletionOptions& options) const;
    QCoro::Task<ChatCompletionResult> performChatCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options, CustomOpenAIModelConfig config);
    QCoro::Task<StructuredChatCompletionResult> performStructuredCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options, CustomOpenAIModelConfig config);
    // The reply's text, tool calls, finish reason, id and provider tag.
    struct Answer {
        QString text;
        std::optional<QList<DirectToolCall>> toolCalls;
        std::optional<FinishReason> finishReason;
        std::optional<QString> id;
        QString providerTag;
    };
    QCoro::Task<Answer> sendRequest(
        Api api, QList<DirectChatMessage> messages, ChatCompletionOptions options, CustomOpenAIModelConfig config);
    QCoro::Task<int> sendConnectionTestRequest(QString modelId, CustomOpenAIModelConfig config);
    void rememberMode(StructuredOutputMode mode, const QUrl& baseURL);
    // Runs the request on the endpoint's API and, when that API is missing there, once more on the other.
    template <class Result>
    QCoro::Task<Result> retryingOnOtherApi(
        CustomOpenAIModelConfig config, std::function<QCoro::Task<Result>(CustomOpenAIModelConfig)> perform);

    QNetworkAccessManager& m_session;
    Settings& m_settings;
    Configuration m_configuration;
    mutable QMutex m_lock; // guards the table, which the direct service replaces while requests read it
    QHash<QString, CustomOpenAIModelConfig> m_configs;
};

} // namespace orvix
