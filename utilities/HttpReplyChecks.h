#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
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

// Qt asks the proxy factory about a redirect's address on the request's thread as it follows it. A request that
// follows redirects by the default rule (no secure address to a plain one) is set, before its reply is made, to
// have each redirect approved (`followRedirectsOnceTheirProxiesAreKnown`), which happens once the new address's
// proxies are looked up elsewhere. A request held to its origin keeps Qt's rule: its address's answer is kept.
void approveRedirectsOnceTheirProxiesAreKnown(QNetworkRequest& request, const QNetworkAccessManager& session);
void followRedirectsOnceTheirProxiesAreKnown(QNetworkAccessManager& session, QNetworkReply* reply);

} // namespace orvix::httpreply
