#include "style/SpeakerColorPalette.h"

#include <QStringView>

#include <array>
#include <cstdint>
#include <limits>

namespace orvix {

namespace {

// The digits of a speaker number may sit anywhere in the name ("speaker 1 (room 2)" is 12). Only a run of ASCII
// digits that fits in 64 bits and is at least 1 is a number; other numeric characters (Arabic-Indic digits,
// fractions, Roman numerals) are collected as well and then fail to parse, as does a run too long.
std::optional<std::int64_t> speakerNumber(QStringView text)
{
    QString digits;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isNumber(c))
            digits.append(QString::fromUcs4(&c, 1));
    }
    if (digits.isEmpty())
        return std::nullopt;
    std::int64_t n = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (n > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    if (n < 1)
        return std::nullopt;
    return n;
}

// djb2 over the Unicode scalar values, wrapping in 64 bits; the index is the magnitude modulo the palette's
// size (neither the signed remainder nor the unsigned one, which differ for a negative hash). The one hash
// without a 64-bit magnitude, -2^63, takes index 0.
int hashedIndex(QStringView text)
{
    std::uint64_t h = 5381;
    for (const char32_t c : text.toUcs4())
        h = h * 33 + c;
    const auto value = static_cast<std::int64_t>(h);
    if (value == std::numeric_limits<std::int64_t>::min())
        return 0;
    const std::int64_t magnitude = value < 0 ? -value : value;
    return static_cast<int>(magnitude % SpeakerColorPalette::colorCount);
}

} // namespace

std::optional<int> SpeakerColorPalette::paletteIndex(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    const QString text = name->trimmed().toLower();
    if (text.isEmpty())
        return std::nullopt;
    if (text == u"me" || text == u"microphone")
        return 0;
    if (const std::optional<std::int64_t> n = speakerNumber(text))
        return static_cast<int>((*n - 1) % colorCount);
    return hashedIndex(text);
}

Color SpeakerColorPalette::paletteColor(int index)
{
    static const std::array<Color, colorCount> palette{Color::systemBlue(), Color::systemGreen(), Color::systemOrange(),
        Color::systemPurple(), Color::systemPink(), Color::systemTeal(), Color::systemIndigo(), Color::systemRed()};
    return palette[static_cast<std::size_t>(((index % colorCount) + colorCount) % colorCount)];
}

Color SpeakerColorPalette::color(const std::optional<QString>& name)
{
    const std::optional<int> index = paletteIndex(name);
    return index ? paletteColor(*index) : Color::systemGray();
}

} // namespace orvix
