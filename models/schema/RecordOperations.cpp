/*
 * Turns the numbers, dates and labels of records into display text, and parses speaker labels back
 * into numbers. The functions share no mutable state of their own; the date text alone also
 * depends on the current time, read from RecordClock. Minute and hour splits work on the result of
 * wholeSeconds, so odd floating values never reach the integer arithmetic. File sizes and dates
 * follow the default locale, while durations and rates do not.
 */
#include "schema/RecordOperations.h"

#include "schema/ModeExchange.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace orvix::records {

// The bound lies just under 2^63, about 9.223e18, because converting a double outside the qint64
// range is undefined. 59.9 gives 59 and -1.5 gives -1.
qint64 wholeSeconds(double seconds)
{
    return std::isfinite(seconds) && std::abs(seconds) < 9.2e18 ? qint64(seconds) : 0;
}

QString formattedRecordingDuration(double seconds)
{
    const qint64 t = wholeSeconds(seconds);
    if (t >= 3600)
        return QString::asprintf("%lld:%02lld:%02lld", t / 3600, (t % 3600) / 60, t % 60);
    if (t % 3600 >= 60)
        return QString::asprintf("%lld:%02lld", (t % 3600) / 60, t % 60);
    return QString::number(t % 60) + u's';
}

QString shortFormattedRecordingDuration(double seconds)
{
    // Minutes are not carried into hours: 3725 seconds is 62 minutes and 5 seconds.
    const qint64 t = wholeSeconds(seconds);
    return QString::asprintf("%lld:%02lld", t / 60, t % 60);
}

QString formattedFileSize(qint64 bytes)
{
    // Decimal units, at most megabytes, as the desktop's file sizes read.
    const QLocale locale;
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (std::abs(bytes) < 1000)
        return locale.toString(bytes) + (std::abs(bytes) == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    // Kilobytes are rounded to a whole number, so 1500 bytes reads as 2 KB, while megabytes keep
    // one decimal.
    if (std::abs(bytes) < 1000 * 1000)
        return locale.toString(std::round(double(bytes) / 1000), 'f', 0) + QStringLiteral(" KB");
    return locale.toString(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

QString formattedDateCreated(const QDateTime& dateCreated)
{
    const QLocale locale;
    // Both dates are converted to local time before they are compared, so "Today" and "Yesterday"
    // change at local midnight and not at UTC midnight.
    const QDateTime created = dateCreated.toLocalTime();
    const QDate today = RecordClock::now().toLocalTime().date();
    const QString time = locale.toString(created.time(), QLocale::ShortFormat);
    if (created.date() == today)
        return QStringLiteral("Today, ") + time;
    if (created.date() == today.addDays(-1))
        return QStringLiteral("Yesterday, ") + time;
    if (created.date().year() == today.year())
        return locale.toString(created, QStringLiteral("MMM d, h:mm AP"));
    return locale.toString(created, QStringLiteral("MMM d, yyyy, h:mm AP"));
}

QString audioFormatDisplayName(const QString& format)
{
    static const QHash<QString, QString> names = {{QStringLiteral("m4a"), QStringLiteral("AAC Audio")},
        {QStringLiteral("wav"), QStringLiteral("WAV Audio")}, {QStringLiteral("mp3"), QStringLiteral("MP3 Audio")},
        {QStringLiteral("aiff"), QStringLiteral("AIFF Audio")},
        {QStringLiteral("caf"), QStringLiteral("Core Audio Format")}};
    // Lowercasing the key lets "M4A" find its entry; an unlisted format such as "ogg" falls back
    // to "OGG".
    return names.value(unicode::lowercased(format), unicode::uppercased(format));
}

QString formattedSampleRate(double rate)
{
    if (rate >= 1000)
        return QString::asprintf("%.1f kHz", rate / 1000);
    return QString::asprintf("%.0f Hz", rate);
}

QString formattedBitRate(qint64 rate)
{
    // Integer division drops the remainder, so 128500 reads as 128 kbps.
    if (rate > 999)
        return QString::number(rate / 1000) + QStringLiteral(" kbps");
    return QString::number(rate) + QStringLiteral(" bps");
}

QString channelDescription(qint64 channels)
{
    switch (channels) {
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    default:
        return QString::number(channels) + QStringLiteral(" channels");
    }
}

QString defaultSpeakerColor(qint64 speakerId)
{
    static constexpr QStringView palette[] = {u"#007AFF", u"#34C759", u"#FF9500", u"#AF52DE", u"#FF2D92", u"#5AC8FA",
        u"#5856D6", u"#FF3B30", u"#FF9500", u"#32D74B"};
    // The remainder keeps the sign of the dividend in C++, hence the second step: -3 gives -3 + 10
    // = 7, the eighth colour. Adding 10 after the first remainder also keeps the largest numbers
    // from overflowing.
    return palette[((speakerId % 10) + 10) % 10].toString();
}

QString defaultSpeakerName(qint64 speakerId)
{
    // Computed unsigned for non-negative numbers, so the largest one has a successor too.
    const QString number = speakerId >= 0 ? QString::number(quint64(speakerId) + 1) : QString::number(speakerId + 1);
    return QStringLiteral("Speaker ") + number;
}

// The caller must lowercase the query first, since just the haystack is lowercased here. The empty
// check is needed because contains() is true for an empty string.
bool containsLowercased(const QString& haystack, const QString& loweredQuery)
{
    return !loweredQuery.isEmpty() && unicode::lowercased(haystack).contains(loweredQuery);
}

QString formattedTranscriptionDuration(qint64 milliseconds)
{
    // Dividing as a double keeps the fraction for rounding: 1600 ms becomes 1.6 and reads "2
    // seconds".
    return formattedTranscriptionDurationOfSeconds(double(milliseconds) / 1000);
}

QString formattedTranscriptionDurationOfSeconds(double seconds)
{
    // Not a number reads as no time at all.
    if (!(seconds >= 1))
        return QStringLiteral("< 1 second");
    if (seconds < 60)
        return QString::asprintf("%.0f seconds", seconds);
    const qint64 n = wholeSeconds(seconds);
    return QString::asprintf("%lld:%02lld", n / 60, n % 60);
}

std::optional<qint64> speakerNumberOfLabel(QString label)
{
    label.remove(QStringLiteral("speaker_"));
    if (label.isEmpty())
        return std::nullopt;
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const qsizetype start = (label[0] == u'+' || label[0] == u'-') ? 1 : 0;
    // Rejects a lone sign and anything but ASCII digits up front, because toLongLong would accept
    // surrounding whitespace.
    if (start == label.size() || !std::all_of(label.begin() + start, label.end(), isDigit))
        return std::nullopt;
    bool ok = false;
    // A number too large for 64 bits leaves ok false and so yields none.
    const qint64 number = (label[0] == u'+' ? label.mid(1) : label).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

QString trimmedSpacesAndTabs(const QString& text)
{
    // Line breaks are not in the space separator category, so they stay and stop the trimming,
    // while a no-break space is removed.
    const auto isBlank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace orvix::records
