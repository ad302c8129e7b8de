/*
 * Turns an ICU skeleton into an owned date format and writes dates with it. Both functions express
 * an ICU failure as an empty result, so a handle that could not be made can be passed straight on
 * and simply yields no text.
 */
#include "text/IcuDateFormats.h"

#include <iterator>

namespace orvix {

IcuDateFormatHandle icuSkeletonDateFormat(
    UDateTimePatternGenerator* generator, const char* locale, const QString& zone, const char16_t* skeleton)
{
    IcuDateFormatHandle none(nullptr, udat_close);
    if (!generator)
        return none;
    UErrorCode status = U_ZERO_ERROR;
    UChar pattern[96];
    // The -1 tells ICU that the skeleton is null-terminated. A pattern longer than the 96 units
    // sets an overflow error and so ends in the empty handle.
    const int32_t length = udatpg_getBestPattern(
        generator, reinterpret_cast<const UChar*>(skeleton), -1, pattern, int32_t(std::size(pattern)), &status);
    if (U_FAILURE(status))
        return none;
    status = U_ZERO_ERROR;
    IcuDateFormatHandle format(
        udat_open(UDAT_PATTERN, UDAT_PATTERN, locale, reinterpret_cast<const UChar*>(zone.utf16()),
            int32_t(zone.size()), pattern, length, &status),
        udat_close);
    if (U_FAILURE(status))
        return none;
    return format;
}

std::optional<QString> icuFormattedDate(const IcuDateFormatHandle& format, const QDateTime& date)
{
    if (!format)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[128];
    const int32_t length = udat_format(
        format.get(), UDate(date.toMSecsSinceEpoch()), buffer, int32_t(std::size(buffer)), nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The text is cut by its length, not by a terminator: exactly 128 units leave no room for one,
    // which ICU reports only as a warning.
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}

} // namespace orvix
