/*
 * Translates chat messages, tools and tool choices into the backend's generated models, and turns
 * its tool calls and errors back into the app's own types. The request side copies field by field
 * and leaves optional parts unset when there is nothing to send. The answer side is lenient:
 * incomplete tool calls are dropped, and an error without a usable message yields nothing. The
 * functions share no state and can be called in any order.
 */
#include "languagemodels/BackendChatMapping.h"

#include "ErrorResponse.h"
#include "providers/ProviderAPIErrorMessage.h"

#include <QJsonObject>
#include <QStringDecoder>

namespace orvix {

namespace {

using BackendMessage = GithubComAudioTranscriptionBackendInternalModelsMessage;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new role here. A value outside the enumeration goes as user.
BackendMessage::Role backendRole(ChatRole role)
{
    switch (role) {
    case ChatRole::system:
        return BackendMessage::Role::system;
    case ChatRole::user:
        return BackendMessage::Role::user;
    case ChatRole::assistant:
        return BackendMessage::Role::assistant;
    case ChatRole::tool:
    case ChatRole::function:
        return BackendMessage::Role::tool;
    }
    return BackendMessage::Role::user;
}

} // namespace

QList<GithubComAudioTranscriptionBackendInternalModelsMessage> makeBackendChatMessages(
    const QList<DirectChatMessage>& messages)
{
    QList<BackendMessage> result;
    result.reserve(messages.size());
    for (const DirectChatMessage& message : messages) {
        BackendMessage backend;
        backend.content = message.content;
        backend.name = message.name;
        backend.role = backendRole(message.role);
        backend.toolCallId = message.toolCallId;
        // An absent list stays absent, but a present and empty one is sent as an empty list,
        // unlike the tools in `makeBackendTools`.
        if (message.toolCalls) {
            QList<GithubComAudioTranscriptionBackendInternalModelsToolCall> calls;
            for (const DirectToolCall& call : *message.toolCalls) {
                GithubComAudioTranscriptionBackendInternalModelsToolCall backendCall;
                backendCall.id = call.id;
                backendCall.type = QStringLiteral("function");
                backendCall.function = GithubComAudioTranscriptionBackendInternalModelsFunctionCall{
                    .arguments = call.argumentsJSON, .name = call.name};
                calls.append(std::move(backendCall));
            }
            backend.toolCalls = std::move(calls);
        }
        result.append(std::move(backend));
    }
    return result;
}

std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsTool>> makeBackendTools(
    const std::optional<QList<DirectChatTool>>& tools)
{
    if (!tools || tools->isEmpty())
        return std::nullopt;
    QList<GithubComAudioTranscriptionBackendInternalModelsTool> result;
    result.reserve(tools->size());
    for (const DirectChatTool& tool : *tools) {
        GithubComAudioTranscriptionBackendInternalModelsTool backend;
        backend.type = QStringLiteral("function");
        backend.function.name = tool.name;
        backend.function.description = tool.description;
        // Parsing happens here and may throw, so one bad schema fails the whole list rather than
        // dropping its tool. The spec's own name and `strict` are not passed on.
        backend.function.parameters = tool.inputSchema.foundationJSONObject();
        result.append(std::move(backend));
    }
    return result;
}

std::optional<QJsonValue> makeBackendToolChoice(const std::optional<ChatToolChoice>& choice)
{
    if (!choice)
        return std::nullopt;
    switch (choice->kind) {
    case ChatToolChoice::Kind::auto_:
        return QJsonValue(QStringLiteral("auto"));
    case ChatToolChoice::Kind::none:
        return QJsonValue(QStringLiteral("none"));
    case ChatToolChoice::Kind::required:
        return QJsonValue(QStringLiteral("required"));
    case ChatToolChoice::Kind::tool:
        // The name is passed as given, without a check that it is among the request's tools.
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
            {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), choice->toolName}}}};
    }
    return std::nullopt;
}

std::optional<QList<DirectToolCall>> makeDirectToolCalls(
    const std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsToolCall>>& toolCalls)
{
    if (!toolCalls || toolCalls->isEmpty())
        return std::nullopt;
    QList<DirectToolCall> result;
    for (const auto& call : *toolCalls) {
        // Only absence counts: an empty string for the id, name or arguments still passes. If
        // every call is dropped, the result is a present but empty list, not an absent one.
        if (!call.id || !call.function || !call.function->name || !call.function->arguments)
            continue;
        result.append(DirectToolCall{*call.id, *call.function->name, *call.function->arguments, std::nullopt});
    }
    return result;
}

// Rethrowing is the way to learn the type behind an exception_ptr. The text comes from the body
// first, then from the underlying error if the body is absent, blank or not valid UTF-8.
std::optional<std::pair<int, QString>> serverAPIErrorDetails(std::exception_ptr error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ErrorResponse& response) {
        QString bodyText;
        if (response.body) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            // The decoder works lazily: the conversion to QString does the decoding, so `hasError`
            // means something only after it. With auto in place of QString the check would come
            // too early.
            const QString decoded = decoder(*response.body);
            if (!decoder.hasError())
                bodyText = decoded.trimmed();
        }
        if (bodyText.isEmpty() && response.error) {
            try {
                std::rethrow_exception(response.error);
            } catch (const Error& underlying) {
                bodyText = underlying.errorDescription();
            } catch (const std::exception& underlying) {
                bodyText = QString::fromUtf8(underlying.what());
            } catch (...) {
            }
        }
        QString message;
        // A parsed payload wins even when its message is empty; the raw text is not tried again
        // then. If parsing finds nothing, a body of "Bad gateway" and a line break yields "Bad
        // gateway".
        if (const auto payload = ProviderAPIErrorMessage::parse(qint64(response.code), bodyText))
            message = payload->isAuthenticationError() ? QStringLiteral("Invalid API key.") : payload->message;
        else
            message = bodyText.trimmed();
        if (message.isEmpty())
            return std::nullopt;
        return std::pair{response.code, message};
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace orvix
