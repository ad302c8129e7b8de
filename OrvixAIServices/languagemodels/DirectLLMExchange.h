#pragma once

#include "Coding.h"
#include "languagemodels/LLMError.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <exception>

// What the direct language-model clients share in one chat exchange: a request ready to send, sending it with
// the provider's answer sorted into LLMErrors, and decoding the answer.

namespace orvix {

class Logger;
struct HttpResponse;

// A request ready to send: the address and headers, and the body.
struct PreparedHttpRequest {
    QNetworkRequest request;
    QByteArray body;
};

// Sends one chat request carrying the user's key and gives the body of a 200 answer. Another status is
// logged as "<provider> API error" and thrown as LLMError::apiError with the body's text; an answer that is
// not HTTP is LLMError::invalidResponse; any other failure is logged as "<provider> chat completion failed"
// and thrown as LLMError::networkError.
QCoro::Task<QByteArray> sendChatRequest(QNetworkAccessManager& session, PreparedHttpRequest request,
    std::chrono::milliseconds timeout, const Logger& logger, QString providerName);

// Sends the request of a key check and gives the answer whatever its status, once it is no server failure:
// a 5xx says nothing about the key and is thrown as DirectProviderError::apiError. An answer that is not HTTP
// is DirectProviderError::invalidResponse; it and a transport failure are logged as "Failed to validate
// <provider> API key" and thrown.
QCoro::Task<HttpResponse> sendKeyCheck(QNetworkAccessManager& session, PreparedHttpRequest request, QByteArray method,
    std::chrono::milliseconds timeout, const Logger& logger, QString providerName);

// Logs "<provider> chat completion failed" and gives the networkError that wraps the failure.
LLMError chatExchangeFailure(const Logger& logger, const QString& providerName, std::exception_ptr failure);

// A chat answer decoded; a body that does not decode fails as the exchange does.
template <class T>
T decodeChatAnswer(const QByteArray& body, const Logger& logger, const QString& providerName)
{
    try {
        return decodeJson<T>(body);
    } catch (const DecodingError&) {
        throw chatExchangeFailure(logger, providerName, std::current_exception());
    }
}

} // namespace orvix
