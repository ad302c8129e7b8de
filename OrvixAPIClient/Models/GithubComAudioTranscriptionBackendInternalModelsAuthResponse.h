#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsUser.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The answer to a sign-in link's verification: the session tokens and the account. A present user that
// fails to decode fails the whole answer.
// It carries a session and a refresh token: it has no debug print, and neither it nor its encoded body is ever logged.
struct GithubComAudioTranscriptionBackendInternalModelsAuthResponse {
    std::optional<QString> expiresAt = {};
    std::optional<QString> refreshToken = {};
    std::optional<QString> token = {};
    std::optional<GithubComAudioTranscriptionBackendInternalModelsUser> user = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsAuthResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsAuthResponse;
        return std::tuple{
            field("expires_at", &R::expiresAt),
            field("refresh_token", &R::refreshToken),
            field("token", &R::token),
            field("user", &R::user),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsAuthResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
