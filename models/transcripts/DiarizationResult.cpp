/*
 * Reads speaker labels as numbers, reshapes transcription words for diarization and formats
 * segment times. UnifiedWord::from() relies on speakerNumber(), so a word with a named speaker
 * comes out without a speaker id.
 */
#include "transcripts/DiarizationResult.h"

#include <cmath>

namespace orvix {

std::optional<qint64> speakerNumber(const std::optional<QString>& label)
{
    if (!label)
        return std::nullopt;
    QStringView digits = *label;
    // The sign is dropped for the digit check alone; the whole label is parsed below, so "-1"
    // stays negative. A lone "+" ends up empty and "+-1" fails on its second sign.
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits) {
        // ASCII digits only: QString's own parser would also accept blanks around the number.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 number = label->toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt; // out of the 64-bit range
    return number;
}

UnifiedWord UnifiedWord::from(const TranscriptionWord& word)
{
    return {word.text, std::nullopt, word.startTime, word.endTime, word.confidence.value_or(1.0),
        speakerNumber(word.speakerId)};
}

QString formatDiarizationTime(double seconds)
{
    const auto whole = static_cast<qint64>(seconds);
    // For 75.25 s, whole is 75 and the fraction gives 25, which reads "01:15.25".
    const auto hundredths = static_cast<qint64>((seconds - std::trunc(seconds)) * 100);
    return QString::asprintf("%02lld:%02lld.%02lld", static_cast<long long>(whole / 60),
        static_cast<long long>(whole % 60), static_cast<long long>(hundredths));
}

QString ProcessedSpeakerSegment::startFormatted() const
{
    return formatDiarizationTime(startTime);
}

QString ProcessedSpeakerSegment::endFormatted() const
{
    return formatDiarizationTime(endTime);
}

} // namespace orvix
