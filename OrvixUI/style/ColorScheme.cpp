#include "style/ColorScheme.h"

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

QColor schemeRgb(ColorScheme scheme, QRgb light, QRgb dark)
{
    return QColor::fromRgb(scheme == ColorScheme::Dark ? dark : light);
}

} // namespace

QColor withOpacity(QColor color, double factor)
{
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

namespace {

// Relative luminance and contrast as the Web Content Accessibility Guidelines define them.
double schemeLuminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double schemeContrast(const QColor& a, const QColor& b)
{
    const double la = schemeLuminance(a), lb = schemeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

QColor fillUnderWhiteText(const QColor& fill)
{
    QColor shade = fill;
    shade.setAlphaF(1);
    for (int step = 0; step < 24 && schemeContrast(shade, Qt::white) < 4.5; ++step)
        shade = shade.darker(108);
    return shade;
}

QColor symbolTintOn(const QColor& colour, ColorScheme scheme)
{
    // The surfaces nearest the symbol's own lightness that symbols lie on: a light card's grey (#e6e6e6, a
    // section on the window) and a dark card under the pointer (#3a3a3c). A little over the bar, for the
    // antialiased edge of a thin stroke.
    const bool dark = scheme == ColorScheme::Dark;
    const QColor surface = QColor::fromRgb(dark ? 0x3a3a3c : 0xe6e6e6);
    constexpr double bar = 3.2;
    QColor shade = colour;
    shade.setAlphaF(1);
    for (int step = 0; step < 24 && schemeContrast(shade, surface) < bar; ++step)
        shade = dark ? shade.lighter(108) : shade.darker(108);
    return shade;
}

// The system colours of each appearance: the dark ones are a little lighter and more saturated, to read on a
// dark window.
// The accent as text, symbols and outlines draw it: a little darker than the system blue on light windows and a
// little lighter on dark ones, so that it holds 4.5:1 on the window and on its own faint tints.
QColor SchemeColors::accent(ColorScheme scheme)
{
    return schemeRgb(scheme, 0x005fc6, 0x4da5ff);
}
// The accent as the fill of a chosen segment or a prominent button, under white text: dark enough in either
// scheme for that text to hold 4.5:1.
QColor SchemeColors::accentFill(ColorScheme scheme)
{
    return schemeRgb(scheme, 0x005fc6, 0x0870d9);
}
QColor SchemeColors::primary(ColorScheme scheme)
{
    return withOpacity(scheme == ColorScheme::Dark ? white(scheme) : black(scheme), 0.85);
}
QColor SchemeColors::secondary(ColorScheme scheme)
{
    // Strong enough to hold 4.5:1 on the cards' and the hovered rows' fills, not the window's alone.
    return withOpacity(scheme == ColorScheme::Dark ? white(scheme) : black(scheme), 0.6);
}
QColor SchemeColors::gray(ColorScheme scheme)
{
    return schemeRgb(scheme, 0x8e8e93, 0x98989d);
}
QColor SchemeColors::red(ColorScheme scheme)
{
    return schemeRgb(scheme, 0xff3b30, 0xff453a);
}
QColor SchemeColors::green(ColorScheme scheme)
{
    return schemeRgb(scheme, 0x34c759, 0x30d158);
}
QColor SchemeColors::blue(ColorScheme scheme)
{
    return schemeRgb(scheme, 0x007aff, 0x0a84ff);
}
QColor SchemeColors::orange(ColorScheme scheme)
{
    return schemeRgb(scheme, 0xff9500, 0xff9f0a);
}
QColor SchemeColors::purple(ColorScheme scheme)
{
    return schemeRgb(scheme, 0xaf52de, 0xbf5af2);
}
QColor SchemeColors::pink(ColorScheme scheme)
{
    return schemeRgb(scheme, 0xff2d55, 0xff375f);
}
QColor SchemeColors::teal(ColorScheme scheme)
{
    return schemeRgb(scheme, 0x30b0c7, 0x40c8e0);
}
QColor SchemeColors::indigo(ColorScheme scheme)
{
    return schemeRgb(scheme, 0x5856d6, 0x5e5ce6);
}
QColor SchemeColors::white(ColorScheme)
{
    return QColor(Qt::white);
}
QColor SchemeColors::black(ColorScheme)
{
    return QColor(Qt::black);
}
QColor SchemeColors::clear(ColorScheme)
{
    return QColor(0, 0, 0, 0);
}
// The same window and field shades as the application's palette of each scheme.
QColor SchemeColors::windowBackground(ColorScheme scheme)
{
    return schemeRgb(scheme, 0xececec, 0x2b2b2b);
}
QColor SchemeColors::controlBackground(ColorScheme scheme)
{
    return schemeRgb(scheme, 0xffffff, 0x1e1e1e);
}
QColor SchemeColors::separator(ColorScheme scheme)
{
    return withOpacity(scheme == ColorScheme::Dark ? white(scheme) : black(scheme), 0.1);
}
QColor SchemeColors::sectionBackground(ColorScheme scheme)
{
    return withOpacity(gray(scheme), 0.05);
}
QColor SchemeColors::sectionBorder(ColorScheme scheme)
{
    return withOpacity(gray(scheme), 0.2);
}
QColor SchemeColors::inputBackground(ColorScheme scheme)
{
    return withOpacity(gray(scheme), 0.05);
}
QColor SchemeColors::inputBorder(ColorScheme scheme)
{
    return withOpacity(gray(scheme), 0.3);
}
QColor SchemeColors::controlBorder(ColorScheme scheme)
{
    return withOpacity(scheme == ColorScheme::Dark ? white(scheme) : black(scheme), 0.45);
}

} // namespace orvix
