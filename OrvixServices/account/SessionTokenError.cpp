#include "account/SessionTokenError.h"

#include "ErrorResponse.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace orvix {

SessionTokenError SessionTokenError::serverError(
    int statusCode, QString message, std::optional<QString> type, std::optional<QHash<QString, QString>> metadata)
{
    SessionTokenError error(Kind::serverError, statusCode);
    error.message = std::move(message);
    error.type = std::move(type);
    error.metadata = std::move(metadata);
    return error;
}

SessionTokenError SessionTokenError::fromErrorResponse(const ErrorResponse& response)
{
    QJsonParseError parseError;
    const QJsonDocument document
        = response.body ? QJsonDocument::fromJson(*response.body, &parseError) : QJsonDocument();
    if (!response.body || parseError.error != QJsonParseError::NoError || !document.isObject())
        return serverError(response.code, httpReasonPhrase(response.code));

    const QJsonObject body = document.object();
    QString message = httpReasonPhrase(response.code);
    if (body.value(u"message").isString())
        message = body.value(u"message").toString();
    else if (body.value(u"error").isString())
        message = body.value(u"error").toString();
    std::optional<QString> type;
    if (body.value(u"type").isString())
        type = body.value(u"type").toString();
    std::optional<QHash<QString, QString>> metadata;
    if (body.value(u"metadata").isObject()) {
        const QJsonObject entries = body.value(u"metadata").toObject();
        metadata.emplace();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it.value().isString())
                metadata->insert(it.key(), it.value().toString());
        }
    }
    int code = response.code;
    const QJsonValue codeValue = body.value(u"code");
    // Only a whole number counts; "code": "E42" is the backend's label, not a status.
    if (codeValue.isDouble() && codeValue.toDouble() == double(codeValue.toInteger()))
        code = int(codeValue.toInteger());
    return serverError(code, std::move(message), std::move(type), std::move(metadata));
}

QString SessionTokenError::errorDescription() const
{
    switch (kind) {
    case Kind::httpError:
        return QStringLiteral("HTTP error: %1").arg(statusCode);
    case Kind::serverError: {
        QString text = QStringLiteral("Server error %1: %2").arg(statusCode).arg(message);
        if (type)
            text += QStringLiteral(" (%1)").arg(*type);
        return text;
    }
    case Kind::noClientSecret:
        return QStringLiteral("No client secret available");
    case Kind::noDeviceID:
        return QStringLiteral("No device ID available");
    case Kind::invalidBaseURL:
        return QStringLiteral("Invalid API base URL");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid server response");
    case Kind::tokenExpired:
        return QStringLiteral("Session token has expired");
    }
    return {};
}

QString httpReasonPhrase(int statusCode)
{
    struct Phrase {
        int code;
        const char* text;
    };
    static constexpr Phrase phrases[] = {{100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"},
        {202, "Accepted"}, {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
        {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
        {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
        {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
        {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
        {412, "Precondition Failed"}, {413, "Content Too Large"}, {414, "URI Too Long"},
        {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
        {421, "Misdirected Request"}, {422, "Unprocessable Content"}, {423, "Locked"}, {424, "Failed Dependency"},
        {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
        {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}, {507, "Insufficient Storage"},
        {508, "Loop Detected"}, {511, "Network Authentication Required"}};
    for (const Phrase& phrase : phrases) {
        if (phrase.code == statusCode)
            return QString::fromLatin1(phrase.text);
    }
    return QStringLiteral("Unknown Status");
}

} // namespace orvix
