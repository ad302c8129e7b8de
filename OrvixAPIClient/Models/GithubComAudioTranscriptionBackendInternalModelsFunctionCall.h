#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The function of a tool call: its name and its arguments as JSON text.
struct GithubComAudioTranscriptionBackendInternalModelsFunctionCall {
    std::optional<QString> arguments = {};
    std::optional<QString> name = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsFunctionCall&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsFunctionCall;
        return std::tuple{
            field("arguments", &R::arguments),
            field("name", &R::name),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsFunctionCall& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
