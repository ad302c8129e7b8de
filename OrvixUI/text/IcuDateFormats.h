#pragma once

#include <QDateTime>
#include <QString>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include <memory>
#include <optional>

namespace orvix {

using IcuDateFormatHandle = std::unique_ptr<UDateFormat, void (*)(UDateFormat*)>;

// The locale's best pattern for a skeleton ("MMMd", "jm") as a format in the named time zone; empty without a
// generator or where ICU has no such pattern.
IcuDateFormatHandle icuSkeletonDateFormat(
    UDateTimePatternGenerator* generator, const char* locale, const QString& zone, const char16_t* skeleton);

// The date written in the format; none when the format is empty or ICU fails, so that callers fall back on Qt's
// own wording.
std::optional<QString> icuFormattedDate(const IcuDateFormatHandle& format, const QDateTime& date);

} // namespace orvix
