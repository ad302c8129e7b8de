/*
 * Describes one user record as a plain value that the shared coding and hashing helpers can work
 * on. codingFields() ties each member to its snake_case key, the defaulted equality compares the
 * members directly, and qHash hands the whole record to qHashRecord. A new member therefore needs
 * its own entry in codingFields(), while equality picks it up by itself.
 */
#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The backend's user. Every field is optional; its time stamps stay the backend's text.
struct GithubComAudioTranscriptionBackendInternalModelsUser {
    std::optional<QString> createdAt = {};
    std::optional<QString> deletedAt = {};
    std::optional<QString> email = {};
    std::optional<QString> firstSeen = {};
    std::optional<bool> hasStartedFirstRecording = {};
    std::optional<QString> id = {};
    std::optional<qint64> llmActionCount = {};
    std::optional<qint64> llmInputTokens = {};
    std::optional<qint64> llmOutputTokens = {};
    // Held as its own value: nothing here adds up the input and output counts or checks them
    // against it.
    std::optional<qint64> llmTotalTokens = {};
    std::optional<double> totalTranscriptionTime = {};
    std::optional<double> transcribedWpm = {};
    std::optional<qint64> transcriptionWordCount = {};
    std::optional<QString> updatedAt = {};

    // An absent value differs from a present zero or empty text, so a record with llmActionCount 0
    // is not equal to one without it.
    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsUser&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsUser;
        return std::tuple{
            field("created_at", &R::createdAt),
            field("deleted_at", &R::deletedAt),
            field("email", &R::email),
            field("first_seen", &R::firstSeen),
            field("has_started_first_recording", &R::hasStartedFirstRecording),
            field("id", &R::id),
            field("llm_action_count", &R::llmActionCount),
            field("llm_input_tokens", &R::llmInputTokens),
            field("llm_output_tokens", &R::llmOutputTokens),
            field("llm_total_tokens", &R::llmTotalTokens),
            field("total_transcription_time", &R::totalTranscriptionTime),
            field("transcribed_wpm", &R::transcribedWpm),
            field("transcription_word_count", &R::transcriptionWordCount),
            field("updated_at", &R::updatedAt),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsUser& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
