/*
 * Turns a decoded Messages API answer into the chat contract's results. Both result methods join
 * the text blocks and name the model from the request's options; the plain one also gathers tool
 * calls and maps the stop word, while the structured one keeps that word raw.
 */
#include "providers/AnthropicResponse.h"

#include <QJsonDocument>

namespace orvix {

namespace {

const QJsonObject& anthropicResultMetadata()
{
    static const QJsonObject metadata{{QStringLiteral("provider"), QStringLiteral("anthropic")}};
    return metadata;
}

} // namespace

std::optional<DirectToolCall> AnthropicContent::directToolCall() const
{
    if (type != u"tool_use" || !id || !name)
        return std::nullopt;
    // A call without input gets an empty object, so its arguments read "{}" and still parse as
    // JSON.
    const QJsonObject arguments = input.value_or(QJsonObject());
    return DirectToolCall{
        *id, *name, QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)), std::nullopt};
}

QString AnthropicChatResponse::joinedText() const
{
    QString text;
    for (const AnthropicContent& block : content) {
        if (block.type == u"text" && block.text)
            text += *block.text;
    }
    return text;
}

std::optional<QList<DirectToolCall>> AnthropicChatResponse::directToolCalls() const
{
    QList<DirectToolCall> calls;
    for (const AnthropicContent& block : content) {
        if (std::optional<DirectToolCall> call = block.directToolCall())
            calls.append(std::move(*call));
    }
    if (calls.isEmpty())
        return std::nullopt;
    return calls;
}

ChatCompletionResult AnthropicChatResponse::chatResult(const ChatCompletionOptions& options) const
{
    QString text = joinedText();
    std::optional<QList<DirectToolCall>> calls = directToolCalls();
    // A tool call alone is a valid answer, so empty text is refused just when there are no calls
    // either.
    if (text.isEmpty() && !calls)
        throw LLMError(LLMError::Kind::invalidResponse);
    return ChatCompletionResult{std::move(text), ChatRole::assistant, options.model,
        TokenUsage::make(usage.inputTokens, usage.outputTokens), finishReasonFromStopReason(stopReason),
        anthropicResultMetadata(), id, std::move(calls)};
}

StructuredChatCompletionResult AnthropicChatResponse::structuredResult(const ChatCompletionOptions& options) const
{
    const QString text = joinedText();
    // A missing stop reason reads as "stop" here, whereas chatResult leaves its finish reason
    // unset. On "refusal" the joined text is given twice, as the text and as the refusal. Empty
    // text is passed on, not refused.
    return StructuredChatCompletionResult{text, ChatRole::assistant, options.model,
        TokenUsage::make(usage.inputTokens, usage.outputTokens),
        FinishReason::fromRawValue(stopReason.value_or(QStringLiteral("stop"))), anthropicResultMetadata(), id,
        stopReason && *stopReason == u"refusal" ? std::optional<QString>(text) : std::nullopt};
}

std::optional<FinishReason> finishReasonFromStopReason(const std::optional<QString>& stopReason)
{
    if (!stopReason)
        return std::nullopt;
    const QString& word = *stopReason;
    if (word == u"end_turn" || word == u"stop_sequence")
        return FinishReason::stop;
    if (word == u"max_tokens")
        return FinishReason::length;
    if (word == u"tool_use")
        return FinishReason::toolCalls;
    if (word == u"refusal")
        return FinishReason::contentFilter;
    return std::nullopt;
}

} // namespace orvix
