#pragma once

#include "APIs/Operation.h"
#include "OrvixAPIClientAPI.h"
#include "RequestBuilder.h"

#include "Models/GithubComAudioTranscriptionBackendInternalModelsJobListResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsJobResponse.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvix {

// The backend's transcription jobs: listed, read while they run, and removed.
// Each operation has a builder form, which makes the unsent request, and an asynchronous form, which sends
// it and gives the decoded body; both read the client's settings when called.
class JobsAPI {
public:
    explicit JobsAPI(OrvixAPIClientAPI& client) : m_client(client) { }

    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsJobListResponse> apiV1JobsGet(
        const std::optional<QString>& status, const std::optional<qint64>& limit,
        const std::optional<qint64>& page) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsJobListResponse> apiV1JobsGetWithRequestBuilder(
        const std::optional<QString>& status, const std::optional<qint64>& limit,
        const std::optional<qint64>& page) const;
    QCoro::Task<> apiV1JobsJobIdDelete(const QString& jobId) const;
    RequestBuilder<Empty> apiV1JobsJobIdDeleteWithRequestBuilder(const QString& jobId) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsJobResponse> apiV1JobsJobIdGet(
        const QString& jobId) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsJobResponse> apiV1JobsJobIdGetWithRequestBuilder(
        const QString& jobId) const;

private:
    OrvixAPIClientAPI& m_client;
};

} // namespace orvix
