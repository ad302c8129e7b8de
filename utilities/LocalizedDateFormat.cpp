/*
 * Formats through ICU with a formatter opened anew for each call from the current default QLocale
 * and system zone. When ICU cannot open it or format with it, QLocale's short format is returned.
 */
#include "LocalizedDateFormat.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/udat.h>

#include <memory>

namespace orvix {

QString mediumDateShortTimeText(const QDateTime& dateTime)
{
    const QByteArray locale = QLocale().name().toUtf8();
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, void (*)(UDateFormat*)> format(
        udat_open(UDAT_SHORT, UDAT_MEDIUM, locale.constData(), reinterpret_cast<const UChar*>(zone.utf16()),
            int32_t(zone.size()), nullptr, 0, &status),
        udat_close);
    if (U_FAILURE(status) || !format)
        return QLocale().toString(dateTime, QLocale::ShortFormat);
    UChar buffer[128];
    status = U_ZERO_ERROR;
    // Text longer than the 128 units sets an overflow error, which the check below turns into the
    // fallback, so a cut-off text is not returned.
    const int32_t length = udat_format(
        format.get(), UDate(dateTime.toMSecsSinceEpoch()), buffer, int32_t(std::size(buffer)), nullptr, &status);
    if (U_FAILURE(status))
        return QLocale().toString(dateTime, QLocale::ShortFormat);
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}

} // namespace orvix
