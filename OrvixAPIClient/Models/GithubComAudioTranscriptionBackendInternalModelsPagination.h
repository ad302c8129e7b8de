#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <tuple>

namespace orvix {

// Where a page of the job list stands in the whole list.
struct GithubComAudioTranscriptionBackendInternalModelsPagination {
    qint64 page;
    qint64 perPage;
    qint64 total;
    qint64 totalPages;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsPagination&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsPagination;
        return std::tuple{
            field("page", &R::page),
            field("per_page", &R::perPage),
            field("total", &R::total),
            field("total_pages", &R::totalPages),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsPagination& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
