#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <tuple>

namespace orvix {

// The body that joins the calling device to the user of another device, which it proves with that device's
// client secret.
// It carries another install's client secret: it has no debug print, and neither it nor its encoded body is ever
// logged.
struct GithubComAudioTranscriptionBackendInternalModelsDeviceLinkParams {
    QString targetSecret;
    QString targetUserId;
    qint64 timestamp;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsDeviceLinkParams&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsDeviceLinkParams;
        return std::tuple{
            field("target_secret", &R::targetSecret),
            field("target_user_id", &R::targetUserId),
            field("timestamp", &R::timestamp),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsDeviceLinkParams& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
