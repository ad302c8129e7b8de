/*
 * Gathers a finished transcription and the figures of its run into one value. The transcript and
 * each action result are nested records with their own types, so comparing two answers descends
 * into them as well as into the timings.
 */
#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsActionResult.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsTranscript.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The answer to a synchronous transcription upload: the transcript, the figures of the run and the results
// of the post-processing actions the upload asked for.
struct GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse {
    // An absent list and a present but empty one are unequal, so test for presence before reading
    // the size.
    std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsActionResult>> actionResults = {};
    // Seconds with a fraction, whereas the durations ending in Ms are whole milliseconds: 1.5 here
    // corresponds to 1500 there.
    std::optional<double> audioDurationSec = {};
    QString audioFormat;
    qint64 audioSizeBytes;
    std::optional<qint64> llmDurationMs = {};
    QString model;
    // Always has a value, unlike the two optional durations. Nothing in this record makes it equal
    // their sum.
    qint64 processingTimeMs;
    QString provider;
    GithubComAudioTranscriptionBackendInternalModelsTranscript transcript;
    std::optional<qint64> transcriptionDurationMs = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse;
        return std::tuple{
            field("action_results", &R::actionResults),
            field("audio_duration_sec", &R::audioDurationSec),
            field("audio_format", &R::audioFormat),
            field("audio_size_bytes", &R::audioSizeBytes),
            field("llm_duration_ms", &R::llmDurationMs),
            field("model", &R::model),
            field("processing_time_ms", &R::processingTimeMs),
            field("provider", &R::provider),
            field("transcript", &R::transcript),
            field("transcription_duration_ms", &R::transcriptionDurationMs),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
