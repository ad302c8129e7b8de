#pragma once

#include "providers/AIModel.h"
#include "speechtotext/DirectTranscription.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace orvix {

class APIKeyManaging;

// The one entry to batch transcription with the user's own key: which provider service transcribes for each
// configurable provider, the models of every provider the user has a key for, and the transcription itself,
// with one fallback to whisper-1 when a GPT-4o transcription model refuses a file as too large.
class DirectTranscriptionService {
public:
    // The provider services, each a TranscriptionProviding; none for a provider that does not transcribe.
    struct Providers {
        TranscriptionProviding* openai = nullptr;
        TranscriptionProviding* deepgram = nullptr;
        TranscriptionProviding* elevenlabs = nullptr;
        TranscriptionProviding* groq = nullptr;
    };

    DirectTranscriptionService(APIKeyManaging& apiConfig, Providers providers);
    // The one the application's transcription assembly installed.
    static DirectTranscriptionService& shared();

    // Every transcribing provider's models, in the order their listings finish; a provider whose listing fails
    // is logged and contributes nothing.
    QCoro::Task<QList<AIModel>> listModels();
    // None without a key or a service; the service's failure passes on.
    QCoro::Task<QList<AIModel>> listModels(AIProvider::Configurable provider);
    QList<AIProvider::Configurable> getAvailableProviders() const;
    bool isProviderAvailable(AIProvider::Configurable provider) const;
    QCoro::Task<QList<AIModel>> getStreamingModels();
    QCoro::Task<QList<AIModel>> getDiarizationModels();
    // Fails with unsupportedFeature(batchProcessing) for a provider without a service.
    QCoro::Task<DirectTranscriptionResult> transcribe(
        UploadBody audioData, AIProvider::Configurable provider, DirectTranscriptionOptions options);
    TranscriptionProviding* getTranscriptionProvider(AIProvider::Configurable provider) const;
    // The service's key check; any failure counts as not available.
    QCoro::Task<bool> isDirectTranscriptionAvailable(AIProvider::Configurable provider);
    std::optional<TranscriptionCapabilities> getTranscriptionCapabilities(AIProvider::Configurable provider) const;
    bool supportsTranscriptionFeature(AIProvider::Configurable provider, TranscriptionFeature feature) const;

    // The model as the shared model vocabulary names it.
    static AIModel aiModel(const DirectTranscriptionModel& model);
    // A GPT-4o transcription model that refused a file as too large is worth one try with whisper-1.
    static bool isGPT4oTranscriptionModel(const std::optional<QString>& model);
    static bool isFileSizeLimitError(std::exception_ptr error);

private:
    QCoro::Task<QList<AIModel>> listModelsOrNothing(AIProvider::Configurable provider);

    APIKeyManaging& m_apiConfig;
    Providers m_providers;
};

} // namespace orvix
