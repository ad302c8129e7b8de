#include "transcripts/SpeakerSegment.h"

#include "transcripts/Transcript.h"

#include "transcripts/DiarizedTranscript.h"
#include "transcripts/Speaker.h"

namespace orvix {

void SpeakerSegment::updateSpeaker(const std::shared_ptr<Speaker>& speaker)
{
    setSpeaker(speaker);
}

std::shared_ptr<SpeakerSegment> SpeakerSegment::make(
    const QString& text, double startTime, double endTime, qint64 wordCount, double avgConfidence, qint64 orderIndex)
{
    auto s = std::make_shared<SpeakerSegment>();
    s->setId(QUuid::createUuid());
    s->setText(text);
    s->setStartTime(startTime);
    s->setEndTime(endTime);
    s->setWordCount(wordCount);
    s->setAvgConfidence(avgConfidence);
    s->setCreatedAt(QDateTime::currentDateTimeUtc());
    s->setOrderIndex(orderIndex);
    return s;
}

QString SpeakerSegment::speakerName() const
{
    const auto s = speaker();
    return s ? s->displayName() : QStringLiteral("Unknown Speaker");
}

std::optional<qint64> SpeakerSegment::speakerId() const
{
    const auto s = speaker();
    return s ? std::optional<qint64>(s->speakerId()) : std::nullopt;
}

Color SpeakerSegment::speakerColor() const
{
    const auto s = speaker();
    return s ? s->color() : Color::systemGray();
}

bool SpeakerSegment::hasIdentifiedSpeaker() const
{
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
