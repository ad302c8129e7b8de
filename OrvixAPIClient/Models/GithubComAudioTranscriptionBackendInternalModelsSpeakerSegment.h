#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// A stretch of a backend transcript spoken by one speaker. Not the application's stored speaker segment:
// this one is strict, and its speaker identifier stays the backend's text.
struct GithubComAudioTranscriptionBackendInternalModelsSpeakerSegment {
    double avgConfidence;
    QString endFormatted;
    double endTime;
    std::optional<QString> speakerId = {};
    QString speakerName;
    QString startFormatted;
    double startTime;
    QString text;
    qint64 wordCount;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsSpeakerSegment&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsSpeakerSegment;
        return std::tuple{
            field("avg_confidence", &R::avgConfidence),
            field("end_formatted", &R::endFormatted),
            field("end_time", &R::endTime),
            field("speaker_id", &R::speakerId),
            field("speaker_name", &R::speakerName),
            field("start_formatted", &R::startFormatted),
            field("start_time", &R::startTime),
            field("text", &R::text),
            field("word_count", &R::wordCount),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsSpeakerSegment& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
