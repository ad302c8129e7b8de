#pragma once

#include <QList>

namespace orvix {

// How a recording's amplitude samples become one value per bar: magnitudes normalised against their 95th
// percentile (a few loud clicks do not flatten the rest), then stretched or reduced to the bar count.
struct WaveformBarRenderer {
    // The magnitude at the nearest rank for the fraction (clamped to 0…1); 1 for no values.
    static float percentile(const QList<float>& values, double fraction);
    // Each magnitude over the 95th percentile (at least 0.001), at most 1.
    static QList<float> normalize(const QList<float>& samples);
    // Exactly `count` values: the nearest value when stretching, each bucket's largest when reducing.
    static QList<float> resample(const QList<float>& values, qsizetype count);
};

} // namespace orvix
