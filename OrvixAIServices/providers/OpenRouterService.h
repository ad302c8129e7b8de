/*
 * Describes the JSON of a chat-completion reply and of the model catalogue, and declares the
 * service that exchanges them over HTTP. A chat call starts from messages and options: the body is
 * built from these alone, and the API key comes in only with the request around it. Catalogue
 * entries are held as plain values, which static helpers test, sort and convert to the contract's
 * model type. The service itself stores two borrowed references and its configuration.
 */
#pragma once

#include "Coding.h"
#include "languagemodels/ChatContract.h"
#include "languagemodels/DirectLLMExchange.h"
#include "languagemodels/LLMProviding.h"
#include "languagemodels/OpenAICompatibleRequestEncoding.h"

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace orvix {

// Only references to this type appear below, so a forward declaration is enough; code that calls
// its methods needs the full definition.
class APIKeyManaging;

// The optional members keep "not given" apart from an empty text or list: a reply that only calls
// tools can come without any content.
struct OpenRouterChatMessage {
    QString role;
    std::optional<QString> content{};
    std::optional<QString> refusal{};
    std::optional<QList<OpenAICompatibleToolCall>> toolCalls{};
    bool operator==(const OpenRouterChatMessage&) const = default;
    // Pairs each JSON key with its member. A member added to the struct but not to this tuple
    // would still count in operator==, yet would have no key here.
    static constexpr auto codingFields()
    {
        return std::tuple{field("role", &OpenRouterChatMessage::role),
            field("content", &OpenRouterChatMessage::content), field("refusal", &OpenRouterChatMessage::refusal),
            field("tool_calls", &OpenRouterChatMessage::toolCalls)};
    }
};

// Both the message and the finish reason may be missing, so code reading a choice must test them
// before use.
struct OpenRouterChoice {
    qint64 index = 0;
    std::optional<OpenRouterChatMessage> message{};
    std::optional<QString> finishReason{};
    bool operator==(const OpenRouterChoice&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("index", &OpenRouterChoice::index), field("message", &OpenRouterChoice::message),
            field("finish_reason", &OpenRouterChoice::finishReason)};
    }
};

struct OpenRouterUsage {
    qint64 promptTokens = 0;
    qint64 completionTokens = 0;
    qint64 totalTokens = 0; // not used: the contract's total is the sum of the two others
    bool operator==(const OpenRouterUsage&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("prompt_tokens", &OpenRouterUsage::promptTokens),
            field("completion_tokens", &OpenRouterUsage::completionTokens),
            field("total_tokens", &OpenRouterUsage::totalTokens)};
    }
};

struct OpenRouterChatResponse {
    QString id;
    QString object;
    qint64 created = 0;
    QString model;
    QList<OpenRouterChoice> choices;
    // None means that no usage was given, which differs from a usage of zero tokens.
    std::optional<OpenRouterUsage> usage{};
    bool operator==(const OpenRouterChatResponse&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &OpenRouterChatResponse::id), field("object", &OpenRouterChatResponse::object),
            field("created", &OpenRouterChatResponse::created), field("model", &OpenRouterChatResponse::model),
            field("choices", &OpenRouterChatResponse::choices), field("usage", &OpenRouterChatResponse::usage)};
    }
};

// OpenRouter as a direct language-model provider with the user's own key: OpenAI-style chat completions
// with attribution headers, a routing preference that asks for models honouring a JSON schema, and a
// catalogue of many vendors' models. Reads the key afresh for every operation and keeps nothing else.
class OpenRouterService : public LLMProviding {
public:
    // The initializer of baseURL may call defaultBaseURL() although it is declared further down,
    // because member initializers are compiled once the enclosing class is complete.
    struct Configuration {
        QUrl baseURL = defaultBaseURL(); // ends in "/api/v1"; request paths are appended
        // Seconds convert to milliseconds without loss, so this holds 60000. A finer unit, such as
        // microseconds, would need an explicit duration_cast.
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
    };
    static QUrl defaultBaseURL();
    // The product's web site, sent as "HTTP-Referer" for attribution.
    static QByteArray attributionReferer();

    struct OpenRouterModel {
        // Has its own decode and encode where the neighbouring structs list codingFields. The
        // lists are not optional, so a missing list and an empty one end up as the same value and
        // compare equal.
        struct Architecture {
            QString modality;
            QString tokenizer;
            std::optional<QString> instructType{};
            QStringList inputModalities; // absent: empty
            QStringList outputModalities; // absent: empty
            bool operator==(const Architecture&) const = default;
            // Decoding and encoding are two separate functions, so a new member has to be handled
            // in both, or it is lost in one direction.
            static Architecture decode(const JsonDecoder& decoder);
            void encode(JsonEncoder& encoder) const;
        };
        // Prices stay as text, which keeps the digits as received; a value such as "0.000002" has
        // no exact binary double. Equality is therefore textual: "0.10" and "0.1" count as
        // different prices.
        struct Pricing {
            QString prompt; // decimal numbers as text
            QString completion;
            std::optional<QString> request{};
            std::optional<QString> image{};
            bool operator==(const Pricing&) const = default;
            static constexpr auto codingFields()
            {
                return std::tuple{field("prompt", &Pricing::prompt), field("completion", &Pricing::completion),
                    field("request", &Pricing::request), field("image", &Pricing::image)};
            }
        };
        struct Provider {
            std::optional<qint64> contextLength{};
            std::optional<qint64> maxCompletionTokens{};
            bool isModerated = false;
            bool operator==(const Provider&) const = default;
            static constexpr auto codingFields()
            {
                return std::tuple{field("context_length", &Provider::contextLength),
                    field("max_completion_tokens", &Provider::maxCompletionTokens),
                    field("is_moderated", &Provider::isModerated)};
            }
        };
        // These limits are texts, unlike the integer limits in Provider, so they need converting
        // before the two can be compared as numbers.
        struct PerRequestLimits {
            std::optional<QString> promptTokens{};
            std::optional<QString> completionTokens{};
            bool operator==(const PerRequestLimits&) const = default;
            static constexpr auto codingFields()
            {
                return std::tuple{field("prompt_tokens", &PerRequestLimits::promptTokens),
                    field("completion_tokens", &PerRequestLimits::completionTokens)};
            }
        };

        QString id; // vendor/model
        QString name;
        std::optional<QString> description{};
        // Separate from topProvider.contextLength, which is optional. Nothing in this struct makes
        // the two agree.
        qint64 contextLength = 0;
        Architecture architecture;
        Pricing pricing;
        Provider topProvider;
        std::optional<PerRequestLimits> perRequestLimits{};
        // None and an empty list are different values here, unlike the modality lists in
        // Architecture.
        std::optional<QStringList> supportedParameters{};

        bool operator==(const OpenRouterModel&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple{field("id", &OpenRouterModel::id), field("name", &OpenRouterModel::name),
                field("description", &OpenRouterModel::description),
                field("context_length", &OpenRouterModel::contextLength),
                field("architecture", &OpenRouterModel::architecture), field("pricing", &OpenRouterModel::pricing),
                field("top_provider", &OpenRouterModel::topProvider),
                field("per_request_limits", &OpenRouterModel::perRequestLimits),
                field("supported_parameters", &OpenRouterModel::supportedParameters)};
        }
    };
    // The catalogue arrives as an object whose "data" member holds the list, not as a bare array.
    struct ModelsResponse {
        QList<OpenRouterModel> data;
        bool operator==(const ModelsResponse&) const = default;
        static constexpr auto codingFields() { return std::tuple{field("data", &ModelsResponse::data)}; }
    };

    using Request = PreparedHttpRequest;

    OpenRouterService(QNetworkAccessManager& session, APIKeyManaging& apiConfig);
    // The configuration has an overload of its own. A default argument of Configuration{} would
    // need the nested struct's member initializers before the enclosing class is complete, which
    // compilers reject.
    OpenRouterService(QNetworkAccessManager& session, APIKeyManaging& apiConfig, Configuration configuration);
    static OpenRouterService& shared();

    // Messages and options are taken by value. A coroutine copies such parameters into its frame,
    // so they stay valid across suspensions even if the caller's own objects are gone; reference
    // parameters would not.
    QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    QCoro::Task<StructuredChatCompletionResult> chatStructuredCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    // Returns the stream itself and not a task, so the caller has no separate await before it can
    // start reading.
    AsyncStream<ChatCompletionStreamDelta> chatCompletionStream(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    QCoro::Task<QList<DirectLLMModel>> listLLMModels() override;
    bool supportsFeature(LLMFeature feature) const override;
    // Forwards to the static function, so the same answer can be had without an instance and does
    // not depend on m_configuration.
    LLMCapabilities getLLMCapabilities() const override { return capabilities(); }
    // False when OpenRouter refuses the key (a 401, or an error body whose code is 401); a server failure
    // (5xx) is no verdict and throws.
    QCoro::Task<bool> validateConfiguration() override { return checkAPIKey(); }

    // Gives the whole decoded reply, including its id, choices and usage, where chatCompletion
    // returns the contract's result type.
    QCoro::Task<OpenRouterChatResponse> performChatCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options);
    // There are three outcomes: true, false or an exception. validateConfiguration hands this task
    // on unchanged, so its callers must also keep a thrown failure apart from a refused key.
    QCoro::Task<bool> checkAPIKey();
    // The whole catalogue sorted by vendor and name; and the chat models among it.
    QCoro::Task<QList<OpenRouterModel>> fetchModels();
    QCoro::Task<QList<OpenRouterModel>> fetchSupportedModels();
    static bool isSupportedChatModel(const OpenRouterModel& model);
    static QString providerDisplayName(const QString& modelId);
    // Reorders the caller's list in place and returns nothing.
    static void sortModels(QList<OpenRouterModel>& models);
    static DirectLLMModel directModel(const OpenRouterModel& model);
    static LLMCapabilities capabilities();

    // Request building: the chat body, and the request with its attribution headers.
    Request makeChatCompletionRequest(const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options,
        const QString& apiKey, bool streamed = false) const;
    // Needs neither a key nor an instance, as it works from its arguments alone. The streamed flag
    // defaults to false, so a streaming caller has to pass true.
    static QJsonObject makeChatCompletionBody(
        const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options, bool streamed = false);

private:
    QNetworkRequest chatRequest(const QString& apiKey) const;

    // Both references are borrowed: the network manager and the key manager must outlive this
    // service and any task of it still running. Reference members also rule out assigning one
    // service to another.
    QNetworkAccessManager& m_session;
    APIKeyManaging& m_apiConfig;
    Configuration m_configuration;
};

// Per-model feature support of an OpenRouter model: decided by its parameters, modalities and context.
LLMFeatureSupport directFeatureSupport(const OpenRouterService::OpenRouterModel& model);

} // namespace orvix
