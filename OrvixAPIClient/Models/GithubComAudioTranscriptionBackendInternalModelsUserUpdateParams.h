/*
 * Holds the changes to a user as a set of optional values, keyed by codingFields() and comparable
 * and hashable as a whole. It has neither id nor first_seen, so unlike the creation body it cannot
 * carry them, and the user to change has to be named outside this body.
 */
#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The body that updates the backend's user; absent fields are left out and so left unchanged.
struct GithubComAudioTranscriptionBackendInternalModelsUserUpdateParams {
    std::optional<QString> email = {};
    std::optional<bool> hasStartedFirstRecording = {};
    std::optional<double> totalTranscriptionTime = {};
    std::optional<double> transcribedWpm = {};
    // To set the count to zero, assign 0; a default-constructed member is absent, which is not the
    // same.
    std::optional<qint64> transcriptionWordCount = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsUserUpdateParams&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsUserUpdateParams;
        return std::tuple{
            field("email", &R::email),
            field("has_started_first_recording", &R::hasStartedFirstRecording),
            field("total_transcription_time", &R::totalTranscriptionTime),
            field("transcribed_wpm", &R::transcribedWpm),
            field("transcription_word_count", &R::transcriptionWordCount),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsUserUpdateParams& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
