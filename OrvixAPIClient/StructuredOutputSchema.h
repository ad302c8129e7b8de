#pragma once

#include "Error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace orvix {

// A schema text whose top level is JSON but not an object.
class StructuredOutputSchemaError : public Error {
public:
    QString errorDescription() const override;
};

// Reads a JSON Schema held as text into the object a response format or a function description
// carries. Booleans stay booleans and integral numbers integers, through every level. Text that is not
// JSON fails with the JSON reader's DecodingError; any other top level with StructuredOutputSchemaError.
QJsonObject parseStructuredOutputSchema(const QByteArray& text);

} // namespace orvix
