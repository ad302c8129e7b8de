/*
 * Speaks to the backend's routes under "/v1", which are appended directly to the client's base
 * path. Chat completions go out as a JSON record and return a typed response. The model list comes
 * back as a plain QJsonObject instead.
 */
#include "APIs/OpenAICompatibleAPI.h"

namespace orvix {

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>
OpenAICompatibleAPI::v1ChatCompletionsPost(
    const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest& request) const
{
    return executeForBody(v1ChatCompletionsPostWithRequestBuilder(request));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>
OpenAICompatibleAPI::v1ChatCompletionsPostWithRequestBuilder(
    const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest& request) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/v1/chat/completions");
    // The record is copied and encoded at this point, so changing `request` later does not affect
    // the builder.
    operation.setJsonBody(std::optional(request));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>(
        m_client, std::move(operation));
}

QCoro::Task<QJsonObject> OpenAICompatibleAPI::v1ModelsGet() const
{
    return executeForBody(v1ModelsGetWithRequestBuilder());
}

RequestBuilder<QJsonObject> OpenAICompatibleAPI::v1ModelsGetWithRequestBuilder() const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    operation.path = QStringLiteral("/v1/models");
    // No record type checks the keys of this answer, so a caller has to test for the ones it
    // reads.
    return makeRequestBuilder<QJsonObject>(m_client, std::move(operation));
}

} // namespace orvix
