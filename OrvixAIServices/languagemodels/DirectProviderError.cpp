/*
 * Builds the description text of a DirectProviderError with a switch on its kind, which reads only
 * the fields that kind's factory fills. The two free helpers also serve LLMError, so a change to
 * their wording shows in both classes.
 */
#include "languagemodels/DirectProviderError.h"

namespace orvix {

QString apiErrorDescription(qint64 statusCode, const std::optional<QString>& message)
{
    // Only an absent message is replaced: status 500 without one gives "API error 500: Unknown
    // error", while a message that is present but empty leaves nothing after the colon.
    return QStringLiteral("API error ") + QString::number(statusCode) + QStringLiteral(": ")
        + message.value_or(QStringLiteral("Unknown error"));
}

QString networkErrorDescription(const std::exception_ptr& underlying)
{
    return QStringLiteral("Network error: ") + describeError(underlying);
}

QString DirectProviderError::errorDescription() const
{
    switch (kind) {
    case Kind::apiError:
        return apiErrorDescription(statusCode, message);
    case Kind::networkError:
        return networkErrorDescription(underlying);
    case Kind::transcriptionFailed:
        return QStringLiteral("Transcription failed: ") + message.value_or(QString());
    case Kind::missingAPIKey:
        return QStringLiteral("API key not found or invalid");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from service");
    case Kind::unsupportedFileFormat:
        return QStringLiteral("File format not supported");
    case Kind::fileTooLarge:
        return QStringLiteral("File size exceeds maximum allowed");
    case Kind::invalidModel:
        return QStringLiteral("Model not found or not accessible");
    }
    return {};
}

} // namespace orvix
