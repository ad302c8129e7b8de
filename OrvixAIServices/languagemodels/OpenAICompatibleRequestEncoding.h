#pragma once

#include "AsyncStream.h"
#include "languagemodels/ChatContract.h"
#include "languagemodels/LLMProviding.h"

#include <qcoro/qcorotask.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <functional>
#include <optional>

// The pieces of an OpenAI-style chat request body shared by the providers: messages, tools, the tool
// choice, the structured-output request in its two wire forms, and the one-piece stream of a whole
// completion. Request JSON only; nothing here does input or output.

namespace orvix {

// The function part of a tool call in an OpenAI-compatible answer.
struct OpenAICompatibleFunctionCall {
    std::optional<QString> name{};
    std::optional<QString> arguments{}; // JSON text
    bool operator==(const OpenAICompatibleFunctionCall&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("name", &OpenAICompatibleFunctionCall::name),
            field("arguments", &OpenAICompatibleFunctionCall::arguments)};
    }
};

// One entry of an OpenAI-compatible answer message's "tool_calls".
struct OpenAICompatibleToolCall {
    std::optional<QString> id{};
    std::optional<QString> type{};
    std::optional<OpenAICompatibleFunctionCall> function{};
    bool operator==(const OpenAICompatibleToolCall&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &OpenAICompatibleToolCall::id), field("type", &OpenAICompatibleToolCall::type),
            field("function", &OpenAICompatibleToolCall::function)};
    }
};

QJsonArray makeChatMessagesJSON(const QList<DirectChatMessage>& messages);
// "content" is null for an assistant turn that only calls tools; metadata and thought signatures stay out.
QJsonObject makeChatMessageJSON(const DirectChatMessage& message);
// Absent for no tools or none, so that no "tools" key is sent. The first schema that fails stops it all.
std::optional<QJsonArray> makeToolsJSON(const std::optional<QList<DirectChatTool>>& tools);
QJsonObject makeToolJSON(const DirectChatTool& tool);
std::optional<QJsonValue> makeToolChoiceValue(const std::optional<ChatToolChoice>& choice);
// Set "response_format" or "output_config" for a JSON constraint; the body is left as it was for text,
// none, or a schema that fails.
void applyResponseFormat(const std::optional<OutputConstraint>& constraint, QJsonObject& body);
void applyOutputConfig(const std::optional<OutputConstraint>& constraint, QJsonObject& body);
// Offered tools, or any trace of tools in the conversation.
bool requestInvolvesTools(const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options);

// Runs a whole completion and delivers it as one final delta, or finishes with its error; returns at once.
// A consumer that goes away cancels the continuation's token, which the operation may watch.
void streamCompletionAsSingleDelta(AsyncStream<ChatCompletionStreamDelta>::Continuation continuation,
    std::function<QCoro::Task<ChatCompletionResult>()> operation);

} // namespace orvix
