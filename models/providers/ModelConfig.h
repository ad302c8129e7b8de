#pragma once

#include "Coding.h"
#include "backend/GithubComAudioTranscriptionBackendInternalModelsModelInfo.h"

#include <optional>

namespace orvix {

class AIModel;
struct LLMModel;

// The stored choice of a model for one purpose: four texts that name a model
// of the current model list. A stored choice survives changes of that list;
// when the model is gone, lookup finds nothing and the caller falls back.
//
// accessTypeRaw is kept exactly as stored; every comparison, hash and lookup
// reads an unknown text as "server_mediated".
struct ModelConfig {
    QString modelId = QStringLiteral("cerebras/gpt-oss-120b");
    QString providerId = QStringLiteral("cerebras");
    std::optional<QString> customModelId;
    QString accessTypeRaw = QStringLiteral("server_mediated");

    // The default configuration: the built-in language model through the maker's service.
    ModelConfig() = default;
    ModelConfig(QString modelId, QString providerId, ModelAccessType accessType,
        std::optional<QString> customModelId = std::nullopt);
    explicit ModelConfig(const AIModel& model);
    explicit ModelConfig(const LLMModel& model);

    // Built afresh on every call from the default models.
    static ModelConfig defaultLLMModel();
    static ModelConfig defaultSTTModel();

    ModelAccessType accessType() const;
    void setAccessType(ModelAccessType accessType) { accessTypeRaw = accessType.rawValue(); }

    // The first model of the list that this configuration names. Without a
    // custom model id, a custom model of the same id, provider and access type
    // is found as well.
    std::optional<AIModel> findModel(const QList<AIModel>& models) const;
    // The language model of findModel; nothing when the first match is a speech model.
    std::optional<LLMModel> findLLMModel(const QList<AIModel>& models) const;

    bool operator==(const ModelConfig& other) const;

    static constexpr auto codingFields()
    {
        return std::tuple{
            field("modelId", &ModelConfig::modelId),
            field("providerId", &ModelConfig::providerId),
            field("customModelId", &ModelConfig::customModelId),
            field("accessTypeRaw", &ModelConfig::accessTypeRaw),
        };
    }

private:
    const AIModel* findModelIn(const QList<AIModel>& models) const;
};

size_t qHash(const ModelConfig& config, size_t seed = 0);

} // namespace orvix
