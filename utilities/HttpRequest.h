#pragma once

#include "Cancellation.h"
#include "Error.h"
#include "UploadBody.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

namespace orvix {

// What a server answered: its status, its headers as sent, and the whole body.
struct HttpResponse {
    int statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name, compared without regard to case; empty when there is none.
    QByteArray header(QByteArrayView name) const;
    // The body as text; none when it is not UTF-8.
    std::optional<QString> utf8Body() const;
};

// The server's answer could not be read as HTTP (or the connection closed before any answer came).
class NotHttpResponseError : public Error {
public:
    QString errorDescription() const override { return QStringLiteral("The server's answer was not HTTP."); }
};

struct HttpRequestOptions {
    // The whole exchange, from sending to the last byte of the body. Qt's transfer time-out only measures
    // silence, so an answer that trickles in would never end without this.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    CancellationToken cancellation = CancellationToken::none();
    // The request holds a key: redirects are followed only within its origin, so the key never reaches
    // another host.
    bool carriesCredential = false;
    // A streamed answer only: the most that Qt reads ahead of the consumer (0: no limit). A large download
    // written to a file sets it, so the body never gathers in memory while the disk catches up.
    qint64 readBufferSize = 0;
};

// Sends one request through the client's session and waits for its whole answer. Any status is an answer;
// no answer throws TransportError (TimeoutError when the time-out ends it; its description never quotes the
// address), NotHttpResponseError for an answer that is not HTTP, and CancellationError once cancelled.
// The body is handed to Qt as it is: no copy is made of it. A body of pieces or files is read as it is sent, a block
// at a time, with its length announced; a file that fails to read part-way ends the request with TransportError.
QCoro::Task<HttpResponse> sendHttpRequest(QNetworkAccessManager& session, QNetworkRequest request, QByteArray method,
    UploadBody body, HttpRequestOptions options);

} // namespace orvix
