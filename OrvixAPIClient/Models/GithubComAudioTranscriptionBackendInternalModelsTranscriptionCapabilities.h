/*
 * Describes one provider's limits and features as a flat value with no optional members, so an
 * unsupported feature is false rather than absent.
 */
#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QList>
#include <QString>

#include <tuple>

namespace orvix {

// What a transcription provider of the backend's catalogue accepts and can do.
struct GithubComAudioTranscriptionBackendInternalModelsTranscriptionCapabilities {
    // Counted in megabytes, while the upload answer's audioSizeBytes is in bytes; convert one
    // before comparing them.
    qint64 maxFileSizeMb;
    // Both lists compare in sequence, so "mp3", "wav" is unequal to "wav", "mp3" although the same
    // formats are listed.
    QList<QString> supportedFormats;
    QList<QString> supportedLanguages;
    // The flags and the size limit have no initialisers; empty braces on the record give false and
    // 0.
    bool supportsDiarization;
    bool supportsLanguageDetection;
    bool supportsStreaming;
    bool supportsTimestamps;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsTranscriptionCapabilities&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsTranscriptionCapabilities;
        return std::tuple{
            field("max_file_size_mb", &R::maxFileSizeMb),
            field("supported_formats", &R::supportedFormats),
            field("supported_languages", &R::supportedLanguages),
            field("supports_diarization", &R::supportsDiarization),
            field("supports_language_detection", &R::supportsLanguageDetection),
            field("supports_streaming", &R::supportsStreaming),
            field("supports_timestamps", &R::supportsTimestamps),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsTranscriptionCapabilities& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
