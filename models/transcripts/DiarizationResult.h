#pragma once

#include "Coding.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

// The words of a transcription with their timings and speakers, and the
// vocabulary of a speaker-diarization result.

namespace orvix {

// A word with its timing as transcripts store and exchange it. Its JSON form
// is fixed: stored transcripts hold lists of it.
struct TranscriptionWord {
    QString text;
    double startTime = 0;
    double endTime = 0;
    std::optional<double> confidence;
    // The speaker label as the recogniser gives it ("2", "speaker_1", …).
    std::optional<QString> speakerId;

    bool operator==(const TranscriptionWord&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("text", &TranscriptionWord::text), field("startTime", &TranscriptionWord::startTime),
            field("endTime", &TranscriptionWord::endTime), field("confidence", &TranscriptionWord::confidence),
            field("speakerId", &TranscriptionWord::speakerId)};
    }
};

// A speaker segment as a direct speech provider delivers it.
struct DiarizationInputSegment {
    qint64 speakerId = 0;
    double startTime = 0;
    double endTime = 0;
    QString text;

    bool operator==(const DiarizationInputSegment&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("speakerId", &DiarizationInputSegment::speakerId),
            field("startTime", &DiarizationInputSegment::startTime),
            field("endTime", &DiarizationInputSegment::endTime), field("text", &DiarizationInputSegment::text)};
    }
};

// A recogniser's speaker label read as a speaker number: a plain base-10
// integer with at most one leading sign and nothing around it ("2", "+2",
// "-1"). Names, "speaker_1", " 2" and the empty label give none.
std::optional<qint64> speakerNumber(const std::optional<QString>& label);

// The one word shape into which the system's word records are converted
// before diarization.
struct UnifiedWord {
    QString text;
    std::optional<QString> punctuatedText;
    double startTime = 0;
    double endTime = 0;
    double confidence = 1.0;
    std::optional<qint64> speakerId;

    bool operator==(const UnifiedWord&) const = default;

    // A word without confidence counts as certain (1.0); its speaker label
    // becomes a number when it is one.
    static UnifiedWord from(const TranscriptionWord& word);
};

// Tuning values of a diarization run.
struct DiarizationOptions {
    double minSegmentDuration = 0.5;
    double maxWordGap = 2.0;
    bool mergeAdjacentSegments = true;
    bool applyTextReplacements = true;
    bool preservePunctuation = true;

    bool operator==(const DiarizationOptions&) const = default;

    static constexpr DiarizationOptions default_() { return {0.5, 2.0, true, true, true}; }
    static constexpr DiarizationOptions highPrecision() { return {0.3, 1.0, false, true, true}; }
    static constexpr DiarizationOptions conversational() { return {1.0, 3.0, true, true, true}; }
};

struct ProcessedSpeakerSegment {
    qint64 speakerId = 0;
    QString speakerName;
    QString text;
    double startTime = 0;
    double endTime = 0;
    int wordCount = 0;
    double avgConfidence = 0;
    int orderIndex = 0;

    bool operator==(const ProcessedSpeakerSegment&) const = default;

    double duration() const { return endTime - startTime; }
    // "mm:ss.hh"; minutes are not wrapped at the hour.
    QString startFormatted() const;
    QString endFormatted() const;
};

struct IdentifiedSpeaker {
    qint64 id = 0;
    QString displayName;
    int segmentCount = 0;
    double totalDuration = 0;
    int totalWordCount = 0;
    double firstAppearance = 0;
    double lastAppearance = 0;

    bool operator==(const IdentifiedSpeaker&) const = default;

    // Share of `totalDuration` in the given total, in percent; 0 for a total of 0 or less.
    double speakingPercentage(double of) const { return of > 0 ? totalDuration / of * 100 : 0; }
};

struct DiarizationStatistics {
    double processingTime = 0;
    int wordsProcessed = 0;
    int segmentsCreated = 0;
    int speakersIdentified = 0;
    double averageSegmentDuration = 0;
    double averageConfidence = 0;
    bool hasTimestamps = false;
    bool hasSpeakerInfo = false;

    bool operator==(const DiarizationStatistics&) const = default;
};

struct DiarizationResult {
    QList<ProcessedSpeakerSegment> segments;
    QList<IdentifiedSpeaker> speakers;
    double totalDuration = 0;
    int totalWordCount = 0;
    DiarizationStatistics statistics;

    bool operator==(const DiarizationResult&) const = default;
};

// Seconds as "%02d:%02d.%02d" of whole minutes, seconds and hundredths, each
// cut toward zero (59.999 s is "00:59.99"). Needs a finite, non-negative time.
QString formatDiarizationTime(double seconds);

} // namespace orvix
