#pragma once

#include "APIs/Operation.h"
#include "OrvixAPIClientAPI.h"
#include "RequestBuilder.h"

#include "Models/GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvix {

// The backend's Cerebras proxy.
// Each operation has a builder form, which makes the unsent request, and an asynchronous form, which sends
// it and gives the decoded body; both read the client's settings when called.
class CerebrasAPI {
public:
    explicit CerebrasAPI(OrvixAPIClientAPI& client) : m_client(client) { }

    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>
    apiV1CerebrasChatCompletionsPost(
        const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest& request) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>
    apiV1CerebrasChatCompletionsPostWithRequestBuilder(
        const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest& request) const;
    QCoro::Task<QJsonObject> apiV1CerebrasHealthGet() const;
    RequestBuilder<QJsonObject> apiV1CerebrasHealthGetWithRequestBuilder() const;

private:
    OrvixAPIClientAPI& m_client;
};

} // namespace orvix
