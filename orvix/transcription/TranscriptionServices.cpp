#include "transcription/TranscriptionServices.h"

#include "LocalModelPaths.h"
#include "constants/APIConstants.h"
#include "local/LocalStreamingTranscription.h"
#include "store/ModelContainer.h"

namespace orvix {

TranscriptionServices::TranscriptionServices(const Platform& platform, APIKeyManaging& apiKeys,
    TranscriptPostProcessingLLMProcessing& postProcessingModel, TranscriptionService::ErrorPanel showError,
    QString apiBaseURL)
    : openAI(APIConstants::LLMProviders::openAIBaseURL(), AIProvider::Configurable::openai, apiKeys, providerSession)
    , deepgram(providerSession, apiKeys)
    , elevenLabs(providerSession, apiKeys)
    , groq(apiKeys, providerSession)
    , directTranscription(apiKeys, {.openai = &openAI, .deepgram = &deepgram, .elevenlabs = &elevenLabs, .groq = &groq})
    , batchRecognizer(platform.speechEngines, std::make_shared<LocalTranscriptTextProcessor>(),
          [] { return LocalModelPaths::ensureModelsDirectory(); })
    , vocabulary(platform.modelContainer.get().mainContext())
    , postProcessing(postProcessingModel, platform.settings)
    , service(TranscriptionService::Collaborators{
          .settings = platform.settings,
          .context = platform.modelContainer.get().mainContext(),
          .vocabulary = vocabulary,
          .directTranscription = directTranscription,
          .postProcessing = postProcessing,
          .localEngine = batchRecognizer,
          .localModels = platform.localModels,
          .batchPrewarm = [this](LocalTranscriptionModelId model) { return batchRecognizer.prewarm(model); },
          .streamingPrewarm = {},
          .showError = std::move(showError),
          .apiBaseURL = std::move(apiBaseURL),
      })
{
}

} // namespace orvix
