#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace orvix {

// Where a dropdown's list goes on screen, where its button is and where the hovered row is: plain functions of
// the views' geometry and the window's, so the placement is tested without a screen. Every rectangle is in Qt's
// global coordinates (y grows downwards); the window is its client area, the frame a scene position is
// measured from.
namespace DropdownPlacement {

inline constexpr double rowHeight = 36;
inline constexpr double listPadding = 16;
inline constexpr double maximumListHeight = 200;
inline constexpr double screenMargin = 8;
inline constexpr double hoveredRowThreshold = 0.5;

// The button as its window shows it: its frame in the window's scene and its own size.
struct ButtonGeometry {
    QRectF sceneFrame;
    QSizeF localSize;
};

// The window a measurement reads: its client area and the available area of its screen (none when the window
// is on no screen).
struct WindowGeometry {
    QRectF frame;
    std::optional<QRectF> availableArea;
};

// The list's wanted height for that many rows, capped.
double wantedListHeight(int itemCount);

// The button on screen; its width is at least `customWidth`, its height at least one point.
QRectF buttonRect(const WindowGeometry& window, const ButtonGeometry& button, std::optional<double> customWidth);

// The button's screen rectangle, the empty rectangle without a window.
QRectF pickerButtonRect(
    const std::optional<WindowGeometry>& window, const ButtonGeometry& button, std::optional<double> customWidth);

// The list's frame: under the button, or over it when there is no room below and more above, kept inside the
// screen's available area less a margin; without a window, the wanted size at the origin. A `listWidth` wider
// than the button (its widest entry) widens the list within the window less the margin: it then ends where the
// button ends, as such a button closes its row.
QRectF dropdownRect(const std::optional<WindowGeometry>& window, const ButtonGeometry& button, int itemCount,
    std::optional<double> customWidth, std::optional<double> listWidth = std::nullopt);

// The hovered row on screen from its frame in the list, read from the list's top or its bottom edge, whichever
// puts the row's centre nearer the pointer (the top on a tie); `current` when no component moved by more than
// half a point.
QRectF hoveredItemRect(const QRectF& rowInList, double pointerY, const QRectF& dropdown, const QRectF& current);

// Whether a global point lies in the button: its left and top edges are inside, its right and bottom ones not.
bool isPointInPickerButton(const QRectF& pickerButton, QPointF point);

} // namespace DropdownPlacement

} // namespace orvix
