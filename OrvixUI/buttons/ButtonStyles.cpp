/*
 * Gives QML the button tables' results in real colours. Each call turns the dark flag into a
 * scheme, asks the free table functions for a look or a single named colour, and resolves that in
 * the same scheme. Style names are parsed here, with a logged fallback to primary, so the table
 * functions only ever receive valid styles from this class. No state is kept between calls apart
 * from the shared logger.
 */
#include "buttons/ButtonStyles.h"

#include "logging/AppLogger.h"

namespace orvix {

namespace {

ColorScheme buttonScheme(bool dark)
{
    return dark ? ColorScheme::Dark : ColorScheme::Light;
}

// The logger is built on the first call and reused afterwards; initialisation of a local static is
// thread-safe.
const Logger& buttonStylesLog()
{
    static const Logger log(QStringLiteral("ButtonStyles"));
    return log;
}

} // namespace

// The switch covers every name and has no default, so a compiler with switch warnings on can point
// out a newly added name that is not handled. Such a name would otherwise leave the base colour
// invalid.
QColor ButtonStyles::resolved(StyleColor color, ColorScheme scheme)
{
    using Name = StyleColor::Name;
    QColor base;
    switch (color.name) {
    case Name::accent:
        base = SchemeColors::accent(scheme);
        break;
    case Name::accentFill:
        base = SchemeColors::accentFill(scheme);
        break;
    case Name::primary:
        base = SchemeColors::primary(scheme);
        break;
    case Name::secondary:
        base = SchemeColors::secondary(scheme);
        break;
    case Name::gray:
        base = SchemeColors::gray(scheme);
        break;
    case Name::red:
        base = SchemeColors::red(scheme);
        break;
    case Name::redFill:
        // Derived from the scheme's red on each call, so it follows any change to that red.
        base = fillUnderWhiteText(SchemeColors::red(scheme));
        break;
    case Name::white:
        base = SchemeColors::white(scheme);
        break;
    case Name::black:
        base = SchemeColors::black(scheme);
        break;
    case Name::clear:
        base = SchemeColors::clear(scheme);
        break;
    }
    return withOpacity(base, color.opacity);
}

// The keys are what QML reads, so renaming one breaks bindings without a compile error. Colours
// are resolved here; the numbers pass through unchanged.
QVariantMap ButtonStyles::lookMap(const ButtonLook& look, ColorScheme scheme)
{
    return {
        {QStringLiteral("label"), resolved(look.label, scheme)},
        {QStringLiteral("fill"), resolved(look.fill, scheme)},
        {QStringLiteral("outline"), resolved(look.outline, scheme)},
        {QStringLiteral("outlineWidth"), look.outlineWidth},
        {QStringLiteral("horizontalPadding"), look.horizontalPadding},
        {QStringLiteral("verticalPadding"), look.verticalPadding},
        {QStringLiteral("cornerRadius"), look.cornerRadius},
    };
}

// An unknown name is logged on each call, so a binding that is evaluated again repeats the
// message.
QVariantMap ButtonStyles::buttonLook(const QString& style, bool isEnabled, bool isHovered, bool dark) const
{
    const std::optional<OrvixButtonStyle> named = orvixButtonStyleNamed(style);
    if (!named)
        buttonStylesLog().error(QStringLiteral("Unknown button style \"%1\", drawn as primary").arg(style));
    const ColorScheme scheme = buttonScheme(dark);
    // The scheme is needed twice: to choose the row's light or dark label, and to resolve the
    // named colours.
    return lookMap(orvixButtonLook(named.value_or(OrvixButtonStyle::primary), isEnabled, isHovered, scheme), scheme);
}

QVariantMap ButtonStyles::toolbarButtonLook(const QString& style, bool isEnabled, bool isPressed, bool dark) const
{
    const std::optional<OrvixToolbarButtonStyle> named = orvixToolbarButtonStyleNamed(style);
    if (!named)
        buttonStylesLog().error(QStringLiteral("Unknown toolbar button style \"%1\", drawn as primary").arg(style));
    return lookMap(orvixToolbarButtonLook(named.value_or(OrvixToolbarButtonStyle::primary), isEnabled, isPressed),
        buttonScheme(dark));
}

QColor ButtonStyles::sheetCloseButtonFill(bool isHovered, bool dark) const
{
    // The orvix:: prefix is required: inside the class the bare name finds this method, which
    // hides the free function. The same holds for the methods below.
    return resolved(orvix::sheetCloseButtonFill(isHovered), buttonScheme(dark));
}

QColor ButtonStyles::sheetCloseButtonOutline(bool dark) const
{
    return resolved(orvix::sheetCloseButtonOutline(), buttonScheme(dark));
}

QColor ButtonStyles::sidebarNavLinkFill(bool isSelected, bool isHovered, bool dark) const
{
    return resolved(orvix::sidebarNavLinkFill(isSelected, isHovered), buttonScheme(dark));
}

QColor ButtonStyles::sidebarNavLinkStroke(bool isSelected, bool isHovered, bool dark) const
{
    return resolved(orvix::sidebarNavLinkStroke(isSelected, isHovered), buttonScheme(dark));
}

bool ButtonStyles::roundedRectContains(double width, double height, double radius, QPointF point) const
{
    return orvix::roundedRectContains(QSizeF(width, height), radius, point);
}

} // namespace orvix
