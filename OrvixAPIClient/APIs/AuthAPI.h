#pragma once

#include "APIs/Operation.h"
#include "OrvixAPIClientAPI.h"
#include "RequestBuilder.h"

#include "Models/GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvix {

// The session-token operations: a token for the install's identity, and its renewal.
// Each operation has a builder form, which makes the unsent request, and an asynchronous form, which sends
// it and gives the decoded body; both read the client's settings when called.
class AuthAPI {
public:
    explicit AuthAPI(OrvixAPIClientAPI& client) : m_client(client) { }

    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse> apiV1AuthRefreshPost(
        const QString& authorization) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse>
    apiV1AuthRefreshPostWithRequestBuilder(const QString& authorization) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse> apiV1AuthTokenPost(
        const QString& xClientSecret, const QString& xUserID, const QString& xDeviceID) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse>
    apiV1AuthTokenPostWithRequestBuilder(
        const QString& xClientSecret, const QString& xUserID, const QString& xDeviceID) const;

private:
    OrvixAPIClientAPI& m_client;
};

} // namespace orvix
