/*
 * Prepares raw samples for drawing: `normalize()` scales magnitudes to 0…1 against a loud but not
 * extreme level from `percentile()`, and `resample()` fits a list to a wanted number of bars.
 */
#include "waveforms/WaveformBarRenderer.h"

#include <algorithm>
#include <cmath>

namespace orvix {

float WaveformBarRenderer::percentile(const QList<float>& values, double fraction)
{
    if (values.isEmpty())
        return 1.0f;
    QList<float> magnitudes;
    magnitudes.reserve(values.size());
    for (const float v : values)
        magnitudes.append(std::fabs(v));
    // A NaN fraction fails the comparison and counts as 0.
    const double f = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
    const auto last = magnitudes.size() - 1;
    // The nearest rank, without interpolation: for 11 values, 0.95 gives 9.5, which rounds to
    // index 10.
    const auto index
        = std::clamp(static_cast<qsizetype>(std::round(static_cast<double>(last) * f)), qsizetype(0), last);
    // The value a full sort would put at that rank, in linear time: an hour's samples sort in some 20 ms.
    std::nth_element(magnitudes.begin(), magnitudes.begin() + index, magnitudes.end());
    return magnitudes[index];
}

QList<float> WaveformBarRenderer::normalize(const QList<float>& samples)
{
    if (samples.isEmpty())
        return {};
    // Using the 95th percentile lets rare peaks cap at 1 instead of flattening the rest: against
    // 0.4, a sample of 0.2 becomes 0.5 and 0.9 becomes 1. The floor prevents division by zero in
    // silence.
    const float reference = std::max(0.001f, percentile(samples, 0.95));
    QList<float> normalized;
    normalized.reserve(samples.size());
    for (const float s : samples)
        normalized.append(std::min(std::fabs(s) / reference, 1.0f));
    return normalized;
}

QList<float> WaveformBarRenderer::resample(const QList<float>& values, qsizetype count)
{
    const qsizetype n = values.size();
    if (count <= 0 || n == 0)
        return {};
    if (count == n)
        return values;
    QList<float> out;
    out.reserve(count);
    if (n < count) {
        // One bar per value would leave gaps: each bar takes the nearest value.
        const double ratio = static_cast<double>(n - 1) / static_cast<double>(count - 1);
        // Three values over five bars use indices 0, 1, 1, 2, 2. There are at least two bars here,
        // so the ratio's divisor is not zero.
        for (qsizetype i = 0; i < count; ++i) {
            const auto k
                = std::clamp(static_cast<qsizetype>(std::round(ratio * static_cast<double>(i))), qsizetype(0), n - 1);
            out.append(values[k]);
        }
        return out;
    }
    // Taking each bucket's maximum keeps short peaks visible. Ten values in four bars split into
    // 0-1, 2-4, 5-6 and 7-9.
    const double bucket = static_cast<double>(n) / static_cast<double>(count);
    for (qsizetype i = 0; i < count; ++i) {
        const auto start = static_cast<qsizetype>(std::floor(bucket * static_cast<double>(i)));
        // At least one value per bucket, because `max_element` on an empty range would return an
        // end iterator that must not be dereferenced.
        const auto end
            = std::max(start + 1, std::min(n, static_cast<qsizetype>(std::floor(bucket * static_cast<double>(i + 1)))));
        out.append(*std::max_element(values.begin() + start, values.begin() + end));
    }
    return out;
}

} // namespace orvix
