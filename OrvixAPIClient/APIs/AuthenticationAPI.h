#pragma once

#include "APIs/Operation.h"
#include "OrvixAPIClientAPI.h"
#include "RequestBuilder.h"

#include "Models/GithubComAudioTranscriptionBackendInternalModelsAuthResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsMagicLinkVerifyRequest.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsTokenResponse.h"
#include "Models/InternalServerLoginRequest.h"
#include "Models/InternalServerRefreshRequest.h"
#include "Models/InternalServerRegisterRequest.h"
#include "Models/InternalServerTokenResponse.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvix {

// The backend's account sign-in operations; the application signs in through AuthAPI instead.
// Each operation has a builder form, which makes the unsent request, and an asynchronous form, which sends
// it and gives the decoded body; both read the client's settings when called.
class AuthenticationAPI {
public:
    explicit AuthenticationAPI(OrvixAPIClientAPI& client) : m_client(client) { }

    QCoro::Task<InternalServerTokenResponse> apiV1AuthLoginPost(const InternalServerLoginRequest& request) const;
    RequestBuilder<InternalServerTokenResponse> apiV1AuthLoginPostWithRequestBuilder(
        const InternalServerLoginRequest& request) const;
    QCoro::Task<QJsonObject> apiV1AuthLogoutPost() const;
    RequestBuilder<QJsonObject> apiV1AuthLogoutPostWithRequestBuilder() const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse> apiV1AuthMagicLinkLoginPost(
        const GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest& request) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse>
    apiV1AuthMagicLinkLoginPostWithRequestBuilder(
        const GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest& request) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse> apiV1AuthMagicLinkSignupPost(
        const GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest& request) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse>
    apiV1AuthMagicLinkSignupPostWithRequestBuilder(
        const GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest& request) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsAuthResponse> apiV1AuthMagicLinkVerifyPost(
        const GithubComAudioTranscriptionBackendInternalModelsMagicLinkVerifyRequest& request) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsAuthResponse>
    apiV1AuthMagicLinkVerifyPostWithRequestBuilder(
        const GithubComAudioTranscriptionBackendInternalModelsMagicLinkVerifyRequest& request) const;
    QCoro::Task<QJsonObject> apiV1AuthProfileGet() const;
    RequestBuilder<QJsonObject> apiV1AuthProfileGetWithRequestBuilder() const;
    QCoro::Task<InternalServerTokenResponse> apiV1AuthRefreshPost(const InternalServerRefreshRequest& request) const;
    RequestBuilder<InternalServerTokenResponse> apiV1AuthRefreshPostWithRequestBuilder(
        const InternalServerRefreshRequest& request) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsTokenResponse> apiV1AuthRegisterPost(
        const InternalServerRegisterRequest& request) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsTokenResponse>
    apiV1AuthRegisterPostWithRequestBuilder(const InternalServerRegisterRequest& request) const;

private:
    OrvixAPIClientAPI& m_client;
};

} // namespace orvix
