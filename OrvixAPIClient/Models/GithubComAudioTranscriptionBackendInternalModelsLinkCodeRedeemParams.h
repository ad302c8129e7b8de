#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <tuple>

namespace orvix {

// The body that redeems a link code obtained on another device.
struct GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemParams {
    QString code;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemParams&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemParams;
        return std::tuple{
            field("code", &R::code),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemParams& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
