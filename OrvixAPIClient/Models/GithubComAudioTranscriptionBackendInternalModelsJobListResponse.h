#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsJobSummary.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsPagination.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QList>

#include <tuple>

namespace orvix {

// One page of the job list. One summary that fails to decode fails the page.
struct GithubComAudioTranscriptionBackendInternalModelsJobListResponse {
    QList<GithubComAudioTranscriptionBackendInternalModelsJobSummary> jobs;
    GithubComAudioTranscriptionBackendInternalModelsPagination pagination;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsJobListResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsJobListResponse;
        return std::tuple{
            field("jobs", &R::jobs),
            field("pagination", &R::pagination),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsJobListResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
