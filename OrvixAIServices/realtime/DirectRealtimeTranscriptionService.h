#pragma once

#include "providers/AIProvider.h"
#include "realtime/DirectRealtimeTranscription.h"

#include <memory>

namespace orvix {

// Where live dictation asks whether a provider streams a model directly and gets a fresh client for it: the
// provider's service answers for OpenAI, Deepgram and ElevenLabs; every other provider streams nothing.
class DirectRealtimeTranscriptionService {
public:
    struct Providers {
        DirectRealtimeTranscriptionProviding* openai = nullptr;
        DirectRealtimeTranscriptionProviding* deepgram = nullptr;
        DirectRealtimeTranscriptionProviding* elevenlabs = nullptr;
    };

    explicit DirectRealtimeTranscriptionService(Providers providers);
    // Over the shared provider services.
    static DirectRealtimeTranscriptionService& shared();

    bool supportsRealtimeTranscription(AIProvider::Configurable provider, const QString& model) const;
    // A new client for every call; none when the provider does not stream the model.
    std::unique_ptr<DirectRealtimeTranscriptionClient> makeClient(
        AIProvider::Configurable provider, const QString& model);

private:
    DirectRealtimeTranscriptionProviding* service(AIProvider::Configurable provider) const;

    Providers m_providers;
};

} // namespace orvix
