#pragma once

#include "AsyncStream.h"
#include "HttpRequest.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <utility>

namespace orvix {

// An answer whose head has arrived and whose body is still coming.
struct HttpStreamingResponse {
    int statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // The body's chunks as they arrive, ending at the body's end. It finishes with TransportError when the
    // connection drops mid-body, with a TransportError of code TimeoutError when the request's time-out of
    // silence passes between two chunks, and with CancellationError when the request's token is cancelled.
    // Dropping or cancelling it aborts the request.
    AsyncStream<QByteArray> body;

    // The first header of that name, compared without regard to case; empty when there is none.
    QByteArray header(QByteArrayView name) const;
};

// Sends one request through the client's session and resolves once the answer's head has arrived; any status
// is an answer. Until then it fails as sendHttpRequest does (TransportError, its TimeoutError when
// options.timeout passes before the head, NotHttpResponseError, CancellationError) and follows the same
// redirect rule. From the head on, options.timeout is the longest silence allowed between two chunks.
QCoro::Task<HttpStreamingResponse> openHttpStream(QNetworkAccessManager& session, QNetworkRequest request,
    QByteArray method, QByteArray body, HttpRequestOptions options);

// The rest of a body, as one array (an error answer's text); the stream's error is rethrown.
QCoro::Task<QByteArray> readAll(AsyncStream<QByteArray>& body);

} // namespace orvix
