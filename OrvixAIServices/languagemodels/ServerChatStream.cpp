#include "languagemodels/ServerChatStream.h"

#include "Coding.h"
#include "HttpStreamRequest.h"
#include "LineReader.h"
#include "providers/ProviderAPIErrorMessage.h"

#include <QStringDecoder>

namespace orvix {

namespace {

// The event records: every field optional, null counting as absent, another type failing the event.
struct ServerChatStreamFunction {
    std::optional<QString> name{};
    std::optional<QString> arguments{};
    static constexpr auto codingFields()
    {
        return std::tuple{
            field("name", &ServerChatStreamFunction::name), field("arguments", &ServerChatStreamFunction::arguments)};
    }
};

struct ServerChatStreamToolCall {
    std::optional<int> index{};
    std::optional<QString> id{};
    std::optional<ServerChatStreamFunction> function{};
    static constexpr auto codingFields()
    {
        return std::tuple{field("index", &ServerChatStreamToolCall::index), field("id", &ServerChatStreamToolCall::id),
            field("function", &ServerChatStreamToolCall::function)};
    }
};

struct ServerChatStreamDelta {
    std::optional<QString> role{};
    std::optional<QString> content{};
    std::optional<QList<ServerChatStreamToolCall>> toolCalls{};
    static constexpr auto codingFields()
    {
        return std::tuple{field("role", &ServerChatStreamDelta::role),
            field("content", &ServerChatStreamDelta::content), field("tool_calls", &ServerChatStreamDelta::toolCalls)};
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
        ServerChatStream::ToolCallAssembler toolCalls;
        bool toolCallsDelivered = false;
        while (true) {
            QCoro::Task<std::optional<QByteArray>> reading = lines.next();
            const std::optional<QByteArray> line = co_await std::move(reading);
            if (!line)
                break;
            ServerChatStream::LineOutcome outcome
                = readLineOfBody(*endedMidLine, [&] { return ServerChatStream::readLine(*line); });
            if (outcome.kind == ServerChatStream::LineOutcome::Kind::done)
                break;
            if (outcome.kind != ServerChatStream::LineOutcome::Kind::delta)
                continue;
            toolCalls.add(outcome.toolCallFragments);
            ChatCompletionStreamDelta& delta = outcome.delta;
            if (delta.finishReason && !toolCalls.isEmpty() && !toolCallsDelivered) {
                delta.toolCalls = toolCalls.calls();
                toolCallsDelivered = true;
            }
            // A line of fragments alone has nothing to show yet.
            if (!delta.role && !delta.finishReason && !delta.usage && !delta.toolCalls && delta.content.isEmpty())
                continue;
            continuation.yield(std::move(delta));
        }
        if (!toolCalls.isEmpty() && !toolCallsDelivered) {
            ChatCompletionStreamDelta last;
            last.finishReason = FinishReason::toolCalls;
            last.toolCalls = toolCalls.calls();
            continuation.yield(std::move(last));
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
    QList<ToolCallFragment> fragments;
    if (choice.delta) {
        delta.content = choice.delta->content.value_or(QString());
        if (choice.delta->role)
            delta.role = ChatRole::fromRawValue(*choice.delta->role);
        const QList<ServerChatStreamToolCall> calls
            = choice.delta->toolCalls.value_or(QList<ServerChatStreamToolCall>{});
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const ServerChatStreamToolCall& call = calls[i];
            // Without an index the position in the event stands for it.
            ToolCallFragment fragment{.index = call.index.value_or(int(i)), .id = call.id};
            if (call.function) {
                fragment.name = call.function->name;
                fragment.arguments = call.function->arguments;
            }
            fragments.append(std::move(fragment));
        }
    }
    if (choice.finishReason)
        delta.finishReason = FinishReason::fromRawValue(*choice.finishReason);
    if (chunk.usage && chunk.usage->promptTokens && chunk.usage->completionTokens)
        delta.usage = TokenUsage::make(*chunk.usage->promptTokens, *chunk.usage->completionTokens);
    delta.id = chunk.id;
    delta.model = chunk.model;
    if (!delta.role && !delta.finishReason && !delta.usage && delta.content.isEmpty() && fragments.isEmpty())
        return {};
    return {LineOutcome::Kind::delta, std::move(delta), std::move(fragments)};
}

void ToolCallAssembler::add(const QList<ToolCallFragment>& fragments)
{
    for (const ToolCallFragment& fragment : fragments) {
        ToolCallFragment& call
            = m_calls.try_emplace(fragment.index, ToolCallFragment{.index = fragment.index}).first->second;
        // The id and the name come whole (some servers repeat them); the arguments come in pieces to be joined.
        if (fragment.id && !fragment.id->isEmpty() && !call.id)
            call.id = fragment.id;
        if (fragment.name && !fragment.name->isEmpty() && !call.name)
            call.name = fragment.name;
        if (fragment.arguments)
            call.arguments = call.arguments.value_or(QString()) + *fragment.arguments;
    }
}

QList<DirectToolCall> ToolCallAssembler::calls() const
{
    QList<DirectToolCall> calls;
    for (const auto& [index, call] : m_calls) {
        if (!call.id || !call.name)
            continue;
        // A call without arguments takes none.
        const QString arguments = call.arguments.value_or(QString());
        calls.append(DirectToolCall{*call.id, *call.name, arguments.isEmpty() ? QStringLiteral("{}") : arguments});
    }
    return calls;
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
