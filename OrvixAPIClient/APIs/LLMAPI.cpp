/*
 * Sends chat completions to the backend's language-model route and fetches the model list. The
 * chat call writes its record into a JSON body, while the model call carries no input. Both go
 * through makeRequestBuilder and come back as the typed body of the response.
 */
#include "APIs/LLMAPI.h"

namespace orvix {

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse> LLMAPI::apiV1LlmChatCompletionsPost(
    const GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest& request) const
{
    return executeForBody(apiV1LlmChatCompletionsPostWithRequestBuilder(request));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>
LLMAPI::apiV1LlmChatCompletionsPostWithRequestBuilder(
    const GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest& request) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/llm/chat/completions");
    // setJsonBody deduces its type from a std::optional, so the record is wrapped first. The
    // optional is always filled here, so the only way to end up without a body is an encoding
    // error, which stops the request.
    operation.setJsonBody(std::optional(request));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>(
        m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsModelsResponse> LLMAPI::apiV1LlmModelsGet() const
{
    return executeForBody(apiV1LlmModelsGetWithRequestBuilder());
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsModelsResponse>
LLMAPI::apiV1LlmModelsGetWithRequestBuilder() const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    operation.path = QStringLiteral("/api/v1/llm/models");
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsModelsResponse>(
        m_client, std::move(operation));
}

} // namespace orvix
