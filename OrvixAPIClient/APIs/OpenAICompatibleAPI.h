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

// The backend's OpenAI-compatible proxy; its paths have no "/api" prefix but address the same backend.
// Each operation has a builder form, which makes the unsent request, and an asynchronous form, which sends
// it and gives the decoded body; both read the client's settings when called.
class OpenAICompatibleAPI {
public:
    explicit OpenAICompatibleAPI(OrvixAPIClientAPI& client) : m_client(client) { }

    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse> v1ChatCompletionsPost(
        const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest& request) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>
    v1ChatCompletionsPostWithRequestBuilder(
        const GithubComAudioTranscriptionBackendInternalModelsChatCompletionRequest& request) const;
    QCoro::Task<QJsonObject> v1ModelsGet() const;
    RequestBuilder<QJsonObject> v1ModelsGetWithRequestBuilder() const;

private:
    OrvixAPIClientAPI& m_client;
};

} // namespace orvix
