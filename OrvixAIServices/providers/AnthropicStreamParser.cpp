/*
 * Turns the lines of one streamed answer into deltas. feed gathers an event's name and data lines,
 * and a blank line, the next event line or finishBody hands them to dispatch, which decodes the
 * data and picks the delta by event type. The id, model and input token count seen in
 * "message_start" are kept for later deltas, so lines must arrive in order and a parser serves a
 * single answer. Once "message_stop" is read, feed and finishBody return nothing.
 */
#include "providers/AnthropicStreamParser.h"

#include "Coding.h"
#include "providers/AnthropicResponse.h"

namespace orvix {

namespace {

// The records of one event; unlisted fields (block indexes, partial tool input) are not read.
struct AnthropicStreamUsage {
    // Either count may be absent: dispatch takes the input count from "message_start" and the
    // output count from "message_delta".
    std::optional<qint64> inputTokens{};
    std::optional<qint64> outputTokens{};
    static constexpr auto codingFields()
    {
        return std::tuple{field("input_tokens", &AnthropicStreamUsage::inputTokens),
            field("output_tokens", &AnthropicStreamUsage::outputTokens)};
    }
};

struct AnthropicStreamMessage {
    QString id;
    QString model;
    std::optional<AnthropicStreamUsage> usage{};
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &AnthropicStreamMessage::id), field("model", &AnthropicStreamMessage::model),
            field("usage", &AnthropicStreamMessage::usage)};
    }
};

struct AnthropicStreamDelta {
    std::optional<QString> type{};
    std::optional<QString> text{};
    std::optional<QString> stopReason{};
    static constexpr auto codingFields()
    {
        return std::tuple{field("type", &AnthropicStreamDelta::type), field("text", &AnthropicStreamDelta::text),
            field("stop_reason", &AnthropicStreamDelta::stopReason)};
    }
};

struct AnthropicStreamError {
    std::optional<QString> type{};
    std::optional<QString> message{};
    static constexpr auto codingFields()
    {
        return std::tuple{field("type", &AnthropicStreamError::type), field("message", &AnthropicStreamError::message)};
    }
};

// One shape serves all event types. Members that an event lacks stay empty, so dispatch tests each
// before reading it.
struct AnthropicStreamEventEnvelope {
    QString type;
    std::optional<AnthropicStreamMessage> message{};
    std::optional<AnthropicStreamDelta> delta{};
    std::optional<AnthropicStreamUsage> usage{};
    std::optional<AnthropicStreamError> error{};
    static constexpr auto codingFields()
    {
        return std::tuple{field("type", &AnthropicStreamEventEnvelope::type),
            field("message", &AnthropicStreamEventEnvelope::message),
            field("delta", &AnthropicStreamEventEnvelope::delta), field("usage", &AnthropicStreamEventEnvelope::usage),
            field("error", &AnthropicStreamEventEnvelope::error)};
    }
};

// A field's value: what follows the colon, without spaces or tabs at either end.
QByteArray anthropicFieldValue(QByteArrayView line, qsizetype nameLength)
{
    // The length includes the colon, 6 for "event:" and 5 for "data:". The line must be at least
    // that long, which feed ensures by testing the prefix first.
    QByteArrayView value = line.sliced(nameLength);
    while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
        value = value.sliced(1);
    while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t'))
        value.chop(1);
    return value.toByteArray();
}

} // namespace

AnthropicStreamParser::AnthropicStreamParser(QString requestedModel, int statusCode)
    : m_requestedModel(std::move(requestedModel))
    , m_statusCode(statusCode)
{
}

std::optional<ChatCompletionStreamDelta> AnthropicStreamParser::feed(QByteArrayView rawLine)
{
    if (m_finished)
        return std::nullopt;
    // Trimming also removes a carriage return left from a CRLF line end, so such a line still
    // counts as blank and closes the event.
    const QByteArrayView line = rawLine.trimmed();
    if (line.isEmpty())
        return dispatch();
    // A leading colon marks a comment in the event stream format, often sent just to keep the
    // connection open.
    if (line.startsWith(':'))
        return std::nullopt;
    if (line.startsWith("event:")) {
        // Data lines without a blank line after them still form an event of their own.
        std::optional<ChatCompletionStreamDelta> pending;
        if (!m_pendingDataLines.isEmpty())
            pending = dispatch();
        // Stored only after the pending event is dispatched, because dispatch consumes m_eventName
        // and would otherwise label the old data with the new name.
        m_eventName = anthropicFieldValue(line, 6);
        return pending;
    }
    if (line.startsWith("data:"))
        m_pendingDataLines.append(anthropicFieldValue(line, 5));
    return std::nullopt;
}

std::optional<ChatCompletionStreamDelta> AnthropicStreamParser::finishBody()
{
    if (m_finished)
        return std::nullopt;
    // Covers a body that stops right after a data line, with no blank line to close the event.
    return dispatch();
}

QString AnthropicStreamParser::currentModel() const
{
    return m_messageModel.value_or(m_requestedModel);
}

std::optional<ChatCompletionStreamDelta> AnthropicStreamParser::dispatch()
{
    // A name without data makes no event. It is dropped here so that it cannot attach itself to
    // the next event's data.
    if (m_pendingDataLines.isEmpty()) {
        m_eventName.reset();
        return std::nullopt;
    }
    const QByteArray data = m_pendingDataLines.join('\n');
    // Lines and name are both cleared before decoding, so an exception below leaves nothing of
    // this event behind.
    m_pendingDataLines.clear();
    const std::optional<QByteArray> name = std::exchange(m_eventName, std::nullopt);
    const AnthropicStreamEventEnvelope event = decodeJson<AnthropicStreamEventEnvelope>(data);
    // The "event:" line wins over the "type" inside the JSON, which is used when only data lines
    // were sent.
    const QByteArray type = name ? *name : event.type.toUtf8();

    if (type == "message_start") {
        if (!event.message)
            return std::nullopt;
        m_messageId = event.message->id;
        m_messageModel = event.message->model;
        // Kept because the total is reported later, with the output count; a missing count becomes
        // 0.
        m_inputTokens = event.message->usage ? event.message->usage->inputTokens.value_or(0) : 0;
        return ChatCompletionStreamDelta{QString(), ChatRole::assistant, std::nullopt, std::nullopt, event.message->id,
            event.message->model, std::nullopt};
    }
    if (type == "content_block_delta") {
        // Other kinds of block delta, such as partial tool input, and empty texts produce no
        // delta.
        if (!event.delta || event.delta->type.value_or(QString()) != u"text_delta" || !event.delta->text
            || event.delta->text->isEmpty())
            return std::nullopt;
        return ChatCompletionStreamDelta{
            *event.delta->text, std::nullopt, std::nullopt, std::nullopt, m_messageId, currentModel(), std::nullopt};
    }
    if (type == "message_delta") {
        const std::optional<FinishReason> finish
            = finishReasonFromStopReason(event.delta ? event.delta->stopReason : std::nullopt);
        std::optional<TokenUsage> usage;
        // With 12 input tokens from "message_start" and 30 output tokens here, the usage is made
        // from 12 and 30. Without an output count there is no usage, though a finish reason alone
        // still yields a delta.
        if (event.usage && event.usage->outputTokens)
            usage = TokenUsage::make(m_inputTokens, *event.usage->outputTokens);
        if (!usage && !finish)
            return std::nullopt;
        return ChatCompletionStreamDelta{
            QString(), std::nullopt, finish, usage, m_messageId, currentModel(), std::nullopt};
    }
    if (type == "message_stop") {
        m_finished = true;
        return std::nullopt;
    }
    if (type == "error") {
        // The provider broke the answer off: that is a failure, not the answer's end.
        const std::optional<QString> message = event.error ? event.error->message : std::nullopt;
        // The status is that of the HTTP answer, so it can be 200 even though the answer failed.
        throw LLMError::apiError(m_statusCode, message.value_or(QStringLiteral("Streaming error")));
    }
    return std::nullopt;
}

} // namespace orvix
