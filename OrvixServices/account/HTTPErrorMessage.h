#pragma once

#include <QString>

#include <exception>

namespace orvix {

class ErrorResponse;

// One short sentence for the user in place of the status code of a failed backend call. Pure functions.
namespace HTTPErrorMessage {

QString userFacingMessage(qint64 statusCode);
// The table's message for a backend ErrorResponse; any other error's own description, unchanged.
QString userFacingMessage(std::exception_ptr error);
QString userFacingMessage(const ErrorResponse& error);

} // namespace HTTPErrorMessage

} // namespace orvix
