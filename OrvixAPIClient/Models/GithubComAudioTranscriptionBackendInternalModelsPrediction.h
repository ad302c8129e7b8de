#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <tuple>

namespace orvix {

// A predicted output of a chat request.
struct GithubComAudioTranscriptionBackendInternalModelsPrediction {
    QString content;
    QString type;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsPrediction&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsPrediction;
        return std::tuple{
            field("content", &R::content),
            field("type", &R::type),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsPrediction& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
