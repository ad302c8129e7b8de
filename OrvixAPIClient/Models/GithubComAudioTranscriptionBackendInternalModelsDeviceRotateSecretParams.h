#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <tuple>

namespace orvix {

// The body that replaces a device's client secret.
// It carries the old and the new client secret: it has no debug print, and neither it nor its encoded body is ever
// logged.
struct GithubComAudioTranscriptionBackendInternalModelsDeviceRotateSecretParams {
    QString newSecret;
    QString oldSecret;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsDeviceRotateSecretParams&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsDeviceRotateSecretParams;
        return std::tuple{
            field("new_secret", &R::newSecret),
            field("old_secret", &R::oldSecret),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsDeviceRotateSecretParams& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
