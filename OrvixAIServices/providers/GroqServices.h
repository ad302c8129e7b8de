#pragma once

#include "languagemodels/LLMProviding.h"
#include "providers/OpenAIService.h"
#include "speechtotext/DirectTranscription.h"

#include <QSet>

namespace orvix {

// Groq's OpenAI-compatible API under its "/openai/v1" base, with the user's Groq key.
namespace GroqAPI {
QString defaultBaseURL();
} // namespace GroqAPI

// Groq's language models: the OpenAI client's behaviour, with structured output only for the models Groq
// allows it for, and no streaming under an output constraint.
class GroqLLMService : public LLMProviding {
public:
    GroqLLMService(APIKeyManaging& apiConfig, QNetworkAccessManager& session,
        QString baseURL = GroqAPI::defaultBaseURL(), OpenAIService::Configuration configuration = {});
    static GroqLLMService& shared();

    QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    QCoro::Task<StructuredChatCompletionResult> chatStructuredCompletion(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    // Fails at once under any output constraint; Groq does not stream structured output.
    AsyncStream<ChatCompletionStreamDelta> chatCompletionStream(
        QList<DirectChatMessage> messages, ChatCompletionOptions options) override;
    QCoro::Task<QList<DirectLLMModel>> listLLMModels() override;
    bool supportsFeature(LLMFeature feature) const override { return m_openAIService.supportsFeature(feature); }
    LLMCapabilities getLLMCapabilities() const override { return m_openAIService.getLLMCapabilities(); }
    QCoro::Task<bool> validateConfiguration() override;

    static const QSet<QString>& strictStructuredOutputModels();
    static const QSet<QString>& structuredOutputModels();
    static QString unsupportedStructuredModelMessage(const QString& model, bool strict);

    OpenAIService& openAIService() { return m_openAIService; }

private:
    OpenAIService m_openAIService;
};

// Groq's speech-to-text: the OpenAI client's transcription against Groq.
class GroqTranscriptionService : public TranscriptionProviding {
public:
    GroqTranscriptionService(APIKeyManaging& apiConfig, QNetworkAccessManager& session,
        QString baseURL = GroqAPI::defaultBaseURL(), OpenAIService::Configuration configuration = {});
    static GroqTranscriptionService& shared();

    QCoro::Task<DirectTranscriptionResult> transcribe(
        UploadBody audioData, DirectTranscriptionOptions options) override;
    QCoro::Task<QList<DirectTranscriptionModel>> availableModels() override;
    bool supportsFeature(TranscriptionFeature feature) const override
    {
        return m_openAIService.supportsFeature(feature);
    }
    TranscriptionCapabilities capabilities() const override { return m_openAIService.capabilities(); }
    QCoro::Task<bool> validateAPIKey() override;

private:
    OpenAIService m_openAIService;
};

} // namespace orvix
