/*
 * Describes the two POST requests that obtain and refresh a session token, with their inputs sent
 * as headers. For each, the WithRequestBuilder method fills an OperationRequest and binds it to
 * m_client, and the shorter method passes that builder to executeForBody for the decoded response.
 */
#include "APIs/AuthAPI.h"

namespace orvix {

// Not a coroutine itself: authorization is copied into the operation before the task is returned,
// so the reference need not outlive this call.
QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse> AuthAPI::apiV1AuthRefreshPost(
    const QString& authorization) const
{
    return executeForBody(apiV1AuthRefreshPostWithRequestBuilder(authorization));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse>
AuthAPI::apiV1AuthRefreshPostWithRequestBuilder(const QString& authorization) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/auth/refresh");
    // This overload of parameter() returns a value even for an empty string, so the header entry
    // is added regardless.
    operation.headers.append({QStringLiteral("Authorization"), parameter(authorization)});
    operation.requiresAuthentication = true;
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse>(
        m_client, std::move(operation));
}

// All three arguments are QStrings, so swapping two still compiles and sends them under the wrong
// headers.
QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse> AuthAPI::apiV1AuthTokenPost(
    const QString& xClientSecret, const QString& xUserID, const QString& xDeviceID) const
{
    return executeForBody(apiV1AuthTokenPostWithRequestBuilder(xClientSecret, xUserID, xDeviceID));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse>
AuthAPI::apiV1AuthTokenPostWithRequestBuilder(
    const QString& xClientSecret, const QString& xUserID, const QString& xDeviceID) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/auth/token");
    operation.headers.append({QStringLiteral("X-Client-Secret"), parameter(xClientSecret)});
    operation.headers.append({QStringLiteral("X-User-ID"), parameter(xUserID)});
    operation.headers.append({QStringLiteral("X-Device-ID"), parameter(xDeviceID)});
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse>(
        m_client, std::move(operation));
}

} // namespace orvix
