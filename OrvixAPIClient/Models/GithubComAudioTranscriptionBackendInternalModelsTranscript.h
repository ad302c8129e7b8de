/*
 * Carries the transcribed text with optional detail around it. Speaker turns and word timings are
 * nested records, so a transcript copies, compares and hashes together with them.
 */
#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsDiarizedTranscript.h"
#include "backend/GithubComAudioTranscriptionBackendInternalModelsWord.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// One transcript as the backend returns it, with its word timings and its speaker turns. Not the
// application's stored transcript.
struct GithubComAudioTranscriptionBackendInternalModelsTranscript {
    std::optional<double> confidence = {};
    std::optional<GithubComAudioTranscriptionBackendInternalModelsDiarizedTranscript> diarizedTranscript = {};
    // Whole seconds, so a fraction of a second has no place here; the upload answer's
    // audioDurationSec is the fractional figure.
    std::optional<qint64> durationSeconds = {};
    std::optional<QString> language = {};
    QString text;
    // A separate figure from the size of words. Either may be present without the other, and
    // nothing here checks that they agree.
    std::optional<qint64> wordCount = {};
    // An absent list is distinct from an empty one, and equality tells the two apart.
    std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsWord>> words = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsTranscript&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsTranscript;
        return std::tuple{
            field("confidence", &R::confidence),
            field("diarized_transcript", &R::diarizedTranscript),
            field("duration_seconds", &R::durationSeconds),
            field("language", &R::language),
            field("text", &R::text),
            field("word_count", &R::wordCount),
            field("words", &R::words),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsTranscript& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
