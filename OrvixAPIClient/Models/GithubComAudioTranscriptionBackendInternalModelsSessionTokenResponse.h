#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The answer to the session-token and refresh operations. What an absent field means is the session
// layer's decision.
// It carries the bearer session token: it has no debug print, and neither it nor its encoded body is ever logged.
struct GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse {
    std::optional<QString> accessToken = {};
    std::optional<qint64> expiresIn = {};
    std::optional<qint64> refreshThreshold = {};
    std::optional<QString> tokenType = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse;
        return std::tuple{
            field("access_token", &R::accessToken),
            field("expires_in", &R::expiresIn),
            field("refresh_threshold", &R::refreshThreshold),
            field("token_type", &R::tokenType),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
