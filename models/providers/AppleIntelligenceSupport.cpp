#include "providers/AppleIntelligenceSupport.h"

#include "settings/SettingsKeys.h"

namespace orvix {

AppleIntelligenceAvailabilityStatus AppleIntelligenceSupport::status(AppleIntelligenceUseCase)
{
    // No operating-system language model exists on this platform to ask.
    return AppleIntelligenceAvailabilityStatus::unavailable(AppleIntelligenceUnavailableReason::unsupportedPlatform);
}

bool AppleIntelligenceSupport::isAvailable()
{
    return status(AppleIntelligenceUseCase::general).isAvailable;
}

ModelConfig AppleIntelligenceSupport::modelConfig(AppleIntelligenceUseCase useCase)
{
    return ModelConfig(useCase.modelId(), AIProvider(AIProvider::appleIntelligence).rawValue(), ModelAccessType::local);
}

ModelConfig AppleIntelligenceSupport::preferredToolModelConfig(Settings& settings)
{
    if (std::optional<ModelConfig> stored = settings.value(SettingsKeys::defaultLLMModelConfig))
        return *stored;
    return ModelConfig::defaultLLMModel();
}

QList<AIModel> AppleIntelligenceSupport::availableModels()
{
    return availableModels(status(AppleIntelligenceUseCase::general));
}

QList<AIModel> AppleIntelligenceSupport::availableModels(const AppleIntelligenceAvailabilityStatus& generalStatus)
{
    if (!generalStatus.isAvailable)
        return {};
    const AppleIntelligenceUseCase general = AppleIntelligenceUseCase::general;
    LLMModel model{.id = general.modelId(),
        .displayName = general.displayName(),
        .provider = AIProvider::appleIntelligence,
        .accessType = ModelAccessType::local};
    model.contextWindow = contextWindowTokens;
    model.intelligenceRating = general.intelligenceRating();
    model.description = general.modelDescription();
    model.speedRating = general.speedRating();
    return {AIModel(model)};
}

} // namespace orvix
