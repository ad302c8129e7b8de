#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// A short code the user takes to another device to link the two.
struct GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse {
    std::optional<QString> code = {};
    std::optional<QString> expiresAt = {};
    std::optional<qint64> expiresIn = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse;
        return std::tuple{
            field("code", &R::code),
            field("expires_at", &R::expiresAt),
            field("expires_in", &R::expiresIn),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
