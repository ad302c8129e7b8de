#pragma once

#include "APIs/Operation.h"
#include "OrvixAPIClientAPI.h"
#include "RequestBuilder.h"

#include "Models/GithubComAudioTranscriptionBackendInternalModelsDevice.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDeviceCreateParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDeviceLinkParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDeviceRegistrationParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDeviceRotateSecretParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDeviceUpdateParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvix {

// The devices registered to a backend user. Every operation names the caller by the install's client secret and the
// user's id. Each operation has a builder form, which makes the unsent request, and an asynchronous form, which sends
// it and gives the decoded body; both read the client's settings when called.
class DevicesAPI {
public:
    explicit DevicesAPI(OrvixAPIClientAPI& client) : m_client(client) { }

    QCoro::Task<QJsonObject> apiV1DevicesIdDelete(const QString& id, const QString& xClientSecret,
        const QString& xUserID, const std::optional<QJsonObject>& reason = std::nullopt) const;
    RequestBuilder<QJsonObject> apiV1DevicesIdDeleteWithRequestBuilder(const QString& id, const QString& xClientSecret,
        const QString& xUserID, const std::optional<QJsonObject>& reason = std::nullopt) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsDevice> apiV1DevicesIdGet(
        const QString& id, const QString& xClientSecret, const QString& xUserID) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDevice> apiV1DevicesIdGetWithRequestBuilder(
        const QString& id, const QString& xClientSecret, const QString& xUserID) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsDevice> apiV1DevicesIdPut(const QString& id,
        const QString& xClientSecret, const QString& xUserID,
        const GithubComAudioTranscriptionBackendInternalModelsDeviceUpdateParams& device) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDevice> apiV1DevicesIdPutWithRequestBuilder(
        const QString& id, const QString& xClientSecret, const QString& xUserID,
        const GithubComAudioTranscriptionBackendInternalModelsDeviceUpdateParams& device) const;
    QCoro::Task<QJsonObject> apiV1DevicesIdRotateSecretPost(const QString& id, const QString& xClientSecret,
        const QString& xUserID,
        const GithubComAudioTranscriptionBackendInternalModelsDeviceRotateSecretParams& secrets) const;
    RequestBuilder<QJsonObject> apiV1DevicesIdRotateSecretPostWithRequestBuilder(const QString& id,
        const QString& xClientSecret, const QString& xUserID,
        const GithubComAudioTranscriptionBackendInternalModelsDeviceRotateSecretParams& secrets) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse> apiV1DevicesLinkCodePost(
        const QString& xClientSecret, const QString& xUserID) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse>
    apiV1DevicesLinkCodePostWithRequestBuilder(const QString& xClientSecret, const QString& xUserID) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse> apiV1DevicesLinkCodeRedeemPost(
        const QString& xClientSecret, const QString& xUserID,
        const GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemParams& code) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse>
    apiV1DevicesLinkCodeRedeemPostWithRequestBuilder(const QString& xClientSecret, const QString& xUserID,
        const GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemParams& code) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse> apiV1DevicesLinkPost(
        const QString& xClientSecret, const QString& xUserID,
        const GithubComAudioTranscriptionBackendInternalModelsDeviceLinkParams& link) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse>
    apiV1DevicesLinkPostWithRequestBuilder(const QString& xClientSecret, const QString& xUserID,
        const GithubComAudioTranscriptionBackendInternalModelsDeviceLinkParams& link) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsDevice> apiV1DevicesPost(const QString& xClientSecret,
        const QString& xUserID, const GithubComAudioTranscriptionBackendInternalModelsDeviceCreateParams& device) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDevice> apiV1DevicesPostWithRequestBuilder(
        const QString& xClientSecret, const QString& xUserID,
        const GithubComAudioTranscriptionBackendInternalModelsDeviceCreateParams& device) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsDevice> apiV1DevicesRegisterPost(
        const QString& xClientSecret, const QString& xUserID,
        const GithubComAudioTranscriptionBackendInternalModelsDeviceRegistrationParams& device) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsDevice> apiV1DevicesRegisterPostWithRequestBuilder(
        const QString& xClientSecret, const QString& xUserID,
        const GithubComAudioTranscriptionBackendInternalModelsDeviceRegistrationParams& device) const;
    QCoro::Task<QJsonObject> apiV1UsersIdDevicesGet(
        const QString& id, const QString& xClientSecret, const QString& xUserID) const;
    RequestBuilder<QJsonObject> apiV1UsersIdDevicesGetWithRequestBuilder(
        const QString& id, const QString& xClientSecret, const QString& xUserID) const;

private:
    OrvixAPIClientAPI& m_client;
};

} // namespace orvix
