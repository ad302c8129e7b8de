#pragma once

#include "Coding.h"
#include "Error.h"

#include <QHash>
#include <QString>

#include <exception>
#include <optional>
#include <tuple>

namespace orvix {

class ErrorResponse;

// Why the session layer could not get or use a session token. The coordinator raises serverError,
// noClientSecret, noDeviceID, invalidBaseURL and invalidResponse; the transcription service reads the
// others through the manager's lastError.
class SessionTokenError : public Error {
public:
    enum class Kind {
        httpError,
        serverError,
        noClientSecret,
        noDeviceID,
        invalidBaseURL,
        invalidResponse,
        tokenExpired
    };

    static SessionTokenError httpError(int statusCode) { return SessionTokenError(Kind::httpError, statusCode); }
    static SessionTokenError serverError(int statusCode, QString message, std::optional<QString> type = {},
        std::optional<QHash<QString, QString>> metadata = {});
    static SessionTokenError noClientSecret() { return SessionTokenError(Kind::noClientSecret); }
    static SessionTokenError noDeviceID() { return SessionTokenError(Kind::noDeviceID); }
    static SessionTokenError invalidBaseURL() { return SessionTokenError(Kind::invalidBaseURL); }
    static SessionTokenError invalidResponse() { return SessionTokenError(Kind::invalidResponse); }
    static SessionTokenError tokenExpired() { return SessionTokenError(Kind::tokenExpired); }

    // A backend client failure as the session layer reads it: the body's "message" (else its "error",
    // else the status's reason phrase), "type", the string entries of "metadata", and an integer "code"
    // in place of the status.
    static SessionTokenError fromErrorResponse(const ErrorResponse& response);

    Kind kind;
    int statusCode = 0;
    QString message;
    std::optional<QString> type;
    std::optional<QHash<QString, QString>> metadata;

    bool operator==(const SessionTokenError& other) const
    {
        return kind == other.kind && statusCode == other.statusCode && message == other.message && type == other.type
            && metadata == other.metadata;
    }
    QString errorDescription() const override;

private:
    explicit SessionTokenError(Kind kind, int statusCode = 0) : kind(kind), statusCode(statusCode) { }
};

// The standard reason phrase of an HTTP status ("Service Unavailable"); "Unknown Status" for others.
QString httpReasonPhrase(int statusCode);

// The session layer's own token record, made from the backend's answer.
struct TokenResponse {
    QString accessToken;
    QString tokenType;
    qint64 expiresIn = 0;
    qint64 refreshThreshold = 0;

    bool operator==(const TokenResponse&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("access_token", &TokenResponse::accessToken),
            field("token_type", &TokenResponse::tokenType), field("expires_in", &TokenResponse::expiresIn),
            field("refresh_threshold", &TokenResponse::refreshThreshold)};
    }
};

} // namespace orvix
