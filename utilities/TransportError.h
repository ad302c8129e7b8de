#pragma once

#include "Error.h"

#include <QMetaEnum>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

namespace orvix {

// A request that ended without an HTTP answer: no connection, a time-out, a
// broken transfer. The description never holds the request's address, which
// may carry credentials; the failing address is kept apart for diagnostics,
// without its user info, query or fragment. A client whose path itself holds
// a secret gives none.
class TransportError : public Error {
public:
    TransportError(QNetworkReply::NetworkError code, QString description, const QUrl& failingURL = QUrl())
        : code(code)
        , description(std::move(description))
        , failingURL(failingURL.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment))
    {
    }
    QNetworkReply::NetworkError code;
    QString description;
    QUrl failingURL;

    // The code's enumerator name ("TimeoutError"), or its number when Qt has no name for it.
    QString codeName() const
    {
        const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
        return key ? QString::fromLatin1(key) : QString::number(int(code));
    }
    QString errorDescription() const override { return description; }
};

} // namespace orvix
