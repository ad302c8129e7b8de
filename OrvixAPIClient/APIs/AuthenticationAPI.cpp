#include "APIs/AuthenticationAPI.h"

namespace orvix {

QCoro::Task<InternalServerTokenResponse> AuthenticationAPI::apiV1AuthLoginPost(
    const InternalServerLoginRequest& request) const
{
    return executeForBody(apiV1AuthLoginPostWithRequestBuilder(request));
}

RequestBuilder<InternalServerTokenResponse> AuthenticationAPI::apiV1AuthLoginPostWithRequestBuilder(
    const InternalServerLoginRequest& request) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/auth/login");
    operation.setJsonBody(std::optional(request));
    return makeRequestBuilder<InternalServerTokenResponse>(m_client, std::move(operation));
}

QCoro::Task<QJsonObject> AuthenticationAPI::apiV1AuthLogoutPost() const
{
    return executeForBody(apiV1AuthLogoutPostWithRequestBuilder());
}

RequestBuilder<QJsonObject> AuthenticationAPI::apiV1AuthLogoutPostWithRequestBuilder() const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/auth/logout");
    operation.requiresAuthentication = true;
    return makeRequestBuilder<QJsonObject>(m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse>
AuthenticationAPI::apiV1AuthMagicLinkLoginPost(
    const GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest& request) const
{
    return executeForBody(apiV1AuthMagicLinkLoginPostWithRequestBuilder(request));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse>
AuthenticationAPI::apiV1AuthMagicLinkLoginPostWithRequestBuilder(
    const GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest& request) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/auth/magic-link/login");
    operation.setJsonBody(std::optional(request));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse>(
        m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse>
AuthenticationAPI::apiV1AuthMagicLinkSignupPost(
    const GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest& request) const
{
    return executeForBody(apiV1AuthMagicLinkSignupPostWithRequestBuilder(request));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse>
AuthenticationAPI::apiV1AuthMagicLinkSignupPostWithRequestBuilder(
    const GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest& request) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/auth/magic-link/signup");
    operation.setJsonBody(std::optional(request));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse>(
        m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsAuthResponse>
AuthenticationAPI::apiV1AuthMagicLinkVerifyPost(
    const GithubComAudioTranscriptionBackendInternalModelsMagicLinkVerifyRequest& request) const
{
    return executeForBody(apiV1AuthMagicLinkVerifyPostWithRequestBuilder(request));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsAuthResponse>
AuthenticationAPI::apiV1AuthMagicLinkVerifyPostWithRequestBuilder(
    const GithubComAudioTranscriptionBackendInternalModelsMagicLinkVerifyRequest& request) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/auth/magic-link/verify");
    operation.setJsonBody(std::optional(request));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsAuthResponse>(
        m_client, std::move(operation));
}

QCoro::Task<QJsonObject> AuthenticationAPI::apiV1AuthProfileGet() const
{
    return executeForBody(apiV1AuthProfileGetWithRequestBuilder());
}

RequestBuilder<QJsonObject> AuthenticationAPI::apiV1AuthProfileGetWithRequestBuilder() const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    operation.path = QStringLiteral("/api/v1/auth/profile");
    operation.requiresAuthentication = true;
    return makeRequestBuilder<QJsonObject>(m_client, std::move(operation));
}

QCoro::Task<InternalServerTokenResponse> AuthenticationAPI::apiV1AuthRefreshPost(
    const InternalServerRefreshRequest& request) const
{
    return executeForBody(apiV1AuthRefreshPostWithRequestBuilder(request));
}

RequestBuilder<InternalServerTokenResponse> AuthenticationAPI::apiV1AuthRefreshPostWithRequestBuilder(
    const InternalServerRefreshRequest& request) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/auth/refresh");
    operation.setJsonBody(std::optional(request));
    return makeRequestBuilder<InternalServerTokenResponse>(m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsTokenResponse> AuthenticationAPI::apiV1AuthRegisterPost(
    const InternalServerRegisterRequest& request) const
{
    return executeForBody(apiV1AuthRegisterPostWithRequestBuilder(request));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsTokenResponse>
AuthenticationAPI::apiV1AuthRegisterPostWithRequestBuilder(const InternalServerRegisterRequest& request) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/auth/register");
    operation.setJsonBody(std::optional(request));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsTokenResponse>(
        m_client, std::move(operation));
}

} // namespace orvix
