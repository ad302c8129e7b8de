#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The answer to the e-mail and password account registration.
// It carries an access and a refresh token: it has no debug print, and neither it nor its encoded body is ever logged.
struct GithubComAudioTranscriptionBackendInternalModelsTokenResponse {
    QString accessToken;
    QString expiresAt;
    qint64 expiresIn;
    std::optional<QString> refreshToken = {};
    QString tokenType;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsTokenResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsTokenResponse;
        return std::tuple{
            field("access_token", &R::accessToken),
            field("expires_at", &R::expiresAt),
            field("expires_in", &R::expiresIn),
            field("refresh_token", &R::refreshToken),
            field("token_type", &R::tokenType),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsTokenResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
