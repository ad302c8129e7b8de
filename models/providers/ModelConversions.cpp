// Models from the backend's catalogue records and the user's custom models.

#include "providers/AIModel.h"
#include "providers/CustomAIModel.h"
#include "providers/TranscriptionModelCapabilities.h"
#include "writing/Capitalized.h"

namespace orvix {

namespace {

using ModelInfo = GithubComAudioTranscriptionBackendInternalModelsModelInfo;

// An unrecognized provider text becomes OpenAI, so the resulting model no longer shows what the
// record said. ModelInfo::aiProvider gives nothing for the same text.
AIProvider providerOrOpenAI(const QString& raw)
{
    return AIProvider::fromRawValue(raw).value_or(AIProvider::openai);
}

LLMFeatureSupport featureSupportOf(const ModelInfo& info)
{
    using Status = LLMFeatureSupportStatus;
    // A flag the record leaves out counts as unsupported, not as unknown.
    auto flag = [](const std::optional<bool>& value) {
        return value.value_or(false) ? Status::supported : Status::unsupported;
    };
    // Starts from unknown so that a feature the record has no flag for is not reported as missing.
    // JSON output has no flag of its own and follows structured outputs.
    LLMFeatureSupport support = LLMFeatureSupport::all(Status::unknown);
    support.functions = flag(info.supportsFunctions);
    support.vision = flag(info.supportsVision);
    support.json = flag(info.supportsStructuredOutputs);
    support.structuredOutputs = flag(info.supportsStructuredOutputs);
    return support;
}

} // namespace

// The plain flags and featureSupport are read from the same record fields, so a change to one
// reading belongs in the other too. Without a display name the id is shown.
LLMModel LLMModel::from(const ModelInfo& info)
{
    return LLMModel{
        .id = info.id,
        .displayName = info.displayName.value_or(info.id),
        .provider = providerOrOpenAI(info.provider),
        .accessType = info.accessType,
        .contextWindow = info.contextWindow,
        .supportsVision = info.supportsVision.value_or(false),
        .supportsFunctions = info.supportsFunctions.value_or(false),
        .featureSupport = featureSupportOf(info),
        .intelligenceRating = info.intelligenceRating,
        .description = info.description,
        .speedRating = info.speedRating,
    };
}

AIModel AIModel::from(const ModelInfo& info)
{
    // The backend's list mixes both kinds; only language models state a context window.
    if (info.contextWindow)
        return LLMModel::from(info);
    // Streaming and diarization are fixed values here, not read from the record. The languages
    // stay an empty list, and the record's intelligence rating serves as the accuracy rating.
    return TranscriptionModel{
        .id = info.id,
        .displayName = info.displayName.value_or(info.id),
        .provider = providerOrOpenAI(info.provider),
        .accessType = info.accessType,
        .supportsStreaming = false,
        .supportsDiarization = true,
        .accuracyRating = info.intelligenceRating,
        .description = info.description,
        .speedRating = info.speedRating,
    };
}

// Puts the provider in front of the bare id: provider text "deepgram" and id "nova-3" give
// "deepgram/nova-3". TranscriptionModelCapabilities::normalizedModelId cuts that prefix off again.
AIModel AIModel::from(
    const GithubComAudioTranscriptionBackendInternalModelsTranscriptionModelInfo& info, AIProvider provider)
{
    return TranscriptionModel{
        .id = provider.rawValue() + QLatin1Char('/') + info.id,
        .displayName = info.displayName,
        .provider = provider,
        .accessType = ModelAccessType::serverMediated,
        .supportsStreaming = info.supportsStreaming,
        .supportsDiarization = info.supportsDiarization,
        .supportedLanguages = info.languages.value_or(QList<QString>{}),
        .accuracyRating = info.accuracyRating,
        .description = info.description,
        .speedRating = info.speedRating,
    };
}

// The custom id is the record's UUID without braces and in upper case. ModelConfig::findModelIn
// compares it as plain text, so another spelling of the same UUID would no longer match stored
// choices. Models without an endpoint of their own get no custom id.
AIModel AIModel::from(const CustomAIModel& model)
{
    const QString id = model.modelId();
    // The endpoint's configuration is found by the record's id.
    const std::optional<QString> customModelId = model.usesCustomEndpoint()
        ? std::optional(model.id().toString(QUuid::WithoutBraces).toUpper())
        : std::nullopt;
    // Only this exact text makes a speech model; any other type text falls through to the language
    // model below.
    if (model.modelTypeRaw() == QLatin1String("transcription")) {
        namespace Capabilities = TranscriptionModelCapabilities;
        const auto provider = model.provider();
        // Empty for a model without a row in knownModelSpecs. The rows hold a description but no
        // ratings, so both ratings stay unset either way.
        const auto metadata = Capabilities::presentationMetadata(id, provider);
        return TranscriptionModel{
            .id = id,
            .displayName = model.name(),
            .provider = model.aiProvider(),
            .accessType = ModelAccessType::direct,
            .customModelId = customModelId,
            .supportsStreaming = Capabilities::supportsStreaming(id, provider),
            .supportsDiarization = Capabilities::supportsDiarization(id, provider),
            .supportedLanguages = Capabilities::supportedLanguages(id, provider),
            .accuracyRating = metadata ? metadata->accuracyRating : std::nullopt,
            .description = metadata ? metadata->description : std::nullopt,
            .speedRating = metadata ? metadata->speedRating : std::nullopt,
        };
    }
    // The context window is a fixed assumption, as none is read from the custom record. Function
    // calling is not declared either, so chatCapableModels admits these models by identity
    // instead.
    return LLMModel{
        .id = id,
        .displayName = model.name(),
        .provider = model.aiProvider(),
        .accessType = ModelAccessType::direct,
        .customModelId = customModelId,
        .contextWindow = 128000,
    };
}

// ---------------------------------------------------------------------------
// Naming a backend catalogue entry.

bool ModelInfo::isProviderOpenRouter() const
{
    return provider == QLatin1String("openrouter");
}

// For OpenRouter the maker is the part of the id before the first slash: "openai/gpt-5.4" gives
// "openai". An id without a slash is returned whole, in lower case. Other providers' text is
// returned unchanged.
QString ModelInfo::modelProvider() const
{
    if (!isProviderOpenRouter())
        return provider;
    return id.section(QLatin1Char('/'), 0, 0).toLower();
}

// Names the maker rather than OpenRouter for models routed through it. A name that is unknown, or
// known but not configurable, is shown with capitalized words.
QString ModelInfo::providerName() const
{
    const QString name = isProviderOpenRouter() ? modelProvider() : provider;
    if (const auto known = AIProvider::fromRawValue(name)) {
        if (const auto configurable = known->configurable())
            return configurable->displayName();
    }
    return capitalizedWords(name);
}

// The provider prefix is added only to a real display name; a bare id stands alone.
QString ModelInfo::fullDisplayName() const
{
    if (!displayName)
        return id;
    return providerName() + QLatin1String(": ") + *displayName;
}

// Reads the provider field itself, so an OpenRouter entry yields OpenRouter and not the model's
// maker.
std::optional<AIProvider> ModelInfo::aiProvider() const
{
    return AIProvider::fromRawValue(provider);
}

} // namespace orvix
