#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The body that creates a device record: the registration's keys, all optional.
// It carries the install's client secret: it has no debug print, and neither it nor its encoded body is ever logged.
struct GithubComAudioTranscriptionBackendInternalModelsDeviceCreateParams {
    std::optional<QString> appVersion = {};
    std::optional<QString> clientSecret = {};
    std::optional<QString> deviceId = {};
    std::optional<QString> id = {};
    std::optional<QString> model = {};
    std::optional<QString> osVersion = {};
    std::optional<QString> platform = {};
    std::optional<QString> userId = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsDeviceCreateParams&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsDeviceCreateParams;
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
        const GithubComAudioTranscriptionBackendInternalModelsDeviceCreateParams& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
