/*
 * Wraps a function description together with a type text, both held by value and both without an
 * optional wrapper.
 */
#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsFunctionDescription.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <tuple>

namespace orvix {

// A function a chat request offers the model.
struct GithubComAudioTranscriptionBackendInternalModelsTool {
    GithubComAudioTranscriptionBackendInternalModelsFunctionDescription function;
    // Free text rather than an enum, so the type accepts whatever string it is given.
    QString type;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsTool&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsTool;
        return std::tuple{
            field("function", &R::function),
            field("type", &R::type),
        };
    }
    // Defined as a friend inside the struct, it is found through its argument's type, which is how
    // Qt's hash containers reach it for a key.
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsTool& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
