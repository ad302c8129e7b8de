#pragma once

#include "speechtotext/DirectTranscription.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace orvix {

// When two neighbouring segments of one speaker join into one block.
struct DirectSpeakerSegmentMergeThresholds {
    double standardGapSeconds = 0;
    double microGapSeconds = 0;
    double microDurationSeconds = 0;
    qint64 microWordCount = 0;
    double negativeGapToleranceSeconds = 0;
    double maxMergedBlockDurationSeconds = 0;
    qint64 maxMergedWordCount = 0;
    bool operator==(const DirectSpeakerSegmentMergeThresholds&) const = default;

    static DirectSpeakerSegmentMergeThresholds accuracyOriented() { return {1.25, 2.5, 1.1, 3, -0.15, 45, 80}; }
};

struct DirectSpeakerSegmentMergeStatistics {
    qint64 originalSegmentCount = 0;
    qint64 mergedSegmentCount = 0;
    qint64 mergeOperations = 0;
    qint64 sameSpeakerAdjacencyBefore = 0;
    qint64 sameSpeakerAdjacencyAfter = 0;
    bool operator==(const DirectSpeakerSegmentMergeStatistics&) const = default;
};

// Joins neighbouring segments of the same speaker (ids equal once trimmed) into readable turns, greedily
// from the left: close ones always, short ones across a wider gap, and any that continue an unfinished
// sentence; never across more overlap than the tolerance. Pure.
namespace DirectSpeakerSegmentMerger {

struct Merged {
    QList<DirectSpeakerSegment> segments;
    DirectSpeakerSegmentMergeStatistics statistics;
};

Merged mergeAdjacentSameSpeakerSegments(const QList<DirectSpeakerSegment>& segments,
    const DirectSpeakerSegmentMergeThresholds& thresholds = DirectSpeakerSegmentMergeThresholds::accuracyOriented());

// Whether the text ends a sentence: ".", "!" or "?" last, once closing quotes and brackets are skipped.
bool endsWithSentenceTerminator(const QString& text);

} // namespace DirectSpeakerSegmentMerger

// Gives the speaker labels of one transcription small ids in order of first appearance: "Speaker 1",
// "speaker_1", "SPEAKER-1" and "1" are one speaker. One mapper per transcription run.
class DirectSpeakerIdentityMapper {
public:
    std::optional<qint64> speakerId(const std::optional<QString>& label);
    // "Speaker <n>" for a number or "speaker_<n>", else the label in title case; none for a blank label.
    static std::optional<QString> speakerDisplayName(const std::optional<QString>& label);

    QHash<QString, qint64> mapping;
    qint64 nextId = 0;
};

} // namespace orvix
