/*
 * Spells out a digest byte by byte through a digit table.
 */
#include "HexByteStrings.h"

namespace orvix {

QStringList hexByteStrings(const QByteArray& digest)
{
    static constexpr char16_t digits[] = u"0123456789abcdef";
    QStringList strings;
    strings.reserve(digest.size());
    for (const char byte : digest) {
        // Without the cast a signed char could index below zero; 0xAF gives "a", then "f".
        const auto value = static_cast<unsigned char>(byte);
        const QChar pair[2] = {QChar(digits[value >> 4]), QChar(digits[value & 0x0f])};
        strings.append(QString(pair, 2));
    }
    return strings;
}

} // namespace orvix
