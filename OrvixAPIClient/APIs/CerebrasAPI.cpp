#include "APIs/CerebrasAPI.h"

namespace orvix {

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>
CerebrasAPI::apiV1CerebrasChatCompletionsPost(
    const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest& request) const
{
    return executeForBody(apiV1CerebrasChatCompletionsPostWithRequestBuilder(request));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>
CerebrasAPI::apiV1CerebrasChatCompletionsPostWithRequestBuilder(
    const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest& request) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/cerebras/chat/completions");
    operation.setJsonBody(std::optional(request));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>(
        m_client, std::move(operation));
}

QCoro::Task<QJsonObject> CerebrasAPI::apiV1CerebrasHealthGet() const
{
    return executeForBody(apiV1CerebrasHealthGetWithRequestBuilder());
}

RequestBuilder<QJsonObject> CerebrasAPI::apiV1CerebrasHealthGetWithRequestBuilder() const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    operation.path = QStringLiteral("/api/v1/cerebras/health");
    return makeRequestBuilder<QJsonObject>(m_client, std::move(operation));
}

} // namespace orvix
