/*
 * Maps the newest levels that fit the width to rectangles, walking the ring from older to newer
 * and placing bars back from the right edge.
 */
#include "waveforms/ScrollingWaveform.h"

#include <algorithm>
#include <cmath>

namespace orvix {

QList<QRectF> ScrollingWaveform::bars(const QList<float>& samples, qsizetype ringStartIndex, double interpolationPhase,
    const Geometry& geometry, double width, double height)
{
    const double step = geometry.barWidth + geometry.barSpacing;
    const qsizetype count = samples.size();
    if (!(step > 0) || count == 0)
        return {};
    const double capacityExact = width / step;
    if (!std::isfinite(capacityExact) || capacityExact < 1)
        return {};
    // Limiting to the count before the cast keeps a huge width from overflowing the integer.
    const auto capacity = static_cast<qsizetype>(std::min(capacityExact, static_cast<double>(count)));
    const qsizetype visible = std::min(count, capacity);
    if (visible <= 0)
        return {};
    // The second modulo brings a negative start into range: -1 in a ring of 5 becomes 4.
    const qsizetype start = ((ringStartIndex % count) + count) % count;
    const double phase = interpolationPhase > 0 ? std::min(interpolationPhase, 1.0) : 0.0;
    const double shift = phase * step;

    QList<QRectF> rects;
    rects.reserve(visible);
    for (qsizetype i = 0; i < visible; ++i) {
        // When not all levels fit, the oldest are skipped.
        const float level = samples[(count - visible + i + start) % count];
        // With width 100 and step 5, the newest bar moves from 95 to 90 as the phase goes from 0
        // to 1.
        const double x = width - static_cast<double>(visible - i) * step - shift;
        const double h = std::max(2.0, static_cast<double>(level) * height * geometry.maxHeightScale);
        rects.append(QRectF(x, height / 2 - h / 2, geometry.barWidth, h));
    }
    return rects;
}

} // namespace orvix
