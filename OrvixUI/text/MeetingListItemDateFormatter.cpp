/*
 * Writes a meeting's start, or its start and end, as one short line, using four ICU formats that
 * the constructor builds for one locale and zone. A duration is turned into an end and passed to
 * the two-date overload, which chooses between one shared day and two full stamps. Every piece
 * goes through the same helper, which falls back on Qt's wording for that piece when its format is
 * empty or fails.
 */
#include "text/MeetingListItemDateFormatter.h"

#include "text/IcuDateFormats.h"

#include <QLocale>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include <iterator>

namespace orvix {

struct MeetingListItemDateFormatter::Formats {
    IcuDateFormatHandle day{nullptr, udat_close};
    IcuDateFormatHandle time{nullptr, udat_close};
    IcuDateFormatHandle timeWithSeconds{nullptr, udat_close};
    IcuDateFormatHandle dateAndTime{nullptr, udat_close};

    static QString write(
        const IcuDateFormatHandle& format, const QDateTime& date, const QTimeZone& zone, QLocale::FormatType fallback)
    {
        if (std::optional<QString> text = icuFormattedDate(format, date))
            return *text;
        // ICU without data for the locale: Qt's own wording is still a readable date.
        return QLocale().toString(date.toTimeZone(zone), fallback);
    }
};

const MeetingListItemDateFormatter& MeetingListItemDateFormatter::shared()
{
    static const MeetingListItemDateFormatter formatter(QLocale().name().toUtf8(), QTimeZone::systemTimeZoneId());
    return formatter;
}

MeetingListItemDateFormatter::MeetingListItemDateFormatter(const QByteArray& localeName, const QByteArray& zoneId)
    : m_formats(std::make_unique<Formats>())
    , m_zone(zoneId)
{
    // The zone is settled before the formats are built, because the ICU formats, the day
    // comparison and Qt's fallback must all use the same one. An unknown id moves all three to the
    // system zone.
    if (!m_zone.isValid())
        m_zone = QTimeZone::systemTimeZone();
    const QString zone = QString::fromUtf8(m_zone.id());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateTimePatternGenerator, void (*)(UDateTimePatternGenerator*)> generator(
        udatpg_open(localeName.constData(), &status), udatpg_close);
    // With a null generator the four calls below return empty handles, so the object stays usable
    // and writes Qt's wording.
    if (U_FAILURE(status))
        generator.reset();
    m_formats->day = icuSkeletonDateFormat(generator.get(), localeName.constData(), zone, u"MMMd");
    m_formats->time = icuSkeletonDateFormat(generator.get(), localeName.constData(), zone, u"jmm");
    m_formats->timeWithSeconds = icuSkeletonDateFormat(generator.get(), localeName.constData(), zone, u"jmmss");
    m_formats->dateAndTime = icuSkeletonDateFormat(generator.get(), localeName.constData(), zone, u"MMMdjmm");
}

MeetingListItemDateFormatter::~MeetingListItemDateFormatter() = default;

QString MeetingListItemDateFormatter::text(const QDateTime& start, std::optional<double> duration) const
{
    // Seconds become whole milliseconds with the rest cut off: 90.5 puts the end 90500 ms after
    // the start.
    if (duration && *duration > 0)
        return text(start, start.addMSecs(qint64(*duration * 1000.0)));
    return Formats::write(m_formats->dateAndTime, start, m_zone, QLocale::ShortFormat);
}

QString MeetingListItemDateFormatter::text(const QDateTime& start, const QDateTime& end) const
{
    static const QString dash = QStringLiteral(" \u2013 ");
    const QDateTime localStart = start.toTimeZone(m_zone);
    const QDateTime localEnd = end.toTimeZone(m_zone);
    // The days are compared in the formatter's zone, not in the one the arguments carry: 23:30 to
    // 00:30 UTC crosses midnight there, but in Berlin in winter it is 00:30 to 01:30 on one day.
    if (localStart.date() == localEnd.date()) {
        // Within one minute the minutes alone would read "3:54 – 3:54": the seconds tell the two apart.
        const bool sameMinute = localStart.time().hour() == localEnd.time().hour()
            && localStart.time().minute() == localEnd.time().minute() && localStart.time() != localEnd.time();
        // Identical times keep the plain format, since seconds could not tell them apart either.
        const IcuDateFormatHandle& time = sameMinute ? m_formats->timeWithSeconds : m_formats->time;
        const QLocale::FormatType fallback = sameMinute ? QLocale::LongFormat : QLocale::ShortFormat;
        return Formats::write(m_formats->day, start, m_zone, QLocale::ShortFormat) + QStringLiteral(", ")
            + Formats::write(time, start, m_zone, fallback) + dash + Formats::write(time, end, m_zone, fallback);
    }
    return Formats::write(m_formats->dateAndTime, start, m_zone, QLocale::ShortFormat) + dash
        + Formats::write(m_formats->dateAndTime, end, m_zone, QLocale::ShortFormat);
}

} // namespace orvix
