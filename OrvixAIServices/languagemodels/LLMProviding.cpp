/*
 * Fills in the derived fields of a model description and supplies the default structured and
 * streamed operations, which report the missing feature through the task or the stream, not by
 * throwing at the caller.
 */
#include "languagemodels/LLMProviding.h"

namespace orvix {

DirectLLMModel DirectLLMModel::make(QString id, QString displayName, QString provider,
    std::optional<qint64> contextWindow, std::optional<qint64> inputTokenLimit, std::optional<qint64> maxOutputTokens,
    LLMCapabilities capabilities, std::optional<LLMFeatureSupport> featureSupport, std::optional<double> inputCostPer1K,
    std::optional<double> outputCostPer1K)
{
    // The values are matched to members by position, so they must follow the declaration order in
    // the struct.
    DirectLLMModel model{std::move(id), std::move(displayName), std::move(provider), contextWindow, inputTokenLimit,
        maxOutputTokens, std::move(capabilities), featureSupport, inputCostPer1K, outputCostPer1K};
    // An unrecognised name falls back to openai here, while providerString keeps the name as
    // given.
    model.provider = AIProvider::fromRawValue(model.providerString).value_or(AIProvider::openai);
    model.accessType = ModelAccessType::direct;
    // A known featureSupport decides even when its answer is no: it then overrides a true flag in
    // capabilities.
    model.supportsVision = model.featureSupport ? model.featureSupport->supports(LLMFeatureKey::vision)
                                                : model.capabilities.supportsVision;
    model.supportsFunctions = model.featureSupport ? model.featureSupport->supports(LLMFeatureKey::functions)
                                                   : model.capabilities.supportsFunctions;
    return model;
}

QCoro::Task<StructuredChatCompletionResult> LLMProviding::chatStructuredCompletion(
    QList<DirectChatMessage>, ChatCompletionOptions)
{
    throw LLMError::unsupportedFeature(LLMFeatureKey::structuredOutputs);
    // Never reached, but it makes this function a coroutine, so the exception above is stored in
    // the task and surfaces when the task is awaited.
    co_return StructuredChatCompletionResult{};
}

AsyncStream<ChatCompletionStreamDelta> LLMProviding::chatCompletionStream(
    QList<DirectChatMessage>, ChatCompletionOptions)
{
    auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
    continuation.finish(std::make_exception_ptr(LLMError::unsupportedFeature(LLMFeatureKey::streaming)));
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(stream);
}

} // namespace orvix
