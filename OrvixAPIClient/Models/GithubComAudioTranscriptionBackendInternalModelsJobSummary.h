#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsJobStatus.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// One entry of a page of the job list.
struct GithubComAudioTranscriptionBackendInternalModelsJobSummary {
    std::optional<QString> completedAt = {};
    QString createdAt;
    QString jobId;
    qint64 progress;
    GithubComAudioTranscriptionBackendInternalModelsJobStatus status;
    QString updatedAt;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsJobSummary&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsJobSummary;
        return std::tuple{
            field("completed_at", &R::completedAt),
            field("created_at", &R::createdAt),
            field("job_id", &R::jobId),
            field("progress", &R::progress),
            field("status", &R::status),
            field("updated_at", &R::updatedAt),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsJobSummary& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
