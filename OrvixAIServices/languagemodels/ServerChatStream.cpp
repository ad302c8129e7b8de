#include "languagemodels/ServerChatStream.h"

#include "Coding.h"
#include "HttpStreamRequest.h"
#include "LineReader.h"
#include "providers/ProviderAPIErrorMessage.h"

#include <QStringDecoder>

namespace orvix {

namespace {

// The event records: every field optional, null counting as absent, another type failing the event.
struct ServerChatStreamDelta {
    std::optional<QString> role{};
    std::optional<QString> content{};
    static constexpr auto codingFields()
    {
        return std::tuple{
            field("role", &ServerChatStreamDelta::role), field("content", &ServerChatStreamDelta::content)};
    }
};

struct ServerChatStreamChoice {
    std::optional<ServerChatStreamDelta> delta{};
    std::optional<QString> finishReason{};
    static constexpr auto codingFields()
    {
        return std::tuple{field("delta", &ServerChatStreamChoice::delta),
            field("finish_reason", &ServerChatStreamChoice::finishReason)};
    }
};

struct ServerChatStreamUsage {
    std::optional<qint64> promptTokens{};
    std::optional<qint64> completionTokens{};
    static constexpr auto codingFields()
    {
        return std::tuple{field("prompt_tokens", &ServerChatStreamUsage::promptTokens),
            field("completion_tokens", &ServerChatStreamUsage::completionTokens)};
    }
};

struct ServerChatStreamError {
    std::optional<QString> message{};
    std::optional<QString> code{}; // a number here fails the event
    std::optional<QString> type{};
    static constexpr auto codingFields()
    {
        return std::tuple{field("message", &ServerChatStreamError::message),
            field("code", &ServerChatStreamError::code), field("type", &ServerChatStreamError::type)};
    }
};

struct ServerChatStreamChunk {
    std::optional<QString> id{};
    std::optional<QString> model{};
    std::optional<QList<ServerChatStreamChoice>> choices{};
    std::optional<ServerChatStreamUsage> usage{};
    std::optional<ServerChatStreamError> error{};
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &ServerChatStreamChunk::id), field("model", &ServerChatStreamChunk::model),
            field("choices", &ServerChatStreamChunk::choices), field("usage", &ServerChatStreamChunk::usage),
            field("error", &ServerChatStreamChunk::error)};
    }
};

using ServerChatContinuation = AsyncStream<ChatCompletionStreamDelta>::Continuation;

QCoro::Task<> readServerChatEvents(QNetworkAccessManager& session, QNetworkRequest request, QByteArray method,
    QByteArray body, HttpRequestOptions options, ServerChatContinuation continuation)
{
    try {
        QCoro::Task<HttpStreamingResponse> opening
            = openHttpStream(session, std::move(request), std::move(method), std::move(body), std::move(options));
        HttpStreamingResponse response = co_await std::move(opening);
        if (response.statusCode != 200) {
            QCoro::Task<QByteArray> reading = readAll(response.body);
            const QByteArray text = co_await std::move(reading);
            continuation.finish(std::make_exception_ptr(ServerChatStream::apiError(response.statusCode, text)));
            co_return;
        }
        auto endedMidLine = std::make_shared<bool>(false);
        AsyncStream<QByteArray> lines = readLines(std::move(response.body), endedMidLine);
        while (true) {
            QCoro::Task<std::optional<QByteArray>> reading = lines.next();
            const std::optional<QByteArray> line = co_await std::move(reading);
            if (!line)
                break;
            ServerChatStream::LineOutcome outcome
                = readLineOfBody(*endedMidLine, [&] { return ServerChatStream::readLine(*line); });
            if (outcome.kind == ServerChatStream::LineOutcome::Kind::done)
                break;
            if (outcome.kind == ServerChatStream::LineOutcome::Kind::delta)
                continuation.yield(std::move(outcome.delta));
        }
        continuation.finish();
    } catch (const NotHttpResponseError&) {
        continuation.finish(std::make_exception_ptr(LLMError(LLMError::Kind::invalidResponse)));
    } catch (...) {
        continuation.finish(std::current_exception());
    }
}

} // namespace

void readServerChatStream(QNetworkAccessManager& session, QNetworkRequest request, QByteArray method, QByteArray body,
    HttpRequestOptions options, AsyncStream<ChatCompletionStreamDelta>::Continuation continuation)
{
    // The consumer's end cancels the request, before its head or in the middle of its body.
    options.cancellation = continuation.token();
    // Started here and left to run: it ends the stream in every case.
    readServerChatEvents(
        session, std::move(request), std::move(method), std::move(body), std::move(options), std::move(continuation));
}

namespace ServerChatStream {

LineOutcome readLine(QByteArrayView rawLine)
{
    const QByteArrayView line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith(':') || !line.startsWith("data:"))
        return {};
    QByteArrayView payload = line.sliced(5);
    if (payload.startsWith(' '))
        payload = payload.sliced(1);
    if (payload == "[DONE]")
        return {LineOutcome::Kind::done};

    const auto chunk = decodeJson<ServerChatStreamChunk>(payload.toByteArray());
    if (chunk.error)
        throw LLMError::apiError(200, chunk.error->message.value_or(QStringLiteral("Streaming error")));
    if (!chunk.choices || chunk.choices->isEmpty())
        return {};

    const ServerChatStreamChoice& choice = chunk.choices->first();
    ChatCompletionStreamDelta delta;
    if (choice.delta) {
        delta.content = choice.delta->content.value_or(QString());
        if (choice.delta->role)
            delta.role = ChatRole::fromRawValue(*choice.delta->role);
    }
    if (choice.finishReason)
        delta.finishReason = FinishReason::fromRawValue(*choice.finishReason);
    if (chunk.usage && chunk.usage->promptTokens && chunk.usage->completionTokens)
        delta.usage = TokenUsage::make(*chunk.usage->promptTokens, *chunk.usage->completionTokens);
    delta.id = chunk.id;
    delta.model = chunk.model;
    if (!delta.role && !delta.finishReason && !delta.usage && delta.content.isEmpty())
        return {};
    return {LineOutcome::Kind::delta, std::move(delta)};
}

LLMError apiError(int statusCode, const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(body);
    std::optional<QString> text;
    if (!decoder.hasError())
        text = decoded;
    const std::optional<ProviderAPIErrorPayload> payload = ProviderAPIErrorMessage::parse(statusCode, text);
    if (!payload)
        return LLMError::apiError(statusCode, text);
    if (payload->isAuthenticationError())
        return LLMError::apiError(statusCode, QStringLiteral("Invalid API key."));
    return LLMError::apiError(statusCode, payload->message);
}

} // namespace ServerChatStream

} // namespace orvix
