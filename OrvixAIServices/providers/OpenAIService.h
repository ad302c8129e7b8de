#pragma once

#include "Cancellation.h"
#include "languagemodels/LLMProviding.h"
#include "providers/OpenAIWireRecords.h"
#include "realtime/DirectRealtimeTranscription.h"
#include "speechtotext/DirectTranscription.h"

#include <qcoro/qcorotask.h>

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class APIKeyManaging;

// The client of an OpenAI-style API with the user's own key: chat completions (plain, structured, streamed),
// the model list and its catalogue, audio transcription, the key check and, for OpenAI, realtime clients. One
// instance serves one provider (OpenAI, Groq, Cerebras); it reads the key afresh for every operation and keeps
// nothing else. Paths are appended to the base address as text.
class OpenAIService : public LLMProviding, public TranscriptionProviding, public DirectRealtimeTranscriptionProviding {
public:
    using ModelsResponse = OpenAIModelsResponse;

    struct Configuration {
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
        std::chrono::milliseconds transcriptionTimeout = std::chrono::seconds(300);
        std::function<QByteArray()> boundary; // a new UUID per upload when empty
        // The realtime transcription socket of the clients this service makes; the default when empty.
        QUrl realtimeURL;
    };

    OpenAIService(
        QString baseURL, AIProvider::Configurable provider, APIKeyManaging& apiConfig, QNetworkAccessManager& session);
    OpenAIService(QString baseURL, AIProvider::Configurable provider, APIKeyManaging& apiConfig,
        QNetworkAccessManager& session, Configuration configuration);
    // OpenAI's public API with the user's key.
    static OpenAIService& shared();
    // OpenAI's own address, ending in "/v1".
    static QString defaultBaseURL();

    QString baseURL() const { return m_baseURL; }
    AIProvider::Configurable provider() const { return m_provider; }

    // Chat. Failures are LLMErrors; a failure of the exchange is networkError.
    QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    QCoro::Task<StructuredChatCompletionResult> chatStructuredCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    // Streamed as the server's events arrive; a request with tools is answered by one whole completion.
    AsyncStream<ChatCompletionStreamDelta> chatCompletionStream(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    QCoro::Task<QList<DirectLLMModel>> listLLMModels() override;
    bool supportsFeature(LLMFeature feature) const override;
    LLMCapabilities getLLMCapabilities() const override { return fixedLLMCapabilities(); }
    // True for a 200 answer of the model list, false for a 4xx; a server failure (5xx) is no verdict and throws.
    QCoro::Task<bool> validateConfiguration() override;

    // The body of a chat request; "stream" is set only for a streamed one. Throws what the encoders throw.
    static QJsonObject chatCompletionBody(
        const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options, bool streamed);
    QNetworkRequest chatCompletionRequest(const QString& apiKey, bool streamed) const;
    // Calls with an id, a name and arguments; none for none.
    static std::optional<QList<DirectToolCall>> convertToolCalls(
        const std::optional<QList<OpenAICompatibleToolCall>>& toolCalls);
    static LLMCapabilities fixedLLMCapabilities();

    // Models. Failures are DirectProviderErrors or the exchange's own.
    QCoro::Task<QList<OpenAIModel>> fetchModels(); // sorted by id
    QCoro::Task<QList<OpenAIModel>> fetchLLMModels(); // the provider's chat models
    bool keepsAsChatModel(const QString& id) const;
    DirectLLMModel catalogueModel(const QString& id) const;
    static bool isChatModel(const QString& id);
    static QString displayName(const QString& id);
    static QString formatModelName(const QString& text);
    static std::optional<qint64> contextWindow(const QString& id);
    // Trimmed, what follows the last "/", lower case.
    static QString normalizedModelID(const QString& model);
    // The model a transcription asks for: whisper-1 by default, the diarizing GPT-4o model when speakers are
    // wanted of a GPT-4o transcription model.
    static QString transcriptionModelID(const DirectTranscriptionOptions& options);
    static bool isDiarizationModel(const QString& model);

    // Transcription. Failures are DirectTranscriptionErrors; the model list fails as fetchModels() does.
    QCoro::Task<DirectTranscriptionResult> transcribe(
        UploadBody audioData, DirectTranscriptionOptions options) override;
    QCoro::Task<QList<DirectTranscriptionModel>> availableModels() override;
    bool supportsFeature(TranscriptionFeature feature) const override;
    TranscriptionCapabilities capabilities() const override;
    QCoro::Task<bool> validateAPIKey() override { return validateConfiguration(); }

    static constexpr qint64 maxAudioBytes = 26'214'400;
    // The prompt as sent: none for a diarizing model or a blank one, cut to 896 characters for Whisper.
    std::optional<QString> preparedTranscriptionPrompt(
        const std::optional<QString>& prompt, const QString& model) const;
    // The multipart body of a transcription with the given boundary.
    UploadBody transcriptionBody(
        const UploadBody& audioData, const DirectTranscriptionOptions& options, const QByteArray& boundary) const;
    DirectTranscriptionResult verboseTranscriptionResult(
        const OpenAIVerboseTranscriptionResponse& response, const QString& model) const;
    DirectTranscriptionResult diarizedTranscriptionResult(const OpenAIDiarizedTranscriptionResponse& response,
        const QString& model, const std::optional<QString>& language) const;
    QCoro::Task<QList<OpenAIModel>> fetchTranscriptionModels();

    // Realtime, for OpenAI's models that stream; each call makes a new client.
    bool supportsDirectRealtime(const QString& model) const override;
    std::unique_ptr<DirectRealtimeTranscriptionClient> makeDirectRealtimeClient(const QString& model) override;

private:
    QNetworkRequest request(const QString& path, const QString& apiKey, std::chrono::milliseconds timeout) const;
    QCoro::Task<OpenAIChatResponse> performChatCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options, CancellationToken cancellation);
    QCoro::Task<ChatCompletionResult> cancellableChatCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options, CancellationToken cancellation);
    QJsonObject resultMetadata() const;

    QString m_baseURL;
    AIProvider::Configurable m_provider;
    APIKeyManaging& m_apiConfig;
    QNetworkAccessManager& m_session;
    Configuration m_configuration;
};

} // namespace orvix
