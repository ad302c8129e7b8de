#include "providers/AIModelResolver.h"

#include "providers/TranscriptionModelCapabilities.h"

namespace orvix {

namespace AIModelSpecificationResolver {

ResolvedAIModelSpec resolveLanguageModel(
    std::optional<QString> description, std::optional<double> speedRating, std::optional<double> intelligenceRating)
{
    return ResolvedAIModelSpec{
        .modelType = AIModelType::llm,
        .source = AIModelSpecificationSource::embedded,
        .description = std::move(description),
        .speedRating = speedRating,
        .primaryRatingTitle = QStringLiteral("Intelligence"),
        .primaryRatingValue = intelligenceRating,
    };
}

ResolvedAIModelSpec resolveFallback(std::optional<QString> description, std::optional<double> speedRating)
{
    return ResolvedAIModelSpec{
        .modelType = AIModelType::llm,
        .source = AIModelSpecificationSource::embedded,
        .description = std::move(description),
        .speedRating = speedRating,
    };
}

ResolvedAIModelSpec resolve(const LLMModel& model)
{
    return resolveLanguageModel(model.description, model.speedRating, model.intelligenceRating);
}

ResolvedAIModelSpec resolve(const TranscriptionModel& model)
{
    namespace Caps = TranscriptionModelCapabilities;
    const auto configurable = model.provider.configurable();
    const auto metadata = configurable ? Caps::presentationMetadata(model.id, configurable) : std::nullopt;
    // Each catalogue field is itself optional; no metadata gives none.
    auto fromCatalogue = [&](auto member) {
        using Field = std::remove_cvref_t<decltype((*metadata).*member)>;
        return metadata ? (*metadata).*member : Field{};
    };

    // A direct model of a configurable provider takes its flags from the
    // catalogue; the model's own flags are not consulted.
    const bool catalogueFlags = model.accessType == ModelAccessType::direct && configurable;
    const bool realtime = catalogueFlags ? Caps::supportsStreaming(model.id, configurable) : model.supportsStreaming;
    const bool speakers
        = catalogueFlags ? Caps::supportsDiarization(model.id, configurable) : model.supportsDiarization;

    AIModelSpecificationSource source = AIModelSpecificationSource::backend;
    switch (model.accessType) {
    case ModelAccessType::serverMediated:
        source = AIModelSpecificationSource::backend;
        break;
    case ModelAccessType::local:
        source = AIModelSpecificationSource::local;
        break;
    case ModelAccessType::direct:
        source = metadata ? AIModelSpecificationSource::directCatalog : AIModelSpecificationSource::directProvider;
        break;
    }

    return ResolvedAIModelSpec{
        .modelType = AIModelType::transcription,
        .source = source,
        .description = model.description ? model.description : fromCatalogue(&Caps::PresentationMetadata::description),
        .speedRating = model.speedRating ? model.speedRating : fromCatalogue(&Caps::PresentationMetadata::speedRating),
        .primaryRatingTitle = QStringLiteral("Accuracy"),
        .primaryRatingValue =
            model.accuracyRating ? model.accuracyRating : fromCatalogue(&Caps::PresentationMetadata::accuracyRating),
        .capabilityBadges =
            {
                {QStringLiteral("realtime"), QStringLiteral("Realtime"), realtime},
                {QStringLiteral("speaker-labelling"), QStringLiteral("Speaker Labelling"), speakers},
            },
        .supportsRealtime = realtime,
        .supportsSpeakerLabelling = speakers,
    };
}

ResolvedAIModelSpec resolve(const AIModel& model)
{
    return std::visit([](const auto& payload) { return resolve(payload); }, model.payload());
}

} // namespace AIModelSpecificationResolver

TranscriptionModel AIModel::completedFromCatalogue(TranscriptionModel model)
{
    const ResolvedAIModelSpec spec = AIModelSpecificationResolver::resolve(model);
    model.supportsStreaming = spec.supportsRealtime.value_or(model.supportsStreaming);
    model.supportsDiarization = spec.supportsSpeakerLabelling.value_or(model.supportsDiarization);
    if (spec.primaryRatingValue)
        model.accuracyRating = spec.primaryRatingValue;
    if (spec.description)
        model.description = spec.description;
    if (spec.speedRating)
        model.speedRating = spec.speedRating;
    return model;
}

} // namespace orvix
