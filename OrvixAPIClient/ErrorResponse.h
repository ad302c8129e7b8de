#pragma once

#include "Error.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <exception>
#include <optional>

namespace orvix {

// What the backend answered before its body was read: the status and the headers (names as sent).
struct ResponseHead {
    int statusCode = 0;
    QHash<QString, QString> headers;
};

// The one failure of a backend call. `code` is the HTTP status, or the client's own: -1 when the request
// got no complete answer (a transport failure, a time-out, a cancelled request), -2 when the answer was not
// HTTP, 415 when the request could not be built (nothing was sent), 400 when a download was not saved.
// `body` holds the bytes that came, so callers can read the backend's error record from them; `error` is the
// underlying failure.
class ErrorResponse : public Error {
public:
    ErrorResponse(
        int code, std::optional<QByteArray> body, std::optional<ResponseHead> response, std::exception_ptr error);

    int code;
    std::optional<QByteArray> body;
    std::optional<ResponseHead> response;
    std::exception_ptr error;

    QString errorDescription() const override;

    // The underlying error when it is an E.
    template <class E>
    std::optional<E> underlying() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// Why an answer could not be used.
class DecodableRequestBuilderError : public Error {
public:
    enum class Kind { emptyDataResponse, nilHTTPResponse, unsuccessfulHTTPStatusCode };
    explicit DecodableRequestBuilderError(Kind kind) : kind(kind) { }
    Kind kind;
    QString errorDescription() const override;
};

// Why a download or a request could not be placed.
class DownloadException : public Error {
public:
    enum class Kind { responseDataMissing, responseFailed, requestMissing, requestMissingPath, requestMissingURL };
    explicit DownloadException(Kind kind) : kind(kind) { }
    Kind kind;
    bool operator==(const DownloadException& other) const { return kind == other.kind; }
    QString errorDescription() const override;
};

// A request that must not be sent as asked: no backend configured, a path value that is no single segment,
// a body that cannot be written as JSON. Reported with code 415 before anything goes out.
class RequestNotBuiltError : public Error {
public:
    explicit RequestNotBuiltError(QString reason) : reason(std::move(reason)) { }
    QString reason;
    QString errorDescription() const override { return reason; }
};

} // namespace orvix
