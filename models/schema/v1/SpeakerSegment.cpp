/*
 * Connects the version 1 segment to the record operations in the records namespace and to the text
 * and time helpers. Name, number and colour of the speaker are worked out from the segment on each
 * call and are not stored in it.
 */
#include "schema/v1/SpeakerSegment.h"

#include "schema/v1/AudioRecording.h"
#include "schema/v1/RecordTraits.h"
#include "schema/v1/Speaker.h"
#include "schema/v1/ToolDefinition.h"
#include "schema/v1/Transcript.h"
#include "schema/v1/TranscriptionMode.h"
#include "transcripts/DiarizedTranscript.h"

namespace orvix::AppSchema1 {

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

QString SpeakerSegment::formatTime(double seconds)
{
    return formatMinutesSeconds(seconds);
}

// Works on a copy of the text, with the limit counted in characters by the helper; the stored text
// stays whole.
QString SpeakerSegment::truncatedText(int maxLength) const
{
    return truncatedToCharacters(text(), maxLength);
}

ORVIX_DEFINE_MODEL(SpeakerSegment)

} // namespace orvix::AppSchema1
