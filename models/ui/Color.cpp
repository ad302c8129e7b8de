/*
 * Reads and writes hexadecimal colour text, supplies the named colours, and turns seconds into
 * dates. When reading, the number of characters left after trimming picks the layout, while the
 * value comes from a separate scan that stops at the first character that is no digit. When
 * writing, each component goes through one byte formatter. Nothing here keeps state between calls.
 */
#include "ui/Color.h"

#include "UnicodeText.h"

#include <unicode/uchar.h>

#include <cmath>

namespace orvix {

namespace {

bool isAlphanumeric(QStringView character)
{
    // Only the first code point of the grapheme decides, so a letter followed by combining marks
    // counts as a letter.
    const UChar32 c = UChar32(unicode::firstCodePoint(character));
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_charType(c) == U_DECIMAL_DIGIT_NUMBER
        || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Reads a hexadecimal number from the start, with an optional "0x" prefix,
// stopping at the first character that is no hexadecimal digit.
quint64 scanHex(const QString& text)
{
    qsizetype i = 0;
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        i = 2;
    quint64 v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        v = v * 16 + quint64(digit);
    }
    return v;
}

QString hexByte(double component)
{
    // The conversion cuts off rather than rounds: 0.5 * 255 = 127.5 becomes 127, "7F". Two digits
    // is a minimum width, so components must lie in 0…1 for the result to keep its length.
    return QStringLiteral("%1").arg(int(component * 255), 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

std::optional<Color> Color::fromHex(const QString& hex)
{
    QStringList characters = unicode::graphemes(hex);
    while (!characters.isEmpty() && !isAlphanumeric(characters.first()))
        characters.removeFirst();
    while (!characters.isEmpty() && !isAlphanumeric(characters.last()))
        characters.removeLast();
    // The count of characters includes what the scan skips or never reaches: "12G" has three,
    // gives v = 0x12, and so red 0, green 17, blue 34.
    const quint64 v = scanHex(characters.join(QString()));
    quint64 a, r, g, b;
    switch (characters.size()) {
    case 3:
        // Multiplying by 17 doubles a digit: 8 becomes 0x88 = 136, so "#08F" reads as 0, 136, 255.
        a = 255, r = (v >> 8) * 17, g = ((v >> 4) & 0xF) * 17, b = (v & 0xF) * 17;
        break;
    case 6:
        a = 255, r = v >> 16, g = (v >> 8) & 0xFF, b = v & 0xFF;
        break;
    case 8:
        a = v >> 24, r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        break;
    default:
        return std::nullopt;
    }
    return Color{double(r) / 255, double(g) / 255, double(b) / 255, double(a) / 255};
}

QString Color::toHex() const
{
    return u'#' + hexByte(red) + hexByte(green) + hexByte(blue);
}

QString Color::toHexWithAlpha() const
{
    // Opacity leads, matching the order in which fromHex reads eight characters.
    return u'#' + hexByte(opacity) + hexByte(red) + hexByte(green) + hexByte(blue);
}

// The platform's light-appearance system colours.
Color Color::systemGray()
{
    // The divisor has to be floating point: 142 / 255 in integers would be 0.
    return {142 / 255.0, 142 / 255.0, 147 / 255.0, 1};
}
Color Color::systemBlue()
{
    return {0, 122 / 255.0, 1, 1};
}
Color Color::systemGreen()
{
    return {52 / 255.0, 199 / 255.0, 89 / 255.0, 1};
}
Color Color::systemOrange()
{
    return {1, 149 / 255.0, 0, 1};
}
Color Color::systemPurple()
{
    return {175 / 255.0, 82 / 255.0, 222 / 255.0, 1};
}
Color Color::systemPink()
{
    return {1, 45 / 255.0, 85 / 255.0, 1};
}
Color Color::systemTeal()
{
    return {48 / 255.0, 176 / 255.0, 199 / 255.0, 1};
}
Color Color::systemIndigo()
{
    return {88 / 255.0, 86 / 255.0, 214 / 255.0, 1};
}
Color Color::systemRed()
{
    return {1, 59 / 255.0, 48 / 255.0, 1};
}

QDateTime toDate(double secondsSince1970)
{
    const double milliseconds = std::round(secondsSince1970 * 1000);
    // The limit lies just under the largest qint64, about 9.22e18, so the cast below cannot
    // overflow. A product too large for a double is infinite and stops here too.
    if (!std::isfinite(milliseconds) || std::abs(milliseconds) >= 9.2e18)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC);
}

} // namespace orvix
