#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The answer to a sign-in link request. Its "expires_at" is an integer, unlike the sign-in answer's text.
struct GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse {
    std::optional<qint64> expiresAt = {};
    std::optional<QString> message = {};
    std::optional<QString> sessionId = {};
    std::optional<bool> success = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse;
        return std::tuple{
            field("expires_at", &R::expiresAt),
            field("message", &R::message),
            field("session_id", &R::sessionId),
            field("success", &R::success),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
