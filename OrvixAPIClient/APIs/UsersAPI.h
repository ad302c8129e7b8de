#pragma once

#include "APIs/Operation.h"
#include "OrvixAPIClientAPI.h"
#include "RequestBuilder.h"

#include "Models/GithubComAudioTranscriptionBackendInternalModelsUser.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsUserCreateParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsUserUpdateParams.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvix {

// The backend's user record: read, create and update.
// Each operation has a builder form, which makes the unsent request, and an asynchronous form, which sends
// it and gives the decoded body; both read the client's settings when called.
class UsersAPI {
public:
    explicit UsersAPI(OrvixAPIClientAPI& client) : m_client(client) { }

    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsUser> apiV1UsersIdGet(
        const QString& id, const QString& xClientSecret, const QString& xUserID) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsUser> apiV1UsersIdGetWithRequestBuilder(
        const QString& id, const QString& xClientSecret, const QString& xUserID) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsUser> apiV1UsersIdPut(const QString& id,
        const QString& xClientSecret, const QString& xUserID,
        const GithubComAudioTranscriptionBackendInternalModelsUserUpdateParams& user) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsUser> apiV1UsersIdPutWithRequestBuilder(
        const QString& id, const QString& xClientSecret, const QString& xUserID,
        const GithubComAudioTranscriptionBackendInternalModelsUserUpdateParams& user) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsUser> apiV1UsersPost(
        const GithubComAudioTranscriptionBackendInternalModelsUserCreateParams& user) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsUser> apiV1UsersPostWithRequestBuilder(
        const GithubComAudioTranscriptionBackendInternalModelsUserCreateParams& user) const;

private:
    OrvixAPIClientAPI& m_client;
};

} // namespace orvix
