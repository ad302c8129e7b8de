/*
 * Represents a call whose parts may each be absent, so a default-built value is an empty call.
 */
#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsFunctionCall.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// One call a model makes of an offered function, or an earlier call of the conversation.
struct GithubComAudioTranscriptionBackendInternalModelsToolCall {
    // Check for presence before dereferencing: reading an empty optional through * or -> is
    // undefined behaviour.
    std::optional<GithubComAudioTranscriptionBackendInternalModelsFunctionCall> function = {};
    std::optional<QString> id = {};
    std::optional<QString> type = {};

    // Absent parts match only absent parts: two empty calls are equal, but a call with an empty
    // type text differs from one with no type.
    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsToolCall&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsToolCall;
        return std::tuple{
            field("function", &R::function),
            field("id", &R::id),
            field("type", &R::type),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsToolCall& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
