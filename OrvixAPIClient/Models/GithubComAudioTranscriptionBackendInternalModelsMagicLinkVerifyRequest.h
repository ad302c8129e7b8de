#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <tuple>

namespace orvix {

// Hands the token of a followed sign-in link back to the backend.
// It carries a sign-in token: it has no debug print, and neither it nor its encoded body is ever logged.
struct GithubComAudioTranscriptionBackendInternalModelsMagicLinkVerifyRequest {
    QString token;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsMagicLinkVerifyRequest&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsMagicLinkVerifyRequest;
        return std::tuple{
            field("token", &R::token),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsMagicLinkVerifyRequest& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
