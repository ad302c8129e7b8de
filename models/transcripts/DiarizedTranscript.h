#pragma once

#include "Coding.h"
#include "ui/Color.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace orvix {

// One speaker-labelled segment of a diarized transcript. Its coded form is
// fixed (stores of every version hold it); `id` is not coded, so every value
// that comes into being, decoded ones included, has a new one.
struct SpeakerSegmentData {
    QUuid id = QUuid::createUuid();
    std::optional<qint64> speakerId;
    QString speakerName;
    QString text;
    double startTime = 0;
    double endTime = 0;
    QString startFormatted = {};
    QString endFormatted = {};
    qint64 wordCount = 0;
    double avgConfidence = 0;

    bool operator==(const SpeakerSegmentData&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("speaker_id", &SpeakerSegmentData::speakerId),
            field("speaker_name", &SpeakerSegmentData::speakerName), field("text", &SpeakerSegmentData::text),
            field("start_time", &SpeakerSegmentData::startTime), field("end_time", &SpeakerSegmentData::endTime),
            field("start_formatted", &SpeakerSegmentData::startFormatted),
            field("end_formatted", &SpeakerSegmentData::endFormatted),
            field("word_count", &SpeakerSegmentData::wordCount),
            field("avg_confidence", &SpeakerSegmentData::avgConfidence)};
    }

    double duration() const { return endTime - startTime; }
    // Gray without a speaker number, else one of eight named colours by number.
    Color speakerColor() const;
    // The first maxLength user-perceived characters and "..." when longer.
    QString truncatedText(int maxLength) const;
};

// A diarization result as a value: segments in the producer's order and
// totals exactly as supplied (never recomputed).
struct DiarizedTranscript {
    QList<SpeakerSegmentData> segments;
    qint64 speakerCount = 0;
    double totalDuration = 0;
    qint64 totalWords = 0;

    bool operator==(const DiarizedTranscript&) const = default;

    // The document's own keys fall back to empty/zero when missing or null.
    static DiarizedTranscript decode(const JsonDecoder& decoder);
    void encode(JsonEncoder& encoder) const;

    // Grouped by speaker name (not number), each list in document order.
    QHash<QString, QList<SpeakerSegmentData>> segmentsBySpeaker() const;
    QHash<QString, double> speakingTimePerSpeaker() const;
    // "%02d:%02d" of whole minutes and seconds of totalDuration, no hours field.
    QString formattedDuration() const;
};

// "%02d:%02d" of seconds cut toward zero: minutes are not wrapped at the hour.
QString formatMinutesSeconds(double seconds);

// The first maxLength user-perceived characters and "..." when the text is longer.
QString truncatedToCharacters(const QString& text, int maxLength);

} // namespace orvix
