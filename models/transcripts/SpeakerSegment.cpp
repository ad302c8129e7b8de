/*
 * Gives a transcript segment its display values, reading the speaker's name, number and colour
 * through the `records::` templates instead of keeping copies in this file. Time and text
 * formatting use the same helpers as the value type `SpeakerSegmentData`.
 */
#include "transcripts/SpeakerSegment.h"

#include "schema/AppSchema6RecordTraits.h"
#include "transcripts/DiarizedTranscript.h"
#include "transcripts/Speaker.h"
#include "transcripts/Transcript.h"

namespace orvix {

void SpeakerSegment::updateSpeaker(const std::shared_ptr<Speaker>& speaker)
{
    setSpeaker(speaker);
}

std::shared_ptr<SpeakerSegment> SpeakerSegment::make(
    const QString& text, double startTime, double endTime, qint64 wordCount, double avgConfidence, qint64 orderIndex)
{
    return records::makeSegment<SpeakerSegment>(text, startTime, endTime, wordCount, avgConfidence, orderIndex);
}

QString SpeakerSegment::speakerName() const
{
    return records::segmentSpeakerName(*this);
}

std::optional<qint64> SpeakerSegment::speakerId() const
{
    return records::segmentSpeakerId(*this);
}

Color SpeakerSegment::speakerColor() const
{
    return records::segmentSpeakerColor(*this);
}

bool SpeakerSegment::hasIdentifiedSpeaker() const
{
    // Depends on the link alone: a speaker that still has its default name counts as identified.
    return speaker() != nullptr;
}

QString SpeakerSegment::formatTime(double seconds)
{
    return formatMinutesSeconds(seconds);
}

QString SpeakerSegment::truncatedText(int maxLength) const
{
    return truncatedToCharacters(text(), maxLength);
}

ORVIX_DEFINE_MODEL(SpeakerSegment)

} // namespace orvix
