#pragma once

#include "speechtotext/DirectTranscription.h"

#include <QUrl>

#include <exception>
#include <optional>

namespace orvix {

class AppLogger;
class Logger;
struct HttpResponse;

// Reports an upload that failed without a provider's answer (transport, time-out, cancellation, a body that
// does not decode) with the diagnostic context and the provider's own entries, kept out of the crash
// reporter, and gives the networkError to throw.
DirectTranscriptionError reportTranscriptionFailure(const AppLogger& logger, const QString& providerName,
    const QString& provider, std::exception_ptr error, const DirectTranscriptionOptions& options, qsizetype audioSize,
    const QUrl& requestURL);

// Logs "<provider> API error: <status>, message: <body or unknown>" and gives the body as text, none when it
// is not UTF-8.
std::optional<QString> logProviderAPIError(
    const Logger& logger, const QString& providerName, const HttpResponse& response);

} // namespace orvix
