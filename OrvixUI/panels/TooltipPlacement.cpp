/*
 * Picks a hover tooltip's side and gap from an edge, then turns them into a global frame by adding
 * the window's origin to the source's window coordinates and correcting for the screen.
 */
#include "panels/TooltipPlacement.h"

namespace orvix {

TooltipEdgePlacement tooltipPlacementForEdge(Qt::Edge edge)
{
    switch (edge) {
    case Qt::TopEdge:
        return {TooltipPosition::Above, 8};
    case Qt::BottomEdge:
        return {TooltipPosition::Below, 8};
    case Qt::LeftEdge:
    case Qt::RightEdge:
        break;
    }
    return {TooltipPosition::Auto, 12};
}

QRectF tooltipFrame(const QRectF& window, const QRectF& source, QSizeF tooltip, TooltipPosition::Value position,
    double offset, const QRectF& screen, std::optional<double> mainScreenHeight)
{
    const double w = tooltip.width();
    const double h = tooltip.height();
    double x = window.x() + source.center().x() - 0.5 * w;
    const double top = window.y() + source.y();
    const double bottom = top + source.height();
    const double above = top - offset - h;
    const double below = bottom + offset;

    bool placeAbove = position == TooltipPosition::Above;
    if (position == TooltipPosition::Auto)
        placeAbove = mainScreenHeight && source.center().y() > 0.5 * *mainScreenHeight;
    double y = placeAbove ? above : below;

    // Only a frame crossing an edge moves; one ending 3 points inside stays.
    if (x + w > screen.right())
        x = screen.right() - w - 10;
    if (x < screen.left())
        x = screen.left() + 10;

    // With the screen's bottom at 800, a source from 760 to 790, height 40 and offset 8, below
    // would end at 838, so y becomes 712.
    if (y + h > screen.bottom())
        y = above;
    if (y < screen.top())
        y = below;
    return QRectF(x, y, w, h);
}

} // namespace orvix
