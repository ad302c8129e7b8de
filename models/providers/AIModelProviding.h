#pragma once

#include "backend/GithubComAudioTranscriptionBackendInternalModelsModelInfo.h"
#include "providers/AIProvider.h"
#include "providers/LLMFeatureSupport.h"

#include <QList>
#include <QString>

#include <concepts>
#include <optional>

// The read-only interface every model value shares: the records of the model
// vocabulary and the model records of the provider clients. Model values are
// plain records whose stored fields carry these names, so the interface is a
// set of concepts over their members rather than a base class; what a value
// derives (the provider shown, the token budget) comes from the free functions
// below, which a record may override with a member of the same name.

namespace orvix {

template <class T>
concept AIModelProviding = requires(const T& m)
{
    {
        m.provider
        } -> std::convertible_to<AIProvider>;
    {
        m.id
        } -> std::convertible_to<QString>;
    {
        m.displayName
        } -> std::convertible_to<QString>;
    {
        m.accessType
        } -> std::convertible_to<ModelAccessType>;
    {
        m.description
        } -> std::convertible_to<std::optional<QString>>;
    {
        m.speedRating
        } -> std::convertible_to<std::optional<double>>;
};

template <class T>
concept LLMModelProviding = AIModelProviding<T> && requires(const T& m)
{
    {
        m.contextWindow
        } -> std::convertible_to<std::optional<qint64>>;
    {
        m.inputTokenLimit
        } -> std::convertible_to<std::optional<qint64>>;
    {
        m.maxOutputTokens
        } -> std::convertible_to<std::optional<qint64>>;
    {
        m.supportsVision
        } -> std::convertible_to<bool>;
    {
        m.supportsFunctions
        } -> std::convertible_to<bool>;
    {
        m.featureSupport
        } -> std::convertible_to<std::optional<LLMFeatureSupport>>;
    {
        m.intelligenceRating
        } -> std::convertible_to<std::optional<double>>;
};

template <class T>
concept TranscriptionModelProviding = AIModelProviding<T> && requires(const T& m)
{
    {
        m.supportsStreaming
        } -> std::convertible_to<bool>;
    {
        m.supportsDiarization
        } -> std::convertible_to<bool>;
    {
        m.supportedLanguages
        } -> std::convertible_to<QList<QString>>;
    {
        m.accuracyRating
        } -> std::convertible_to<std::optional<double>>;
};

// What makes two model values the same model: id, provider, access type and
// the custom model id. Names, ratings, flags and limits do not take part, nor
// does the kind. The references point into the model it was taken from.
struct ModelIdentity {
    const QString& id;
    AIProvider provider;
    ModelAccessType accessType;
    const std::optional<QString>& customModelId;

    bool operator==(const ModelIdentity& other) const
    {
        return id == other.id && provider == other.provider && accessType == other.accessType
            && customModelId == other.customModelId;
    }
    // Fed in order: id, provider raw value, access type raw value, then 0 for
    // no custom model id or 1 and the custom model id.
    size_t hash(size_t seed = 0) const;
};

// The provider shown to the user. Models of the maker's service may be served
// through the OpenRouter gateway; their id's first segment names the real maker.
AIProvider displayProvider(AIProvider provider, ModelAccessType accessType, const QString& id);

template <AIModelProviding T>
AIProvider displayProvider(const T& model)
{
    if constexpr (requires { model.displayProvider(); })
        return model.displayProvider();
    else
        return displayProvider(model.provider, model.accessType, model.id);
}

// The input limit when stated, else the context window less the output limit
// (never below 0), else the context window; absent without a context window.
std::optional<qint64> defaultEffectiveInputTokenBudget(
    std::optional<qint64> inputTokenLimit, std::optional<qint64> contextWindow, std::optional<qint64> maxOutputTokens);

template <LLMModelProviding T>
std::optional<qint64> effectiveInputTokenBudget(const T& model)
{
    if constexpr (requires { model.effectiveInputTokenBudget(); })
        return model.effectiveInputTokenBudget();
    else
        return defaultEffectiveInputTokenBudget(model.inputTokenLimit, model.contextWindow, model.maxOutputTokens);
}

} // namespace orvix
