#pragma once

#include "Coding.h"
#include "RecordHash.h"
#include "providers/AIModel.h"
#include "providers/AIModelType.h"

// The presentation of any model value for the model specification card: its
// kind, where the data comes from, description, ratings and capability badges.
// Speech models borrow what they do not say themselves from the speech-model
// capability catalogue.

namespace orvix {

class AIModelSpecificationSource {
public:
    enum Value { backend, directCatalog, directProvider, local, embedded };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {backend, u"backend"},
        {directCatalog, u"directCatalog"},
        {directProvider, u"directProvider"},
        {local, u"local"},
        {embedded, u"embedded"},
    };
    ORVIX_RAW_ENUM(AIModelSpecificationSource)
};

struct AIModelCapabilityBadge {
    QString id;
    QString title;
    bool isSupported = false;

    bool operator==(const AIModelCapabilityBadge&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &AIModelCapabilityBadge::id), field("title", &AIModelCapabilityBadge::title),
            field("isSupported", &AIModelCapabilityBadge::isSupported)};
    }
    friend size_t qHash(const AIModelCapabilityBadge& value, size_t seed = 0) { return qHashRecord(value, seed); }
};

struct ResolvedAIModelSpec {
    AIModelType modelType;
    AIModelSpecificationSource source;
    std::optional<QString> description{};
    std::optional<double> speedRating{};
    std::optional<QString> primaryRatingTitle{};
    std::optional<double> primaryRatingValue{};
    QList<AIModelCapabilityBadge> capabilityBadges{};
    // Present for speech models only.
    std::optional<bool> supportsRealtime{};
    std::optional<bool> supportsSpeakerLabelling{};

    bool operator==(const ResolvedAIModelSpec&) const = default;
    static constexpr auto codingFields()
    {
        using R = ResolvedAIModelSpec;
        return std::tuple{
            field("modelType", &R::modelType),
            field("source", &R::source),
            field("description", &R::description),
            field("speedRating", &R::speedRating),
            field("primaryRatingTitle", &R::primaryRatingTitle),
            field("primaryRatingValue", &R::primaryRatingValue),
            field("capabilityBadges", &R::capabilityBadges),
            field("supportsRealtime", &R::supportsRealtime),
            field("supportsSpeakerLabelling", &R::supportsSpeakerLabelling),
        };
    }
    friend size_t qHash(const ResolvedAIModelSpec& value, size_t seed = 0) { return qHashRecord(value, seed); }
};

namespace AIModelSpecificationResolver {

ResolvedAIModelSpec resolve(const AIModel& model);
ResolvedAIModelSpec resolve(const LLMModel& model);
ResolvedAIModelSpec resolve(const TranscriptionModel& model);

// Language-model rule: every field from the model itself, no badges.
ResolvedAIModelSpec resolveLanguageModel(
    std::optional<QString> description, std::optional<double> speedRating, std::optional<double> intelligenceRating);
// For a value that is neither a language nor a speech model.
ResolvedAIModelSpec resolveFallback(std::optional<QString> description, std::optional<double> speedRating);

template <AIModelProviding T>
ResolvedAIModelSpec resolve(const T& model)
{
    if constexpr (LLMModelProviding<T>)
        return resolveLanguageModel(model.description, model.speedRating, model.intelligenceRating);
    else if constexpr (TranscriptionModelProviding<T>)
        return resolve(AIModel::transcriptionModelOf(model));
    else
        return resolveFallback(model.description, model.speedRating);
}

} // namespace AIModelSpecificationResolver

// What the model specification card shows for any model value.
template <class T>
ResolvedAIModelSpec resolvedSpecification(const T& model)
{
    return AIModelSpecificationResolver::resolve(model);
}

} // namespace orvix
