#include "APIs/DevicesAPI.h"

namespace orvix {

QCoro::Task<QJsonObject> DevicesAPI::apiV1DevicesIdDelete(const QString& id, const QString& xClientSecret,
    const QString& xUserID, const std::optional<QJsonObject>& reason) const
{
    return executeForBody(apiV1DevicesIdDeleteWithRequestBuilder(id, xClientSecret, xUserID, reason));
}

RequestBuilder<QJsonObject> DevicesAPI::apiV1DevicesIdDeleteWithRequestBuilder(const QString& id,
    const QString& xClientSecret, const QString& xUserID, const std::optional<QJsonObject>& reason) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::delete_;
    operation.path = QStringLiteral("/api/v1/devices/{id}");
    operation.pathParameters.append({QStringLiteral("id"), id});
    operation.headers.append({QStringLiteral("X-Client-Secret"), parameter(xClientSecret)});
    operation.headers.append({QStringLiteral("X-User-ID"), parameter(xUserID)});
    operation.setJsonBody(reason);
    return makeRequestBuilder<QJsonObject>(m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsDevice> DevicesAPI::apiV1DevicesIdGet(
    const QString& id, const QString& xClientSecret, const QString& xUserID) const
{
    return executeForBody(apiV1DevicesIdGetWithRequestBuilder(id, xClientSecret, xUserID));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDevice> DevicesAPI::apiV1DevicesIdGetWithRequestBuilder(
    const QString& id, const QString& xClientSecret, const QString& xUserID) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    operation.path = QStringLiteral("/api/v1/devices/{id}");
    operation.pathParameters.append({QStringLiteral("id"), id});
    operation.headers.append({QStringLiteral("X-Client-Secret"), parameter(xClientSecret)});
    operation.headers.append({QStringLiteral("X-User-ID"), parameter(xUserID)});
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDevice>(m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsDevice> DevicesAPI::apiV1DevicesIdPut(const QString& id,
    const QString& xClientSecret, const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsDeviceUpdateParams& device) const
{
    return executeForBody(apiV1DevicesIdPutWithRequestBuilder(id, xClientSecret, xUserID, device));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDevice> DevicesAPI::apiV1DevicesIdPutWithRequestBuilder(
    const QString& id, const QString& xClientSecret, const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsDeviceUpdateParams& device) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::put;
    operation.path = QStringLiteral("/api/v1/devices/{id}");
    operation.pathParameters.append({QStringLiteral("id"), id});
    operation.headers.append({QStringLiteral("X-Client-Secret"), parameter(xClientSecret)});
    operation.headers.append({QStringLiteral("X-User-ID"), parameter(xUserID)});
    operation.setJsonBody(std::optional(device));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDevice>(m_client, std::move(operation));
}

QCoro::Task<QJsonObject> DevicesAPI::apiV1DevicesIdRotateSecretPost(const QString& id, const QString& xClientSecret,
    const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsDeviceRotateSecretParams& secrets) const
{
    return executeForBody(apiV1DevicesIdRotateSecretPostWithRequestBuilder(id, xClientSecret, xUserID, secrets));
}

RequestBuilder<QJsonObject> DevicesAPI::apiV1DevicesIdRotateSecretPostWithRequestBuilder(const QString& id,
    const QString& xClientSecret, const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsDeviceRotateSecretParams& secrets) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/devices/{id}/rotate-secret");
    operation.pathParameters.append({QStringLiteral("id"), id});
    operation.headers.append({QStringLiteral("X-Client-Secret"), parameter(xClientSecret)});
    operation.headers.append({QStringLiteral("X-User-ID"), parameter(xUserID)});
    operation.setJsonBody(std::optional(secrets));
    return makeRequestBuilder<QJsonObject>(m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse>
DevicesAPI::apiV1DevicesLinkCodePost(const QString& xClientSecret, const QString& xUserID) const
{
    return executeForBody(apiV1DevicesLinkCodePostWithRequestBuilder(xClientSecret, xUserID));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse>
DevicesAPI::apiV1DevicesLinkCodePostWithRequestBuilder(const QString& xClientSecret, const QString& xUserID) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/devices/link-code");
    operation.headers.append({QStringLiteral("X-Client-Secret"), parameter(xClientSecret)});
    operation.headers.append({QStringLiteral("X-User-ID"), parameter(xUserID)});
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse>(
        m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse>
DevicesAPI::apiV1DevicesLinkCodeRedeemPost(const QString& xClientSecret, const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemParams& code) const
{
    return executeForBody(apiV1DevicesLinkCodeRedeemPostWithRequestBuilder(xClientSecret, xUserID, code));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse>
DevicesAPI::apiV1DevicesLinkCodeRedeemPostWithRequestBuilder(const QString& xClientSecret, const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemParams& code) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/devices/link-code/redeem");
    operation.headers.append({QStringLiteral("X-Client-Secret"), parameter(xClientSecret)});
    operation.headers.append({QStringLiteral("X-User-ID"), parameter(xUserID)});
    operation.setJsonBody(std::optional(code));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse>(
        m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse> DevicesAPI::apiV1DevicesLinkPost(
    const QString& xClientSecret, const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsDeviceLinkParams& link) const
{
    return executeForBody(apiV1DevicesLinkPostWithRequestBuilder(xClientSecret, xUserID, link));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse>
DevicesAPI::apiV1DevicesLinkPostWithRequestBuilder(const QString& xClientSecret, const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsDeviceLinkParams& link) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/devices/link");
    operation.headers.append({QStringLiteral("X-Client-Secret"), parameter(xClientSecret)});
    operation.headers.append({QStringLiteral("X-User-ID"), parameter(xUserID)});
    operation.setJsonBody(std::optional(link));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse>(
        m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsDevice> DevicesAPI::apiV1DevicesPost(
    const QString& xClientSecret, const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsDeviceCreateParams& device) const
{
    return executeForBody(apiV1DevicesPostWithRequestBuilder(xClientSecret, xUserID, device));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDevice> DevicesAPI::apiV1DevicesPostWithRequestBuilder(
    const QString& xClientSecret, const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsDeviceCreateParams& device) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/devices");
    operation.headers.append({QStringLiteral("X-Client-Secret"), parameter(xClientSecret)});
    operation.headers.append({QStringLiteral("X-User-ID"), parameter(xUserID)});
    operation.setJsonBody(std::optional(device));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDevice>(m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsDevice> DevicesAPI::apiV1DevicesRegisterPost(
    const QString& xClientSecret, const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsDeviceRegistrationParams& device) const
{
    return executeForBody(apiV1DevicesRegisterPostWithRequestBuilder(xClientSecret, xUserID, device));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDevice>
DevicesAPI::apiV1DevicesRegisterPostWithRequestBuilder(const QString& xClientSecret, const QString& xUserID,
    const GithubComAudioTranscriptionBackendInternalModelsDeviceRegistrationParams& device) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/devices/register");
    operation.headers.append({QStringLiteral("X-Client-Secret"), parameter(xClientSecret)});
    operation.headers.append({QStringLiteral("X-User-ID"), parameter(xUserID)});
    operation.setJsonBody(std::optional(device));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDevice>(m_client, std::move(operation));
}

QCoro::Task<QJsonObject> DevicesAPI::apiV1UsersIdDevicesGet(
    const QString& id, const QString& xClientSecret, const QString& xUserID) const
{
    return executeForBody(apiV1UsersIdDevicesGetWithRequestBuilder(id, xClientSecret, xUserID));
}

RequestBuilder<QJsonObject> DevicesAPI::apiV1UsersIdDevicesGetWithRequestBuilder(
    const QString& id, const QString& xClientSecret, const QString& xUserID) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    operation.path = QStringLiteral("/api/v1/users/{id}/devices");
    operation.pathParameters.append({QStringLiteral("id"), id});
    operation.headers.append({QStringLiteral("X-Client-Secret"), parameter(xClientSecret)});
    operation.headers.append({QStringLiteral("X-User-ID"), parameter(xUserID)});
    return makeRequestBuilder<QJsonObject>(m_client, std::move(operation));
}

} // namespace orvix
