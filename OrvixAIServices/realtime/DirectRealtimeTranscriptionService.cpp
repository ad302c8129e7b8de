/*
 * Routes realtime transcription requests to the service of the chosen provider. Both public
 * queries go through service(), which yields a null pointer for a provider it does not know, and
 * each turns that into a plain "no". The model itself is judged by the provider's service.
 */
#include "realtime/DirectRealtimeTranscriptionService.h"

#include "providers/OpenAIService.h"
#include "speechtotext/DeepgramService.h"
#include "speechtotext/ElevenLabsService.h"

namespace orvix {

// Keeps plain pointers and never deletes them, so the services must outlive this object.
DirectRealtimeTranscriptionService::DirectRealtimeTranscriptionService(Providers providers) : m_providers(providers) { }

DirectRealtimeTranscriptionService& DirectRealtimeTranscriptionService::shared()
{
    // Built once, on the first call.
    static DirectRealtimeTranscriptionService service(Providers{.openai = &OpenAIService::shared(),
        .deepgram = &DeepgramService::shared(),
        .elevenlabs = &ElevenLabsService::shared()});
    return service;
}

DirectRealtimeTranscriptionProviding* DirectRealtimeTranscriptionService::service(
    AIProvider::Configurable provider) const
{
    switch (provider.value()) {
    case AIProvider::Configurable::openai:
        return m_providers.openai;
    case AIProvider::Configurable::deepgram:
        return m_providers.deepgram;
    case AIProvider::Configurable::elevenlabs:
        return m_providers.elevenlabs;
    default:
        return nullptr;
    }
}

bool DirectRealtimeTranscriptionService::supportsRealtimeTranscription(
    AIProvider::Configurable provider, const QString& model) const
{
    // Null also when a known provider's pointer was left unset in Providers.
    const DirectRealtimeTranscriptionProviding* providing = service(provider);
    return providing && providing->supportsDirectRealtime(model);
}

std::unique_ptr<DirectRealtimeTranscriptionClient> DirectRealtimeTranscriptionService::makeClient(
    AIProvider::Configurable provider, const QString& model)
{
    DirectRealtimeTranscriptionProviding* providing = service(provider);
    if (!providing)
        return nullptr;
    // May itself be null, so callers must check the result.
    return providing->makeDirectRealtimeClient(model);
}

} // namespace orvix
