/*
 * Computes screen rectangles from the geometry passed in and keeps no state between calls.
 * dropdownRect builds on buttonRect and wantedListHeight: it settles the width, picks the side to
 * open on, cuts the height to the room there and only then clamps the position, which depends on
 * the final size. hoveredItemRect places a row within such a list frame.
 */
#include "pickers/DropdownPlacement.h"

#include "panels/FloatingPanelConfiguration.h"

#include <algorithm>
#include <cmath>

namespace orvix::DropdownPlacement {

double wantedListHeight(int itemCount)
{
    // A negative count is taken as no rows, which leaves the padding alone. Three rows want 3 * 36
    // + 16 = 124; six would want 232 and get 200.
    return std::min(std::max(0, itemCount) * rowHeight + listPadding, maximumListHeight);
}

QRectF buttonRect(const WindowGeometry& window, const ButtonGeometry& button, std::optional<double> customWidth)
{
    const double width = std::max(customWidth.value_or(0), button.localSize.width());
    const double height = std::max(1.0, button.localSize.height());
    // Measured up from the bottom of the button's frame, so a button laid out without height still has its
    // one point at its own place.
    const double bottom = window.frame.top() + button.sceneFrame.bottom();
    // With its bottom at 300, a button of no height becomes the strip from 299 to 300.
    return QRectF(window.frame.left() + button.sceneFrame.left(), bottom - height, width, height);
}

QRectF pickerButtonRect(
    const std::optional<WindowGeometry>& window, const ButtonGeometry& button, std::optional<double> customWidth)
{
    if (!window)
        return QRectF();
    return buttonRect(*window, button, customWidth);
}

QRectF dropdownRect(const std::optional<WindowGeometry>& window, const ButtonGeometry& button, int itemCount,
    std::optional<double> customWidth, std::optional<double> listWidth)
{
    const double wanted = wantedListHeight(itemCount);
    if (!window)
        return QRectF(0, 0, button.localSize.width(), wanted);
    const QRectF b = buttonRect(*window, button, customWidth);
    const QRectF area = window->availableArea.value_or(window->frame)
                            .adjusted(screenMargin, screenMargin, -screenMargin, -screenMargin);
    // A list is never narrower or lower than a point, however little the area or the button measure.
    const double buttonWidth = std::max(customWidth.value_or(0), button.localSize.width());
    const double windowRoom = window->frame.width() - 2 * screenMargin;
    // Without both conditions the list keeps the button's width and left edge. For a button of
    // 120, a list of 260 and a window of 240, the room is 224, so the list wants 224.
    const bool widened = listWidth && *listWidth > buttonWidth && windowRoom > buttonWidth;
    const double wantedWidth = widened ? std::min(*listWidth, windowRoom) : buttonWidth;
    const double width = std::max(1.0, std::min(std::max(area.width(), 1.0), wantedWidth));

    const double roomBelow = std::max(0.0, area.bottom() - b.bottom());
    const double roomAbove = std::max(0.0, b.top() - area.top());
    bool opensAbove = false;
    double room = roomBelow;
    // Below wins whenever the whole list fits there, even with more room above. If it fits on
    // neither side, the roomier one is taken, below on a tie, and the list is shortened: wanting
    // 200 with 120 below and 150 above, it opens above at height 150.
    if (roomBelow >= wanted) {
        opensAbove = false;
    } else if (roomAbove >= wanted) {
        opensAbove = true;
        room = roomAbove;
    } else {
        opensAbove = roomAbove > roomBelow;
        room = std::max(roomAbove, roomBelow);
    }
    const double height = std::max(1.0, std::min(room, wanted));

    double x = widened ? std::max(b.right() - width, window->frame.left() + screenMargin) : b.left();
    double y = opensAbove ? b.top() - height : b.bottom();
    // The upper limit is never less than the area's left edge, so a list too wide for the area
    // starts at that edge; the next line does the same for the top.
    x = std::min(std::max(x, area.left()), std::max(area.left(), area.right() - width));
    y = std::min(std::max(y, area.top()), std::max(area.top(), area.bottom() - height));
    return QRectF(x, y, width, height);
}

QRectF hoveredItemRect(const QRectF& rowInList, double pointerY, const QRectF& dropdown, const QRectF& current)
{
    const double x = dropdown.left() + rowInList.left();
    const double fromTop = dropdown.top() + rowInList.top();
    const double fromBottom = dropdown.bottom() - rowInList.bottom();
    const double half = rowInList.height() / 2;
    // With the list from 100 to 300 and the row at 36 to 72, the two candidate tops are 136 and
    // 228, with centres 154 and 246. A pointer at 240 is nearer the second, so 228 is used.
    const double y
        = std::abs(fromTop + half - pointerY) <= std::abs(fromBottom + half - pointerY) ? fromTop : fromBottom;
    const QRectF candidate(x, y, rowInList.width(), rowInList.height());
    return framesDiffer(candidate, current, hoveredRowThreshold) ? candidate : current;
}

bool isPointInPickerButton(const QRectF& pickerButton, QPointF point)
{
    // The empty rectangle that stands for a missing window contains no point, since no x satisfies
    // 0 <= x < 0.
    return pickerButton.left() <= point.x() && point.x() < pickerButton.right() && pickerButton.top() <= point.y()
        && point.y() < pickerButton.bottom();
}

} // namespace orvix::DropdownPlacement
