/*
 * Carries the length, format and size of an audio input as a plain record, with a table that ties
 * each member to its JSON key.
 */
#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <tuple>

namespace orvix {

// Facts about the audio a job was given.
struct GithubComAudioTranscriptionBackendInternalModelsAudioMetadata {
    // Whole seconds only, so 1.5 seconds cannot be held exactly. None of the three members is
    // optional, so an unknown length could not be told from 0.
    qint64 durationSeconds;
    QString format;
    qint64 sizeBytes;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsAudioMetadata&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsAudioMetadata;
        return std::tuple{
            field("duration_seconds", &R::durationSeconds),
            field("format", &R::format),
            field("size_bytes", &R::sizeBytes),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsAudioMetadata& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
