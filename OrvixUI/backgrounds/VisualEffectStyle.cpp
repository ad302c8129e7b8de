/*
 * Turns a material and a colour scheme into the fill that stands for it. One table serves the
 * window materials and one the bar materials, most entries being a grey per scheme with an
 * opacity. The QML functions cast their plain numbers to the enums and go through the same tables,
 * so each table ends in a fallback for a number it does not list.
 */
#include "backgrounds/VisualEffectStyle.h"

namespace orvix {

namespace {

QColor visualEffectShade(ColorScheme scheme, QRgb light, QRgb dark, double opacity)
{
    // The greys are written as 0xRRGGBB: fromRgb() ignores the alpha byte, so the opacity comes
    // from the last argument alone.
    return withOpacity(QColor::fromRgb(scheme == ColorScheme::Dark ? dark : light), opacity);
}

} // namespace

QColor visualEffectFill(VisualEffect::Material material, ColorScheme scheme)
{
    using M = VisualEffect::Material;
    // Without a default label the compiler can warn when a new material has no case here.
    switch (material) {
    case M::Titlebar:
        return visualEffectShade(scheme, 0xf6f6f6, 0x2c2c2c, 0.85);
    case M::Selection:
        // Unlike the greys, a selection follows the scheme's accent colour.
        return withOpacity(SchemeColors::accent(scheme), 0.25);
    case M::Menu:
        return visualEffectShade(scheme, 0xf0f0f0, 0x262626, 0.9);
    case M::Popover:
        return visualEffectShade(scheme, 0xf6f6f6, 0x2a2a2a, 0.92);
    case M::Sidebar:
        return visualEffectShade(scheme, 0xe8e8e8, 0x232323, 0.8);
    case M::HeaderView:
        return visualEffectShade(scheme, 0xf4f4f4, 0x262626, 0.92);
    case M::Sheet:
        return visualEffectShade(scheme, 0xececec, 0x2b2b2b, 0.95);
    case M::WindowBackground:
        return SchemeColors::windowBackground(scheme);
    case M::HudWindow:
        return visualEffectShade(scheme, 0xf2f2f2, 0x1c1c1c, 0.82);
    case M::FullScreenUI:
        return visualEffectShade(scheme, 0xf2f2f2, 0x1e1e1e, 0.85);
    case M::ToolTip:
        return visualEffectShade(scheme, 0xf6f6f6, 0x303030, 0.95);
    case M::ContentBackground:
        return visualEffectShade(scheme, 0xffffff, 0x1e1e1e, 0.88);
    case M::UnderWindowBackground:
        return visualEffectShade(scheme, 0xe6e6e6, 0x1c1c1c, 0.8);
    case M::UnderPageBackground:
        return visualEffectShade(scheme, 0xdcdcdc, 0x282828, 1);
    }
    // A number the table does not know (from QML): the window's own colour.
    return SchemeColors::windowBackground(scheme);
}

QColor barMaterialFill(VisualEffect::BarMaterial material, ColorScheme scheme)
{
    using B = VisualEffect::BarMaterial;
    // The five share one grey per scheme and differ only in opacity, from 0.45 up to 0.92.
    switch (material) {
    case B::UltraThin:
        return visualEffectShade(scheme, 0xf6f6f6, 0x262626, 0.45);
    case B::Thin:
        return visualEffectShade(scheme, 0xf6f6f6, 0x262626, 0.6);
    case B::Regular:
        return visualEffectShade(scheme, 0xf6f6f6, 0x262626, 0.72);
    case B::Thick:
        return visualEffectShade(scheme, 0xf6f6f6, 0x262626, 0.84);
    case B::UltraThick:
        return visualEffectShade(scheme, 0xf6f6f6, 0x262626, 0.92);
    }
    // An unknown number gets the same fill as Regular.
    return visualEffectShade(scheme, 0xf6f6f6, 0x262626, 0.72);
}

QColor VisualEffectStyle::fill(int material, bool dark)
{
    // The material numbers have gaps: 8, for example, casts without error, matches no case and
    // ends at the window's background.
    return visualEffectFill(VisualEffect::Material(material), dark ? ColorScheme::Dark : ColorScheme::Light);
}

QColor VisualEffectStyle::barFill(int material, bool dark)
{
    return barMaterialFill(VisualEffect::BarMaterial(material), dark ? ColorScheme::Dark : ColorScheme::Light);
}

} // namespace orvix
