#pragma once

#include "style/ColorScheme.h"

#include <QPointF>
#include <QSizeF>
#include <QStringView>

#include <optional>

namespace orvix {

// A colour of the button tables: one of the desktop's named colours with a fixed opacity applied. The tables
// name colours rather than values so that they hold for either colour scheme and follow the desktop's accent;
// `ButtonStyles` turns them into the current scheme's colours.
struct StyleColor {
    // redFill: the red made dark enough for a white label (fillUnderWhiteText), as accentFill is for the accent.
    enum class Name { accent, accentFill, primary, secondary, gray, red, redFill, white, black, clear };
    Name name = Name::clear;
    double opacity = 1;
    bool operator==(const StyleColor&) const = default;

    static constexpr StyleColor of(Name name, double opacity = 1) { return {name, opacity}; }
};

// The looks of the standard push button: seven styles that differ in paddings, corners and colours.
enum class OrvixButtonStyle { primary, secondary, tertiary, destructive, destructiveSecondary, accent, list };

// The looks of the toolbar button. On this desktop each style is drawn as the bordered bezel it names.
enum class OrvixToolbarButtonStyle { primary, secondary, tertiary, destructive, accent };

// The styles by the names QML gives them ("primary", "destructiveSecondary", …); none for any other name.
std::optional<OrvixButtonStyle> orvixButtonStyleNamed(QStringView name);
std::optional<OrvixToolbarButtonStyle> orvixToolbarButtonStyleNamed(QStringView name);

// What one push button draws in one state.
struct ButtonLook {
    StyleColor label;
    StyleColor fill;
    StyleColor outline;
    double outlineWidth = 0;
    int horizontalPadding = 0;
    int verticalPadding = 0;
    int cornerRadius = 0;
    bool operator==(const ButtonLook&) const = default;
};

// The standard push button. The label colour follows the scheme only for `secondary` and `tertiary`; fill and
// outline follow the hover, which is tracked whether or not the button is enabled.
ButtonLook orvixButtonLook(OrvixButtonStyle style, bool isEnabled, bool isHovered, ColorScheme scheme);

// The bezels the toolbar styles are drawn with, standing in for the bordered button styles of the design:
// a solid tinted capsule, a faint bordered one, or none at all.
enum class ToolbarBezel { prominent, bordered, borderless };
ToolbarBezel toolbarBezel(OrvixToolbarButtonStyle style);

// The toolbar button in one state. The bezel gives the press feedback; hovering changes nothing.
ButtonLook orvixToolbarButtonLook(OrvixToolbarButtonStyle style, bool isEnabled, bool isPressed);

// The round close button of floating panels: secondary at 0.2 while hovered, at 0.12 otherwise, under a thin
// primary outline.
StyleColor sheetCloseButtonFill(bool isHovered);
StyleColor sheetCloseButtonOutline();

// A sidebar row: a selected row and a hovered row look the same.
StyleColor sidebarNavLinkFill(bool isSelected, bool isHovered);
StyleColor sidebarNavLinkStroke(bool isSelected, bool isHovered);

// Whether a point of an item of `size` lies inside the rounded rectangle of `radius` that fills it (a radius of
// half the shorter side makes a circle or a capsule). The clickable area of the kit's rounded buttons.
bool roundedRectContains(QSizeF size, double radius, QPointF point);

} // namespace orvix
