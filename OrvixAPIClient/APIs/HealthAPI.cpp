/*
 * Asks the backend for its health with a GET that takes no input: the builder form fills in method
 * and path, and the asynchronous form sends that builder and keeps only the decoded body.
 */
#include "APIs/HealthAPI.h"

namespace orvix {

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsHealthResponse> HealthAPI::apiV1HealthGet() const
{
    return executeForBody(apiV1HealthGetWithRequestBuilder());
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsHealthResponse>
HealthAPI::apiV1HealthGetWithRequestBuilder() const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    operation.path = QStringLiteral("/api/v1/health");
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsHealthResponse>(
        m_client, std::move(operation));
}

} // namespace orvix
