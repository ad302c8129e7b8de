#include "transcripts/Speaker.h"

#include "transcripts/DiarizedTranscript.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

namespace orvix {

namespace {
constexpr QStringView palette[] = {u"#007AFF", u"#34C759", u"#FF9500", u"#AF52DE", u"#FF2D92", u"#5AC8FA", u"#5856D6",
    u"#FF3B30", u"#FF9500", u"#32D74B"};
}

QString Speaker::defaultColorForSpeaker(qint64 speakerId)
{
    return palette[((speakerId % 10) + 10) % 10].toString();
}

QString Speaker::defaultName(qint64 speakerId)
{
    // Computed unsigned for non-negative numbers, so the largest one has a successor too.
    const QString number = speakerId >= 0 ? QString::number(quint64(speakerId) + 1) : QString::number(speakerId + 1);
    return QStringLiteral("Speaker ") + number;
}

std::shared_ptr<Speaker> Speaker::make(qint64 speakerId, std::optional<QString> displayName,
    std::optional<QString> colorHex, std::optional<qint64> displayOrder, bool isPrimary, bool isActive,
    double totalSpeakingTime, qint64 totalWordCount, double averageConfidence)
{
    auto s = std::make_shared<Speaker>();
    s->setId(QUuid::createUuid());
    s->setSpeakerId(speakerId);
    s->setDisplayName(displayName.value_or(defaultName(speakerId)));
    s->setColorHex(colorHex.value_or(defaultColorForSpeaker(speakerId)));
    s->setDisplayOrder(displayOrder.value_or(speakerId));
    s->setIsPrimary(isPrimary);
    s->setIsActive(isActive);
    s->setTotalSpeakingTime(totalSpeakingTime);
    s->setTotalWordCount(totalWordCount);
    s->setAverageConfidence(averageConfidence);
    s->setFirstDetected(QDateTime::currentDateTimeUtc());
    s->setLastActive(QDateTime::currentDateTimeUtc());
    return s;
}

std::shared_ptr<Speaker> Speaker::createFromBackend(
    qint64 speakerId, const std::shared_ptr<Transcript>& transcript, std::optional<QString> displayName)
{
    auto s = make(speakerId, std::move(displayName));
    s->setTranscript(transcript);
    return s;
}

Color Speaker::color() const
{
    return Color::fromHex(colorHex()).value_or(Color::systemGray());
}

QString Speaker::formattedSpeakingTime() const
{
    return formatMinutesSeconds(totalSpeakingTime());
}

double Speaker::speakingTimePercentage() const
{
    const auto t = transcript();
    if (!t)
        return 0;
    const auto diarized = t->diarizedTranscript();
    if (!diarized || !(diarized->totalDuration > 0))
        return 0;
    return totalSpeakingTime() / diarized->totalDuration * 100;
}

bool Speaker::hasSpokenContent() const
{
    return !segments().isEmpty();
}

std::optional<double> Speaker::firstSpeakingTime() const
{
    std::optional<double> first;
    for (const auto& segment : segments()) {
        if (!first || segment->startTime() < *first)
            first = segment->startTime();
    }
    return first;
}

std::optional<double> Speaker::lastSpeakingTime() const
{
    std::optional<double> last;
    for (const auto& segment : segments()) {
        if (!last || segment->endTime() > *last)
            last = segment->endTime();
    }
    return last;
}

void Speaker::updateStatistics()
{
    const auto list = segments();
    if (list.isEmpty())
        return;
    double time = 0, confidence = 0;
    qint64 words = 0;
    for (const auto& segment : list) {
        time += segment->endTime() - segment->startTime();
        words += segment->wordCount();
        confidence += segment->avgConfidence();
    }
    setTotalSpeakingTime(time);
    setTotalWordCount(words);
    setAverageConfidence(confidence / double(list.size()));
    auto earliest = list.first(), latest = list.first();
    for (const auto& segment : list) {
        if (segment->startTime() < earliest->startTime())
            earliest = segment;
        if (segment->endTime() > latest->endTime())
            latest = segment;
    }
    setFirstDetected(earliest->createdAt());
    setLastActive(latest->createdAt());
}

ORVIX_DEFINE_MODEL(Speaker)

} // namespace orvix
