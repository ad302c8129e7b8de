#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <tuple>

namespace orvix {

// The token counts a chat answer reports. All three are required: a usage object without one fails the
// whole answer.
struct GithubComAudioTranscriptionBackendInternalModelsResponseUsage {
    qint64 completionTokens;
    qint64 promptTokens;
    qint64 totalTokens;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsResponseUsage&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsResponseUsage;
        return std::tuple{
            field("completion_tokens", &R::completionTokens),
            field("prompt_tokens", &R::promptTokens),
            field("total_tokens", &R::totalTokens),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsResponseUsage& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
