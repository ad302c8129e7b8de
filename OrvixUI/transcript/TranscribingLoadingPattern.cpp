/*
 * Turns a time in seconds into bar rectangles and brightness by adding three sine waves per bar.
 * The waves run at different speeds, and the sum is clamped, curved and scaled between the two
 * heights. No state is kept between calls, so the caller supplies the time, normally from
 * `secondsSinceReferenceDate()`.
 */
#include "transcript/TranscribingLoadingPattern.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvix {

// Values already within the limits pass through, and the minimum height is left alone.
TranscribingLoadingPattern::Metrics TranscribingLoadingPattern::limitedForMinimalAccessory(Metrics metrics)
{
    metrics.barCount = std::min(metrics.barCount, 12);
    metrics.barWidth = std::min(metrics.barWidth, 2.7);
    metrics.barSpacing = std::min(metrics.barSpacing, 2.4);
    metrics.maxBarHeight = std::min(metrics.maxBarHeight, 22.0);
    metrics.animationDuration = std::max(metrics.animationDuration, 2.4);
    return metrics;
}

double TranscribingLoadingPattern::totalWidth(const Metrics& metrics)
{
    if (metrics.barCount <= 0)
        return 0;
    // One gap fewer than bars: the defaults give 14 * 3 + 13 * 3.4 = 86.2.
    return metrics.barCount * metrics.barWidth + (metrics.barCount - 1) * metrics.barSpacing;
}

QList<TranscribingLoadingPattern::Bar> TranscribingLoadingPattern::bars(
    const Metrics& metrics, QSizeF canvas, double seconds)
{
    QList<Bar> result;
    const int n = metrics.barCount;
    if (n <= 0)
        return result;
    constexpr double pi = std::numbers::pi;
    // A row wider than the canvas starts at the left edge and overruns on the right.
    const double x0 = std::max((canvas.width() - totalWidth(metrics)) / 2, 0.0);
    // A duration of zero or less would stop the phases or run them backwards: the bars then stand still.
    const double duration = metrics.animationDuration > 0 ? metrics.animationDuration : 0;
    // The waves make 2.55, 1.075 and 1.425 turns per duration, so the combined pattern repeats
    // only after 40 durations.
    const double a = duration > 0 ? 5.1 * pi * seconds / duration : 0;
    const double b = duration > 0 ? 2.15 * pi * seconds / duration : 0;
    const double c = duration > 0 ? 2.85 * pi * seconds / duration : 0;
    const double range = metrics.maxBarHeight - metrics.minBarHeight;
    result.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double theta = 2 * pi * i / n;
        // The weights add up to 1.14, so the halved sum could span -0.07 to 1.07. The clamp also
        // keeps a negative base out of `pow`, which would give NaN.
        const double level = std::clamp(
            (0.82 * std::sin(theta + b) + 0.24 * std::sin(1.3 * theta + c) + 0.08 * std::sin(a - 1.85 * theta) + 1) / 2,
            0.0, 1.0);
        // The exponent pulls middling levels down: with the default heights, level 0.5 becomes
        // about 0.38 and the bar about 10.8 high instead of 13.25.
        const double height = metrics.minBarHeight + range * std::pow(level, 1.38);
        // Equal heights leave nothing to shade between: every bar is at full brightness.
        const double brightness = range == 0 ? 1.0 : 0.7 + 0.3 * (height - metrics.minBarHeight) / range;
        const QRectF rect(
            x0 + i * (metrics.barWidth + metrics.barSpacing), (canvas.height() - height) / 2, metrics.barWidth, height);
        result.append({rect, brightness});
    }
    return result;
}

double TranscribingLoadingPattern::secondsSinceReferenceDate(const QDateTime& moment)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference.msecsTo(moment) / 1000.0;
}

} // namespace orvix
