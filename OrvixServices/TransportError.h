#pragma once

#include "Error.h"

#include <QNetworkReply>
#include <QString>

namespace orvix {

// A request that ended without an HTTP answer: no connection, a time-out, a
// broken transfer. The description never holds the request's address, which
// may carry credentials.
class TransportError : public Error {
public:
    TransportError(QNetworkReply::NetworkError code, QString description)
        : code(code)
        , description(std::move(description))
    {
    }
    QNetworkReply::NetworkError code;
    QString description;
    QString errorDescription() const override { return description; }
};

} // namespace orvix
