/*
 * Turns the read, update and create calls for a user into HTTP requests under /api/v1/users. Each
 * call has two halves: the builder form fills a local OperationRequest and moves it, with the
 * shared m_client, into makeRequestBuilder, and the Task form passes that builder to
 * executeForBody. A change to a route, header or body therefore belongs in the builder form alone,
 * and the Task form follows it.
 */
#include "APIs/UsersAPI.h"

namespace orvix {

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsUser> UsersAPI::apiV1UsersIdGet(
    const QString& id, const QString& xClientSecret, const QString& xUserID) const
{
    return executeForBody(apiV1UsersIdGetWithRequestBuilder(id, xClientSecret, xUserID));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsUser> UsersAPI::apiV1UsersIdGetWithRequestBuilder(
    const QString& id, const QString& xClientSecret, const QString& xUserID) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    // The text in braces has to match the name appended to pathParameters on the next line. The id
    // is kept apart from the path so that it fills one segment: "42" stands for /api/v1/users/42.
    operation.path = QStringLiteral("/api/v1/users/{id}");
    operation.pathParameters.append({QStringLiteral("id"), id});
    operation.headers.append({QStringLiteral("X-Client-Secret"), parameter(xClientSecret)});
    operation.headers.append({QStringLiteral("X-User-ID"), parameter(xUserID)});
    // The move gives up operation, so everything the request needs must be set before this line.
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsUser>(m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsUser> UsersAPI::apiV1UsersIdPut(const QString& id,
    const QString& xClientSecret, const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsUserUpdateParams& user) const
{
    return executeForBody(apiV1UsersIdPutWithRequestBuilder(id, xClientSecret, xUserID, user));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsUser> UsersAPI::apiV1UsersIdPutWithRequestBuilder(
    const QString& id, const QString& xClientSecret, const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsUserUpdateParams& user) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::put;
    // The same path as the read; the method and the JSON body are what make this an update.
    operation.path = QStringLiteral("/api/v1/users/{id}");
    operation.pathParameters.append({QStringLiteral("id"), id});
    operation.headers.append({QStringLiteral("X-Client-Secret"), parameter(xClientSecret)});
    operation.headers.append({QStringLiteral("X-User-ID"), parameter(xUserID)});
    // std::optional(user) copies the record, so the request does not depend on the caller's object
    // afterwards. The optional holds a value here even when no field of user is set.
    operation.setJsonBody(std::optional(user));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsUser>(m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsUser> UsersAPI::apiV1UsersPost(
    const GithubComAudioTranscriptionBackendInternalModelsUserCreateParams& user) const
{
    return executeForBody(apiV1UsersPostWithRequestBuilder(user));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsUser> UsersAPI::apiV1UsersPostWithRequestBuilder(
    const GithubComAudioTranscriptionBackendInternalModelsUserCreateParams& user) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    // Creating addresses the collection, so there is no placeholder and no path parameter. Unlike
    // the read and the update, this request gets no X-Client-Secret or X-User-ID header here.
    operation.path = QStringLiteral("/api/v1/users");
    operation.setJsonBody(std::optional(user));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsUser>(m_client, std::move(operation));
}

} // namespace orvix
