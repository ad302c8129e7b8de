#pragma once

#include "APIs/Operation.h"
#include "OrvixAPIClientAPI.h"
#include "RequestBuilder.h"

#include "Models/GithubComAudioTranscriptionBackendInternalModelsProvidersResponse.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvix {

// The catalogue of the backend's transcription providers.
// Each operation has a builder form, which makes the unsent request, and an asynchronous form, which sends
// it and gives the decoded body; both read the client's settings when called.
class ProvidersAPI {
public:
    explicit ProvidersAPI(OrvixAPIClientAPI& client) : m_client(client) { }

    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsProvidersResponse> apiV1ProvidersGet() const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsProvidersResponse>
    apiV1ProvidersGetWithRequestBuilder() const;

private:
    OrvixAPIClientAPI& m_client;
};

} // namespace orvix
