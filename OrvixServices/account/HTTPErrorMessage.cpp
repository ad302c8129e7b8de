#include "account/HTTPErrorMessage.h"

#include "ErrorResponse.h"

namespace orvix::HTTPErrorMessage {

QString userFacingMessage(qint64 statusCode)
{
    switch (statusCode) {
    case 400:
        return QStringLiteral("Invalid request. Please try again.");
    case 401:
        return QStringLiteral("Authentication required. Please restart the app and try again.");
    case 404:
        return QStringLiteral("Resource not found.");
    case 429:
        return QStringLiteral("Too many requests. Please wait a moment and try again.");
    default:
        break;
    }
    if (statusCode >= 500 && statusCode <= 599)
        return QStringLiteral("Server error. Please try again later.");
    return QStringLiteral("An error occurred (code: %1)").arg(statusCode);
}

QString userFacingMessage(const ErrorResponse& error)
{
    return userFacingMessage(qint64(error.code));
}

QString userFacingMessage(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ErrorResponse& response) {
        return userFacingMessage(response);
    } catch (...) {
    }
    return describeError(error);
}

} // namespace orvix::HTTPErrorMessage
