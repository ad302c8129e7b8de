#include "text/MeetingListItemDateFormatter.h"

#include <QLocale>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include <iterator>

namespace orvix {

namespace {

using MeetingDateFormatHandle = std::unique_ptr<UDateFormat, void (*)(UDateFormat*)>;

MeetingDateFormatHandle meetingDateFormat(
    UDateTimePatternGenerator* generator, const char* locale, const QString& zone, const char16_t* skeleton)
{
    MeetingDateFormatHandle none(nullptr, udat_close);
    if (!generator)
        return none;
    UErrorCode status = U_ZERO_ERROR;
    UChar pattern[96];
    const int32_t length = udatpg_getBestPattern(
        generator, reinterpret_cast<const UChar*>(skeleton), -1, pattern, int32_t(std::size(pattern)), &status);
    if (U_FAILURE(status))
        return none;
    status = U_ZERO_ERROR;
    MeetingDateFormatHandle format(
        udat_open(UDAT_PATTERN, UDAT_PATTERN, locale, reinterpret_cast<const UChar*>(zone.utf16()),
            int32_t(zone.size()), pattern, length, &status),
        udat_close);
    if (U_FAILURE(status))
        return none;
    return format;
}

} // namespace

struct MeetingListItemDateFormatter::Formats {
    MeetingDateFormatHandle day{nullptr, udat_close};
    MeetingDateFormatHandle time{nullptr, udat_close};
    MeetingDateFormatHandle dateAndTime{nullptr, udat_close};

    static QString write(const MeetingDateFormatHandle& format, const QDateTime& date, const QTimeZone& zone,
        QLocale::FormatType fallback)
    {
        if (format) {
            UErrorCode status = U_ZERO_ERROR;
            UChar buffer[128];
            const int32_t length = udat_format(
                format.get(), UDate(date.toMSecsSinceEpoch()), buffer, int32_t(std::size(buffer)), nullptr, &status);
            if (U_SUCCESS(status))
                return QString(reinterpret_cast<const QChar*>(buffer), length);
        }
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
    if (!m_zone.isValid())
        m_zone = QTimeZone::systemTimeZone();
    const QString zone = QString::fromUtf8(m_zone.id());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateTimePatternGenerator, void (*)(UDateTimePatternGenerator*)> generator(
        udatpg_open(localeName.constData(), &status), udatpg_close);
    if (U_FAILURE(status))
        generator.reset();
    m_formats->day = meetingDateFormat(generator.get(), localeName.constData(), zone, u"MMMd");
    m_formats->time = meetingDateFormat(generator.get(), localeName.constData(), zone, u"jmm");
    m_formats->dateAndTime = meetingDateFormat(generator.get(), localeName.constData(), zone, u"MMMdjmm");
}

MeetingListItemDateFormatter::~MeetingListItemDateFormatter() = default;

QString MeetingListItemDateFormatter::text(const QDateTime& start, std::optional<double> duration) const
{
    if (duration && *duration > 0)
        return text(start, start.addMSecs(qint64(*duration * 1000.0)));
    return Formats::write(m_formats->dateAndTime, start, m_zone, QLocale::ShortFormat);
}

QString MeetingListItemDateFormatter::text(const QDateTime& start, const QDateTime& end) const
{
    static const QString dash = QStringLiteral(" \u2013 ");
    if (start.toTimeZone(m_zone).date() == end.toTimeZone(m_zone).date()) {
        return Formats::write(m_formats->day, start, m_zone, QLocale::ShortFormat) + QStringLiteral(", ")
            + Formats::write(m_formats->time, start, m_zone, QLocale::ShortFormat) + dash
            + Formats::write(m_formats->time, end, m_zone, QLocale::ShortFormat);
    }
    return Formats::write(m_formats->dateAndTime, start, m_zone, QLocale::ShortFormat) + dash
        + Formats::write(m_formats->dateAndTime, end, m_zone, QLocale::ShortFormat);
}

} // namespace orvix
