// Where a panel's frame puts its layer surface: the nearer edge of each axis, or none when centred on it, with
// the gap to the anchored edges only, on an output that need not start at the origin; and where a compositor lays
// the surface out from it.
#include "LayerSurfaces.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvix;

namespace {

using Placement = LayerSurfacePlacement;

struct LayerPlacementCase {
    const char* name;
    QRect frame;
    QRect output;
    int anchors;
    QMargins margins; // left, top, right, bottom
};

} // namespace

TEST(LayerSurfacePlacement, KeepsEachAxisToItsNearerEdgeOrToTheMiddle)
{
    const QRect screen(0, 0, 1280, 800);
    const LayerPlacementCase cases[] = {
        // The pill's usual place: centred across, 24 above the bottom edge.
        {"bottom centre", QRect(621, 766, 38, 10), screen, Placement::bottom, QMargins(0, 0, 0, 24)},
        // An odd leftover cannot be split evenly, and a compositor rounds its own half: the frame keeps to its
        // nearer edge, a point nearer the one or the other, so that the output shows it exactly where it is.
        {"bottom centre, odd leftover, a point left", QRect(620, 766, 39, 10), screen,
            Placement::bottom | Placement::left, QMargins(620, 0, 0, 24)},
        {"bottom centre, odd leftover, a point right", QRect(621, 766, 39, 10), screen,
            Placement::bottom | Placement::right, QMargins(0, 0, 620, 24)},
        {"top centre", QRect(565, 12, 150, 36), screen, Placement::top, QMargins(0, 12, 0, 0)},
        {"two points off the middle", QRect(567, 12, 150, 36), screen, Placement::top | Placement::right,
            QMargins(0, 12, 563, 0)},
        {"top left corner", QRect(30, 40, 200, 100), screen, Placement::top | Placement::left, QMargins(30, 40, 0, 0)},
        {"bottom right corner", QRect(1000, 600, 200, 100), screen, Placement::bottom | Placement::right,
            QMargins(0, 0, 80, 100)},
        {"the middle of the output", QRect(540, 350, 200, 100), screen, 0, QMargins()},
        // A frame that reaches past an edge is drawn against it, never beyond.
        {"past the left edge", QRect(-20, 350, 200, 100), screen, Placement::left, QMargins(0, 0, 0, 0)},
        {"past the bottom edge", QRect(540, 760, 200, 100), screen, Placement::bottom, QMargins(0, 0, 0, 0)},
        // A second output to the right: the gaps are to its own edges.
        {"second output", QRect(1300, 780, 100, 20), QRect(1280, 0, 1920, 1080), Placement::bottom | Placement::left,
            QMargins(20, 0, 0, 280)},
    };
    for (const LayerPlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Placement placement = layerSurfacePlacement(c.frame, c.output);
        EXPECT_EQ(placement.anchors, c.anchors);
        EXPECT_EQ(placement.margins, c.margins);
        EXPECT_EQ(placement.size, c.frame.size());
        // Laid out from it, the surface is where the frame is on the output, against an edge it reached past.
        const QPoint drawn(std::clamp(c.frame.x(), c.output.left(), c.output.right() + 1 - c.frame.width()),
            std::clamp(c.frame.y(), c.output.top(), c.output.bottom() + 1 - c.frame.height()));
        EXPECT_EQ(layerSurfaceOrigin(placement), drawn - c.output.topLeft());
    }
}
