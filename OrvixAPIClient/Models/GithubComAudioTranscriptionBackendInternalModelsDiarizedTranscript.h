#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsSpeakerSegment.h"

#include "Coding.h"
#include "RecordHash.h"

#include <QList>

#include <tuple>

namespace orvix {

// A backend transcript cut into speaker turns. Not the application's stored diarized transcript.
struct GithubComAudioTranscriptionBackendInternalModelsDiarizedTranscript {
    QList<GithubComAudioTranscriptionBackendInternalModelsSpeakerSegment> segments;
    qint64 speakerCount;
    double totalDuration;
    qint64 totalWords;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsDiarizedTranscript&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsDiarizedTranscript;
        return std::tuple{
            field("segments", &R::segments),
            field("speaker_count", &R::speakerCount),
            field("total_duration", &R::totalDuration),
            field("total_words", &R::totalWords),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsDiarizedTranscript& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
