/*
 * Defines equality for live transcript snapshots and their speaker segments, comparing text by its
 * Unicode composed form, so "é" as one code point equals "e" plus a combining accent.
 */
#include "realtime/DictationStreaming.h"

namespace orvix {

namespace {

bool canonicallyEqual(const QString& a, const QString& b)
{
    // Identical strings skip the cost of normalizing.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // An absent name equals only another absent one, not an empty string.
    if (!a || !b)
        return a.has_value() == b.has_value();
    return canonicallyEqual(*a, *b);
}

} // namespace

bool DictationStreamingSpeakerSegment::operator==(const DictationStreamingSpeakerSegment& other) const
{
    return id == other.id && canonicallyEqual(speakerId, other.speakerId)
        && canonicallyEqual(speakerName, other.speakerName) && canonicallyEqual(text, other.text)
        && startTime == other.startTime && endTime == other.endTime && confidence == other.confidence;
}

bool DictationStreamingTranscriptSnapshot::operator==(const DictationStreamingTranscriptSnapshot& other) const
{
    // Comparing the lists applies the segment operator above to each pair, in order.
    return canonicallyEqual(confirmedText, other.confirmedText) && canonicallyEqual(pendingText, other.pendingText)
        && isStable == other.isStable && speakerSegments == other.speakerSegments;
}

} // namespace orvix
