/*
 * Produces the readable text for failed backend calls. ErrorResponse keeps its cause as an
 * exception_ptr and unwraps it only when the text is asked for, while the other two classes map
 * their kind to a fixed sentence.
 */
#include "ErrorResponse.h"

namespace orvix {

ErrorResponse::ErrorResponse(
    int code, std::optional<QByteArray> body, std::optional<ResponseHead> response, std::exception_ptr error)
    : code(code)
    , body(std::move(body))
    , response(std::move(response))
    , error(std::move(error))
{
}

QString ErrorResponse::errorDescription() const
{
    QString cause;
    if (error) {
        // An exception_ptr can be inspected only by rethrowing it. Error is tried first so that
        // its own description wins over what(); the last handler swallows other types, which
        // leaves cause empty.
        try {
            std::rethrow_exception(error);
        } catch (const Error& e) {
            cause = e.errorDescription();
        } catch (const std::exception& e) {
            cause = QString::fromUtf8(e.what());
        } catch (...) {
        }
    }
    const QString head = QStringLiteral("The backend call failed (%1)").arg(code);
    // Code 415 with the cause "no backend" gives "The backend call failed (415): no backend";
    // without a cause it gives "The backend call failed (415)."
    return cause.isEmpty() ? head + u'.' : head + QStringLiteral(": ") + cause;
}

QString DecodableRequestBuilderError::errorDescription() const
{
    switch (kind) {
    case Kind::emptyDataResponse:
        return QStringLiteral("The backend's answer had no body.");
    case Kind::nilHTTPResponse:
        return QStringLiteral("The backend's answer was not HTTP.");
    case Kind::unsuccessfulHTTPStatusCode:
        return QStringLiteral("The backend answered with an unsuccessful status.");
    }
    // Reached only for a value outside the enumerators. With no default label, compilers can warn
    // when a new kind has no text.
    return {};
}

QString DownloadException::errorDescription() const
{
    switch (kind) {
    case Kind::responseDataMissing:
        return QStringLiteral("The download had no body.");
    case Kind::responseFailed:
        return QStringLiteral("The download failed.");
    case Kind::requestMissing:
        return QStringLiteral("The download had no request.");
    case Kind::requestMissingPath:
        return QStringLiteral("The download's path cannot be placed in the cache folder.");
    case Kind::requestMissingURL:
        return QStringLiteral("The request's address is not a URL.");
    }
    return {};
}

} // namespace orvix
