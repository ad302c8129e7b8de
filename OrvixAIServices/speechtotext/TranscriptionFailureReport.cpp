/*
 * Turns a failed transcription request into one logged error plus a value for the caller: the
 * first function wraps a caught exception, the second hands back the text of a provider's error
 * response. Neither throws the failure itself, so the caller has to act on what it gets.
 */
#include "speechtotext/TranscriptionFailureReport.h"

#include "HttpRequest.h"
#include "logging/AppLogger.h"

namespace orvix {

DirectTranscriptionError reportTranscriptionFailure(const AppLogger& logger, const QString& providerName,
    const QString& provider, std::exception_ptr error, const DirectTranscriptionOptions& options, qsizetype audioSize,
    const QUrl& requestURL)
{
    QHash<QString, QString> context = DirectTranscriptionErrorDiagnostics::context(error);
    const QHash<QString, QString> own{
        {QStringLiteral("provider"), provider},
        {QStringLiteral("model"), options.model.value_or(QStringLiteral("unspecified"))},
        {QStringLiteral("audio_size_bytes"), QString::number(audioSize)},
        {QStringLiteral("audio_format"), options.audioFormat.value_or(QStringLiteral("unknown"))},
        {QStringLiteral("request_url"), requestURL.toString(QUrl::FullyEncoded)},
        {QString::fromLatin1(AppLogger::suppressSentryContextKey), QStringLiteral("true")},
    };
    // What the error itself says wins over the upload's entries.
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        // QHash::insert replaces an existing value, so without this test an error that carries its
        // own "model" would lose it to the one from the options.
        if (!context.contains(it.key()))
            context.insert(it.key(), it.value());
    }
    logger.error(providerName + QStringLiteral(" transcription failed: ") + describeError(error),
        DirectTranscriptionErrorDiagnostics::reportableError(error), context);
    // Wraps the exception as it was caught, not the reportable form that went to the log.
    return DirectTranscriptionError::networkError(error);
}

std::optional<QString> logProviderAPIError(
    const Logger& logger, const QString& providerName, const HttpResponse& response)
{
    const std::optional<QString> text = response.utf8Body();
    // The body goes in last, since a "%2" inside it would be replaced by a later arg() call.
    logger.error(QStringLiteral("%1 API error: %2, message: %3")
                     .arg(providerName)
                     .arg(response.statusCode)
                     .arg(text.value_or(QStringLiteral("unknown"))));
    return text;
}

} // namespace orvix
