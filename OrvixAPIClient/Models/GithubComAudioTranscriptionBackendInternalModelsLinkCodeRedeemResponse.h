#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The answer to a link code's redemption.
struct GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse {
    std::optional<QString> mergedUserId = {};
    std::optional<QString> message = {};
    std::optional<bool> success = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse;
        return std::tuple{
            field("merged_user_id", &R::mergedUserId),
            field("message", &R::message),
            field("success", &R::success),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
