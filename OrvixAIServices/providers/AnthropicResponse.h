#pragma once

#include "Coding.h"
#include "languagemodels/ChatContract.h"
#include "languagemodels/LLMProviding.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What Anthropic's Messages API answers to a request that is not streamed, and how that answer becomes a
// result of the chat contract.

namespace orvix {

// One block of an answer; only "text" and "tool_use" blocks are read, others decode and are ignored.
struct AnthropicContent {
    QString type;
    std::optional<QString> text{};
    std::optional<QString> id{};
    std::optional<QString> name{};
    std::optional<QJsonObject> input{}; // a tool call's arguments

    // A tool call for a "tool_use" block with an id and a name; none otherwise.
    std::optional<DirectToolCall> directToolCall() const;

    bool operator==(const AnthropicContent&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("type", &AnthropicContent::type), field("text", &AnthropicContent::text),
            field("id", &AnthropicContent::id), field("name", &AnthropicContent::name),
            field("input", &AnthropicContent::input)};
    }
};

struct AnthropicUsage {
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    bool operator==(const AnthropicUsage&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{
            field("input_tokens", &AnthropicUsage::inputTokens), field("output_tokens", &AnthropicUsage::outputTokens)};
    }
};

struct AnthropicChatResponse {
    QString id;
    QString type;
    QString role;
    QList<AnthropicContent> content;
    QString model; // the model that answered; results name the requested one
    std::optional<QString> stopReason{};
    std::optional<QString> stopSequence{};
    AnthropicUsage usage;

    // The texts of the text blocks, concatenated with nothing between them.
    QString joinedText() const;
    // The tool calls in block order; none rather than an empty list.
    std::optional<QList<DirectToolCall>> directToolCalls() const;

    // The chat result: fails with invalidResponse when the answer holds neither text nor a tool call.
    ChatCompletionResult chatResult(const ChatCompletionOptions& options) const;
    // The structured result: the text unparsed; the finish reason read as the contract's own raw value.
    StructuredChatCompletionResult structuredResult(const ChatCompletionOptions& options) const;

    bool operator==(const AnthropicChatResponse&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &AnthropicChatResponse::id), field("type", &AnthropicChatResponse::type),
            field("role", &AnthropicChatResponse::role), field("content", &AnthropicChatResponse::content),
            field("model", &AnthropicChatResponse::model), field("stop_reason", &AnthropicChatResponse::stopReason),
            field("stop_sequence", &AnthropicChatResponse::stopSequence),
            field("usage", &AnthropicChatResponse::usage)};
    }
};

// The provider's stop word as a finish reason: end_turn and stop_sequence stop, max_tokens is length,
// tool_use is toolCalls, refusal is contentFilter; any other word gives none.
std::optional<FinishReason> finishReasonFromStopReason(const std::optional<QString>& stopReason);

} // namespace orvix
