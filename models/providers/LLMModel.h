#pragma once

#include "providers/AIModelProviding.h"

namespace orvix {

// A language model. Catalogue ids have the form provider "/" model
// ("cerebras/gpt-oss-120b"); models of the user's own endpoints carry the model
// name as entered and the custom-model record's id in customModelId.
//
// Two models are the same model when id, provider, access type and custom
// model id agree; names, ratings and limits do not take part.
struct LLMModel {
    QString id;
    QString displayName;
    AIProvider provider;
    ModelAccessType accessType;
    std::optional<QString> customModelId{};
    std::optional<qint64> contextWindow{};
    std::optional<qint64> inputTokenLimit{};
    std::optional<qint64> maxOutputTokens{};
    bool supportsVision = false;
    bool supportsFunctions = false;
    std::optional<LLMFeatureSupport> featureSupport{};
    std::optional<double> intelligenceRating{};
    std::optional<QString> description{};
    std::optional<double> speedRating{};

    AIProvider displayProvider() const { return orvix::displayProvider(provider, accessType, id); }
    std::optional<qint64> effectiveInputTokenBudget() const
    {
        return defaultEffectiveInputTokenBudget(inputTokenLimit, contextWindow, maxOutputTokens);
    }

    // A language model from an entry of the backend's model list.
    static LLMModel from(const GithubComAudioTranscriptionBackendInternalModelsModelInfo& info);

    ModelIdentity identity() const { return {id, provider, accessType, customModelId}; }
    bool operator==(const LLMModel& other) const { return identity() == other.identity(); }
    friend size_t qHash(const LLMModel& model, size_t seed = 0) { return model.identity().hash(seed); }

    static constexpr auto codingFields()
    {
        return std::tuple{
            field("id", &LLMModel::id),
            field("displayName", &LLMModel::displayName),
            field("provider", &LLMModel::provider),
            field("accessType", &LLMModel::accessType),
            field("customModelId", &LLMModel::customModelId),
            field("contextWindow", &LLMModel::contextWindow),
            field("inputTokenLimit", &LLMModel::inputTokenLimit),
            field("maxOutputTokens", &LLMModel::maxOutputTokens),
            field("supportsVision", &LLMModel::supportsVision),
            field("supportsFunctions", &LLMModel::supportsFunctions),
            field("featureSupport", &LLMModel::featureSupport),
            field("intelligenceRating", &LLMModel::intelligenceRating),
            field("description", &LLMModel::description),
            field("speedRating", &LLMModel::speedRating),
        };
    }
};

} // namespace orvix
