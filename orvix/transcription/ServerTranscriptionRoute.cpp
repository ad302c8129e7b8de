/*
 * Transcribes a recording through the backend and writes the outcome into a transcript.
 * transcribeViaServer picks the route by file size: smaller files go out in one synchronous
 * request, larger ones become a job that is polled until it ends. Both routes split the tools
 * between server and client, obtain a valid token, send through performRecoverableServerRequest
 * and finish in completeServerTranscript. The steps are coroutines of one service that may be gone
 * when they resume, so they copy m_lifetime before an await and pass it to stopIfGone before using
 * members again. Failures travel up as exceptions to transcribeViaServer, which converts them,
 * stores the message on the transcript and reports the end of the job.
 */
#include "transcription/TranscriptionService.h"

#include "APIs/JobsAPI.h"
#include "APIs/TranscriptionAPI.h"
#include "ErrorResponse.h"
#include "OrvixAPIClientAPI.h"
#include "account/SessionTokenError.h"
#include "modes/TranscriptionMode.h"
#include "routing/LLMRoutingService.h"
#include "settings/Settings.h"
#include "tools/ToolDefinition.h"
#include "transcription/TranscriptionErrorMapping.h"
#include "transcription/VocabularyService.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

namespace orvix {

namespace {

using PostProcessingKind = TranscriptPostProcessingConfiguration::Kind;
using SyncResponse = GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse;
using JobCreation = GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse;
using JobRecord = GithubComAudioTranscriptionBackendInternalModelsJobResponse;
using JobStatus = GithubComAudioTranscriptionBackendInternalModelsJobStatus;

// Two keywords "a" and "b" become "a,b". An empty list gives no value rather than an empty string,
// so the request argument stays unset and the callers skip their log line.
std::optional<QString> joinedKeywords(const QStringList& keywords)
{
    if (keywords.isEmpty())
        return std::nullopt;
    return keywords.join(QLatin1Char(','));
}

// The JSON sent as the request's actions argument. With no actions, for example when each
// candidate tool was deferred to the client, the argument stays unset instead of carrying an empty
// array.
std::optional<QString> actionsText(const QList<ActionRequest>& actions)
{
    if (actions.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(encodeJson(actions));
}

// Whole seconds with a zone designator only; anything else does not parse.
std::optional<QDateTime> internetDate(const QString& text)
{
    // Checks the shape before Qt parses, because Qt::ISODate accepts more forms than this, such as
    // a time without a zone. A time ending in "10:00:00Z" or "10:00:00+02:00" passes, while
    // "10:00:00.5Z" and "10:00:00" do not.
    static const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    // The pattern only counts digits, so a month of 13 gets this far and is turned away here.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Rethrows the stored exception to look at its type, since an exception_ptr can't be inspected
// directly. The pointer must not be null: rethrowing a null one is undefined. monitorJobProgress
// calls this only after its catch block has filled the pointer.
bool isNotFound(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ErrorResponse& response) {
        return response.code == 404;
    } catch (...) {
    }
    return false;
}

} // namespace

// MARK: - Action plan and authentication

qint64 TranscriptionService::estimatedTranscriptTokens(double duration, bool speakerLabels)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative
    // durations; a plain "duration <= 0" would let NaN through to the integer conversion below.
    if (!(duration > 0))
        return 0;
    // Both steps round up. A 90 second recording gives 1.5 * 80 * 1.35 = 162, then 162 * 1.1 =
    // 178.2, so 179 tokens; with speaker labels it is 162 * 2.1 = 340.2, so 341.
    const qint64 base = qint64(std::ceil(duration / 60.0 * 80.0 * 1.35));
    return qint64(std::ceil(double(base) * (speakerLabels ? 2.1 : 1.1)));
}

// Chooses the model and response format for one tool, or decides that the client must run it. A
// custom prompt keeps the tool's own model and needs no format. The other kinds need structured
// output, so they run on the server only if preferredStructuredServerModelConfig names a model
// that suits the token budget.
QCoro::Task<TranscriptionService::ServerActionRequestConfiguration>
TranscriptionService::serverActionRequestConfiguration(std::shared_ptr<ToolDefinition> tool, qint64 estimate)
{
    const ModelConfig effective = tool->effectiveModelConfig(m_collaborators.settings);
    const PostProcessingKind kind = tool->transcriptPostProcessingKind();
    if (kind == PostProcessingKind::customPrompt)
        co_return ServerActionRequestConfiguration{effective, std::nullopt, false};
    const bool isTitle = kind == PostProcessingKind::generateTitle;
    const OutputConstraint constraint = isTitle ? TranscriptPostProcessingService::titleOutputConstraint()
                                                : TranscriptPostProcessingService::speakerAssignmentsOutputConstraint();
    // The budget covers the transcript, the tool's prompt and a fixed allowance that is larger for
    // speaker assignments than for titles. With an estimate of 179 and a prompt of 100 tokens, a
    // title asks for 179 + 100 + 384 = 663, and speaker assignments for 179 + 100 + 768 = 1047.
    const qint64 budget = estimate + LLMRoutingService::roughTokenEstimate(tool->prompt()) + (isTitle ? 384 : 768);
    std::optional<ModelConfig> preferred;
    if (m_collaborators.server.preferredStructuredServerModelConfig) {
        QCoro::Task<std::optional<ModelConfig>> choosing
            = m_collaborators.server.preferredStructuredServerModelConfig(effective, budget);
        preferred = co_await std::move(choosing);
    }
    // Reached both when the callback is unset and when it finds no model. The true in the last
    // place is shouldDeferToClient, which moves the tool to the plan's deferredTools.
    if (!preferred)
        co_return ServerActionRequestConfiguration{effective, std::nullopt, true};
    std::optional<GithubComAudioTranscriptionBackendInternalModelsResponseFormat> format;
    try {
        format = LLMRoutingService::makeServerResponseFormat(constraint);
    } catch (...) {
        // Sent without a format: the server still runs the action.
    }
    co_return ServerActionRequestConfiguration{*preferred, format, false};
}

// Sorts the candidates into actions for the server and tools handed back to the client.
// actionRequests, serverTools and actionModelConfigs grow together, so one index means the same
// tool in all three; completeServerTranscript later passes the last two on to interpret the
// results. Code that adds to one list must add to the others.
QCoro::Task<TranscriptionService::ServerActionPlan> TranscriptionService::buildServerActionRequests(
    ToolList serverCandidates, std::optional<TranscriptionContext> context, qint64 estimate)
{
    ServerActionPlan plan;
    for (const std::shared_ptr<ToolDefinition>& tool : serverCandidates) {
        const QString prompt = tool->prompt().trimmed();
        // A tool whose prompt is blank after trimming is dropped altogether: it reaches neither
        // the action lists nor deferredTools, so the client does not run it either.
        if (prompt.isEmpty())
            continue;
        QCoro::Task<ServerActionRequestConfiguration> configuring = serverActionRequestConfiguration(tool, estimate);
        const ServerActionRequestConfiguration config = co_await std::move(configuring);
        if (config.shouldDeferToClient) {
            plan.deferredTools.append(tool);
            continue;
        }
        ActionRequest action{.model = config.modelConfig.modelId,
            .prompt = prompt,
            .toolId = tool->id().toString(QUuid::WithoutBraces).toUpper(),
            .toolKind = QString(tool->transcriptPostProcessingKind().rawValue()),
            .responseFormat = config.responseFormat};
        // Without a context these fields stay unset. With one, each action carries its own copy of
        // the same context values.
        if (context) {
            action.selectedText = context->selectedText;
            action.focusedInputAreaText = context->focusedInputAreaText;
            action.applicationName = context->applicationName;
            action.clipboardText = context->clipboardText;
        }
        plan.actionRequests.append(action);
        plan.serverTools.append(tool);
        plan.actionModelConfigs.append(config.modelConfig);
    }
    co_return plan;
}

// Returns normally only when a token is available and throws otherwise, so callers can send
// straight after awaiting it. A token that is already valid avoids the refresh altogether.
QCoro::Task<void> TranscriptionService::ensureServerAuthentication()
{
    const ServerAccess& server = m_collaborators.server;
    if (server.hasValidToken && server.hasValidToken())
        co_return;
    if (server.ensureValidToken) {
        // Copied into a local because m_lifetime is itself a member and could not be read if the
        // service were destroyed during the await. The same holds for the server reference, which
        // points into m_collaborators, so the check has to come before the next use of it.
        const Lifetime lifetime = m_lifetime;
        QCoro::Task<bool> ensuring = server.ensureValidToken();
        const bool ensured = co_await std::move(ensuring);
        stopIfGone(lifetime);
        if (ensured)
            co_return;
    }
    // Asks again after a refresh that reported failure, since a valid token may have arrived by
    // other means while this coroutine was suspended. Only when there is still none does the last
    // token error become the exception.
    if (server.hasValidToken && server.hasValidToken())
        co_return;
    throw authenticationFailureError(server.lastTokenError ? server.lastTokenError() : std::exception_ptr());
}

// Turns the last token error into one for the user. No error gives the general retry text, and an
// expired token gives the same text with the "token_expired" type. A server error keeps its own
// message and type, other session errors give their description, and anything that is not a
// SessionTokenError falls out of the empty catch to transcriptionError.
TranscriptionError TranscriptionService::authenticationFailureError(std::exception_ptr lastError) const
{
    const QString retry = QStringLiteral("Could not refresh authentication automatically. Please try again.");
    if (!lastError)
        return TranscriptionError::apiError(retry);
    try {
        std::rethrow_exception(lastError);
    } catch (const SessionTokenError& error) {
        switch (error.kind) {
        case SessionTokenError::Kind::tokenExpired:
            return TranscriptionError::apiError(retry, QStringLiteral("token_expired"));
        case SessionTokenError::Kind::serverError:
            return TranscriptionError::apiError(error.message, error.type);
        default:
            return TranscriptionError::apiError(error.errorDescription());
        }
    } catch (...) {
    }
    return transcriptionError(lastError);
}

// MARK: - Recoverable requests

template <class T>
QCoro::Task<T> TranscriptionService::performRecoverableServerRequest(
    QString operationDescription, std::function<QCoro::Task<T>()> operation)
{
    // Runs operation, and after a failure that can be recovered from runs it once more, so
    // operation must be able to start a fresh request on each call. If recovery is unavailable,
    // throws or reports false, the caller gets the first error; if the second attempt fails, it
    // gets that attempt's error.
    const ServerAccess& server = m_collaborators.server;
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The same ID goes to attemptRecovery and completeRequest, which ties the two together. Each
    // normal or failed exit below calls complete once, so a new exit must do so too. The lambda
    // holds a reference into the service and therefore may only run after stopIfGone.
    const std::function<void()> complete = [&server, requestId] {
        if (server.completeRequest)
            server.completeRequest(requestId);
    };
    const Lifetime lifetime = m_lifetime;
    std::exception_ptr first;
    try {
        QCoro::Task<T> attempt = operation();
        T result = co_await std::move(attempt);
        stopIfGone(lifetime);
        complete();
        co_return result;
    } catch (...) {
        // The error is kept and handled below the block because C++ does not allow co_await inside
        // a catch handler, and the recovery has to be awaited. The other coroutines here that
        // await something after a failure do the same.
        first = std::current_exception();
    }
    // An exception from the check inside the try also lands in the handler above. Checking again
    // here ends the coroutine before server or the logger is touched.
    stopIfGone(lifetime);
    const std::optional<APIErrorInfo> info = APIErrorRecovery::extractErrorInfo(first);
    // Without error info the action is none. Any other action therefore implies that info holds a
    // value, which is why info->statusCode can be read below without a test.
    const RecoveryAction action = info && server.determineRecoveryAction ? server.determineRecoveryAction(*info)
                                                                         : RecoveryAction(RecoveryAction::none);
    if (action == RecoveryAction::none || !server.attemptRecovery) {
        complete();
        std::rethrow_exception(first);
    }
    m_logger.info(QStringLiteral("Attempting ") + operationDescription
        + QStringLiteral(" recovery for %1: ").arg(info->statusCode) + action.rawValue());
    bool recovered = false;
    try {
        QCoro::Task<bool> recovering = server.attemptRecovery(action, requestId);
        recovered = co_await std::move(recovering);
    } catch (...) {
        // A recovery that throws counts as one that failed, so the caller sees the original
        // request error and not the recovery's.
        recovered = false;
    }
    stopIfGone(lifetime);
    if (!recovered) {
        complete();
        std::rethrow_exception(first);
    }
    m_logger.info(operationDescription + QStringLiteral(" recovery succeeded, retrying request once"));
    try {
        QCoro::Task<T> retry = operation();
        T result = co_await std::move(retry);
        stopIfGone(lifetime);
        complete();
        co_return result;
    } catch (...) {
        stopIfGone(lifetime);
        complete();
        throw;
    }
}

// The template's body sits in this source file, so code in other source files can link only to the
// instantiations listed here. A further response type used from elsewhere needs its own entry.
template QCoro::Task<SyncResponse> TranscriptionService::performRecoverableServerRequest<SyncResponse>(
    QString, std::function<QCoro::Task<SyncResponse>()>);
template QCoro::Task<JobCreation> TranscriptionService::performRecoverableServerRequest<JobCreation>(
    QString, std::function<QCoro::Task<JobCreation>()>);

// Hands out a reference to the configured backend and throws if there is none. The request lambdas
// and the polling loop call it for each request, inside a try block, so a missing backend takes
// the same error path as a failed request.
OrvixAPIClientAPI& TranscriptionService::backendClient() const
{
    if (!m_collaborators.server.backend)
        throw TranscriptionError::invalidConfiguration(QStringLiteral("No backend is configured."));
    return *m_collaborators.server.backend;
}

QCoro::Task<void> TranscriptionService::sleepFor(std::chrono::milliseconds duration)
{
    // An injected sleep replaces the real timer, which lets the caller of the service control the
    // waiting in the polling loop. Nothing here reads the service after the await, so the lifetime
    // check is left to the callers.
    if (m_collaborators.server.sleep) {
        QCoro::Task<void> sleeping = m_collaborators.server.sleep(duration);
        co_await std::move(sleeping);
        co_return;
    }
    // The timer lives in the coroutine frame and so survives the suspension. It fires only if the
    // thread runs a Qt event loop.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// MARK: - The route

QCoro::Task<std::shared_ptr<Transcript>> TranscriptionService::transcribeViaServer(RouteRequest request)
{
    const QString re = request.isRetranscription ? QStringLiteral("re") : QString();
    const QString Re = request.isRetranscription ? QStringLiteral("Re") : QString();
    std::shared_ptr<Transcript> transcript = transcriptFor(request);
    applyContext(request.context, *transcript);
    applyMeetingContext(*request.mode, request.context, *transcript);
    const TranscriberStatus status = statusFor(*transcript, request.isRetranscription);
    // Announced before the file is looked at, so a failure as early as a missing file still
    // follows a first state, and finishJob ends a job that listeners have already heard of.
    announceJobState(
        firstState(*transcript, request.isRetranscription), *transcript, request.progressHandler, request.scope);

    std::exception_ptr failure;
    const Lifetime lifetime = m_lifetime;
    try {
        const QString path = request.recording->filePath();
        const QFileInfo file(path);
        // False for a directory as well as for a missing path, so both are reported as file not
        // found.
        if (!file.isFile())
            throw TranscriptionError::fileNotFound(path);
        const qint64 size = file.size();
        m_logger.info(QStringLiteral("Audio file size: %1 bytes (%2 MB)")
                          .arg(size)
                          .arg(double(size) / 1024.0 / 1024.0, 0, 'f', 2));
        std::shared_ptr<Transcript> finished;
        // The comparison is strict: a file of exactly synchronousUploadLimit bytes takes the job
        // route.
        if (size < synchronousUploadLimit) {
            m_logger.info(QStringLiteral("File size under 20MB, using synchronous transcription endpoint"));
            QCoro::Task<std::shared_ptr<Transcript>> uploading = transcribeViaSyncAPI(request, transcript, status);
            finished = co_await std::move(uploading);
        } else {
            m_logger.info(QStringLiteral("File size >= 20MB, using asynchronous transcription endpoint"));
            QCoro::Task<std::shared_ptr<Transcript>> running = transcribeViaJob(request, transcript, status);
            finished = co_await std::move(running);
        }
        stopIfGone(lifetime);
        finishJob(*transcript, TranscriberState::ready(), request.progressHandler, request.scope);
        co_return finished;
    } catch (...) {
        failure = std::current_exception();
    }
    stopIfGone(lifetime);
    // transcribeViaJob has no handler of its own, so its failures first get their message and are
    // saved here. The conversion makes the stored text, the announced error state and the
    // exception thrown at the end agree. The state is saved before finishJob announces it.
    const TranscriptionError converted = transcriptionError(failure);
    const QString message = converted.errorDescription();
    // The backend's failures always reach the crash reporter, whoever asked.
    m_logger.error(Re + QStringLiteral("transcription failed: ") + message, nullptr, {});
    transcript->markAsFailed(message);
    persistTranscriptStateIfNeeded(*transcript, re + QStringLiteral("transcription failure"));
    finishJob(*transcript, TranscriberState::error(message), request.progressHandler, request.scope);
    throw converted;
}

// Common end of both routes: stores the text, then speaker data, then the server's action results,
// then runs the remaining tools on the client. The reference parameters are not copied into the
// coroutine frame, so the caller must keep those objects alive until the task is done; both
// callers await it at once. They also pass the same object as transcript and shared.
QCoro::Task<void> TranscriptionService::completeServerTranscript(RouteRequest& request, Transcript& transcript,
    std::shared_ptr<Transcript> shared, const QString& text,
    const std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsWord>>& words,
    const std::optional<GithubComAudioTranscriptionBackendInternalModelsDiarizedTranscript>& diarized,
    const std::optional<QList<ActionResultData>>& actionResults, std::optional<qint64> llmDurationMs,
    const ServerActionPlan& plan, const ToolList& clientTools, std::optional<TranscriberStatus> status)
{
    const bool identifySpeakers = request.mode->identifySpeakers();
    // Applies only when the backend's duration is missing or zero, so it must come after the
    // callers have stored that value. The minimum of 1 keeps a measured time apart from the 0 that
    // means unset: a start in the same millisecond, or a clock set back since, gives 1.
    if (transcript.transcriptionDurationMs() == 0 && request.startedAt.isValid())
        transcript.setTranscriptionDurationMs(std::max<qint64>(1, request.startedAt.msecsTo(m_collaborators.clock())));
    transcript.complete(text);
    applyServerDiarizationData(identifySpeakers, transcript, words, diarized);
    const ServerActionResolution resolution
        = resolveServerActionResults(actionResults, plan.serverTools, plan.actionModelConfigs);
    applyServerActionMetadata(resolution, transcript);
    // Starts from what the server's actions produced, so the client tools continue from there. The
    // writing input is the transcript text as received, and a missing server LLM time counts as 0
    // in the total.
    TranscriptionPostProcessingState state;
    state.processedText = resolution.processedText;
    state.prompt = resolution.prompt;
    state.metadataToolDefinition = resolution.metadataToolDefinition;
    state.metadataModelConfig = resolution.metadataModelConfig;
    state.writingToolDefinition = resolution.writingToolDefinition;
    state.writingModelConfig = resolution.writingModelConfig;
    state.fallbackModelId = resolution.fallbackModelId;
    state.writingInputText = text;
    state.llmDurationMsTotal = llmDurationMs.value_or(0);
    if (!clientTools.isEmpty()) {
        const Lifetime lifetime = m_lifetime;
        QCoro::Task<void> processing = applyClientPostProcessing(state, shared, text, clientTools, identifySpeakers,
            request.context, status, request.progressHandler, request.scope);
        co_await std::move(processing);
        stopIfGone(lifetime);
    }
    // Runs with or without client tools, because the state may already hold results from the
    // server. It comes last so that it sees what the client tools added.
    applyPostProcessingState(state, text, transcript, request.context);
}

// Divides the tools into a server plan and a client list. Tools that the plan defers are appended
// to the client list, after those that belonged there from the start. With two server candidates
// and one client tool, deferring one candidate leaves one server action and two client tools.
QCoro::Task<std::pair<TranscriptionService::ServerActionPlan, TranscriptionService::ToolList>>
TranscriptionService::planServerTools(
    ToolList tools, std::optional<TranscriptionContext> context, double duration, bool identifySpeakers)
{
    auto [candidates, clientTools] = splitToolDefinitionsByProcessingSide(tools);
    QCoro::Task<ServerActionPlan> planning
        = buildServerActionRequests(candidates, context, estimatedTranscriptTokens(duration, identifySpeakers));
    ServerActionPlan plan = co_await std::move(planning);
    clientTools.append(plan.deferredTools);
    co_return std::pair{std::move(plan), std::move(clientTools)};
}

// Adapts a synchronous response to the form completeServerTranscript takes. Used for the first
// request and for the one sent after recovery, so both are finished alike.
QCoro::Task<void> TranscriptionService::completeSyncResponse(RouteRequest& request,
    std::shared_ptr<Transcript> transcript, const SyncResponse& response, const ServerActionPlan& plan,
    const ToolList& clientTools, TranscriberStatus status)
{
    if (response.transcriptionDurationMs)
        transcript->setTranscriptionDurationMs(*response.transcriptionDurationMs);
    std::optional<QList<ActionResultData>> results;
    // A missing list stays without a value, while an empty one becomes an empty list, so the two
    // cases remain distinct for the code that resolves the results.
    if (response.actionResults) {
        results.emplace();
        for (const auto& result : *response.actionResults)
            results->append(ActionResultData::from(result));
    }
    QCoro::Task<void> completing = completeServerTranscript(request, *transcript, transcript, response.transcript.text,
        response.transcript.words, response.transcript.diarizedTranscript, results, response.llmDurationMs, plan,
        clientTools, status);
    co_await std::move(completing);
}

// Sends the whole file in one request and waits for the finished transcript. Unlike the job route
// it handles failure itself: it may recover and send again, and otherwise it marks and saves the
// transcript before throwing.
QCoro::Task<std::shared_ptr<Transcript>> TranscriptionService::transcribeViaSyncAPI(
    RouteRequest request, std::shared_ptr<Transcript> transcript, TranscriberStatus status)
{
    const QString re = request.isRetranscription ? QStringLiteral("re") : QString();
    const QString Re = request.isRetranscription ? QStringLiteral("Re") : QString();
    TranscriptionMode& mode = *request.mode;
    transcript->updateStatus(TranscriptionStatus::processing);
    // Resolved once and reused if the request is planned again after recovery, so both plans start
    // from the same tools.
    const ToolList tools = resolvedToolDefinitions(mode, *transcript, request.context);
    const ModelConfig speechModel = mode.effectiveSTTModelConfig(m_collaborators.settings);
    const QString language = mode.effectiveLanguage(m_collaborators.settings);
    const bool identifySpeakers = mode.identifySpeakers();
    // With speaker identification on, this may differ from the configured model. The request must
    // use this value, while speechModel still supplies the provider.
    const QString model = effectiveModelId(speechModel.providerId, speechModel.modelId, identifySpeakers);
    const QString path = request.recording->filePath();
    const double duration = request.recording->duration();

    // The request, built afresh for each attempt.
    const std::function<std::function<QCoro::Task<SyncResponse>()>(std::optional<QString>, std::optional<QString>)>
        makeRequest = [this, path, speechModel, model, language, identifySpeakers](
                          std::optional<QString> keywords, std::optional<QString> actions) {
            // Captures its values by copy, because the returned function is called later and
            // possibly twice. It only forwards the task and is not a coroutine itself, so an
            // exception from backendClient comes out of the call, before there is anything to
            // await; callers must make the call inside their try block.
            return [this, path, speechModel, model, language, identifySpeakers, keywords,
                       actions]() -> QCoro::Task<SyncResponse> {
                TranscriptionAPI api(backendClient());
                TranscriptionAPI::ApiV1TranscribeSyncPostArguments arguments{.audio = QUrl::fromLocalFile(path)};
                arguments.provider
                    = TranscriptionAPI::Provider_apiV1TranscribeSyncPost::fromRawValue(speechModel.providerId);
                arguments.model = model;
                arguments.language = TranscriptionAPI::Language_apiV1TranscribeSyncPost::fromRawValue(language);
                // Both options follow the same flag, which completeServerTranscript also passes
                // along when it applies the returned words and diarized transcript.
                arguments.diarization = identifySpeakers;
                arguments.timestamps = identifySpeakers;
                arguments.keywords = keywords;
                arguments.actions = actions;
                return api.apiV1TranscribeSyncPost(arguments);
            };
        };

    std::exception_ptr failure;
    std::optional<TranscriptionError> retryFailure;
    const Lifetime lifetime = m_lifetime;
    try {
        if (!QFileInfo(path).isFile())
            throw TranscriptionError::fileNotFound(path);
        mode.setLastUsed(m_collaborators.clock());
        if (model != speechModel.modelId)
            m_logger.info(QStringLiteral("Routing diarization model from ") + speechModel.modelId
                + QStringLiteral(" to ") + model);
        m_logger.info(QStringLiteral("Starting synchronous ") + re + QStringLiteral("transcription - Provider: ")
            + speechModel.providerId + QStringLiteral(", Model: ") + model + QStringLiteral(", Language: ") + language);
        QCoro::Task<std::pair<ServerActionPlan, ToolList>> planning
            = planServerTools(tools, request.context, duration, identifySpeakers);
        const auto [plan, clientTools] = co_await std::move(planning);
        stopIfGone(lifetime);
        m_logger.info(QStringLiteral("Tool routing: %1 server-mediated, %2 client-side")
                          .arg(plan.serverTools.size())
                          .arg(clientTools.size()));
        const std::optional<QString> keywords = joinedKeywords(m_collaborators.vocabulary.enabledKeywords());
        if (keywords)
            m_logger.info(QStringLiteral("Server transcription using vocabulary keywords: ") + keywords->left(100)
                + QStringLiteral("..."));
        setupAPIConfiguration();
        QCoro::Task<void> authenticating = ensureServerAuthentication();
        co_await std::move(authenticating);
        stopIfGone(lifetime);

        QElapsedTimer elapsed;
        // Started after planning and authentication, so the logged time leaves those out but
        // includes any recovery and second send made by performRecoverableServerRequest.
        elapsed.start();
        QCoro::Task<SyncResponse> sending = performRecoverableServerRequest<SyncResponse>(
            QStringLiteral("synchronous transcription"), makeRequest(keywords, actionsText(plan.actionRequests)));
        const SyncResponse response = co_await std::move(sending);
        stopIfGone(lifetime);
        m_logger.info(QStringLiteral("Synchronous transcription completed in %1s: %2 characters")
                          .arg(double(elapsed.elapsed()) / 1000.0, 0, 'f', 2)
                          .arg(response.transcript.text.size()));
        QCoro::Task<void> completing = completeSyncResponse(request, transcript, response, plan, clientTools, status);
        co_await std::move(completing);
        stopIfGone(lifetime);
        m_logger.info(QStringLiteral("Synchronous ") + re + QStringLiteral("transcription completed successfully"));
        co_return transcript;
    } catch (...) {
        failure = std::current_exception();
    }
    stopIfGone(lifetime);

    // A session the backend refused once more, after the request's own repair, gets one more repair and send.
    const std::optional<APIErrorInfo> info = APIErrorRecovery::extractErrorInfo(failure);
    const ServerAccess& server = m_collaborators.server;
    const RecoveryAction action = info && server.determineRecoveryAction ? server.determineRecoveryAction(*info)
                                                                         : RecoveryAction(RecoveryAction::none);
    bool recovered = false;
    // A valid info is implied by an action other than none, as in performRecoverableServerRequest.
    // This recovery runs under a new request ID.
    if (action != RecoveryAction::none && server.attemptRecovery) {
        m_logger.info(QStringLiteral("Attempting error recovery for %1: ").arg(info->statusCode) + action.rawValue());
        try {
            QCoro::Task<bool> recovering
                = server.attemptRecovery(action, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            recovered = co_await std::move(recovering);
        } catch (...) {
            recovered = false;
        }
        stopIfGone(lifetime);
    }
    if (recovered) {
        m_logger.info(QStringLiteral("Recovery successful, retrying transcription"));
        try {
            // The first plan went out of scope with its try block, so a new one is made, and model
            // choice or deferral may turn out differently. The response must be read with this
            // plan, because its actions are the ones sent.
            QCoro::Task<std::pair<ServerActionPlan, ToolList>> planning
                = planServerTools(tools, request.context, duration, identifySpeakers);
            const auto [plan, clientTools] = co_await std::move(planning);
            stopIfGone(lifetime);
            const std::optional<QString> keywords = joinedKeywords(m_collaborators.vocabulary.enabledKeywords());
            // Called directly and not through performRecoverableServerRequest, which keeps the
            // number of sends bounded: the first, one after the inner recovery, and this one make
            // at most three uploads.
            QCoro::Task<SyncResponse> sending = makeRequest(keywords, actionsText(plan.actionRequests))();
            const SyncResponse response = co_await std::move(sending);
            stopIfGone(lifetime);
            // Completed like the first request's, with the duration the backend measured.
            QCoro::Task<void> completing
                = completeSyncResponse(request, transcript, response, plan, clientTools, status);
            co_await std::move(completing);
            stopIfGone(lifetime);
            m_logger.info(QStringLiteral("Retry transcription completed successfully after recovery"));
            co_return transcript;
        } catch (...) {
            stopIfGone(lifetime);
            const std::exception_ptr retryError = std::current_exception();
            const TranscriptionError converted = transcriptionError(retryError);
            m_logger.error(
                QStringLiteral("Retry after recovery also failed: ") + converted.errorDescription(), nullptr, {});
            transcript->markAsFailed(converted.errorDescription());
            // Saved like the first request's failure, so the failed state is not lost.
            persistTranscriptStateIfNeeded(
                *transcript, QStringLiteral("synchronous ") + re + QStringLiteral("transcription failure"));
            // Set only when the last send fails. It is thrown before the code for the first
            // failure is reached, so the transcript keeps the later error's message and is not
            // marked again with the earlier one.
            retryFailure = converted;
        }
    }
    if (retryFailure)
        throw *retryFailure;

    // Reached when no recovery was possible or the recovery itself failed, so the error reported
    // is the one that ended the first try block.
    const TranscriptionError converted = transcriptionError(failure);
    const QString message = converted.errorDescription();
    m_logger.error(
        QStringLiteral("Synchronous ") + re + QStringLiteral("transcription failed: ") + message, nullptr, {});
    transcript->markAsFailed(message);
    persistTranscriptStateIfNeeded(
        *transcript, QStringLiteral("synchronous ") + re + QStringLiteral("transcription failure"));
    throw converted;
}

// MARK: - Jobs

QCoro::Task<std::shared_ptr<Transcript>> TranscriptionService::transcribeViaJob(
    RouteRequest request, std::shared_ptr<Transcript> transcript, TranscriberStatus status)
{
    const QString re = request.isRetranscription ? QStringLiteral("re") : QString();
    const QString Re = request.isRetranscription ? QStringLiteral("Re") : QString();
    TranscriptionMode& mode = *request.mode;
    mode.setLastUsed(m_collaborators.clock());
    const ModelConfig speechModel = mode.effectiveSTTModelConfig(m_collaborators.settings);
    const QString language = mode.effectiveLanguage(m_collaborators.settings);
    const bool identifySpeakers = mode.identifySpeakers();
    const ToolList tools = resolvedToolDefinitions(mode, *transcript, request.context);
    const QString model = effectiveModelId(speechModel.providerId, speechModel.modelId, identifySpeakers);
    const Lifetime lifetime = m_lifetime;
    QCoro::Task<std::pair<ServerActionPlan, ToolList>> planning
        = planServerTools(tools, request.context, request.recording->duration(), identifySpeakers);
    // Planning, authentication and job creation come one after the other with no try block around
    // them; an exception from any of them goes straight to transcribeViaServer.
    const auto [plan, clientTools] = co_await std::move(planning);
    stopIfGone(lifetime);
    if (model != speechModel.modelId)
        m_logger.info(
            QStringLiteral("Routing diarization model from ") + speechModel.modelId + QStringLiteral(" to ") + model);
    m_logger.info(QStringLiteral("Creating ") + re + QStringLiteral("transcription job - Provider: ")
        + speechModel.providerId + QStringLiteral(", Model: ") + model + QStringLiteral(", Language: ") + language);
    m_logger.info(QStringLiteral("Tool routing: %1 server-mediated, %2 client-side")
                      .arg(plan.serverTools.size())
                      .arg(clientTools.size()));
    const std::optional<QString> keywords = joinedKeywords(m_collaborators.vocabulary.enabledKeywords());
    if (keywords)
        m_logger.info(QStringLiteral("Async transcription using vocabulary keywords: ") + keywords->left(100)
            + QStringLiteral("..."));

    // Job creation.
    setupAPIConfiguration();
    m_logger.debug(QStringLiteral("Action requests count: %1").arg(plan.actionRequests.size()));
    QCoro::Task<void> authenticating = ensureServerAuthentication();
    co_await std::move(authenticating);
    stopIfGone(lifetime);
    const QString path = request.recording->filePath();
    // Encoded once, so a repeated creation request sends the same actions. The plan itself is kept
    // until the job ends, since the results in the job record are matched with it.
    const std::optional<QString> actions = actionsText(plan.actionRequests);
    std::function<QCoro::Task<JobCreation>()> create = [this, path, speechModel, model, language, identifySpeakers,
                                                           keywords, actions]() -> QCoro::Task<JobCreation> {
        TranscriptionAPI api(backendClient());
        TranscriptionAPI::ApiV1TranscribePostArguments arguments{.audio = QUrl::fromLocalFile(path)};
        arguments.provider = TranscriptionAPI::Provider_apiV1TranscribePost::fromRawValue(speechModel.providerId);
        arguments.model = model;
        arguments.language = TranscriptionAPI::Language_apiV1TranscribePost::fromRawValue(language);
        arguments.diarization = identifySpeakers;
        arguments.timestamps = identifySpeakers;
        arguments.streamingMode = TranscriptionAPI::StreamingMode_apiV1TranscribePost::rest;
        arguments.keywords = keywords;
        arguments.actions = actions;
        return api.apiV1TranscribePost(arguments);
    };
    // Recovery covers only the creation of the job. The polls that follow send their requests
    // directly.
    QCoro::Task<JobCreation> creating
        = performRecoverableServerRequest<JobCreation>(QStringLiteral("transcription job creation"), create);
    const JobCreation answer = co_await std::move(creating);
    stopIfGone(lifetime);

    // Monitoring.
    transcript->setJobId(answer.jobId);
    // Set only once the backend has accepted the job, so a failed creation never shows as
    // processing through this call.
    transcript->updateStatus(TranscriptionStatus::processing);
    m_logger.info(
        QStringLiteral("Monitoring ") + re + QStringLiteral("transcription job progress for job ID: ") + answer.jobId);
    QCoro::Task<TranscriptionAPIJob> monitoring = monitorJobProgress(answer.jobId, transcript, path,
        request.isRetranscription, transcript->version(), request.progressHandler, request.scope);
    const TranscriptionAPIJob job = co_await std::move(monitoring);
    stopIfGone(lifetime);

    if (job.transcriptionDurationMs)
        transcript->setTranscriptionDurationMs(*job.transcriptionDurationMs);
    // monitorJobProgress returns on any final status, not just on success, so the record may lack
    // a transcript. Throwing here leaves the marking and saving to transcribeViaServer.
    if (!job.transcript)
        throw TranscriptionError::noTranscriptInResponse();
    const QString text = job.transcript->text;
    m_logger.info(Re + QStringLiteral("transcription completed: %1 characters").arg(text.size()));
    QCoro::Task<void> completing = completeServerTranscript(request, *transcript, transcript, text, job.words,
        job.diarizedTranscript, job.actionResults, job.llmDurationMs, plan, clientTools, status);
    co_await std::move(completing);
    co_return transcript;
}

// Asks for the job's record about once a second until the status is final, and passes status and
// progress on to the transcript and the listeners along the way. It ends by returning the
// converted record, by timing out, or by throwing the first error that the short grace period for
// new jobs does not cover.
QCoro::Task<TranscriptionAPIJob> TranscriptionService::monitorJobProgress(QString jobId,
    std::shared_ptr<Transcript> transcript, QString audioFilePath, bool isRetranscription, qint64 version,
    ProgressHandler progressHandler, TranscriptionStateScope scope)
{
    // The answer names the job; a path of its own would steer the authenticated request elsewhere.
    if (jobId.isEmpty() || jobId.contains(QLatin1Char('/')) || jobId.contains(QStringLiteral("..")))
        throw TranscriptionError::apiError(QStringLiteral("The server returned an invalid job ID."));
    const QDateTime start = m_collaborators.clock();
    const Lifetime lifetime = m_lifetime;
    // Reads the clock through the service, so after an await it may only be called once stopIfGone
    // has passed. It captures start by reference, which works because both live in this
    // coroutine's frame.
    const std::function<double()> elapsedSeconds
        = [this, &start] { return double(start.msecsTo(m_collaborators.clock())) / 1000.0; };
    while (true) {
        // Tested before each request, outside the try block, so the timeout leaves the loop
        // directly and is not taken for a failed poll. The limit's count is compared with seconds,
        // so the constant must be held in that unit.
        if (elapsedSeconds() >= double(jobMonitoringLimit.count()))
            throw TranscriptionError::timeout();
        std::exception_ptr failure;
        try {
            JobsAPI api(backendClient());
            QCoro::Task<JobRecord> asking = api.apiV1JobsJobIdGet(jobId);
            const JobRecord answer = co_await std::move(asking);
            stopIfGone(lifetime);
            const JobStatus status = answer.status;
            // A status that belongs to neither group changes nothing on the transcript and is
            // polled again until it changes or the limit is reached.
            const bool inProgress = status == JobStatus::StatusQueued || status == JobStatus::StatusProcessing
                || status == JobStatus::StatusTranscribing || status == JobStatus::StatusEnhancing;
            const bool final = status == JobStatus::StatusCompleted || status == JobStatus::StatusFailed
                || status == JobStatus::StatusCancelled;
            // Updates only on a change, since the same status comes back on many polls.
            if (inProgress && transcript->status() != TranscriptionStatus::processing)
                transcript->updateStatus(TranscriptionStatus::processing);
            if (status == JobStatus::StatusFailed || status == JobStatus::StatusCancelled)
                transcript->updateStatus(TranscriptionStatus::failed);
            // A progress of 0 is treated as unknown. While transcribing, 0 announces nothing and
            // 40 announces 40; while enhancing, 0 still announces post-processing, but without a
            // number.
            if (answer.progress > 0 || status == JobStatus::StatusEnhancing) {
                const TranscriberStatus reported{
                    .progress = answer.progress > 0 ? std::optional<qint64>(answer.progress) : std::nullopt,
                    .filePath = audioFilePath,
                    .isRetranscription = isRetranscription,
                    .version = version};
                const TranscriberState state = status == JobStatus::StatusEnhancing
                    ? TranscriberState::postProcessing(reported)
                    : (isRetranscription ? TranscriberState::retranscribing(reported)
                                         : TranscriberState::transcribing(reported));
                announceJobState(state, *transcript, progressHandler, scope);
            }
            // Comes after the updates above, so the last status and progress are passed on before
            // the loop ends.
            if (final)
                co_return makeTranscriptionAPIJob(answer, m_collaborators.clock());
            QCoro::Task<void> pausing = sleepFor(std::chrono::seconds(1));
            co_await std::move(pausing);
            stopIfGone(lifetime);
            continue;
        } catch (...) {
            failure = std::current_exception();
        }
        stopIfGone(lifetime);
        const double elapsed = elapsedSeconds();
        // A job just created may not be visible to the status request yet, so a 404 in the first
        // second is retried after half a second. With a 404 at 0.2 s, the next request goes out at
        // about 0.7 s and, after another 404, at about 1.2 s; a 404 then counts as a real failure.
        // The time runs from the start of monitoring.
        if (elapsed <= 1.0 && isNotFound(failure)) {
            m_logger.debug(QStringLiteral("Job not found yet (%1s elapsed), retrying...").arg(elapsed, 0, 'f', 1));
            QCoro::Task<void> pausing = sleepFor(std::chrono::milliseconds(500));
            co_await std::move(pausing);
            stopIfGone(lifetime);
            continue;
        }
        // Any other failure, including a single failed request late in a long job, ends the
        // monitoring at once.
        throw transcriptionError(failure);
    }
}

// Flattens the backend's record into the form the job route uses: words and the diarized
// transcript move from the nested transcript to the job itself. Optional parts that are absent
// stay absent, so the caller can test job.transcript to see whether there is any text.
TranscriptionAPIJob TranscriptionService::makeTranscriptionAPIJob(const JobRecord& record, const QDateTime& now)
{
    TranscriptionAPIJob job;
    job.id = record.jobId;
    job.status = record.status.rawValue();
    job.progress = record.progress;
    if (record.transcript) {
        const auto& source = *record.transcript;
        job.transcript = TranscriptResponse{.text = source.text,
            .confidence = source.confidence,
            .durationSeconds
            = source.durationSeconds ? std::optional<double>(double(*source.durationSeconds)) : std::nullopt,
            .wordCount = source.wordCount,
            .language = source.language};
        job.words = source.words;
        job.diarizedTranscript = source.diarizedTranscript;
    }
    if (record.actionResults) {
        QList<ActionResultData> results;
        for (const auto& result : *record.actionResults)
            results.append(ActionResultData::from(result));
        job.actionResults = results;
    }
    job.error = record.error;
    // A creation or update time that is missing its zone, has fractions of a second or is
    // otherwise malformed becomes now, so both fields hold a valid date. A completion time is
    // optional, so an unreadable one is left unset rather than replaced by a time that was never
    // reported.
    job.createdAt = internetDate(record.createdAt).value_or(now);
    job.updatedAt = internetDate(record.updatedAt).value_or(now);
    job.completedAt = record.completedAt ? internetDate(*record.completedAt) : std::nullopt;
    job.transcriptionDurationMs = record.transcriptionDurationMs;
    job.llmDurationMs = record.llmDurationMs;
    return job;
}

} // namespace orvix
