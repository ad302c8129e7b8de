/*
 * Pairs a format name with an optional schema record, which is nested as a value under its own
 * key.
 */
#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsResponseFormatSchema.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The form a language-model answer must take: "json_object", or "json_schema" with its schema.
struct GithubComAudioTranscriptionBackendInternalModelsResponseFormat {
    // Nothing in this type ties the schema to the type text. Whoever builds the record keeps them
    // in step: "json_object" goes with an absent schema, "json_schema" with a filled one.
    std::optional<GithubComAudioTranscriptionBackendInternalModelsResponseFormatSchema> jsonSchema = {};
    QString type;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsResponseFormat&) const = default;
    static constexpr auto codingFields()
    {
        using F = GithubComAudioTranscriptionBackendInternalModelsResponseFormat;
        return std::tuple{field("json_schema", &F::jsonSchema), field("type", &F::type)};
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsResponseFormat& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
