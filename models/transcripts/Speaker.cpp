/*
 * Turns a stored speaker into what a screen shows: name, colour, avatar text, times and share of
 * the transcript. Creation, defaults, colour and statistics go through the `records::` templates,
 * which are handed the speaker itself or its type; only the avatar text is worked out here. Times
 * shown from the totals are as fresh as the last `updateStatistics()`, while `hasSpokenContent()`
 * looks at the linked segments directly.
 */
#include "transcripts/Speaker.h"

#include "schema/AppSchema6RecordTraits.h"
#include "transcripts/DiarizedTranscript.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QRegularExpression>

namespace orvix {

QString Speaker::defaultColorForSpeaker(qint64 speakerId)
{
    return records::defaultSpeakerColor(speakerId);
}

QString Speaker::defaultName(qint64 speakerId)
{
    return records::defaultSpeakerName(speakerId);
}

QString Speaker::avatarInitial(const QString& nameOrLabel)
{
    // Anchored at both ends, so the whole trimmed text must be a number with or without the
    // prefix: "Speaker 12" gives "12", but "Speaker 2b" falls through and gives "S".
    static const QRegularExpression numbered(
        QStringLiteral("^(?:speaker[ _]?)?([0-9]+)$"), QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = nameOrLabel.trimmed();
    if (const QRegularExpressionMatch match = numbered.match(trimmed); match.hasMatch())
        return match.captured(1);
    // Split by code point, not by UTF-16 unit, so a letter stored as a surrogate pair is not cut
    // in half.
    const QList<uint> points = trimmed.toUcs4();
    if (points.isEmpty() || !QChar::isLetter(char32_t(points.constFirst())))
        return {};
    const char32_t first = points.constFirst();
    const QString upper = QString::fromUcs4(&first, 1).toUpper();
    // A letter whose capital is two characters ("ß") keeps its own form: one character fits the circle.
    return upper.toUcs4().size() == 1 ? upper : QString::fromUcs4(&first, 1);
}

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

Color Speaker::color() const
{
    return records::speakerColor(*this);
}

QString Speaker::formattedSpeakingTime() const
{
    // Minutes run past the hour: 3725 seconds show as "62:05".
    return formatMinutesSeconds(totalSpeakingTime());
}

double Speaker::speakingTimePercentage() const
{
    return records::speakingTimePercentage(*this);
}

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

} // namespace orvix
