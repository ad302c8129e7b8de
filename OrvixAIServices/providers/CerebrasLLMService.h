#pragma once

#include "languagemodels/LLMProviding.h"
#include "providers/OpenAIService.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QStringList>

namespace orvix {

class APIKeyManaging;

// Cerebras's API: "/v1" for chat and the account's models, "/public/v1/models" for the public catalogue.
namespace CerebrasAPI {
QString defaultBaseURL();
} // namespace CerebrasAPI

// Cerebras's language models with the user's key: chat through its OpenAI-compatible API, with a JSON-schema
// constraint checked against Cerebras's structured-output rules before anything is sent (a schema it would
// refuse costs no request), and the account's models described from the public catalogue.
class CerebrasLLMService : public LLMProviding {
public:
    struct PublicModel {
        struct Pricing {
            QString prompt;
            QString completion;
            static constexpr auto codingFields()
            {
                return std::tuple{field("prompt", &Pricing::prompt), field("completion", &Pricing::completion)};
            }
        };
        struct Capabilities {
            bool streaming = false;
            bool functionCalling = false;
            bool structuredOutputs = false;
            bool vision = false;
            bool jsonMode = false;
            bool responseFormat = false;
            static constexpr auto codingFields()
            {
                return std::tuple{field("streaming", &Capabilities::streaming),
                    field("function_calling", &Capabilities::functionCalling),
                    field("structured_outputs", &Capabilities::structuredOutputs),
                    field("vision", &Capabilities::vision), field("json_mode", &Capabilities::jsonMode),
                    field("response_format", &Capabilities::responseFormat)};
            }
        };
        struct Limits {
            qint64 maxContextLength = 0;
            qint64 maxCompletionTokens = 0;
            static constexpr auto codingFields()
            {
                return std::tuple{field("max_context_length", &Limits::maxContextLength),
                    field("max_completion_tokens", &Limits::maxCompletionTokens)};
            }
        };
        QString id;
        QString name;
        Pricing pricing;
        Capabilities capabilities;
        Limits limits;
        static constexpr auto codingFields()
        {
            return std::tuple{field("id", &PublicModel::id), field("name", &PublicModel::name),
                field("pricing", &PublicModel::pricing), field("capabilities", &PublicModel::capabilities),
                field("limits", &PublicModel::limits)};
        }
    };
    struct PublicModelsResponse {
        QList<PublicModel> data;
        static constexpr auto codingFields() { return std::tuple{field("data", &PublicModelsResponse::data)}; }
    };

    // What one schema node holds toward the strict totals.
    struct SchemaUsage {
        qint64 propertyCount = 0;
        qint64 enumValueCount = 0;
        qint64 longestEnumString = 0;
        void add(const SchemaUsage& other);
    };

    static constexpr qint64 longContextTokens = 128000;
    static constexpr int maximumStrictDepth = 10;
    static constexpr qint64 maximumStrictSchemaLength = 5000;
    static constexpr qint64 maximumStrictProperties = 500;
    static constexpr qint64 maximumStrictEnumValues = 500;
    static constexpr qint64 enumLengthLimitThreshold = 250;
    static constexpr qint64 maximumStrictEnumStringLength = 7500;

    CerebrasLLMService(APIKeyManaging& apiConfig, QNetworkAccessManager& session,
        QString baseURL = CerebrasAPI::defaultBaseURL(), OpenAIService::Configuration configuration = {});
    static CerebrasLLMService& shared();

    QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    QCoro::Task<StructuredChatCompletionResult> chatStructuredCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    AsyncStream<ChatCompletionStreamDelta> chatCompletionStream(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    QCoro::Task<QList<DirectLLMModel>> listLLMModels() override;
    bool supportsFeature(LLMFeature feature) const override;
    LLMCapabilities getLLMCapabilities() const override { return fixedCapabilities(); }
    QCoro::Task<bool> validateConfiguration() override;

    static LLMCapabilities fixedCapabilities();
    // Fails with LLMError::configurationError naming the first rule a JSON-schema constraint breaks, or with
    // the parser's error for schema text that is not JSON; any other constraint passes.
    static void validateOutputConstraint(const ChatCompletionOptions& options);
    // The public catalogue by model id.
    QCoro::Task<QHash<QString, PublicModel>> fetchPublicModels();
    // A catalogue price: the whole text as a number, else none.
    static std::optional<double> price(const QString& text);

private:
    APIKeyManaging& m_apiConfig;
    QNetworkAccessManager& m_session;
    OpenAIService m_accessibleListService;
    OpenAIService m_chatService;
    QString m_publicModelsURL;
    std::chrono::milliseconds m_timeout;
};

} // namespace orvix
