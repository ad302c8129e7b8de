/*
 * Supplies the hashing, schema parsing and output-shape choice behind the chat contract's plain
 * values. Schema text is checked in two stages: its encoding on creation, its JSON when the object
 * is asked for.
 */
#include "languagemodels/ChatContract.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace orvix {

size_t qHash(const DirectToolCall& call, size_t seed)
{
    // Hashing `has_value` too separates an absent signature from an empty one, as equality does.
    return qHashMulti(seed, call.id, call.name, call.argumentsJSON, call.thoughtSignature.value_or(QString()),
        call.thoughtSignature.has_value());
}

size_t qHash(const StructuredOutputSpec& spec, size_t seed)
{
    return qHashMulti(seed, spec.name, spec.schemaJSON, spec.strict);
}

size_t qHash(const DirectChatTool& tool, size_t seed)
{
    return qHashMulti(
        seed, tool.name, tool.description.value_or(QString()), tool.description.has_value(), tool.inputSchema);
}

StructuredOutputSpec StructuredOutputSpec::fromSchemaData(QString name, const QByteArray& schemaData, bool strict)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Must convert to QString here, since that runs the decoding `hasError` reports on.
    QString text = decoder(schemaData);
    if (decoder.hasError())
        throw LLMError::configurationError(QStringLiteral("Structured output schema must be valid UTF-8 JSON"));
    return {std::move(name), std::move(text), strict};
}

QJsonObject StructuredOutputSpec::foundationJSONObject() const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(schemaData(), &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::dataCorrupted, {},
            QStringLiteral("The given data was not valid JSON: ") + error.errorString());
    // `[1]` parses but stops here; `{` already failed above.
    if (!document.isObject())
        throw LLMError::configurationError(QStringLiteral("Structured output schema must be a JSON object"));
    return document.object();
}

std::optional<OutputConstraint> ChatCompletionOptions::effectiveOutputConstraint() const
{
    // An explicit constraint wins even when its kind is text, so it can override the json format.
    if (outputConstraint)
        return outputConstraint;
    if (responseFormat == ResponseFormat::json)
        return OutputConstraint::jsonObject();
    return std::nullopt;
}

} // namespace orvix
