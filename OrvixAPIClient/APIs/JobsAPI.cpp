/*
 * Lists, reads and deletes jobs over HTTP. Each asynchronous method passes its arguments to the
 * matching builder method, which records them in an OperationRequest and lets makeRequestBuilder
 * compose the address. Listing filters travel in the query, a job id in the path.
 */
#include "APIs/JobsAPI.h"

namespace orvix {

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsJobListResponse> JobsAPI::apiV1JobsGet(
    const std::optional<QString>& status, const std::optional<qint64>& limit, const std::optional<qint64>& page) const
{
    return executeForBody(apiV1JobsGetWithRequestBuilder(status, limit, page));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsJobListResponse> JobsAPI::apiV1JobsGetWithRequestBuilder(
    const std::optional<QString>& status, const std::optional<qint64>& limit, const std::optional<qint64>& page) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    operation.path = QStringLiteral("/api/v1/jobs");
    // All three items are appended even when unset; absent values are dropped when the address is
    // composed, so a call with only limit 20 sends just that item.
    operation.query.append({QStringLiteral("status"), {parameter(status), false}});
    operation.query.append({QStringLiteral("limit"), {parameter(limit), false}});
    operation.query.append({QStringLiteral("page"), {parameter(page), false}});
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsJobListResponse>(
        m_client, std::move(operation));
}

QCoro::Task<> JobsAPI::apiV1JobsJobIdDelete(const QString& jobId) const
{
    // Empty stands for an answer without a body, so the task finishes without a value.
    return executeWithoutBody(apiV1JobsJobIdDeleteWithRequestBuilder(jobId));
}

RequestBuilder<Empty> JobsAPI::apiV1JobsJobIdDeleteWithRequestBuilder(const QString& jobId) const
{
    OperationRequest operation;
    // The underscore is there because `delete` is a C++ keyword.
    operation.method = HTTPMethod::delete_;
    operation.path = QStringLiteral("/api/v1/jobs/{jobId}");
    // The name must match the placeholder without its braces. An id of "a/b" is escaped to
    // "a%2Fb", while "", "." or ".." makes the request fail before sending.
    operation.pathParameters.append({QStringLiteral("jobId"), jobId});
    return makeRequestBuilder<Empty>(m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsJobResponse> JobsAPI::apiV1JobsJobIdGet(
    const QString& jobId) const
{
    return executeForBody(apiV1JobsJobIdGetWithRequestBuilder(jobId));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsJobResponse>
JobsAPI::apiV1JobsJobIdGetWithRequestBuilder(const QString& jobId) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    operation.path = QStringLiteral("/api/v1/jobs/{jobId}");
    operation.pathParameters.append({QStringLiteral("jobId"), jobId});
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsJobResponse>(
        m_client, std::move(operation));
}

} // namespace orvix
