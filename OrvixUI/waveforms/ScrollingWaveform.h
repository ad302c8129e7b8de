#pragma once

#include <QList>
#include <QRectF>

namespace orvix {

// A scrolling level meter: rounded bars centred on the middle line, the newest level at the right edge and
// older ones to its left. The levels stay in the caller's ring buffer, read in place from its oldest entry; a
// phase of 0…1 slides every bar left by up to one step, so the row glides between two new levels.
struct ScrollingWaveform {
    struct Geometry {
        double barWidth = 0;
        double barSpacing = 0;
        double maxHeightScale = 1;
    };
    // The bars' rectangles, oldest first, for a view of width × height. A step of 0, or a width whose bar
    // capacity is not a finite number, draws nothing.
    static QList<QRectF> bars(const QList<float>& samples, qsizetype ringStartIndex, double interpolationPhase,
        const Geometry& geometry, double width, double height);
};

} // namespace orvix
