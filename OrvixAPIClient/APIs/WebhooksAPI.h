#pragma once

#include "APIs/Operation.h"
#include "OrvixAPIClientAPI.h"
#include "RequestBuilder.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvix {

// The endpoint at which the backend receives the identity service's signed webhook deliveries.
// Each operation has a builder form, which makes the unsent request, and an asynchronous form, which sends
// it and gives the decoded body; both read the client's settings when called.
class WebhooksAPI {
public:
    explicit WebhooksAPI(OrvixAPIClientAPI& client) : m_client(client) { }

    QCoro::Task<QJsonObject> apiV1WebhooksClerkPost(const QString& svixId, const QString& svixTimestamp,
        const QString& svixSignature, const QJsonObject& body) const;
    RequestBuilder<QJsonObject> apiV1WebhooksClerkPostWithRequestBuilder(const QString& svixId,
        const QString& svixTimestamp, const QString& svixSignature, const QJsonObject& body) const;

private:
    OrvixAPIClientAPI& m_client;
};

} // namespace orvix
