/*
 * Obtains an answer from a language model, passes its growing text to a callback, and sums up how
 * it ended in one result. The stream is tried first; a request in one piece follows only when
 * reading fails because streaming is unsupported and no text has arrived. Failures travel as
 * exception pointers and are turned into sentences for the user by assistantErrorDescription, so
 * callers of streamAssistantAnswer get provider failures as a result rather than an exception. A
 * separate function adds a message to a conversation and saves both together.
 */
#include "assistant/AssistantAnswerStream.h"

#include "Coding.h"
#include "Error.h"
#include "languagemodels/DirectProviderError.h"
#include "languagemodels/LLMError.h"
#include "library/RecordSaver.h"
#include "logging/AppLogger.h"
#include "providers/ProviderAPIErrorMessage.h"
#include "routing/LLMRoutingService.h"
#include "store/ModelContext.h"

namespace orvix {

// Text and tool are taken by value so that the coroutine's frame keeps them alive while it is
// suspended.
QCoro::Task<LLMProcessingStream> RoutedAssistantAnswers::processTextStream(
    QString text, std::shared_ptr<ToolDefinition> tool)
{
    QCoro::Task<LLMProcessingStream> starting = m_routing.processTextStream(text, tool, std::nullopt);
    co_return co_await std::move(starting);
}

QCoro::Task<LLMProcessingResult> RoutedAssistantAnswers::processText(QString text, std::shared_ptr<ToolDefinition> tool)
{
    QCoro::Task<LLMProcessingResult> answering = m_routing.processText(text, tool, std::nullopt);
    co_return co_await std::move(answering);
}

// streamAssistantAnswer does not add this note: its interrupted result holds just the text
// received.
QString answerInterruptedNote()
{
    return QStringLiteral("(answer interrupted)");
}

namespace {

// What a provider's refusal means to the user: its own sentence where it gave one, never its raw body (JSON or a
// server's page), with the key-shaped runs taken out.
QString providerRefusalText(std::optional<qint64> statusCode, const std::optional<QString>& raw)
{
    const std::optional<ProviderAPIErrorPayload> payload = ProviderAPIErrorMessage::parse(statusCode, raw);
    // An empty result means there is nothing better to say, and the callers then fall back on the
    // error's own description.
    if (!payload)
        return QString();
    if (payload->isAuthenticationError())
        return QStringLiteral("The provider did not accept the API key. Check the key under Settings, Advanced.");
    // A body the parser could not read as an error of a known shape is markup or data, not a sentence.
    const QString said
        = payload->message.startsWith(u'<') || payload->message.startsWith(u'{') || payload->message.startsWith(u'[')
        ? QString()
        : payload->message;
    // A missing status becomes 0, which matches neither branch below and leaves the final line
    // empty unless the provider gave a sentence. So a 404 with a web page as its body gives
    // "(error 404)", and the same page without a status gives nothing.
    const qint64 status = payload->statusCode.value_or(0);
    if (status == 429)
        return said.isEmpty() ? QStringLiteral("The provider is turning requests away for now. Try again later.")
                              : QStringLiteral("The provider is turning requests away for now: ") + said;
    // The provider's own sentence is dropped here, unlike for 429, where it is appended.
    if (status >= 500)
        return QStringLiteral("The provider's server ran into a problem (error %1). Try again in a moment.")
            .arg(status);
    if (!said.isEmpty())
        return said;
    return status > 0 ? QStringLiteral("The provider refused the request (error %1).").arg(status) : QString();
}

QString unreachedProviderText(const std::exception_ptr& underlying)
{
    // Rethrowing is how the type behind an exception pointer is found. The pointer must not be
    // null, which providerFailureText checks before calling.
    try {
        std::rethrow_exception(underlying);
    } catch (const DecodingError&) {
        return QStringLiteral("The provider's answer could not be read.");
    } catch (...) {
        return QStringLiteral("The provider could not be reached: ") + describeError(underlying);
    }
}

// A provider client's failure (LLMError, DirectProviderError: the same kinds of refusal and of no answer).
template <class ProviderError>
QString providerFailureText(const ProviderError& e)
{
    // Other kinds of failure, and a network error without an underlying exception, leave this
    // empty and so use errorDescription().
    QString text;
    if (e.kind == ProviderError::Kind::apiError)
        text = providerRefusalText(e.statusCode, e.message);
    else if (e.kind == ProviderError::Kind::networkError && e.underlying)
        text = unreachedProviderText(e.underlying);
    return text.isEmpty() ? e.errorDescription() : text;
}

} // namespace

QString AssistantChatNeedsToolsError::errorDescription() const
{
    return QStringLiteral("Chat across all your transcripts needs a model that calls tools, which the on-device model "
                          "cannot do. Choose one as the Chat model in Settings \u203a Advanced, adding a provider key "
                          "there if none is listed.");
}

QString assistantErrorDescription(std::exception_ptr error)
{
    // Handlers are tried from top to bottom, so the general ones must stay below the specific
    // ones. The error must not be null. Branches that return directly skip the sanitising at the
    // end; those that fill description go through it.
    QString description;
    try {
        std::rethrow_exception(error);
    } catch (const AssistantChatNeedsToolsError& e) {
        return e.errorDescription();
    } catch (const LLMError& e) {
        description = providerFailureText(e);
    } catch (const DirectProviderError& e) {
        description = providerFailureText(e);
    } catch (const LLMRoutingError& e) {
        // Only the server's failure carries a provider's answer; the router's own refusals say what is missing
        // (no model set up, none downloaded), which read as a provider's refused key would send the user to a key
        // they never had.
        if (e.isNoLanguageModelSetUp() || e.isOnDeviceModelNotDownloaded())
            return e.payload;
        if (e.kind == LLMRoutingError::Kind::serverError)
            description = providerRefusalText(std::nullopt, e.payload);
        if (description.isEmpty())
            description = e.errorDescription();
    } catch (const Error& e) {
        // A failure of the route may carry the provider's answer in its text.
        description = providerRefusalText(std::nullopt, e.errorDescription());
        if (description.isEmpty())
            description = e.errorDescription();
    } catch (const std::exception& e) {
        description = QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
    return ProviderAPIErrorMessage::sanitizedMessage(description);
}

namespace {

bool answerStreamIsUnsupported(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LLMError& e) {
        // Both the kind and the feature must match; another unsupported feature is reported as a
        // plain failure.
        return e.kind == LLMError::Kind::unsupportedFeature && e.feature == LLMFeature::streaming;
    } catch (...) {
        return false;
    }
}

StreamedAssistantAnswer answerStreamFailure(const QString& failurePrefix, const std::exception_ptr& error)
{
    const QString description = assistantErrorDescription(error);
    // The prefix goes into the displayed text only, with the bare description kept beside it. No
    // model id is given, even if a stream had already opened.
    return {StreamedAssistantAnswer::Outcome::failed, failurePrefix + description, std::nullopt, description};
}

} // namespace

QCoro::Task<StreamedAssistantAnswer> streamAssistantAnswer(AssistantAnswerRouting& routing, QString prompt,
    std::shared_ptr<ToolDefinition> tool, QString failurePrefix, std::function<void(const QString&)> onText)
{
    // Held outside the try block because the loop and the results below still need the stream and
    // its model id. The routing object is taken by reference and must outlive this task.
    std::optional<LLMProcessingStream> stream;
    try {
        // The prompt is not moved from, since the fallback may send it again.
        QCoro::Task<LLMProcessingStream> starting = routing.processTextStream(prompt, tool);
        stream.emplace(co_await std::move(starting));
    } catch (...) {
        // A failure to start ends the call here, without trying the fallback.
        const StreamedAssistantAnswer failed = answerStreamFailure(failurePrefix, std::current_exception());
        onText(failed.text);
        co_return failed;
    }
    // The error is kept for later because co_await is not allowed inside a catch handler, and the
    // fallback has to await.
    std::exception_ptr streamError;
    QString received;
    try {
        while (true) {
            QCoro::Task<std::optional<ChatCompletionStreamDelta>> reading = stream->stream.next();
            const std::optional<ChatCompletionStreamDelta> delta = co_await std::move(reading);
            if (!delta)
                break;
            // Skipping empty pieces spares the callback a call with unchanged text.
            if (delta->content.isEmpty())
                continue;
            received += delta->content;
            // The callback gets the whole text so far, not the new piece: "Hel" and "lo" arrive as
            // "Hel" and "Hello". An exception it throws here is treated like a failure of the
            // stream.
            onText(received);
        }
    } catch (...) {
        streamError = std::current_exception();
    }
    if (!streamError) {
        // No further callback is needed, as the last piece already delivered the full text.
        if (!received.isEmpty())
            co_return StreamedAssistantAnswer{
                StreamedAssistantAnswer::Outcome::answered, received, stream->modelId, {}};
        const StreamedAssistantAnswer empty{
            StreamedAssistantAnswer::Outcome::empty, noAssistantResponseText.toString(), stream->modelId, {}};
        onText(empty.text);
        co_return empty;
    }
    // Text already shown is kept and the request is not repeated, so the user never sees a partial
    // answer replaced by a second one.
    if (!received.isEmpty()) {
        co_return StreamedAssistantAnswer{StreamedAssistantAnswer::Outcome::interrupted, received, stream->modelId,
            assistantErrorDescription(streamError)};
    }
    StreamedAssistantAnswer answer;
    if (!answerStreamIsUnsupported(streamError)) {
        answer = answerStreamFailure(failurePrefix, streamError);
    } else {
        // The provider cannot stream: one request in one piece, with the same prompt.
        try {
            QCoro::Task<LLMProcessingResult> fallback = routing.processText(prompt, tool);
            const LLMProcessingResult result = co_await std::move(fallback);
            answer = {StreamedAssistantAnswer::Outcome::answered, result.processedText, result.modelId, {}};
        } catch (...) {
            answer = answerStreamFailure(failurePrefix, std::current_exception());
        }
    }
    // Nothing has been shown on this path so far, so the fallback's answer or the failure text is
    // delivered once here.
    onText(answer.text);
    co_return answer;
}

void appendConversationMessage(store::ModelContext& context, RecordSaver& saver, const Logger& log,
    const std::shared_ptr<ConversationSession>& session, ConversationMessageRole role, const QString& content,
    const std::optional<QString>& modelId, const std::optional<QString>& providerId,
    const std::optional<QString>& errorMessage, const QString& failureLog)
{
    // One reading of the clock serves the message and both session dates, so they agree exactly.
    const QDateTime createdAt = QDateTime::currentDateTimeUtc();
    // The sequence number is taken from the session before make() runs, and so before the new
    // message exists.
    auto message = ConversationMessage::make(
        role, content, session->nextSequence(), createdAt, modelId, providerId, errorMessage, session);
    session->setLastMessageAt(createdAt);
    session->setUpdatedAt(createdAt);
    context.insert(message);
    // A refused save is only logged: the caller is not told, and neither the insertion nor the
    // session's new dates are undone here. failureLog needs a "%1" for the reason to appear.
    if (!saver.save({message, session}))
        log.error(failureLog.arg(QStringLiteral("the store refused the change")));
}

} // namespace orvix
