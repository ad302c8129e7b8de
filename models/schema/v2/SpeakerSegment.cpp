/*
 * Gives the version-2 segment its behaviour by handing each call to shared functions, so a change
 * made there can reach beyond this version. Speaker details are worked out from the segment itself
 * on each call, not kept in fields here.
 */
#include "schema/v2/SpeakerSegment.h"

#include "schema/v2/AudioRecording.h"
#include "schema/v2/RecordTraits.h"
#include "schema/v2/Speaker.h"
#include "schema/v2/ToolDefinition.h"
#include "schema/v2/Transcript.h"
#include "schema/v2/TranscriptionMode.h"
#include "transcripts/DiarizedTranscript.h"

namespace orvix::AppSchema2 {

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

// Static: it formats the number it is given and reads no segment, so it serves start times, end
// times and lengths alike.
QString SpeakerSegment::formatTime(double seconds)
{
    return formatMinutesSeconds(seconds);
}

// Cuts the returned copy only; the segment's stored text stays whole.
QString SpeakerSegment::truncatedText(int maxLength) const
{
    return truncatedToCharacters(text(), maxLength);
}

ORVIX_DEFINE_MODEL(SpeakerSegment)

} // namespace orvix::AppSchema2
