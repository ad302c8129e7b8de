/*
 * Turns a stored model choice into a model of the current list, and a model back into a choice.
 * The constructors reduce either kind of model to its texts, and accessType() parses the stored
 * access text again on every call. findModel and findLLMModel share the private search findModelIn
 * and only differ in what they copy out of the match. Equality and hash both use the parsed access
 * type, so they must be changed together.
 */
#include "providers/ModelConfig.h"

#include "providers/LocalTranscriptionModelId.h"

#include "providers/AIModel.h"

namespace orvix {

namespace {

// The match is exact and case-sensitive: "local" gives local, while "Local" or an empty text gives
// serverMediated.
ModelAccessType readAccessType(const QString& raw)
{
    if (raw == QLatin1String("direct"))
        return ModelAccessType::direct;
    if (raw == QLatin1String("local"))
        return ModelAccessType::local;
    return ModelAccessType::serverMediated;
}

} // namespace

// Inside the initializers the names mean the parameters, which are empty after the move, so a body
// added here must read the members instead.
ModelConfig::ModelConfig(
    QString modelId, QString providerId, ModelAccessType accessType, std::optional<QString> customModelId)
    : modelId(std::move(modelId))
    , providerId(std::move(providerId))
    , customModelId(std::move(customModelId))
    , accessTypeRaw(accessType.rawValue())
{
}

ModelConfig::ModelConfig(const AIModel& model)
    : ModelConfig(model.id(), model.provider().rawValue(), model.accessType(), model.customModelId())
{
}

ModelConfig::ModelConfig(const LLMModel& model)
    : ModelConfig(model.id, model.provider.rawValue(), model.accessType, model.customModelId)
{
}

ModelConfig ModelConfig::defaultLLMModel()
{
    return ModelConfig(AIModel::defaultLLMModel());
}

ModelConfig ModelConfig::defaultSTTModel()
{
    return ModelConfig(AIModel::defaultSTTModel());
}

ModelAccessType ModelConfig::accessType() const
{
    return readAccessType(accessTypeRaw);
}

const AIModel* ModelConfig::findModelIn(const QList<AIModel>& models) const
{
    const ModelAccessType wanted = accessType();
    // A stored on-device choice may name a model by a retired id; it finds the model that stands in for it.
    const QString wantedId
        = wanted == ModelAccessType::local ? LocalTranscriptionModelId::canonicalRawValue(modelId) : modelId;
    // List order decides between several matches. The pointer returned goes into the caller's list
    // and is valid only while that list lives unchanged, which is why the public lookups copy.
    for (const AIModel& model : models) {
        if (model.id() != wantedId || model.provider().rawValue() != providerId || model.accessType() != wanted)
            continue;
        if (customModelId && model.customModelId() != customModelId)
            continue;
        return &model;
    }
    return nullptr;
}

std::optional<AIModel> ModelConfig::findModel(const QList<AIModel>& models) const
{
    if (const AIModel* model = findModelIn(models))
        return *model;
    return std::nullopt;
}

std::optional<LLMModel> ModelConfig::findLLMModel(const QList<AIModel>& models) const
{
    if (const AIModel* model = findModelIn(models))
        return model->llmModel();
    return std::nullopt;
}

// Ids are compared as stored, so a retired on-device id and its replacement are unequal here
// although findModelIn leads both to the same model.
bool ModelConfig::operator==(const ModelConfig& other) const
{
    return modelId == other.modelId && providerId == other.providerId && accessType() == other.accessType()
        && customModelId == other.customModelId;
}

size_t qHash(const ModelConfig& config, size_t seed)
{
    // Hashes the parsed access type, not accessTypeRaw: two configurations that differ only in
    // unknown access texts are equal and must hash alike.
    seed = qHashMulti(seed, config.modelId, config.providerId, config.accessType().rawValue());
    // The leading 1 or 0 keeps a missing custom id apart from an empty one, as equality does.
    return config.customModelId ? qHashMulti(seed, 1, *config.customModelId) : qHashMulti(seed, 0);
}

} // namespace orvix
