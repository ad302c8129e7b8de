/*
 * Converts model choices between the stored form of the early schemas and the current types. The
 * constructors with arguments all end in the one taking three texts, and the access text is
 * interpreted only when accessType() reads it.
 */
#include "schema/AppSchema1ModelConfig.h"

#include "providers/LLMModel.h"
#include "providers/ModelConfig.h"

namespace orvix::AppSchema1 {

ModelConfig::ModelConfig(QString modelId, QString providerId, QString accessTypeRaw)
    : modelId(std::move(modelId))
    , providerId(std::move(providerId))
    , accessTypeRaw(std::move(accessTypeRaw))
{
}

ModelConfig::ModelConfig(QString modelId, QString providerId, ModelAccessType accessType)
    : ModelConfig(std::move(modelId), std::move(providerId), accessType.rawValue())
{
}

// Copies the access text unread, so an unknown one survives.
ModelConfig::ModelConfig(const orvix::ModelConfig& config)
    : ModelConfig(config.modelId, config.providerId, config.accessTypeRaw)
{
}

ModelConfig::ModelConfig(const LLMModel& model) : ModelConfig(model.id, model.provider.rawValue(), model.accessType) { }

ModelConfig ModelConfig::defaultSTTModel()
{
    return {
        QStringLiteral("openai/gpt-4o-mini-transcribe"), QStringLiteral("openai"), QStringLiteral("server_mediated")};
}

ModelConfig ModelConfig::defaultLLMModel()
{
    // Empty braces select the default member values, not empty texts.
    return {};
}

ModelAccessType ModelConfig::accessType() const
{
    return ModelAccessType::fromRawValue(accessTypeRaw).value_or(ModelAccessType::serverMediated);
}

orvix::ModelConfig ModelConfig::toSharedModelConfig() const
{
    // Going through accessType() loses an unknown text: "abc" arrives as serverMediated.
    return orvix::ModelConfig(modelId, providerId, accessType());
}

} // namespace orvix::AppSchema1
