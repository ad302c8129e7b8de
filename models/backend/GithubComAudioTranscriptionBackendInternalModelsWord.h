#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// One recognised word as the backend returns it in a transcript's "words"
// (snake_case wire keys). Declared here rather than with the API client's
// wire records because the diarization records convert it.
struct GithubComAudioTranscriptionBackendInternalModelsWord {
    double confidence = 0;
    double end = 0;
    std::optional<QString> punctuatedText = {};
    std::optional<QString> speaker = {};
    double start = 0;
    QString text;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsWord&) const = default;
    static constexpr auto codingFields()
    {
        using W = GithubComAudioTranscriptionBackendInternalModelsWord;
        return std::tuple{field("confidence", &W::confidence), field("end", &W::end),
            field("punctuated_text", &W::punctuatedText), field("speaker", &W::speaker), field("start", &W::start),
            field("text", &W::text)};
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsWord& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
