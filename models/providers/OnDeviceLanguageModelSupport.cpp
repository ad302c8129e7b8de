#include "providers/OnDeviceLanguageModelSupport.h"

#include "settings/SettingsKeys.h"

namespace orvix {

OnDeviceLanguageModelAvailability OnDeviceLanguageModelSupport::status(OnDeviceLanguageModelUseCase)
{
    // No operating-system language model exists on this platform to ask.
    return OnDeviceLanguageModelAvailability::unavailable(OnDeviceLanguageModelUnavailableReason::unsupportedPlatform);
}

bool OnDeviceLanguageModelSupport::isAvailable()
{
    return status(OnDeviceLanguageModelUseCase::general).isAvailable;
}

ModelConfig OnDeviceLanguageModelSupport::modelConfig(OnDeviceLanguageModelUseCase useCase)
{
    return ModelConfig(
        useCase.modelId(), AIProvider(AIProvider::onDeviceLanguageModel).rawValue(), ModelAccessType::local);
}

ModelConfig OnDeviceLanguageModelSupport::preferredToolModelConfig(Settings& settings)
{
    if (std::optional<ModelConfig> stored = settings.value(SettingsKeys::defaultLLMModelConfig))
        return *stored;
    return ModelConfig::defaultLLMModel();
}

QList<AIModel> OnDeviceLanguageModelSupport::availableModels()
{
    return availableModels(status(OnDeviceLanguageModelUseCase::general));
}

QList<AIModel> OnDeviceLanguageModelSupport::availableModels(const OnDeviceLanguageModelAvailability& generalStatus)
{
    if (!generalStatus.isAvailable)
        return {};
    const OnDeviceLanguageModelUseCase general = OnDeviceLanguageModelUseCase::general;
    LLMModel model{.id = general.modelId(),
        .displayName = general.displayName(),
        .provider = AIProvider::onDeviceLanguageModel,
        .accessType = ModelAccessType::local};
    model.contextWindow = contextWindowTokens;
    model.intelligenceRating = general.intelligenceRating();
    model.description = general.modelDescription();
    model.speedRating = general.speedRating();
    return {AIModel(model)};
}

} // namespace orvix
