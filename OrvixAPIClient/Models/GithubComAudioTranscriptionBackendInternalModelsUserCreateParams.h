/*
 * Holds the values for creating a user, with codingFields() giving the key for each member and
 * equality and hashing working on the whole value. Unlike the user record, it has no creation,
 * update or deletion stamps and no LLM counters, but a caller can set the id and first_seen.
 */
#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The body that creates the backend's user.
struct GithubComAudioTranscriptionBackendInternalModelsUserCreateParams {
    std::optional<QString> email = {};
    std::optional<QString> firstSeen = {};
    // false is a value of its own here, distinct from leaving the member unset.
    std::optional<bool> hasStartedFirstRecording = {};
    std::optional<QString> id = {};
    std::optional<double> totalTranscriptionTime = {};
    std::optional<double> transcribedWpm = {};
    std::optional<qint64> transcriptionWordCount = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsUserCreateParams&) const = default;
    // The entries point at members rather than hold values, so the table needs no instance.
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsUserCreateParams;
        return std::tuple{
            field("email", &R::email),
            field("first_seen", &R::firstSeen),
            field("has_started_first_recording", &R::hasStartedFirstRecording),
            field("id", &R::id),
            field("total_transcription_time", &R::totalTranscriptionTime),
            field("transcribed_wpm", &R::transcribedWpm),
            field("transcription_word_count", &R::transcriptionWordCount),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsUserCreateParams& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
