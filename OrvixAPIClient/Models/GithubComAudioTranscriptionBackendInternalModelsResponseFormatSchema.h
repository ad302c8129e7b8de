#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The JSON Schema a structured answer must follow, as the backend's language-model proxy takes it.
// The schema document is kept as the JSON object it was given: integers stay integers, booleans stay
// booleans, and members compare regardless of the order they were written in.
struct GithubComAudioTranscriptionBackendInternalModelsResponseFormatSchema {
    QString name;
    QJsonObject schema;
    std::optional<bool> strict = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsResponseFormatSchema&) const = default;
    static constexpr auto codingFields()
    {
        using S = GithubComAudioTranscriptionBackendInternalModelsResponseFormatSchema;
        return std::tuple{field("name", &S::name), field("schema", &S::schema), field("strict", &S::strict)};
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsResponseFormatSchema& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
