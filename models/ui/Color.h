#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orvix {

// A user-interface colour in sRGB, components in 0…1. The model layer keeps
// colours as text ("#007AFF"); this is what the screens draw from it.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    bool operator==(const Color&) const = default;

    // Reads "#RGB", "#RRGGBB" or "#AARRGGBB" (the number sign and any other
    // non-alphanumeric characters at either end are ignored). Any other
    // length gives no colour; a text of the right length that is not a
    // hexadecimal number gives what could be read (black when nothing).
    static std::optional<Color> fromHex(const QString& hex);
    QString toHex() const; // "#RRGGBB", upper case, opacity dropped
    QString toHexWithAlpha() const; // "#AARRGGBB"
    // The same colour with its opacity multiplied by the factor.
    Color withOpacity(double factor) const { return {red, green, blue, opacity * factor}; }

    // The standard named colours the screens use.
    static Color systemGray();
    static Color systemBlue();
    static Color systemGreen();
    static Color systemOrange();
    static Color systemPurple();
    static Color systemPink();
    static Color systemTeal();
    static Color systemIndigo();
    static Color systemRed();
};

// The instant that many seconds after 1970-01-01 00:00:00 UTC (before it when
// negative), to the millisecond. Not a number, or beyond what a date holds,
// gives an invalid date.
QDateTime toDate(double secondsSince1970);

} // namespace orvix
