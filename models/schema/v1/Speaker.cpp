/*
 * Connects the version 1 speaker to the record operations in the records namespace, which receive
 * either the arguments or the speaker itself and read it through its accessors. Two answers are
 * formed here instead: the formatted time from the stored total, and the presence of speech from
 * the linked segments. RecordTraits.h only forward-declares the record types, so the sibling
 * headers included here supply their full definitions.
 */
#include "schema/v1/Speaker.h"

#include "schema/v1/AudioRecording.h"
#include "schema/v1/RecordTraits.h"
#include "schema/v1/SpeakerSegment.h"
#include "schema/v1/ToolDefinition.h"
#include "schema/v1/Transcript.h"
#include "schema/v1/TranscriptionMode.h"
#include "transcripts/DiarizedTranscript.h"

namespace orvix::AppSchema1 {

std::shared_ptr<Speaker> Speaker::make(qint64 speakerId, std::optional<QString> displayName,
    std::optional<QString> colorHex, std::optional<qint64> displayOrder, bool isPrimary, bool isActive,
    double totalSpeakingTime, qint64 totalWordCount, double averageConfidence)
{
    return records::makeSpeaker<Speaker>(speakerId, std::move(displayName), std::move(colorHex), displayOrder,
        isPrimary, isActive, totalSpeakingTime, totalWordCount, averageConfidence);
}

std::shared_ptr<Speaker> Speaker::createFromBackend(
    qint64 speakerId, const std::shared_ptr<Transcript>& transcript, std::optional<QString> displayName)
{
    return records::createSpeakerFromBackend<Speaker>(speakerId, transcript, std::move(displayName));
}

QString Speaker::defaultColorForSpeaker(qint64 speakerId)
{
    return records::defaultSpeakerColor(speakerId);
}

QString Speaker::defaultName(qint64 speakerId)
{
    return records::defaultSpeakerName(speakerId);
}

Color Speaker::color() const
{
    return records::speakerColor(*this);
}

// Reads the stored total, not the segments, so the text is only as current as the last write to
// totalSpeakingTime. A total of 125 seconds gives "02:05".
QString Speaker::formattedSpeakingTime() const
{
    return formatMinutesSeconds(totalSpeakingTime());
}

double Speaker::speakingTimePercentage() const
{
    return records::speakingTimePercentage(*this);
}

// Looks at the linked segments alone: a speaker made with a totalSpeakingTime of 30 but no
// segments still answers false.
bool Speaker::hasSpokenContent() const
{
    return !segments().isEmpty();
}

std::optional<double> Speaker::firstSpeakingTime() const
{
    return records::firstSpeakingTime(*this);
}

std::optional<double> Speaker::lastSpeakingTime() const
{
    return records::lastSpeakingTime(*this);
}

void Speaker::updateStatistics()
{
    records::updateStatistics(*this);
}

ORVIX_DEFINE_MODEL(Speaker)

} // namespace orvix::AppSchema1
