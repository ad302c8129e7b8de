/*
 * Posts a JSON object to /api/v1/webhooks/clerk with three svix headers and gives the answer back
 * as an untyped QJsonObject. The Task form sends just what the builder form puts together.
 */
#include "APIs/WebhooksAPI.h"

namespace orvix {

QCoro::Task<QJsonObject> WebhooksAPI::apiV1WebhooksClerkPost(
    const QString& svixId, const QString& svixTimestamp, const QString& svixSignature, const QJsonObject& body) const
{
    return executeForBody(apiV1WebhooksClerkPostWithRequestBuilder(svixId, svixTimestamp, svixSignature, body));
}

RequestBuilder<QJsonObject> WebhooksAPI::apiV1WebhooksClerkPostWithRequestBuilder(
    const QString& svixId, const QString& svixTimestamp, const QString& svixSignature, const QJsonObject& body) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/webhooks/clerk");
    // A Svix signature covers the id, the timestamp and the body together. None is computed here,
    // so the caller must pass three values that belong to this body.
    operation.headers.append({QStringLiteral("svix-id"), parameter(svixId)});
    operation.headers.append({QStringLiteral("svix-timestamp"), parameter(svixTimestamp)});
    operation.headers.append({QStringLiteral("svix-signature"), parameter(svixSignature)});
    operation.setJsonBody(std::optional(body));
    return makeRequestBuilder<QJsonObject>(m_client, std::move(operation));
}

} // namespace orvix
