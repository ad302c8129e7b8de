/*
 * Reads and writes a diarized transcript as JSON, groups its segments by speaker, and prepares
 * times, colours and shortened text for display. The counts and total duration are carried as
 * stored, not recomputed from the segments.
 */
#include "transcripts/DiarizedTranscript.h"

#include "UnicodeText.h"

#include <cmath>

namespace orvix {

QString formatMinutesSeconds(double seconds)
{
    // Beyond what a 64-bit count of seconds holds (or not a number) reads as zero.
    const qint64 s = std::isfinite(seconds) && std::abs(seconds) < 9.2e18 ? qint64(seconds) : 0;
    // The fraction is cut and minutes pass 59: 3725.9 s reads "62:05".
    return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
}

QString truncatedToCharacters(const QString& text, int maxLength)
{
    // Counting graphemes rather than QChars keeps a cut from splitting an emoji or an accented
    // letter.
    const QStringList characters = unicode::graphemes(text);
    if (characters.size() <= maxLength)
        return text;
    // The dots come on top of the limit: "hello" cut to 3 gives "hel...". A negative limit is
    // raised to 0 because mid() takes -1 as "everything to the end".
    return QStringList(characters.mid(0, qMax(maxLength, 0))).join(QString()) + QStringLiteral("...");
}

Color SpeakerSegmentData::speakerColor() const
{
    if (!speakerId)
        return Color::systemGray();
    // The 8 in the index must match the palette's length. Speaker -1 gives -1 + 8 = 7, red;
    // speakers 0 and 8 share blue.
    static const Color palette[] = {Color::systemBlue(), Color::systemGreen(), Color::systemOrange(),
        Color::systemPurple(), Color::systemPink(), Color::systemTeal(), Color::systemIndigo(), Color::systemRed()};
    // Negative numbers wrap into the palette as well.
    return palette[((*speakerId % 8) + 8) % 8];
}

QString SpeakerSegmentData::truncatedText(int maxLength) const
{
    return truncatedToCharacters(text, maxLength);
}

DiarizedTranscript DiarizedTranscript::decode(const JsonDecoder& decoder)
{
    DiarizedTranscript d;
    d.segments = decoder.decodeOr<QList<SpeakerSegmentData>>("segments", {});
    d.speakerCount = decoder.decodeOr<qint64>("speaker_count", 0);
    d.totalDuration = decoder.decodeOr<double>("total_duration", 0);
    d.totalWords = decoder.decodeOr<qint64>("total_words", 0);
    return d;
}

void DiarizedTranscript::encode(JsonEncoder& encoder) const
{
    encoder.encode("segments", segments);
    encoder.encode("speaker_count", speakerCount);
    encoder.encode("total_duration", totalDuration);
    encoder.encode("total_words", totalWords);
}

QHash<QString, QList<SpeakerSegmentData>> DiarizedTranscript::segmentsBySpeaker() const
{
    // Keys are composed (NFC) names, so two spellings of the same accented name fall into one
    // group. Segments keep their order within a group; the groups themselves have none.
    QHash<QString, QList<SpeakerSegmentData>> groups;
    for (const auto& segment : segments)
        groups[segment.speakerName.normalized(QString::NormalizationForm_C)].append(segment);
    return groups;
}

QHash<QString, double> DiarizedTranscript::speakingTimePerSpeaker() const
{
    QHash<QString, double> times;
    // Called on a temporary, asKeyValueRange() takes the hash over, so it lives as long as the
    // loop.
    for (const auto& [name, list] : segmentsBySpeaker().asKeyValueRange()) {
        double sum = 0;
        for (const auto& segment : list)
            sum += segment.duration();
        times.insert(name, sum);
    }
    return times;
}

QString DiarizedTranscript::formattedDuration() const
{
    return formatMinutesSeconds(totalDuration);
}

} // namespace orvix
