#pragma once

#include "APIs/Operation.h"
#include "OrvixAPIClientAPI.h"
#include "RequestBuilder.h"

#include "Models/GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsModelsResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvix {

// The language-model proxy: server-mediated chat completions and the models behind them.
// Each operation has a builder form, which makes the unsent request, and an asynchronous form, which sends
// it and gives the decoded body; both read the client's settings when called.
class LLMAPI {
public:
    explicit LLMAPI(OrvixAPIClientAPI& client) : m_client(client) { }

    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse> apiV1LlmChatCompletionsPost(
        const GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest& request) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>
    apiV1LlmChatCompletionsPostWithRequestBuilder(
        const GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest& request) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsModelsResponse> apiV1LlmModelsGet() const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsModelsResponse>
    apiV1LlmModelsGetWithRequestBuilder() const;

private:
    OrvixAPIClientAPI& m_client;
};

} // namespace orvix
