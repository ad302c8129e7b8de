/*
 * Fetches the provider catalogue with a GET that has neither query nor body; the address is
 * composed when the builder is made, so a later change of base path does not reach it.
 */
#include "APIs/ProvidersAPI.h"

namespace orvix {

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsProvidersResponse> ProvidersAPI::apiV1ProvidersGet() const
{
    return executeForBody(apiV1ProvidersGetWithRequestBuilder());
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsProvidersResponse>
ProvidersAPI::apiV1ProvidersGetWithRequestBuilder() const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    operation.path = QStringLiteral("/api/v1/providers");
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsProvidersResponse>(
        m_client, std::move(operation));
}

} // namespace orvix
