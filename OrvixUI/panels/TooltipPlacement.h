#pragma once

#include <QObject>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace orvix {

// Where a tooltip goes relative to the item that carries it.
class TooltipPosition {
    Q_GADGET
public:
    enum Value { Above, Below, Auto };
    Q_ENUM(Value)
};

// The side and gap a hover tooltip's edge selects (top: above, 8; bottom: below, 8; left and right:
// automatic, 12).
struct TooltipEdgePlacement {
    TooltipPosition::Value position;
    double offset;
};
TooltipEdgePlacement tooltipPlacementForEdge(Qt::Edge edge);

// The tooltip's frame, in Qt's global coordinates (y down). `window` is the carrying window's global
// geometry, `source` the carrying item's rectangle in that window; `screen` the geometry of the
// window's screen. The automatic side compares the source's midpoint, measured from the top of its
// window, with half the main screen's height (none: below). The tooltip is centred under or over
// the source, kept 10 points inside the screen's left and right edges where it fits, and moved to
// the other side when it leaves the bottom, then the top of the screen (the top rule wins).
QRectF tooltipFrame(const QRectF& window, const QRectF& source, QSizeF tooltip, TooltipPosition::Value position,
    double offset, const QRectF& screen, std::optional<double> mainScreenHeight);

} // namespace orvix
