#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <utility>

// How the request helpers read a finished QNetworkReply; shared by the whole and the streamed request.
namespace orvix::httpreply {

// Qt's error text with every form of the address replaced, since the address may carry a key in its query.
QString describeTransportFailure(const QNetworkReply& reply, const QUrl& address);

// With a status line, only the connection's own errors (below 200) and a broken protocol mean the answer is
// incomplete; the others restate the status (Qt even reports a 400 as an invalid protocol operation).
bool isTransportFailure(QNetworkReply::NetworkError error);

// Qt ends a request whose answer it cannot parse as HTTP by closing the connection.
bool isUnreadableAnswer(QNetworkReply::NetworkError error);

// The first header of that name, compared without regard to case; empty when there is none.
QByteArray headerNamed(const QList<std::pair<QByteArray, QByteArray>>& headers, QByteArrayView name);

} // namespace orvix::httpreply
