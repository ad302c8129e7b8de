/*
 * Sends one request for a direct provider and sorts the outcome into the error type its caller
 * expects: LLMError for chats, DirectProviderError or the original exception for key checks. Both
 * coroutines await the shared HTTP call inside a try block and judge the status after it, so a
 * status error is not caught and wrapped again as a transport failure.
 */
#include "languagemodels/DirectLLMExchange.h"

#include "HttpRequest.h"
#include "languagemodels/DirectProviderError.h"
#include "logging/AppLogger.h"
#include "speechtotext/TranscriptionFailureReport.h"

namespace orvix {

LLMError chatExchangeFailure(const Logger& logger, const QString& providerName, std::exception_ptr failure)
{
    // The failure is described before the next line moves it into the error.
    logger.error(QStringLiteral("%1 chat completion failed: %2").arg(providerName, describeError(failure)));
    return LLMError::networkError(std::move(failure));
}

QCoro::Task<QByteArray> sendChatRequest(QNetworkAccessManager& session, PreparedHttpRequest request,
    std::chrono::milliseconds timeout, const Logger& logger, QString providerName)
{
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = sendHttpRequest(session, std::move(request.request), "POST",
            std::move(request.body), HttpRequestOptions{.timeout = timeout, .carriesCredential = true});
        response = co_await std::move(sending);
    } catch (const NotHttpResponseError&) {
        // This path throws without a log line of its own, unlike the other two failures of a chat.
        throw LLMError(LLMError::Kind::invalidResponse);
    } catch (...) {
        throw chatExchangeFailure(logger, providerName, std::current_exception());
    }
    // Just 200 passes; a 204, for example, also becomes an apiError.
    if (response.statusCode != 200) {
        const std::optional<QString> text = logProviderAPIError(logger, providerName, response);
        throw LLMError::apiError(response.statusCode, text);
    }
    co_return std::move(response.body);
}

QCoro::Task<HttpResponse> sendKeyCheck(QNetworkAccessManager& session, PreparedHttpRequest request, QByteArray method,
    std::chrono::milliseconds timeout, const Logger& logger, QString providerName)
{
    const QString failure = QStringLiteral("Failed to validate %1 API key: %2");
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = sendHttpRequest(session, std::move(request.request), std::move(method),
            std::move(request.body), HttpRequestOptions{.timeout = timeout, .carriesCredential = true});
        response = co_await std::move(sending);
    } catch (const NotHttpResponseError&) {
        const DirectProviderError error(DirectProviderError::Kind::invalidResponse);
        logger.error(failure.arg(providerName, error.errorDescription()));
        throw error;
    } catch (...) {
        logger.error(failure.arg(providerName, describeError(std::current_exception())));
        // The bare throw keeps the exception's own type, where a chat would wrap it as
        // networkError.
        throw;
    }
    // A 401 is returned for the caller to judge, while a 503 is thrown.
    if (response.statusCode >= 500)
        throw DirectProviderError::apiError(response.statusCode, response.utf8Body());
    co_return response;
}

} // namespace orvix
