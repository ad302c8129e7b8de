/*
 * Carries chat completions, a health check and the model list over the backend's
 * "/api/v1/openrouter" routes. The chat call takes the same request record as OpenAICompatibleAPI
 * and returns the same response type, so only the route differs. The health answer is raw JSON,
 * while the other two are decoded into records.
 */
#include "APIs/OpenRouterAPI.h"

namespace orvix {

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>
OpenRouterAPI::apiV1OpenrouterChatCompletionsPost(
    const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest& request) const
{
    // The builder is finished before the coroutine starts and is passed by value, so the coroutine
    // is handed no reference to `request`.
    return executeForBody(apiV1OpenrouterChatCompletionsPostWithRequestBuilder(request));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>
OpenRouterAPI::apiV1OpenrouterChatCompletionsPostWithRequestBuilder(
    const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest& request) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/openrouter/chat/completions");
    // A number such as NaN in the record does not throw from here; the error is stored in the
    // operation and fails the call when the builder is executed.
    operation.setJsonBody(std::optional(request));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>(
        m_client, std::move(operation));
}

QCoro::Task<QJsonObject> OpenRouterAPI::apiV1OpenrouterHealthGet() const
{
    return executeForBody(apiV1OpenrouterHealthGetWithRequestBuilder());
}

RequestBuilder<QJsonObject> OpenRouterAPI::apiV1OpenrouterHealthGetWithRequestBuilder() const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    operation.path = QStringLiteral("/api/v1/openrouter/health");
    return makeRequestBuilder<QJsonObject>(m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsModelsResponse>
OpenRouterAPI::apiV1OpenrouterModelsGet() const
{
    return executeForBody(apiV1OpenrouterModelsGetWithRequestBuilder());
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsModelsResponse>
OpenRouterAPI::apiV1OpenrouterModelsGetWithRequestBuilder() const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    operation.path = QStringLiteral("/api/v1/openrouter/models");
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsModelsResponse>(
        m_client, std::move(operation));
}

} // namespace orvix
