/*
 * Records the backend's receipt for an uploaded job, including the status it gave at that moment;
 * the value does not change by itself as the job moves on.
 */
#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsJobStatus.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <tuple>

namespace orvix {

// The answer to a job upload. Only "job_id" is used, to poll the job, but every field is required.
struct GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse {
    QString createdAt;
    QString jobId;
    // Takes part in equality and hashing, so two receipts with the same jobId but latencies of 12
    // and 15 are different values. Compare jobId alone to ask whether they concern the same job.
    qint64 latencyMs;
    GithubComAudioTranscriptionBackendInternalModelsJobStatus status;
    QString statusUrl;
    QString websocketUrl;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse;
        return std::tuple{
            field("created_at", &R::createdAt),
            field("job_id", &R::jobId),
            field("latency_ms", &R::latencyMs),
            field("status", &R::status),
            field("status_url", &R::statusUrl),
            field("websocket_url", &R::websocketUrl),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
