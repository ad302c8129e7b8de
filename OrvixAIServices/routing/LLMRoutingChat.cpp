/*
 * Sends a chat to a provider directly or through the backend, chosen by the model's access type,
 * and gives the answer whole or as a stream of deltas. Local models are refused for conversations
 * but serve a tool's prompt in processTextStream. Backend calls first require the backend and
 * await a valid token, then build the request. Both streamed backend paths meet in
 * startServerStream, which hands a continuation to the stream reader. Conversation streams carry
 * their failures inside the stream, while the awaited methods throw them.
 */
#include "routing/LLMRoutingService.h"

#include "APIs/LLMAPI.h"
#include "Error.h"
#include "OrvixAPIClientAPI.h"
#include "UnicodeText.h"
#include "languagemodels/BackendChatMapping.h"
#include "languagemodels/DirectLLMService.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "languagemodels/OpenAICompatibleRequestEncoding.h"
#include "languagemodels/ServerChatStream.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "tools/ToolDefinition.h"

#include <QJsonArray>

#include <chrono>

// The routed chat of a whole conversation (the assistant's turns) and the streamed answer of a tool's prompt.

namespace orvix {

namespace {

using ChatRequest = GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest;

// Gives a stream that is already finished with the error, so a caller of chatCompletionStream
// meets a refused route where it meets a broken connection: while reading.
AsyncStream<ChatCompletionStreamDelta> failedChatStream(std::exception_ptr error)
{
    auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
    continuation.finish(std::move(error));
    // The move is spelled out because a structured binding is not moved implicitly on return.
    return std::move(stream);
}

HttpRequestOptions chatStreamOptions()
{
    HttpRequestOptions options;
    options.timeout = std::chrono::seconds(60);
    options.carriesCredential = true;
    return options;
}

} // namespace

// Starts from the request a plain prompt would get, so model and context are filled in the same
// way, then overwrites the parts a conversation decides. The assignments have to follow
// makeServerRequest, which returns a whole new request.
ChatRequest LLMRoutingService::makeServerChatRequest(const QList<DirectChatMessage>& messages,
    const ModelConfig& modelConfig, const std::optional<LLMProcessingContext>& context,
    const ChatCompletionOptions& effectiveOptions)
{
    // The prompt's single message is replaced by the conversation.
    ChatRequest request = makeServerRequest(QString(), modelConfig, context, effectiveOptions.stream);
    request.messages = makeBackendChatMessages(messages);
    request.temperature = effectiveOptions.temperature;
    request.maxTokens = effectiveOptions.maxTokens;
    request.topP = effectiveOptions.topP;
    request.frequencyPenalty = effectiveOptions.frequencyPenalty;
    request.presencePenalty = effectiveOptions.presencePenalty;
    // Without stop sequences the field keeps what makeServerRequest gave it; the sampling fields
    // above are overwritten even when the options leave them unset.
    if (effectiveOptions.stop)
        request.stop = normalizedJSONValue(QJsonArray::fromStringList(*effectiveOptions.stop));
    request.tools = makeBackendTools(effectiveOptions.tools);
    request.toolChoice = makeBackendToolChoice(effectiveOptions.toolChoice);
    request.responseFormat = makeServerResponseFormat(effectiveOptions.effectiveOutputConstraint());
    return request;
}

// Only the first choice is read. Throws a server error when there is no choice or when the first
// holds neither text nor a tool call, so a returned result has at least one of them.
ChatCompletionResult LLMRoutingService::makeChatCompletionResult(
    const GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse& response,
    const QString& fallbackModelId, const QString& provider)
{
    if (response.choices.isEmpty())
        throw LLMRoutingError::serverError(QStringLiteral("No choices in response"));
    const auto& choice = response.choices.first();
    ChatCompletionResult result;
    // A choice may carry a message or bare text; the message wins, and with neither the content is
    // empty and is judged by the check below.
    if (choice.message)
        result.content = choice.message->content;
    else
        result.content = choice.text.value_or(QString());
    result.toolCalls = makeDirectToolCalls(choice.message ? choice.message->toolCalls : std::nullopt);
    // Empty content is valid beside tool calls: "" with one call passes, while "" with no list or
    // an empty list throws.
    if (result.content.isEmpty() && (!result.toolCalls || result.toolCalls->isEmpty()))
        throw LLMRoutingError::serverError(QStringLiteral("Empty response from server"));
    result.role = ChatRole::assistant;
    // The server may answer with a model name of its own; the requested id stands in only when it
    // gives none.
    result.model = response.model.value_or(fallbackModelId);
    if (response.usage)
        result.usage = TokenUsage::make(response.usage->promptTokens, response.usage->completionTokens);
    if (choice.finishReason)
        result.finishReason = FinishReason::fromRawValue(*choice.finishReason);
    result.metadata = QJsonObject{{QStringLiteral("provider"), provider}};
    result.id = response.id;
    return result;
}

QCoro::Task<ChatCompletionResult> LLMRoutingService::chatCompletion(QList<DirectChatMessage> messages,
    ModelConfig modelConfig, std::optional<LLMProcessingContext> context, ChatCompletionOptions options)
{
    // The configuration decides the model and this method the streaming, whatever the caller put
    // in the options. chatCompletionStream relies on this when it passes options whose stream is
    // true.
    options.model = modelConfig.modelId;
    options.stream = false;
    switch (modelConfig.accessType()) {
    case ModelAccessType::local:
        throw LLMRoutingError::processingFailed(QStringLiteral("Local routed chat completion is not implemented."));
    case ModelAccessType::direct: {
        // The provider id is text from the configuration; one that matches no known provider is
        // refused before anything is sent.
        const std::optional<AIProvider::Configurable> provider
            = AIProvider::Configurable::fromRawValue(modelConfig.providerId);
        if (!provider)
            throw LLMRoutingError::invalidProvider(modelConfig.providerId);
        QCoro::Task<ChatCompletionResult> completing = m_directLLMService.chatCompletion(
            std::move(messages), *provider, std::move(options), modelConfig.customModelId);
        co_return co_await std::move(completing);
    }
    // Leaves the switch for the backend call below; the other cases return or throw.
    case ModelAccessType::serverMediated:
        break;
    }
    QCoro::Task<ChatCompletionResult> server
        = serverChatCompletion(std::move(messages), std::move(modelConfig), std::move(context), std::move(options));
    co_return co_await std::move(server);
}

QCoro::Task<ChatCompletionResult> LLMRoutingService::serverChatCompletion(QList<DirectChatMessage> messages,
    ModelConfig modelConfig, std::optional<LLMProcessingContext> context, ChatCompletionOptions options)
{
    // These checks and the building of the request stay outside the try block, so their errors
    // reach the caller unchanged.
    requireBackend();
    QCoro::Task<> checking = awaitValidToken();
    co_await std::move(checking);
    const ChatRequest request = makeServerChatRequest(messages, modelConfig, context, options);
    std::exception_ptr failure;
    try {
        const auto builder = LLMAPI(m_backend).apiV1LlmChatCompletionsPostWithRequestBuilder(request);
        QCoro::Task<Response<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>> sending
            = builder.execute();
        const auto response = co_await std::move(sending);
        // Inside the try block, so an empty answer passes through the error handling below like a
        // failed request.
        co_return makeChatCompletionResult(response.body, modelConfig.modelId, modelConfig.providerId);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure in which serverAPIErrorDetails finds details becomes an LLMError built from that
    // pair; any other is thrown on as it was.
    if (const auto details = serverAPIErrorDetails(failure))
        throw LLMError::apiError(details->first, details->second);
    std::rethrow_exception(failure);
}

// Not a coroutine: it returns the stream at once, and a refused route is reported through
// failedChatStream instead of being thrown.
AsyncStream<ChatCompletionStreamDelta> LLMRoutingService::chatCompletionStream(QList<DirectChatMessage> messages,
    ModelConfig modelConfig, std::optional<LLMProcessingContext> context, ChatCompletionOptions options)
{
    options.model = modelConfig.modelId;
    options.stream = true;
    if (requestInvolvesTools(messages, options)) {
        // A request with tools is answered in one piece, whatever the route.
        auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
        // The closure owns copies of the conversation and settings because it may run after this
        // method has returned. It goes through chatCompletion, which chooses the route again, so a
        // local model or an unknown provider is refused there.
        streamCompletionAsSingleDelta(continuation,
            [this, messages = std::move(messages), modelConfig = std::move(modelConfig), context = std::move(context),
                options = std::move(options)]() { return chatCompletion(messages, modelConfig, context, options); });
        return std::move(stream);
    }
    switch (modelConfig.accessType()) {
    case ModelAccessType::local:
        return failedChatStream(std::make_exception_ptr(
            LLMRoutingError::processingFailed(QStringLiteral("Local routed chat completion is not implemented."))));
    case ModelAccessType::direct: {
        const std::optional<AIProvider::Configurable> provider
            = AIProvider::Configurable::fromRawValue(modelConfig.providerId);
        if (!provider)
            return failedChatStream(std::make_exception_ptr(LLMRoutingError::invalidProvider(modelConfig.providerId)));
        return m_directLLMService.chatCompletionStream(
            std::move(messages), *provider, std::move(options), modelConfig.customModelId);
    }
    case ModelAccessType::serverMediated:
        break;
    }
    auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
    // Runs until the reader has the request; the reader then feeds the stream.
    produceServerChatStream(
        std::move(messages), std::move(modelConfig), std::move(context), std::move(options), continuation);
    return std::move(stream);
}

// Its task is dropped by chatCompletionStream, so an exception that escaped would be seen by
// nobody; each one is caught and ends the stream instead. The parameters are taken by value
// because the coroutine can outlast the call that started it.
QCoro::Task<> LLMRoutingService::produceServerChatStream(QList<DirectChatMessage> messages, ModelConfig modelConfig,
    std::optional<LLMProcessingContext> context, ChatCompletionOptions options,
    AsyncStream<ChatCompletionStreamDelta>::Continuation continuation)
{
    std::exception_ptr failure;
    try {
        // Inside the try block, unlike in serverChatCompletion: a missing backend or a failed
        // token check also has to reach the stream's reader.
        requireBackend();
        QCoro::Task<> checking = awaitValidToken();
        co_await std::move(checking);
        const ServerStreamingRequest request
            = prepareServerStreamingRequest(makeServerChatRequest(messages, modelConfig, context, options));
        startServerStream(request, continuation);
    } catch (...) {
        failure = std::current_exception();
    }
    // Finished here only on failure. After a successful start the continuation belongs to the
    // reader, and finishing it would cut the answer off.
    if (failure)
        continuation.finish(failure);
}

// Expects a request that is ready to send: the callers have already checked the backend and the
// token.
void LLMRoutingService::startServerStream(
    const ServerStreamingRequest& request, AsyncStream<ChatCompletionStreamDelta>::Continuation continuation)
{
    readServerChatStream(m_backend.session(), request.request, request.method, request.body, chatStreamOptions(),
        std::move(continuation));
}

// Failures met before a stream exists are thrown to the awaiting caller; later ones come through
// the stream. The tool definition must not be null, as it is read at once. The result also carries
// the envelope, the model id and the route taken.
QCoro::Task<LLMProcessingStream> LLMRoutingService::processTextStream(
    QString text, std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context)
{
    const ModelConfig config = effectiveModelConfig(*toolDefinition);
    const ModelAccessType accessType = config.accessType();
    m_logger.info(QStringLiteral("Streaming text with access type: ") + accessTypeCaseName(accessType));
    const QString prompt = unicode::trimmed(toolDefinition->prompt());
    // Checked before the route is chosen, so a prompt of blanks alone fails alike for direct,
    // local and backend models, with no request sent.
    if (prompt.isEmpty())
        throw LLMRoutingError::emptyPrompt();
    const QString envelope = makePromptEnvelope(prompt, text, context);
    switch (accessType) {
    case ModelAccessType::direct: {
        const std::optional<AIProvider::Configurable> provider
            = AIProvider::Configurable::fromRawValue(config.providerId);
        if (!provider)
            throw LLMRoutingError::invalidProvider(config.providerId);
        // The envelope already joins prompt, text and context, so one user message is the whole
        // conversation.
        ChatCompletionOptions options{.model = config.modelId};
        options.stream = true;
        co_return LLMProcessingStream{
            m_directLLMService.chatCompletionStream(
                {DirectChatMessage{ChatRole::user, envelope}}, *provider, options, config.customModelId),
            envelope, config.modelId, LLMProcessingResult::ProcessingMethod::direct};
    }
    case ModelAccessType::local:
        // Comes before both local answers, so neither starts when the model fails this check.
        requireDownloadedOnDeviceModel(config);
        // A question about a transcript reads the transcript's parts that matter for it.
        if (const std::optional<TranscriptQuestionParts>& question = toolDefinition->transcriptQuestion())
            co_return LLMProcessingStream{
                // The model is given the question's parts rather than the envelope, which is still
                // returned with the stream.
                m_onDeviceLanguageModelService.streamTranscriptAnswer(*question, config.modelId), envelope,
                config.modelId, LLMProcessingResult::ProcessingMethod::local};
        co_return LLMProcessingStream{
            m_onDeviceLanguageModelService.stream(envelope, config.modelId, toolDefinition->task()), envelope,
            config.modelId, LLMProcessingResult::ProcessingMethod::local};
    case ModelAccessType::serverMediated:
        break;
    }
    requireBackend();
    QCoro::Task<> checking = awaitValidToken();
    co_await std::move(checking);
    // Built after the token check and before the stream is made, so a failure in either is thrown
    // and leaves no unfinished stream behind.
    const ServerStreamingRequest request = makeServerStreamingRequest(envelope, config, context);
    auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
    startServerStream(request, continuation);
    co_return LLMProcessingStream{
        std::move(stream), envelope, config.modelId, LLMProcessingResult::ProcessingMethod::serverMediated};
}

} // namespace orvix
