#pragma once

#include "backend/GithubComAudioTranscriptionBackendInternalModelsModelInfo.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QList>

#include <tuple>

namespace orvix {

// The backend's language-model catalogue. One model that fails to decode (an access type or tier this
// build does not know among them) fails the whole list, as the backend's other clients expect: a
// catalogue that gains such a value reads as no catalogue at all until the client learns it.
struct GithubComAudioTranscriptionBackendInternalModelsModelsResponse {
    QList<GithubComAudioTranscriptionBackendInternalModelsModelInfo> data;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsModelsResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsModelsResponse;
        return std::tuple{
            field("data", &R::data),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsModelsResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
