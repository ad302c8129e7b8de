#pragma once

#include "AsyncStream.h"
#include "assistant/AssistantChatToolLLMClient.h"
#include "languagemodels/ChatContract.h"
#include "languagemodels/LLMProviding.h"
#include "logging/AppLogger.h"
#include "providers/AIModel.h"
#include "providers/ModelConfig.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "routing/LLMRoutingRecords.h"
#include "routing/TranscriptPostProcessingService.h"

#include "Models/GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsResponseFormat.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class OnDeviceLanguageModelService;
class DirectLLMService;
class SecretStoreManaging;
class OrvixAPIClientAPI;
class Settings;
class ToolDefinition;
namespace store {
class ModelContext;
}

// The one way the application has a language model rewrite or analyse text: a tool's prompt over a text,
// a transcript's title and speaker tools, the assistant's chat turns and streamed answers. Each request goes,
// by the access type of its model, to the maker's backend ("server_mediated", and any text it does not
// know), to a provider reached with the user's own key ("direct") or to the on-device model ("local"). No
// route retries or falls back to another after a failed request.
//
// It keeps the backend's model list for six hours (emptied when the catalogue was refreshed elsewhere) to
// pick a model that can answer in JSON, and keeps the direct service's custom endpoints in step with the
// models the user stored. Requests are made from the thread that awaits them (the main thread); the model
// list is guarded by its own lock.
//
// Without a backend (an empty base path) the on-device model stands in for a server-mediated model, as the
// on-device recogniser does for speech: every step (a mode's prompts, a title, speaker names, a summary, a
// writing tool, a link summary) then runs on the device once a language model is downloaded, the whole
// request taking the local route. Only the assistant's chat turns, which the local route does not offer, still
// need a backend or a key. With no model downloaded (nor anything on this platform to run), a server-mediated
// request fails before anything is sent, with noBackendMessage; a step whose model is the on-device one fails
// with LLMRoutingError::onDeviceModelNotDownloaded.
class LLMRoutingService : public QObject,
                          public TranscriptPostProcessingLLMProcessing,
                          public AssistantChatToolLLMClient {
    Q_OBJECT
    Q_PROPERTY(double serverModelCacheTTL READ serverModelCacheTTL WRITE setServerModelCacheTTL NOTIFY
            serverModelCacheTTLChanged)

public:
    using DateProvider = std::function<QDateTime()>;
    using ModelsLoader = std::function<QCoro::Task<QList<AIModel>>()>;
    // Awaited before every backend chat request; its answer is not consulted.
    using TokenCheck = std::function<QCoro::Task<bool>()>;
    // Whether the on-device model can answer a use case now, asked afresh before each request.
    using OnDeviceAvailability = std::function<OnDeviceLanguageModelAvailability(OnDeviceLanguageModelUseCase)>;

    struct Collaborators {
        Settings& settings; // the default model of a tool without its own
        DirectLLMService& directLLMService;
        OnDeviceLanguageModelService& onDeviceLanguageModelService;
        OrvixAPIClientAPI& backend;
        TokenCheck ensureValidToken;
        SecretStoreManaging& keychain; // where custom endpoints keep their tokens
        // The on-device model's availability; OnDeviceLanguageModelSupport::status when left out.
        OnDeviceAvailability onDeviceAvailability = {};
    };

    // The backend's model list as last loaded, under its own lock.
    class ServerModelCache {
    public:
        struct Entry {
            QList<AIModel> models;
            QDateTime cachedAt;
        };
        // The list when it is younger than `ttl` seconds at `now` (a list dated ahead counts as fresh); a
        // stale one is dropped.
        std::optional<QList<AIModel>> cachedModels(const QDateTime& now, double ttl);
        void store(QList<AIModel> models, const QDateTime& cachedAt);
        void invalidate();
        bool isEmpty() const;

    private:
        mutable QMutex m_lock;
        std::optional<Entry> m_llmModels;
    };

    // The endpoint, body and headers of a streamed backend chat request; the caller sends it.
    struct ServerStreamingRequest {
        QNetworkRequest request;
        QByteArray method = "POST";
        QByteArray body;
    };

    static constexpr double defaultServerModelCacheTTL = 21600;
    static inline const QString customOpenAIKeychainService = QStringLiteral("Orvix-Custom-OpenAI");
    static inline const QString noBackendMessage = LLMRoutingError::noLanguageModelMessage();

    explicit LLMRoutingService(Collaborators collaborators, QObject* parent = nullptr);
    ~LLMRoutingService() override;

    // Dispatch by access type.
    // The model that answers a step whose own model is `config`: that one, except a server-mediated model on a
    // computer without a backend, for which the on-device model stands in whenever a language model is
    // downloaded. It does so also while that one is not ready or does not fit this computer's memory: the local
    // route's failure then says why and what to do, where "no language model is set up" would send the user
    // to download what is already here.
    ModelConfig routedModelConfig(const ModelConfig& config) const;
    bool shouldProcessOnServer(const ToolDefinition& toolDefinition) const;
    QCoro::Task<LLMProcessingResult> processText(QString text, std::shared_ptr<ToolDefinition> toolDefinition,
        std::optional<LLMProcessingContext> context) override;
    QCoro::Task<LLMProcessingResult> processStructuredText(QString text, std::shared_ptr<ToolDefinition> toolDefinition,
        std::optional<LLMProcessingContext> context, OutputConstraint outputConstraint,
        std::optional<ModelConfig> overrideModelConfig = std::nullopt);
    // A title, speaker or custom-prompt tool over a transcript: on the device for the on-device model's title
    // and speaker tools; else a structured request to a model with room for it when there is one, else a
    // plain request (a speaker tool then fails).
    QCoro::Task<LLMProcessingResult> processTranscriptTool(QString text, std::shared_ptr<ToolDefinition> toolDefinition,
        TranscriptPostProcessingSnapshot transcriptSnapshot, std::optional<LLMProcessingContext> context,
        OutputConstraint outputConstraint) override;
    // The on-device route's title and speaker tools: one worker serves them, short requests first.
    bool servesShortRequestsFirst(const ToolDefinition& toolDefinition) const override;
    // Never fails: a failed model-list load answers false for a server model.
    QCoro::Task<bool> supportsStructuredOutputs(std::shared_ptr<ToolDefinition> toolDefinition);

    // The server model catalogue.
    QCoro::Task<std::optional<ModelConfig>> preferredStructuredServerModelConfig(
        ModelConfig modelConfig, std::optional<qint64> minimumInputTokenBudget = std::nullopt);
    // Never fails: a failed load is logged and gives an empty list, which is not kept.
    QCoro::Task<QList<AIModel>> loadServerLLMModels();
    static std::optional<ModelConfig> chooseStructuredServerModelConfig(
        const ModelConfig& current, const QList<AIModel>& models, std::optional<qint64> minimumInputTokenBudget);
    static qint64 roughTokenEstimate(const QString& text);
    bool shouldProcessTranscriptToolLocally(const ToolDefinition& toolDefinition) const;
    static LLMProcessingContext withDiarizedSegmentsTextFallback(
        const std::optional<LLMProcessingContext>& context, const QString& diarizedSegmentsText);

    // Routed chat. The local route refuses both; a request that involves tools streams as one delta.
    QCoro::Task<ChatCompletionResult> chatCompletion(QList<DirectChatMessage> messages, ModelConfig modelConfig,
        std::optional<LLMProcessingContext> context, ChatCompletionOptions options) override;
    AsyncStream<ChatCompletionStreamDelta> chatCompletionStream(QList<DirectChatMessage> messages,
        ModelConfig modelConfig, std::optional<LLMProcessingContext> context, ChatCompletionOptions options);

    // A tool's answer as a stream. Failures before the stream exists are thrown; later ones end the stream.
    QCoro::Task<LLMProcessingStream> processTextStream(
        QString text, std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context);

    // The server route's building blocks.
    static std::optional<GithubComAudioTranscriptionBackendInternalModelsResponseFormat> makeServerResponseFormat(
        const std::optional<OutputConstraint>& constraint);
    ServerStreamingRequest makeServerStreamingRequest(const QString& prompt, const ModelConfig& modelConfig,
        const std::optional<LLMProcessingContext>& context) const;
    static GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest makeServerRequest(
        const QString& prompt, const ModelConfig& modelConfig, const std::optional<LLMProcessingContext>& context,
        bool stream);
    static GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest makeServerChatRequest(
        const QList<DirectChatMessage>& messages, const ModelConfig& modelConfig,
        const std::optional<LLMProcessingContext>& context, const ChatCompletionOptions& effectiveOptions);
    static ChatCompletionResult makeChatCompletionResult(
        const GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse& response,
        const QString& fallbackModelId, const QString& provider);

    // Custom endpoints.
    store::ModelContext* modelContext() const;
    void setModelContext(store::ModelContext* context);
    void refreshCustomOpenAIConfigs(bool force);
    void refreshCustomOpenAIConfigs(store::ModelContext& context, bool force);
    std::optional<size_t> lastCustomOpenAIConfigsHash() const { return m_lastCustomOpenAIConfigsHash; }

    double serverModelCacheTTL() const;
    void setServerModelCacheTTL(double seconds);
    // The clock of the model list and of the time a route takes; replaceable.
    void setCurrentDateProvider(DateProvider provider);
    QDateTime now() const;
    // Replaces the backend request as the source of the server model list; an empty function restores it.
    void setServerLLMModelsLoader(ModelsLoader loader);
    ServerModelCache& serverModelCache() { return m_serverModelCache; }

    DirectLLMService& directLLMService() const { return m_directLLMService; }
    OnDeviceLanguageModelService& onDeviceLanguageModelService() const { return m_onDeviceLanguageModelService; }
    const AppLogger& logger() const { return m_logger; }

public slots:
    // The backend catalogue was refreshed elsewhere: the next load fetches the list again.
    void invalidateServerModelCache();

signals:
    void lastCustomOpenAIConfigsHashChanged();
    void modelContextChanged();
    void serverModelCacheTTLChanged();
    void currentDateProviderChanged();
    void serverLLMModelsLoaderChanged();

private:
    QCoro::Task<LLMProcessingResult> processViaServer(
        QString text, std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context);
    QCoro::Task<LLMProcessingResult> processStructuredViaServer(QString text,
        std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context,
        OutputConstraint outputConstraint, std::optional<ModelConfig> modelConfigOverride);
    QCoro::Task<LLMProcessingResult> processDirectly(
        QString text, std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context);
    QCoro::Task<LLMProcessingResult> processStructuredDirectly(QString text,
        std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context,
        OutputConstraint outputConstraint);
    QCoro::Task<LLMProcessingResult> processLocally(
        QString text, std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context);
    QCoro::Task<LLMProcessingResult> processTranscriptToolLocally(QString text,
        std::shared_ptr<ToolDefinition> toolDefinition, TranscriptPostProcessingSnapshot transcriptSnapshot,
        std::optional<LLMProcessingContext> context);
    // The structured dispatch by the access type of `config`.
    QCoro::Task<LLMProcessingResult> dispatchStructured(QString text, std::shared_ptr<ToolDefinition> toolDefinition,
        std::optional<LLMProcessingContext> context, OutputConstraint outputConstraint, ModelConfig config);
    // Sends a built request and reads the first choice's content.
    QCoro::Task<QString> sendServerRequest(
        GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest request);
    QCoro::Task<QList<AIModel>> fetchServerLLMModels();
    QCoro::Task<ChatCompletionResult> serverChatCompletion(QList<DirectChatMessage> messages, ModelConfig modelConfig,
        std::optional<LLMProcessingContext> context, ChatCompletionOptions options);
    QCoro::Task<> produceServerChatStream(QList<DirectChatMessage> messages, ModelConfig modelConfig,
        std::optional<LLMProcessingContext> context, ChatCompletionOptions options,
        AsyncStream<ChatCompletionStreamDelta>::Continuation continuation);
    // The URL, headers and body of a streamed backend chat request for `body`.
    ServerStreamingRequest prepareServerStreamingRequest(
        const GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest& body) const;
    // Sends a prepared streamed request; the reader feeds `continuation` until the answer ends.
    void startServerStream(
        const ServerStreamingRequest& request, AsyncStream<ChatCompletionStreamDelta>::Continuation continuation);
    QCoro::Task<> awaitValidToken();
    enum class RouteKind { server, direct, local };
    // Ends a route that failed: a cancellation (and, from the backend, a routing error) goes on as it is;
    // anything else is logged as "<what> failed: …" with the route's diagnostics, then a backend failure goes on
    // as the API error the user reads, a provider's LLMError as it is, and the rest as processingFailed.
    [[noreturn]] void failRoute(std::exception_ptr failure, RouteKind route, const QString& what,
        const ToolDefinition& tool, const QString& diagnosticsRoute, bool structured, const ModelConfig& config);
    // Throws the no-backend failure when no backend is configured.
    void requireBackend() const;
    bool hasBackend() const;
    OnDeviceLanguageModelAvailability onDeviceAvailability(OnDeviceLanguageModelUseCase useCase) const;
    // Throws onDeviceModelNotDownloaded when the on-device model is the one asked and none is downloaded.
    void requireDownloadedOnDeviceModel(const ModelConfig& config) const;
    // The tool's own model or the default, as routedModelConfig routes it.
    ModelConfig effectiveModelConfig(const ToolDefinition& toolDefinition) const;
    qint64 millisecondsSince(const QDateTime& start) const;

    Settings& m_settings;
    DirectLLMService& m_directLLMService;
    OnDeviceLanguageModelService& m_onDeviceLanguageModelService;
    OrvixAPIClientAPI& m_backend;
    TokenCheck m_ensureValidToken;
    SecretStoreManaging& m_keychain;
    OnDeviceAvailability m_onDeviceAvailability;
    ServerModelCache m_serverModelCache;
    std::optional<size_t> m_lastCustomOpenAIConfigsHash;
    QPointer<store::ModelContext> m_modelContext;
    mutable QMutex m_settingsLock; // the clock, the time to live and the loader, read from any thread
    double m_serverModelCacheTTL = defaultServerModelCacheTTL;
    DateProvider m_currentDateProvider;
    ModelsLoader m_serverLLMModelsLoader;
    AppLogger m_logger;
};

} // namespace orvix
