#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsActionResult.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsAudioMetadata.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsEnhancedTranscript.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsJobStatus.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsTranscript.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// One transcription job, the answer to each poll. Its time stamps stay the backend's text.
struct GithubComAudioTranscriptionBackendInternalModelsJobResponse {
    std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsActionResult>> actionResults = {};
    std::optional<GithubComAudioTranscriptionBackendInternalModelsAudioMetadata> audioMetadata = {};
    std::optional<QString> completedAt = {};
    QString createdAt;
    std::optional<GithubComAudioTranscriptionBackendInternalModelsEnhancedTranscript> enhancedTranscript = {};
    std::optional<QString> error = {};
    QString jobId;
    std::optional<qint64> llmDurationMs = {};
    std::optional<double> processingTimeSeconds = {};
    qint64 progress;
    GithubComAudioTranscriptionBackendInternalModelsJobStatus status;
    std::optional<GithubComAudioTranscriptionBackendInternalModelsTranscript> transcript = {};
    std::optional<qint64> transcriptionDurationMs = {};
    QString updatedAt;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsJobResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsJobResponse;
        return std::tuple{
            field("action_results", &R::actionResults),
            field("audio_metadata", &R::audioMetadata),
            field("completed_at", &R::completedAt),
            field("created_at", &R::createdAt),
            field("enhanced_transcript", &R::enhancedTranscript),
            field("error", &R::error),
            field("job_id", &R::jobId),
            field("llm_duration_ms", &R::llmDurationMs),
            field("processing_time_seconds", &R::processingTimeSeconds),
            field("progress", &R::progress),
            field("status", &R::status),
            field("transcript", &R::transcript),
            field("transcription_duration_ms", &R::transcriptionDurationMs),
            field("updated_at", &R::updatedAt),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsJobResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
