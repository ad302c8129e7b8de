#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The body that updates a device record.
struct GithubComAudioTranscriptionBackendInternalModelsDeviceUpdateParams {
    std::optional<QString> appVersion = {};
    std::optional<QString> lastSeenAt = {};
    std::optional<QString> osVersion = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsDeviceUpdateParams&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsDeviceUpdateParams;
        return std::tuple{
            field("app_version", &R::appVersion),
            field("last_seen_at", &R::lastSeenAt),
            field("os_version", &R::osVersion),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsDeviceUpdateParams& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
