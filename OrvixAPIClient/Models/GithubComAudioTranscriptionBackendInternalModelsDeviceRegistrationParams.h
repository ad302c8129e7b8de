#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <tuple>

namespace orvix {

// The body of the device registration. Every key is always written, an empty text included.
// It carries the install's client secret: it has no debug print, and neither it nor its encoded body is ever logged.
struct GithubComAudioTranscriptionBackendInternalModelsDeviceRegistrationParams {
    QString appVersion;
    QString clientSecret;
    QString deviceId;
    QString id;
    QString model;
    QString osVersion;
    QString platform;
    QString userId;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsDeviceRegistrationParams&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsDeviceRegistrationParams;
        return std::tuple{
            field("app_version", &R::appVersion),
            field("client_secret", &R::clientSecret),
            field("device_id", &R::deviceId),
            field("id", &R::id),
            field("model", &R::model),
            field("os_version", &R::osVersion),
            field("platform", &R::platform),
            field("user_id", &R::userId),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsDeviceRegistrationParams& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
