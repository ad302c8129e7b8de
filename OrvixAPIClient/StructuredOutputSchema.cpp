/*
 * Parses schema text with the shared JSON reader and accepts only an object on top: {} passes, []
 * throws StructuredOutputSchemaError.
 */
#include "StructuredOutputSchema.h"

#include "Coding.h"

namespace orvix {

QString StructuredOutputSchemaError::errorDescription() const
{
    return QStringLiteral("Structured output schema must be a JSON object");
}

QJsonObject parseStructuredOutputSchema(const QByteArray& text)
{
    const QJsonValue value = parseJson(text);
    if (!value.isObject())
        throw StructuredOutputSchemaError();
    return value.toObject();
}

} // namespace orvix
