#include "LayerSurfaces.h"

#include <algorithm>

namespace orvix {

namespace {

// One axis: the anchor bit (0 when centred) and the gap to that edge.
struct LayerAxisPlacement {
    int anchor = 0;
    int gap = 0;
};

LayerAxisPlacement layerAxisPlacement(
    int start, int length, int outputStart, int outputLength, int startEdge, int endEdge)
{
    const int before = start - outputStart;
    const int after = outputStart + outputLength - (start + length);
    // Only an even split is centred. The compositor gives the odd point of an odd leftover to one side by its own
    // rounding, which need not be the frame's, and the panel would lie a point off its window: such a frame keeps
    // to its nearer edge, where its gap, and so its place, is exact.
    if (before == after)
        return {};
    if (before < after)
        return {startEdge, std::max(0, before)};
    return {endEdge, std::max(0, after)};
}

} // namespace

LayerSurfacePlacement layerSurfacePlacement(const QRect& frame, const QRect& output, const QString& outputName)
{
    using P = LayerSurfacePlacement;
    const LayerAxisPlacement horizontal
        = layerAxisPlacement(frame.x(), frame.width(), output.x(), output.width(), P::left, P::right);
    const LayerAxisPlacement vertical
        = layerAxisPlacement(frame.y(), frame.height(), output.y(), output.height(), P::top, P::bottom);
    P placement;
    placement.anchors = horizontal.anchor | vertical.anchor;
    placement.size = frame.size();
    placement.margins
        = QMargins(horizontal.anchor == P::left ? horizontal.gap : 0, vertical.anchor == P::top ? vertical.gap : 0,
            horizontal.anchor == P::right ? horizontal.gap : 0, vertical.anchor == P::bottom ? vertical.gap : 0);
    placement.output = outputName;
    placement.outputGeometry = output;
    return placement;
}

QPoint layerSurfaceOrigin(const LayerSurfacePlacement& placement)
{
    using P = LayerSurfacePlacement;
    const QSize output = placement.outputGeometry.size();
    const QMargins& margins = placement.margins;
    const auto axis
        = [](int anchors, int startEdge, int endEdge, int startGap, int endGap, int length, int outputLength) {
              if ((anchors & startEdge) && !(anchors & endEdge))
                  return startGap;
              if ((anchors & endEdge) && !(anchors & startEdge))
                  return outputLength - length - endGap;
              return (outputLength - length) / 2;
          };
    return {axis(placement.anchors, P::left, P::right, margins.left(), margins.right(), placement.size.width(),
                output.width()),
        axis(placement.anchors, P::top, P::bottom, margins.top(), margins.bottom(), placement.size.height(),
            output.height())};
}

} // namespace orvix
