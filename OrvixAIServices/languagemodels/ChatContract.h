#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "languagemodels/LLMError.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The request half of the provider-neutral chat contract: messages, tools, tool calls, options and the
// required output shape. Plain values; the provider clients turn them into their wire bodies.

namespace orvix {

class ChatRole {
public:
    enum Value { system, user, assistant, tool, function };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {system, u"system"},
        {user, u"user"},
        {assistant, u"assistant"},
        {tool, u"tool"},
        {function, u"function"},
    };
    ORVIX_RAW_ENUM(ChatRole)
};

// One tool call of a model, as it returns it and as an assistant message sends it back.
struct DirectToolCall {
    QString id;
    QString name;
    QString argumentsJSON; // the arguments as JSON text, exactly as produced by or for the provider
    std::optional<QString> thoughtSignature{}; // opaque; some providers want it back unchanged

    bool operator==(const DirectToolCall&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &DirectToolCall::id), field("name", &DirectToolCall::name),
            field("argumentsJSON", &DirectToolCall::argumentsJSON),
            field("thoughtSignature", &DirectToolCall::thoughtSignature)};
    }
};
size_t qHash(const DirectToolCall& call, size_t seed = 0);

struct DirectChatMessage {
    ChatRole role;
    QString content;
    std::optional<QString> name{};
    std::optional<QString> toolCallId{}; // the call a tool (or function) message answers
    std::optional<QList<DirectToolCall>> toolCalls{}; // the calls of an assistant turn
    std::optional<QJsonObject> metadata{}; // the caller's own; never sent
};

// A JSON schema held as its text, parsed only when a request body is built.
struct StructuredOutputSpec {
    QString name;
    QString schemaJSON;
    bool strict = false;

    // From bytes that must be UTF-8; they are not checked to be JSON here.
    static StructuredOutputSpec fromSchemaData(QString name, const QByteArray& schemaData, bool strict);
    QByteArray schemaData() const { return schemaJSON.toUtf8(); }
    // The schema as parsed, unchanged. Text that is no JSON fails with the parser's DecodingError, JSON
    // that is no object with LLMError::configurationError.
    QJsonObject foundationJSONObject() const;

    bool operator==(const StructuredOutputSpec&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("name", &StructuredOutputSpec::name),
            field("schemaJSON", &StructuredOutputSpec::schemaJSON), field("strict", &StructuredOutputSpec::strict)};
    }
};
size_t qHash(const StructuredOutputSpec& spec, size_t seed = 0);

struct DirectChatTool {
    QString name;
    std::optional<QString> description{};
    StructuredOutputSpec inputSchema; // only its schema is sent
    bool operator==(const DirectChatTool&) const = default;
};
size_t qHash(const DirectChatTool& tool, size_t seed = 0);

struct ChatToolChoice {
    enum class Kind { auto_, none, required, tool };
    Kind kind = Kind::auto_;
    QString toolName; // for tool

    static ChatToolChoice auto_() { return {Kind::auto_, {}}; }
    static ChatToolChoice none() { return {Kind::none, {}}; }
    static ChatToolChoice required() { return {Kind::required, {}}; }
    static ChatToolChoice tool(QString name) { return {Kind::tool, std::move(name)}; }
    bool operator==(const ChatToolChoice&) const = default;
};

enum class ResponseFormat { text, json, markdown };

struct OutputConstraint {
    enum class Kind { jsonSchema, text, jsonObject };
    Kind kind = Kind::text;
    StructuredOutputSpec spec; // for jsonSchema

    static OutputConstraint jsonSchema(StructuredOutputSpec spec) { return {Kind::jsonSchema, std::move(spec)}; }
    static OutputConstraint text() { return {Kind::text, {}}; }
    static OutputConstraint jsonObject() { return {Kind::jsonObject, {}}; }
    bool operator==(const OutputConstraint&) const = default;
};

// One request's options; an absent option is not sent.
struct ChatCompletionOptions {
    QString model;
    std::optional<double> temperature{};
    std::optional<qint64> maxTokens{};
    std::optional<double> topP{};
    std::optional<double> frequencyPenalty{};
    std::optional<double> presencePenalty{};
    std::optional<QStringList> stop{};
    bool stream = false;
    std::optional<QJsonObject> providerOptions{};
    std::optional<QString> systemPrompt{};
    std::optional<ResponseFormat> responseFormat{};
    std::optional<OutputConstraint> outputConstraint{};
    std::optional<QList<DirectChatTool>> tools{};
    std::optional<ChatToolChoice> toolChoice{};
    std::optional<bool> parallelToolCalls{};

    // What providers apply: the constraint when given, else a JSON object for the json format, else none.
    std::optional<OutputConstraint> effectiveOutputConstraint() const;
};

} // namespace orvix
