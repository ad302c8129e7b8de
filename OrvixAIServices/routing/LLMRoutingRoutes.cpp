/*
 * Carries a tool's prompt to a model by one of three routes and brings the answer back as an
 * LLMProcessingResult. The process methods share one shape: resolve the tool's effective model
 * config, check what the route needs, await the service inside a try block, and pass a caught
 * exception to failRoute, which never returns. Checks made before the try block throw straight to
 * the caller, without failRoute's log line. The server route also builds the request for a
 * streamed answer, but here it is only prepared, not sent.
 */
#include "routing/LLMRoutingService.h"

#include "APIs/LLMAPI.h"
#include "Cancellation.h"
#include "Coding.h"
#include "Error.h"
#include "OrvixAPIClientAPI.h"
#include "UnicodeText.h"
#include "languagemodels/BackendChatMapping.h"
#include "languagemodels/DirectLLMService.h"
#include "languagemodels/LLMError.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "modes/TranscriptionMode.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "routing/TranscriptPostProcessingPayloads.h"
#include "tools/ToolDefinition.h"

#include <QUrl>

// The three routes of a tool's prompt: the maker's backend, a provider with the user's own key, and the
// on-device model. Each logs its own failures with the diagnostics of a route failure.

namespace orvix {

namespace {

using UnifiedRequest = GithubComAudioTranscriptionBackendInternalModelsUnifiedChatCompletionRequest;
using BackendMessage = GithubComAudioTranscriptionBackendInternalModelsMessage;

// Both local methods compare the config's provider id with this value before they call the
// on-device service.
const QString onDeviceLanguageModelProviderId = AIProvider(AIProvider::onDeviceLanguageModel).rawValue();

// The tool's prompt without surrounding white space; an empty one is refused before anything is sent.
QString routeToolPrompt(const ToolDefinition& tool)
{
    QString prompt = unicode::trimmed(tool.prompt());
    if (prompt.isEmpty())
        throw LLMRoutingError::emptyPrompt();
    return prompt;
}

// Absent and blank text end up the same: a value of only spaces becomes nullopt, while " mail " is
// sent as "mail".
std::optional<QString> routeContextField(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    QString trimmed = unicode::trimmed(*value);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// A tool run's context as the envelope records it.
std::optional<LLMProcessingContext> routeRunContext(const ToolRunParts& parts)
{
    LLMProcessingContext context;
    context.selectedText = parts.selectedText;
    context.preceedingText = parts.preceedingText;
    context.followingText = parts.followingText;
    context.clipboardText = parts.clipboardText;
    // The comparison is field by field, and an optional holding an empty string differs from an
    // absent one. So nullopt comes back only when all four fields stayed absent.
    if (context == LLMProcessingContext{})
        return std::nullopt;
    return context;
}

// The six context fields the backend takes, trimmed; the diarized segments reach it only in the prompt.
void applyRouteContext(UnifiedRequest& request, const std::optional<LLMProcessingContext>& context)
{
    if (!context)
        return;
    request.selectedText = routeContextField(context->selectedText);
    request.focusedInputAreaText = routeContextField(context->focusedInputAreaText);
    request.precedingText = routeContextField(context->preceedingText);
    request.followingText = routeContextField(context->followingText);
    request.clipboardText = routeContextField(context->clipboardText);
    request.applicationName = routeContextField(context->applicationName);
}

// The prefix is removed only for the provider id "cerebras", whatever the case of its letters:
// "Cerebras/abc" becomes "abc", since "cerebras/" is nine characters long. For any other provider
// id the model "cerebras/abc" stays whole and the provider sent is "OpenRouter".
void applyRouteModel(UnifiedRequest& request, const ModelConfig& modelConfig)
{
    const bool cerebras = modelConfig.providerId == QStringLiteral("cerebras");
    QString model = modelConfig.modelId;
    if (cerebras && model.toLower().startsWith(QStringLiteral("cerebras/")))
        model = model.mid(9);
    request.model = model;
    request.provider = cerebras ? QStringLiteral("Cerebras") : QStringLiteral("OpenRouter");
}

// A backend failure with a readable message becomes the provider-style API error the user reads.
std::exception_ptr routeServerFailure(std::exception_ptr error)
{
    // Without such details the same exception goes back, so its type is kept for the caller.
    if (const auto details = serverAPIErrorDetails(error))
        return std::make_exception_ptr(LLMError::apiError(details->first, details->second));
    return error;
}

// Tells whether a stored exception is an E or derives from it; an exception_ptr shows its type
// only by being thrown again. The pointer must not be null, as rethrowing a null one is undefined,
// so the process methods test it before they call failRoute.
template <typename E>
bool holds(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Counts the elements that unicode::graphemes finds, not the UTF-16 units that QString::size()
// would give. Log lines thus carry the length of an answer and not its text.
QString characterCount(const QString& text)
{
    return QString::number(unicode::graphemes(text).size()) + QStringLiteral(" characters");
}

} // namespace

// Every path through this method ends in a throw. The process methods rely on that: the code after
// their failure check runs only on success, with the answer filled in.
void LLMRoutingService::failRoute(std::exception_ptr failure, RouteKind route, const QString& what,
    const ToolDefinition& tool, const QString& diagnosticsRoute, bool structured, const ModelConfig& config)
{
    // A cancellation leaves unchanged and unlogged on every route, so it is not reported as a
    // failed model. On the server route an LLMRoutingError, such as the one for "No choices in
    // response", does the same. This test comes first because the steps below may replace the
    // exception.
    if (holds<CancellationError>(failure) || (route == RouteKind::server && holds<LLMRoutingError>(failure)))
        std::rethrow_exception(failure);
    // Converted before the description is taken, so the log line and the caller get the same
    // error.
    if (route == RouteKind::server)
        failure = routeServerFailure(failure);
    const QString description = describeError(failure);
    m_logger.error(what + QStringLiteral(" failed: ") + description, failure,
        failureDiagnostics(tool, diagnosticsRoute, structured, config, failure));
    // The backend's failures reach the caller as they read now; a provider's own LLMError goes on as it is.
    if (route == RouteKind::server || (route == RouteKind::direct && holds<LLMError>(failure)))
        std::rethrow_exception(failure);
    // What remains are all local failures and those direct ones that are not an LLMError. Their
    // type is dropped and only the text survives as the payload: "timeout" then reads "LLM
    // processing failed: timeout".
    throw LLMRoutingError::processingFailed(description);
}

// MARK: - Server route

UnifiedRequest LLMRoutingService::makeServerRequest(const QString& prompt, const ModelConfig& modelConfig,
    const std::optional<LLMProcessingContext>& context, bool stream)
{
    // The whole envelope goes as a single user message; there is no separate system message. The
    // context is also set as request fields, next to what the envelope says of it.
    UnifiedRequest request;
    BackendMessage message;
    message.content = prompt;
    message.role = BackendMessage::Role::user;
    request.messages = QList<BackendMessage>{message};
    applyRouteModel(request, modelConfig);
    request.stream = stream;
    applyRouteContext(request, context);
    return request;
}

std::optional<GithubComAudioTranscriptionBackendInternalModelsResponseFormat>
LLMRoutingService::makeServerResponseFormat(const std::optional<OutputConstraint>& constraint)
{
    // No constraint and the text kind both give nullopt, which leaves the request without a
    // response format. Only the schema kind fills jsonSchema; for jsonObject the type alone is
    // set.
    if (!constraint)
        return std::nullopt;
    GithubComAudioTranscriptionBackendInternalModelsResponseFormat format;
    switch (constraint->kind) {
    case OutputConstraint::Kind::text:
        return std::nullopt;
    case OutputConstraint::Kind::jsonObject:
        format.type = QStringLiteral("json_object");
        return format;
    case OutputConstraint::Kind::jsonSchema:
        format.type = QStringLiteral("json_schema");
        format.jsonSchema = GithubComAudioTranscriptionBackendInternalModelsResponseFormatSchema{
            .name = constraint->spec.name,
            .schema = constraint->spec.foundationJSONObject(),
            .strict = constraint->spec.strict,
        };
        return format;
    }
    return std::nullopt;
}

LLMRoutingService::ServerStreamingRequest LLMRoutingService::makeServerStreamingRequest(
    const QString& prompt, const ModelConfig& modelConfig, const std::optional<LLMProcessingContext>& context) const
{
    // The stream flag is what sets this body apart from those of the process methods, which pass
    // false and wait for one whole answer.
    return prepareServerStreamingRequest(makeServerRequest(prompt, modelConfig, context, true));
}

LLMRoutingService::ServerStreamingRequest LLMRoutingService::prepareServerStreamingRequest(
    const UnifiedRequest& body) const
{
    const QString basePath = m_backend.basePath();
    // The base path is joined as text, so the check below must catch a bad one. Strict mode makes
    // a malformed address invalid where tolerant parsing would try to repair it. A base path
    // without a scheme, such as "backend", parses but gives a relative URL and is refused too.
    const QUrl url(basePath + QStringLiteral("/api/v1/llm/chat/completions"), QUrl::StrictMode);
    if (basePath.trimmed().isEmpty() || !url.isValid() || url.isRelative())
        throw LLMError::configurationError(QStringLiteral("Invalid LLM API URL"));
    ServerStreamingRequest streaming;
    streaming.request = QNetworkRequest(url);
    // Sixty seconds, in milliseconds. Qt counts the time in which no bytes move, not the whole
    // transfer, so a long answer may stream for longer as long as data keeps coming.
    streaming.request.setTransferTimeout(60000);
    streaming.request.setRawHeader("Content-Type", "application/json");
    streaming.request.setRawHeader("Accept", "text/event-stream");
    // Only the configured backend gets the bearer and identity headers.
    const QHash<QString, QString> headers = m_backend.backendHeaders(url);
    // Setting a raw header again replaces its value, so a backend header named like one of the two
    // above takes its place.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        streaming.request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    streaming.body = encodeJson(body);
    return streaming;
}

// The request is a by-value parameter, so the coroutine owns it for as long as it is suspended.
// The same holds for the texts and the shared tool pointer of the process methods.
QCoro::Task<QString> LLMRoutingService::sendServerRequest(UnifiedRequest request)
{
    const auto builder = LLMAPI(m_backend).apiV1LlmChatCompletionsPostWithRequestBuilder(request);
    QCoro::Task<Response<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>> sending
        = builder.execute();
    const auto response = co_await std::move(sending);
    // The list has to be tested before first(), which needs at least one element. Only the first
    // choice is read. A missing message is an error, but a message with empty content is returned
    // as an empty answer.
    if (response.body.choices.isEmpty())
        throw LLMRoutingError::serverError(QStringLiteral("No choices in response"));
    const auto& message = response.body.choices.first().message;
    if (!message)
        throw LLMRoutingError::serverError(QStringLiteral("Empty response from server"));
    co_return message->content;
}

QCoro::Task<LLMProcessingResult> LLMRoutingService::processViaServer(
    QString text, std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context)
{
    // The clock starts before the envelope is built and the token is checked, so llmDurationMs
    // covers both and not just the model's own time.
    const QDateTime start = now();
    const ModelConfig config = effectiveModelConfig(*toolDefinition);
    // An empty prompt is reported before a missing backend here; the structured method below
    // checks the backend first.
    const QString envelope = makePromptEnvelope(routeToolPrompt(*toolDefinition), text, context);
    m_logger.info(QStringLiteral("Processing via server with model: ") + config.modelId);
    requireBackend();
    std::exception_ptr failure;
    QString content;
    try {
        // The token check is awaited before the request is created. If it throws, nothing is sent,
        // and the failure takes the same way through failRoute as a failed request.
        QCoro::Task<> checking = awaitValidToken();
        co_await std::move(checking);
        QCoro::Task<QString> sending = sendServerRequest(makeServerRequest(envelope, config, context, false));
        content = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        failRoute(failure, RouteKind::server, QStringLiteral("Server LLM processing"), *toolDefinition,
            QStringLiteral("server"), false, config);
    m_logger.info(QStringLiteral("Server LLM processing completed: ") + characterCount(content));
    co_return LLMProcessingResult{content, millisecondsSince(start), envelope, config.modelId,
        LLMProcessingResult::ProcessingMethod::serverMediated};
}

QCoro::Task<LLMProcessingResult> LLMRoutingService::processStructuredViaServer(QString text,
    std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context,
    OutputConstraint outputConstraint, std::optional<ModelConfig> modelConfigOverride)
{
    const QDateTime start = now();
    requireBackend();
    const ModelConfig effective = effectiveModelConfig(*toolDefinition);
    ModelConfig config;
    // An override is used as it stands, without loading the model list. Otherwise the list is
    // fetched and a model chosen from it, which need not be the tool's own. Both steps lie outside
    // the try block, so their exceptions reach the caller without failRoute.
    if (modelConfigOverride) {
        config = *modelConfigOverride;
    } else {
        QCoro::Task<QList<AIModel>> loading = loadServerLLMModels();
        const QList<AIModel> models = co_await std::move(loading);
        std::optional<ModelConfig> chosen = chooseStructuredServerModelConfig(effective, models, std::nullopt);
        if (!chosen)
            throw LLMRoutingError::processingFailed(QStringLiteral("No server model supports structured outputs."));
        config = std::move(*chosen);
    }
    const QString envelope = makePromptEnvelope(routeToolPrompt(*toolDefinition), text, context);
    if (!(config == effective))
        m_logger.info(QStringLiteral("Rerouting server structured request from ") + effective.modelId
            + QStringLiteral(" to ") + config.modelId);
    m_logger.info(QStringLiteral("Processing structured text via server with model: ") + config.modelId);
    std::exception_ptr failure;
    QString content;
    try {
        QCoro::Task<> checking = awaitValidToken();
        co_await std::move(checking);
        UnifiedRequest request = makeServerRequest(envelope, config, context, false);
        // With a text constraint this stays nullopt, and the body is then the same as that of a
        // plain request.
        request.responseFormat = makeServerResponseFormat(outputConstraint);
        QCoro::Task<QString> sending = sendServerRequest(std::move(request));
        content = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        failRoute(failure, RouteKind::server, QStringLiteral("Server structured LLM processing"), *toolDefinition,
            QStringLiteral("server_structured"), true, config);
    m_logger.info(QStringLiteral("Server structured LLM processing completed: ") + characterCount(content));
    // The result names the model that was asked, which after a reroute differs from the tool's
    // configured one.
    co_return LLMProcessingResult{content, millisecondsSince(start), envelope, config.modelId,
        LLMProcessingResult::ProcessingMethod::serverMediated};
}

// MARK: - Direct route

QCoro::Task<LLMProcessingResult> LLMRoutingService::processDirectly(
    QString text, std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context)
{
    const QDateTime start = now();
    const ModelConfig config = effectiveModelConfig(*toolDefinition);
    const QString envelope = makePromptEnvelope(routeToolPrompt(*toolDefinition), text, context);
    // The provider id must be one that Configurable knows. Any other ends here with
    // invalidProvider carrying that id, before a request is made.
    const std::optional<AIProvider::Configurable> provider = AIProvider::Configurable::fromRawValue(config.providerId);
    if (!provider)
        throw LLMRoutingError::invalidProvider(config.providerId);
    m_logger.info(QStringLiteral("Processing with direct LLM: ") + config.modelId);
    std::exception_ptr failure;
    ChatCompletionResult result;
    try {
        // The envelope is the only carrier of the context on this route, as no separate fields are
        // passed along with the message.
        QCoro::Task<ChatCompletionResult> completing = m_directLLMService.chatCompletion(
            {DirectChatMessage{ChatRole::user, envelope}}, *provider, {.model = config.modelId}, config.customModelId);
        result = co_await std::move(completing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        failRoute(failure, RouteKind::direct, QStringLiteral("Direct LLM processing"), *toolDefinition,
            QStringLiteral("direct"), false, config);
    m_logger.info(QStringLiteral("Direct LLM processing completed: ") + characterCount(result.content));
    co_return LLMProcessingResult{result.content, millisecondsSince(start), envelope, config.modelId,
        LLMProcessingResult::ProcessingMethod::direct};
}

QCoro::Task<LLMProcessingResult> LLMRoutingService::processStructuredDirectly(QString text,
    std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context,
    OutputConstraint outputConstraint)
{
    const QDateTime start = now();
    const ModelConfig config = effectiveModelConfig(*toolDefinition);
    const QString envelope = makePromptEnvelope(routeToolPrompt(*toolDefinition), text, context);
    const std::optional<AIProvider::Configurable> provider = AIProvider::Configurable::fromRawValue(config.providerId);
    if (!provider)
        throw LLMRoutingError::invalidProvider(config.providerId);
    m_logger.info(QStringLiteral("Processing structured text with direct LLM: ") + config.modelId);
    std::exception_ptr failure;
    StructuredChatCompletionResult result;
    try {
        QCoro::Task<StructuredChatCompletionResult> completing
            = m_directLLMService.chatStructuredCompletion({DirectChatMessage{ChatRole::user, envelope}}, *provider,
                {.model = config.modelId, .outputConstraint = std::move(outputConstraint)}, config.customModelId);
        result = co_await std::move(completing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        failRoute(failure, RouteKind::direct, QStringLiteral("Direct structured LLM processing"), *toolDefinition,
            QStringLiteral("direct_structured"), true, config);
    m_logger.info(QStringLiteral("Direct structured LLM processing completed: ") + characterCount(result.rawJSON));
    // The JSON is handed on as raw text in processedText; decoding it is left to the caller.
    co_return LLMProcessingResult{result.rawJSON, millisecondsSince(start), envelope, config.modelId,
        LLMProcessingResult::ProcessingMethod::direct};
}

// MARK: - Local route

QCoro::Task<LLMProcessingResult> LLMRoutingService::processLocally(
    QString text, std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context)
{
    const QDateTime start = now();
    const ModelConfig config = effectiveModelConfig(*toolDefinition);
    // Built even when the tool has parts, so an empty tool prompt is refused in that case too.
    QString envelope = makePromptEnvelope(routeToolPrompt(*toolDefinition), text, context);
    // A tool's run in parts (a writing tool's) reaches the model as its parts: the prompt built for hosted models
    // wraps the text in the instructions, which a small model cannot tell apart.
    const std::optional<ToolRunParts> parts = toolDefinition->runParts();
    // With parts, the text and context arguments no longer count: instruction, text and context
    // all come from the parts. The service gets the parts themselves, so this envelope serves only
    // as the prompt recorded in the result.
    if (parts)
        envelope = makePromptEnvelope(unicode::trimmed(parts->instruction), parts->text, routeRunContext(*parts));
    // Tested before the download check, so a config with another provider is told that local
    // processing is not implemented, not that a model is missing.
    if (config.providerId != onDeviceLanguageModelProviderId) {
        m_logger.warning(QStringLiteral("Unsupported local LLM provider: ") + config.providerId);
        throw LLMRoutingError::localProcessingNotImplemented();
    }
    requireDownloadedOnDeviceModel(config);
    std::exception_ptr failure;
    QString answer;
    try {
        // A dictation mode's step rewrites what was said: on the device its reply is held to the dictation's words.
        const OnDeviceStep step = toolDefinition->rewritesDictation() ? OnDeviceStep::modeRewrite : OnDeviceStep::other;
        // A question about a transcript reads the transcript's parts that matter for it.
        const std::optional<TranscriptQuestionParts>& question = toolDefinition->transcriptQuestion();
        // Parts win over a transcript question, and a question over the plain prompt. Only the
        // plain call receives the envelope, the task and the step; for a question the envelope is
        // merely recorded in the result.
        QCoro::Task<QString> answering = parts ? m_onDeviceLanguageModelService.processToolRun(*parts, config.modelId)
            : question ? m_onDeviceLanguageModelService.answerTranscriptQuestion(*question, config.modelId)
                       : m_onDeviceLanguageModelService.process(envelope, config.modelId, toolDefinition->task(), step);
        answer = co_await std::move(answering);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        failRoute(failure, RouteKind::local, QStringLiteral("Local LLM processing"), *toolDefinition,
            QStringLiteral("local"), false, config);
    co_return LLMProcessingResult{
        answer, millisecondsSince(start), envelope, config.modelId, LLMProcessingResult::ProcessingMethod::local};
}

QCoro::Task<LLMProcessingResult> LLMRoutingService::processTranscriptToolLocally(QString text,
    std::shared_ptr<ToolDefinition> toolDefinition, TranscriptPostProcessingSnapshot transcriptSnapshot,
    std::optional<LLMProcessingContext> context)
{
    const QDateTime start = now();
    const ModelConfig config = effectiveModelConfig(*toolDefinition);
    if (config.providerId != onDeviceLanguageModelProviderId)
        throw LLMRoutingError::localProcessingNotImplemented();
    requireDownloadedOnDeviceModel(config);
    const auto kind = toolDefinition->transcriptPostProcessingKind();
    // This branch has to return before the arguments are used again, because they are moved into
    // processLocally. That method repeats the provider and download checks and applies its own
    // handling of failures.
    if (kind == TranscriptPostProcessingConfiguration::Kind::customPrompt) {
        // Only the title and speaker tools come this way; a custom prompt is a plain request.
        QCoro::Task<LLMProcessingResult> plain
            = processLocally(std::move(text), std::move(toolDefinition), std::move(context));
        co_return co_await std::move(plain);
    }
    std::exception_ptr failure;
    QString payload;
    try {
        // Any kind left other than generateTitle takes the speaker branch. Both branches pass the
        // tool's prompt, the text, the snapshot and the context separately, and no envelope is
        // built.
        if (kind == TranscriptPostProcessingConfiguration::Kind::generateTitle) {
            QCoro::Task<QString> proposing = m_onDeviceLanguageModelService.proposeTranscriptTitle(
                toolDefinition->prompt(), text, transcriptSnapshot, context, config.modelId);
            const QString title = co_await std::move(proposing);
            // The bare title is wrapped in a JSON payload, as the assignments are below, so
            // processedText holds JSON for either tool.
            payload = QString::fromUtf8(encodeJson(GeneratedTranscriptTitlePayload{title}));
        } else {
            QCoro::Task<QList<SpeakerAssignment>> proposing = m_onDeviceLanguageModelService.proposeSpeakerAssignments(
                toolDefinition->prompt(), text, transcriptSnapshot, context, config.modelId);
            QList<SpeakerAssignment> assignments = co_await std::move(proposing);
            payload = QString::fromUtf8(encodeJson(SpeakerAssignmentsPayload{std::move(assignments)}));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        failRoute(failure, RouteKind::local, QStringLiteral("Local transcript tool processing"), *toolDefinition,
            QStringLiteral("local_transcript_tool"), true, config);
    // The recorded prompt is the tool's own, untrimmed and without the text or context, whereas
    // the other methods record the full envelope.
    co_return LLMProcessingResult{payload, millisecondsSince(start), toolDefinition->prompt(), config.modelId,
        LLMProcessingResult::ProcessingMethod::local};
}

} // namespace orvix
