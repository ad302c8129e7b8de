#pragma once

#include "languagemodels/LLMProviding.h"
#include "providers/AIModel.h"
#include "providers/AIProvider.h"
#include "providers/CustomOpenAIModelConfig.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>

#include <functional>
#include <optional>

namespace orvix {

class APIKeyManager;
class APIKeyManaging;
class CustomOpenAIService;

// The one way to the language-model providers the user reaches with a key of their own: each provider's
// client, chosen by provider; completions routed to it (a custom endpoint's id travels in the provider
// options); each provider's model list kept for six hours; which providers and models can do what; and a
// structured stream asked of a model that cannot stream structured output falls back to a plain stream.
class DirectLLMService : public QObject {
    Q_OBJECT
    Q_PROPERTY(double modelCacheTTL READ modelCacheTTL WRITE setModelCacheTTL NOTIFY modelCacheTTLChanged)

public:
    // The client of a provider; none for the providers without a language model (Deepgram, ElevenLabs).
    using ProviderTable = std::function<LLMProviding*(AIProvider::Configurable)>;
    using DateProvider = std::function<QDateTime()>;

    // The model lists, one provider at a time under one lock.
    class ProviderModelCache {
    public:
        struct Entry {
            QList<AIModel> models;
            QDateTime cachedAt;
        };
        // The entry younger than `ttl` seconds (an entry dated ahead is served); an expired one is removed.
        std::optional<QList<AIModel>> cachedModels(AIProvider::Configurable provider, const QDateTime& now, double ttl);
        void storeModels(QList<AIModel> models, AIProvider::Configurable provider, const QDateTime& cachedAt);
        void invalidate(AIProvider::Configurable provider);
        void invalidateAll();

    private:
        QMutex m_lock;
        QHash<AIProvider::Configurable, Entry> m_modelsByProvider;
    };

    DirectLLMService(APIKeyManaging& apiConfig, CustomOpenAIService& customOpenAIService, ProviderTable providers,
        QObject* parent = nullptr);
    // The application's instance, as the composition root installed it.
    static DirectLLMService& shared();
    // Each provider's shared client, with the given custom-endpoint client for "openai-compatible".
    static ProviderTable defaultProviderTable(CustomOpenAIService& customOpenAIService);

    // Empties the cached list of the provider whose key changed, or every list when all keys went.
    void connectKeyChanges(APIKeyManager& keys);
    void handleAPIKeyChange(std::optional<AIProvider::Configurable> provider);

    double modelCacheTTL() const;
    void setModelCacheTTL(double seconds);
    // The clock of the cache; replaceable.
    void setCurrentDateProvider(DateProvider provider);
    QDateTime now() const;

    // Every language-model provider's models, sorted by display name; a provider that fails adds none.
    QCoro::Task<QList<AIModel>> listModels();
    // One provider's models through the cache; empty without a key. The client's failure passes.
    QCoro::Task<QList<AIModel>> listModels(AIProvider::Configurable provider);
    QList<AIProvider::Configurable> getAvailableProviders() const;
    bool isProviderAvailable(AIProvider::Configurable provider) const;

    QCoro::Task<ChatCompletionResult> chatCompletion(QList<DirectChatMessage> messages,
        AIProvider::Configurable provider, ChatCompletionOptions options,
        std::optional<QString> customModelId = std::nullopt);
    QCoro::Task<StructuredChatCompletionResult> chatStructuredCompletion(QList<DirectChatMessage> messages,
        AIProvider::Configurable provider, ChatCompletionOptions options,
        std::optional<QString> customModelId = std::nullopt);
    // The provider's own stream, or, under an output constraint, a stream that is plain when the model cannot
    // stream structured output. Dropping it stops the provider's request.
    AsyncStream<ChatCompletionStreamDelta> chatCompletionStream(QList<DirectChatMessage> messages,
        AIProvider::Configurable provider, ChatCompletionOptions options,
        std::optional<QString> customModelId = std::nullopt);

    LLMProviding* getLLMProvider(AIProvider::Configurable provider) const;
    void setCustomOpenAIConfigs(QHash<QString, CustomOpenAIModelConfig> configs);
    void clearCustomOpenAIConfigs();
    // Whether the provider's key works; never fails.
    QCoro::Task<bool> isDirectLLMAvailable(AIProvider::Configurable provider);
    std::optional<LLMCapabilities> getLLMCapabilities(AIProvider::Configurable provider) const;
    bool supportsLLMFeature(AIProvider::Configurable provider, LLMFeature feature) const;
    // What the listed model itself reports; false for a model not listed or without feature support.
    QCoro::Task<bool> supportsLLMFeature(AIProvider::Configurable provider, QString modelId, LLMFeature feature);
    // listModels() without the models of providers that are not configurable language-model providers.
    QCoro::Task<QList<AIModel>> getLLMModels();

    static AIModel convert(const DirectLLMModel& model);
    // "OpenAI", "OpenAI Compatible", …: the provider's display name.
    static QString logName(AIProvider::Configurable provider);

signals:
    void modelCacheTTLChanged();

private:
    AsyncStream<ChatCompletionStreamDelta> makeProviderChatStream(const QList<DirectChatMessage>& messages,
        AIProvider::Configurable provider, ChatCompletionOptions options, const std::optional<QString>& customModelId);
    QCoro::Task<bool> supportsStructuredStreaming(AIProvider::Configurable provider, QString modelId);
    QCoro::Task<> forwardStructuredStream(QList<DirectChatMessage> messages, AIProvider::Configurable provider,
        ChatCompletionOptions options, std::optional<QString> customModelId,
        AsyncStream<ChatCompletionStreamDelta>::Continuation outer);

    APIKeyManaging& m_apiConfig;
    CustomOpenAIService& m_customOpenAIService;
    ProviderTable m_providers;
    ProviderModelCache m_modelCache;
    mutable QMutex m_settingsLock; // the time to live and the clock, read from any thread
    double m_modelCacheTTL = 21600;
    DateProvider m_currentDateProvider;
};

} // namespace orvix
