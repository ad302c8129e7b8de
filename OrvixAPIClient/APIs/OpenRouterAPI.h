#pragma once

#include "APIs/Operation.h"
#include "OrvixAPIClientAPI.h"
#include "RequestBuilder.h"

#include "Models/GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsModelsResponse.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvix {

// The backend's OpenRouter proxy.
// Each operation has a builder form, which makes the unsent request, and an asynchronous form, which sends
// it and gives the decoded body; both read the client's settings when called.
class OpenRouterAPI {
public:
    explicit OpenRouterAPI(OrvixAPIClientAPI& client) : m_client(client) { }

    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>
    apiV1OpenrouterChatCompletionsPost(
        const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest& request) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>
    apiV1OpenrouterChatCompletionsPostWithRequestBuilder(
        const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest& request) const;
    QCoro::Task<QJsonObject> apiV1OpenrouterHealthGet() const;
    RequestBuilder<QJsonObject> apiV1OpenrouterHealthGetWithRequestBuilder() const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsModelsResponse> apiV1OpenrouterModelsGet() const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsModelsResponse>
    apiV1OpenrouterModelsGetWithRequestBuilder() const;

private:
    OrvixAPIClientAPI& m_client;
};

} // namespace orvix
