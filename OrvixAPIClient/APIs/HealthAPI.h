#pragma once

#include "APIs/Operation.h"
#include "OrvixAPIClientAPI.h"
#include "RequestBuilder.h"

#include "Models/GithubComAudioTranscriptionBackendInternalModelsHealthResponse.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvix {

// The backend's health report.
// Each operation has a builder form, which makes the unsent request, and an asynchronous form, which sends
// it and gives the decoded body; both read the client's settings when called.
class HealthAPI {
public:
    explicit HealthAPI(OrvixAPIClientAPI& client) : m_client(client) { }

    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsHealthResponse> apiV1HealthGet() const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsHealthResponse>
    apiV1HealthGetWithRequestBuilder() const;

private:
    OrvixAPIClientAPI& m_client;
};

} // namespace orvix
