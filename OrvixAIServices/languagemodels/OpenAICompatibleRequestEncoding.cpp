/*
 * Translates chat messages, tools, the tool choice and output constraints into the JSON of a chat
 * request, and wraps a whole completion as a stream. The make functions return fresh JSON, with an
 * absent optional meaning that the caller has no key to send, while the apply functions add one
 * key to a body the caller owns. The streaming part is separate: it starts a detached coroutine
 * that owns the continuation and ends the stream.
 */
#include "languagemodels/OpenAICompatibleRequestEncoding.h"

namespace orvix {

namespace {

// The arguments are sent as a string holding JSON text, not as a nested object, and they are not
// parsed or checked here.
QJsonObject toolCallJSON(const DirectToolCall& call)
{
    return {
        {QStringLiteral("id"), call.id},
        {QStringLiteral("type"), QStringLiteral("function")},
        {QStringLiteral("function"),
            QJsonObject{{QStringLiteral("name"), call.name}, {QStringLiteral("arguments"), call.argumentsJSON}}},
    };
}

// Keeps the key in the object with an explicit null, unlike the optional message fields, whose
// keys are left out when absent.
QJsonValue optionalJsonText(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The whole body of the completion task: kept apart so that the operation and the continuation live in
// the coroutine's frame, not in a lambda's captures.
QCoro::Task<> deliverAsSingleDelta(AsyncStream<ChatCompletionStreamDelta>::Continuation continuation,
    std::function<QCoro::Task<ChatCompletionResult>()> operation)
{
    // The try block covers both a throw from calling the operation and one raised while its task
    // is awaited, so either failure reaches the consumer through finish.
    try {
        QCoro::Task<ChatCompletionResult> running = operation();
        const ChatCompletionResult result = co_await std::move(running);
        // The fields are matched by position with ChatCompletionStreamDelta, and the delta must be
        // yielded before finish ends the stream. The result's metadata has no place in a delta and
        // is dropped. Without a finish reason in the result, isFinal() is false and only the end
        // of the stream marks completion.
        continuation.yield(ChatCompletionStreamDelta{
            result.content, result.role, result.finishReason, result.usage, result.id, result.model, result.toolCalls});
        continuation.finish();
    } catch (...) {
        continuation.finish(std::current_exception());
    }
}

} // namespace

QJsonArray makeChatMessagesJSON(const QList<DirectChatMessage>& messages)
{
    QJsonArray array;
    for (const DirectChatMessage& message : messages)
        array.append(makeChatMessageJSON(message));
    return array;
}

QJsonObject makeChatMessageJSON(const DirectChatMessage& message)
{
    QJsonObject json{{QStringLiteral("role"), message.role.rawValue()}};
    if (message.name)
        json.insert(QStringLiteral("name"), *message.name);
    if (message.toolCallId)
        json.insert(QStringLiteral("tool_call_id"), *message.toolCallId);
    // An empty list of calls counts as no calls, so no "tool_calls" key is written for it.
    const bool hasToolCalls = message.toolCalls && !message.toolCalls->isEmpty();
    if (hasToolCalls) {
        QJsonArray calls;
        for (const DirectToolCall& call : *message.toolCalls)
            calls.append(toolCallJSON(call));
        json.insert(QStringLiteral("tool_calls"), calls);
    }
    // Null needs both conditions. Calls with accompanying text keep the text, and an empty message
    // without calls sends "" instead of null.
    json.insert(QStringLiteral("content"),
        hasToolCalls && message.content.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(message.content));
    return json;
}

std::optional<QJsonArray> makeToolsJSON(const std::optional<QList<DirectChatTool>>& tools)
{
    // An empty list is treated like an absent one.
    if (!tools || tools->isEmpty())
        return std::nullopt;
    QJsonArray array;
    for (const DirectChatTool& tool : *tools)
        array.append(makeToolJSON(tool));
    return array;
}

QJsonObject makeToolJSON(const DirectChatTool& tool)
{
    return {
        {QStringLiteral("type"), QStringLiteral("function")},
        {QStringLiteral("function"),
            QJsonObject{
                {QStringLiteral("name"), tool.name},
                {QStringLiteral("description"), optionalJsonText(tool.description)},
                {QStringLiteral("parameters"), tool.inputSchema.foundationJSONObject()},
            }},
    };
}

std::optional<QJsonValue> makeToolChoiceValue(const std::optional<ChatToolChoice>& choice)
{
    // Absent differs from the none kind: here there is no value to send, while none sends the
    // string "none".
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
        return QJsonValue(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("function")},
            {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), choice->toolName}}},
        });
    }
    return std::nullopt;
}

void applyResponseFormat(const std::optional<OutputConstraint>& constraint, QJsonObject& body)
{
    if (!constraint)
        return;
    switch (constraint->kind) {
    case OutputConstraint::Kind::text:
        return;
    case OutputConstraint::Kind::jsonObject:
        body.insert(
            QStringLiteral("response_format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}});
        return;
    case OutputConstraint::Kind::jsonSchema: {
        // If the schema conversion throws, insert has not run yet and the body is unchanged.
        const QJsonObject schema = constraint->spec.foundationJSONObject();
        body.insert(QStringLiteral("response_format"),
            QJsonObject{
                {QStringLiteral("type"), QStringLiteral("json_schema")},
                {QStringLiteral("json_schema"),
                    QJsonObject{
                        {QStringLiteral("name"), constraint->spec.name},
                        {QStringLiteral("strict"), constraint->spec.strict},
                        {QStringLiteral("schema"), schema},
                    }},
            });
        return;
    }
    }
}

// Counterpart of applyResponseFormat for the other wire form. Its format is always of type
// json_schema and carries only the schema, without the constraint's name or strict flag.
void applyOutputConfig(const std::optional<OutputConstraint>& constraint, QJsonObject& body)
{
    if (!constraint)
        return;
    QJsonObject schema;
    switch (constraint->kind) {
    case OutputConstraint::Kind::text:
        return;
    case OutputConstraint::Kind::jsonObject:
        // This form is given no plain JSON-object type, so the request becomes a schema that
        // accepts an object with any properties.
        schema = QJsonObject{
            {QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("additionalProperties"), true}};
        break;
    case OutputConstraint::Kind::jsonSchema:
        schema = constraint->spec.foundationJSONObject();
        break;
    }
    body.insert(QStringLiteral("output_config"),
        QJsonObject{{QStringLiteral("format"),
            QJsonObject{{QStringLiteral("type"), QStringLiteral("json_schema")}, {QStringLiteral("schema"), schema}}}});
}

bool requestInvolvesTools(const QList<DirectChatMessage>& messages, const ChatCompletionOptions& options)
{
    // Offered tools settle the answer at once. Without them the history is still searched, since a
    // conversation can hold earlier tool calls or results although the current request offers no
    // tools.
    if (options.tools && !options.tools->isEmpty())
        return true;
    for (const DirectChatMessage& message : messages) {
        if (message.role == ChatRole::tool || message.role == ChatRole::function)
            return true;
        // The presence of an id is enough, even an empty one, whereas a list of calls must have
        // entries to count.
        if (message.toolCallId)
            return true;
        if (message.toolCalls && !message.toolCalls->isEmpty())
            return true;
    }
    return false;
}

void streamCompletionAsSingleDelta(AsyncStream<ChatCompletionStreamDelta>::Continuation continuation,
    std::function<QCoro::Task<ChatCompletionResult>()> operation)
{
    // Started here and left to run: the task ends the stream in every case.
    deliverAsSingleDelta(std::move(continuation), std::move(operation));
}

} // namespace orvix
