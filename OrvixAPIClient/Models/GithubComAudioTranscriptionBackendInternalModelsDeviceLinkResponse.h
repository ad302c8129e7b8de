#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The answer to a device link.
struct GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse {
    std::optional<QString> mergedUserId = {};
    std::optional<QString> message = {};
    std::optional<bool> success = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse;
        return std::tuple{
            field("merged_user_id", &R::mergedUserId),
            field("message", &R::message),
            field("success", &R::success),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
