/*
 * Turns a style and a button's state into a look made of named colours and metrics, without
 * touching the desktop's actual colours. Two constant tables hold the styles; names are found by
 * searching them, while looks index them directly by enum value. The look functions take a row and
 * then let the state choose among its colours or override them. Everything here is a pure function
 * of its arguments, so results can be compared and no call order matters. A separate geometric
 * test decides whether a point lies on a rounded button.
 */
#include "buttons/ButtonStyleTables.h"

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

using Name = StyleColor::Name;
constexpr StyleColor clearColor = StyleColor::of(Name::clear);
constexpr StyleColor disabledLabel = StyleColor::of(Name::gray, 0.6);
// Of the push buttons only primary and destructive use this; the other rows become clear when
// disabled. The toolbar's prominent bezels use it too.
constexpr StyleColor disabledFill = StyleColor::of(Name::gray, 0.3);
constexpr StyleColor disabledOutline = StyleColor::of(Name::gray, 0.3);

// One row per style. The hovered outline has its own width because tertiary goes from 0 to 1 under
// the pointer. The style field serves the search by name; the lookup by style relies on the row's
// position instead.
struct OrvixButtonRow {
    OrvixButtonStyle style;
    QStringView name;
    int horizontalPadding;
    int verticalPadding;
    int cornerRadius;
    double outlineWidth;
    double hoveredOutlineWidth;
    StyleColor lightLabel;
    StyleColor darkLabel;
    StyleColor fill;
    StyleColor hoveredFill;
    StyleColor disabledFill;
    StyleColor outline;
    StyleColor hoveredOutline;
};

// Every style's metrics and colours; disabled labels are gray at 0.6 and disabled outlines gray at 0.3 for all.
constexpr OrvixButtonRow orvixButtonTable[] = {
    {OrvixButtonStyle::primary, u"primary", 16, 6, 16, 0, 0, StyleColor::of(Name::white), StyleColor::of(Name::white),
        StyleColor::of(Name::accentFill), StyleColor::of(Name::accentFill, 0.7), disabledFill, clearColor, clearColor},
    {OrvixButtonStyle::secondary, u"secondary", 16, 6, 16, 1, 1, StyleColor::of(Name::black),
        StyleColor::of(Name::white), StyleColor::of(Name::gray, 0.1), StyleColor::of(Name::gray, 0), clearColor,
        StyleColor::of(Name::gray, 0.3), StyleColor::of(Name::gray, 0.4)},
    {OrvixButtonStyle::tertiary, u"tertiary", 16, 6, 16, 0, 1, StyleColor::of(Name::black), StyleColor::of(Name::white),
        clearColor, StyleColor::of(Name::gray, 0.1), clearColor, clearColor, StyleColor::of(Name::gray, 0.3)},
    {OrvixButtonStyle::destructive, u"destructive", 16, 6, 16, 0, 0, StyleColor::of(Name::white),
        StyleColor::of(Name::white), StyleColor::of(Name::redFill), StyleColor::of(Name::redFill, 0.7), disabledFill,
        clearColor, clearColor},
    {OrvixButtonStyle::destructiveSecondary, u"destructiveSecondary", 16, 6, 16, 1, 1, StyleColor::of(Name::red),
        StyleColor::of(Name::red), clearColor, StyleColor::of(Name::red, 0.08), clearColor,
        StyleColor::of(Name::red, 0.18), StyleColor::of(Name::red, 0.25)},
    // A faint tint, so that the accent's label holds 4.5:1 on it over a sheet's card as over the window.
    {OrvixButtonStyle::accent, u"accent", 16, 6, 12, 1, 1, StyleColor::of(Name::accent), StyleColor::of(Name::accent),
        StyleColor::of(Name::accent, 0.05), StyleColor::of(Name::accent, 0.025), clearColor,
        StyleColor::of(Name::accent, 0.3), StyleColor::of(Name::accent, 0.3)},
    {OrvixButtonStyle::list, u"list", 0, 0, 0, 0, 0, StyleColor::of(Name::primary), StyleColor::of(Name::primary),
        clearColor, StyleColor::of(Name::gray, 0.1), clearColor, clearColor, clearColor},
};

// The enum value is the index, so rows must stay in the enum's order and every style needs one. A
// row inserted in the middle without the matching enum change would give later styles the wrong
// look, and a style without a row would read past the end.
const OrvixButtonRow& orvixButtonRow(OrvixButtonStyle style)
{
    return orvixButtonTable[static_cast<int>(style)];
}

struct ToolbarRow {
    OrvixToolbarButtonStyle style;
    QStringView name;
    ToolbarBezel bezel;
    // The bezel's tint; clear for none (the bezel's own gray and the primary text).
    StyleColor tint;
    int cornerRadius;
};

constexpr ToolbarRow toolbarTable[] = {
    {OrvixToolbarButtonStyle::primary, u"primary", ToolbarBezel::prominent, StyleColor::of(Name::accentFill), 16},
    {OrvixToolbarButtonStyle::secondary, u"secondary", ToolbarBezel::bordered, clearColor, 16},
    {OrvixToolbarButtonStyle::tertiary, u"tertiary", ToolbarBezel::borderless, clearColor, 16},
    {OrvixToolbarButtonStyle::destructive, u"destructive", ToolbarBezel::prominent, StyleColor::of(Name::redFill), 16},
    {OrvixToolbarButtonStyle::accent, u"accent", ToolbarBezel::bordered, StyleColor::of(Name::accent), 10},
};

// Carries the same condition as the push button table: row order must equal enum order.
const ToolbarRow& toolbarRow(OrvixToolbarButtonStyle style)
{
    return toolbarTable[static_cast<int>(style)];
}

} // namespace

// The comparison is exact and case-sensitive, so "Primary" finds nothing.
std::optional<OrvixButtonStyle> orvixButtonStyleNamed(QStringView name)
{
    for (const OrvixButtonRow& row : orvixButtonTable) {
        if (row.name == name)
            return row.style;
    }
    return std::nullopt;
}

std::optional<OrvixToolbarButtonStyle> orvixToolbarButtonStyleNamed(QStringView name)
{
    for (const ToolbarRow& row : toolbarTable) {
        if (row.name == name)
            return row.style;
    }
    return std::nullopt;
}

// The metrics are set before the enabled check, so disabling a button never changes its paddings
// or corners. The scheme picks only the label here; fill and outline stay named colours that are
// resolved later.
ButtonLook orvixButtonLook(OrvixButtonStyle style, bool isEnabled, bool isHovered, ColorScheme scheme)
{
    const OrvixButtonRow& row = orvixButtonRow(style);
    ButtonLook look;
    look.horizontalPadding = row.horizontalPadding;
    look.verticalPadding = row.verticalPadding;
    look.cornerRadius = row.cornerRadius;
    // The outline's width follows the hover alone: a disabled tertiary button shows its gray outline while hovered.
    look.outlineWidth = isHovered ? row.hoveredOutlineWidth : row.outlineWidth;
    // Returns before the hover colours are considered. A disabled primary button also receives the
    // gray outline colour, but its outline width is 0.
    if (!isEnabled) {
        look.label = disabledLabel;
        look.fill = row.disabledFill;
        look.outline = disabledOutline;
        return look;
    }
    look.label = scheme == ColorScheme::Light ? row.lightLabel : row.darkLabel;
    look.fill = isHovered ? row.hoveredFill : row.fill;
    look.outline = isHovered ? row.hoveredOutline : row.outline;
    return look;
}

ToolbarBezel toolbarBezel(OrvixToolbarButtonStyle style)
{
    return toolbarRow(style).bezel;
}

// The row's bezel selects the branch and its tint colours it. Vertical padding is not set and
// stays 0.
ButtonLook orvixToolbarButtonLook(OrvixToolbarButtonStyle style, bool isEnabled, bool isPressed)
{
    const ToolbarRow& row = toolbarRow(style);
    // Clear serves as the marker for no tint, so it cannot be used as a real tint.
    const bool tinted = row.tint.name != Name::clear;
    ButtonLook look;
    look.horizontalPadding = 12;
    look.cornerRadius = row.cornerRadius;
    switch (row.bezel) {
    case ToolbarBezel::prominent:
        look.label = isEnabled ? StyleColor::of(Name::white) : disabledLabel;
        // The pressed fill is rebuilt from the tint's name at 0.8, which drops any opacity stored
        // in the row. Both prominent rows store 1, so pressing makes them fainter.
        look.fill = !isEnabled ? disabledFill : isPressed ? StyleColor::of(row.tint.name, 0.8) : row.tint;
        break;
    case ToolbarBezel::bordered:
        look.label = !isEnabled ? disabledLabel : tinted ? row.tint : StyleColor::of(Name::primary);
        // Colour and opacity are chosen separately. An enabled accent button is accent at 0.15, or
        // 0.3 while pressed; a disabled one is gray at 0.08. Secondary has no tint and is gray
        // throughout.
        look.fill = StyleColor::of(tinted && isEnabled ? row.tint.name : Name::gray,
            !isEnabled      ? 0.08
                : isPressed ? 0.3
                            : 0.15);
        look.outline = StyleColor::of(Name::gray, 0.25);
        look.outlineWidth = 0.5;
        break;
    // Fill and outline are left at their defaults, clear with a width of 0, and a tint in the row
    // would be ignored.
    case ToolbarBezel::borderless:
        // No bezel to darken: the pressed text dims instead.
        look.label = !isEnabled ? disabledLabel : StyleColor::of(Name::primary, isPressed ? 0.6 : 1);
        break;
    }
    return look;
}

StyleColor sheetCloseButtonFill(bool isHovered)
{
    return StyleColor::of(Name::secondary, isHovered ? 0.2 : 0.12);
}

StyleColor sheetCloseButtonOutline()
{
    return StyleColor::of(Name::primary, 0.08);
}

// Uses the same condition as the stroke below, so a row shows both or neither.
StyleColor sidebarNavLinkFill(bool isSelected, bool isHovered)
{
    return isSelected || isHovered ? StyleColor::of(Name::primary, 0.08) : clearColor;
}

StyleColor sidebarNavLinkStroke(bool isSelected, bool isHovered)
{
    return isSelected || isHovered ? StyleColor::of(Name::primary, 0.2) : clearColor;
}

// Example: a 100 by 40 item with radius 50 gets r = 20. Point (3, 3) is measured from (20, 20):
// 17² + 17² = 578 exceeds 400, so it is outside. Point (50, 1) is measured from (50, 20): 19² =
// 361, so it is inside.
bool roundedRectContains(QSizeF size, double radius, QPointF point)
{
    const double w = size.width();
    const double h = size.height();
    // Written as a negated test so that a NaN coordinate or size, for which every comparison is
    // false, is rejected. Negative sizes are rejected too, which keeps the bounds of the clamps
    // below in order.
    if (!(point.x() >= 0 && point.y() >= 0 && point.x() <= w && point.y() <= h))
        return false;
    // Limiting r to half the shorter side guarantees r <= w - r and r <= h - r, as std::clamp
    // requires.
    const double r = std::clamp(radius, 0.0, std::min(w, h) / 2);
    // Inside unless in a corner square and beyond that corner's arc.
    const double cx = std::clamp(point.x(), r, w - r);
    // Together with cx this is the nearest point of the rectangle inset by r. Beside a straight
    // edge one of the two differences is 0 and the other is at most r, so only corners can fail.
    const double cy = std::clamp(point.y(), r, h - r);
    const double dx = point.x() - cx;
    const double dy = point.y() - cy;
    // Comparing squares avoids a root, and points exactly on the arc count as inside. With r = 0
    // both differences are 0, so the whole rectangle passes.
    return dx * dx + dy * dy <= r * r;
}

} // namespace orvix
