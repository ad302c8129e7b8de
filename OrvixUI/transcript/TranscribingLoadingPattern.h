#pragma once

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSizeF>

namespace orvix {

// The busy indicator's bars as a pure function of the time: every instance with the same metrics shows the same
// heights at the same moment, and nothing is carried from one frame to the next.
class TranscribingLoadingPattern {
public:
    struct Metrics {
        int barCount = 14;
        double barWidth = 3;
        double barSpacing = 3.4;
        double minBarHeight = 2.5;
        double maxBarHeight = 24;
        // Seconds; larger is slower.
        double animationDuration = 2.0;

        bool operator==(const Metrics&) const = default;
    };
    struct Bar {
        QRectF rect;
        // 0.7 for the shortest bar, 1 for the tallest.
        double brightness = 1;
    };

    // The compact form's limits: at most 12 bars, 2.7 wide, 2.4 apart, 22 high, and no faster than 2.4 s.
    static Metrics limitedForMinimalAccessory(Metrics metrics);
    // The width the bars take side by side (none for no bars).
    static double totalWidth(const Metrics& metrics);
    // The bars in a canvas of that size at `seconds` since the first moment of 2001 (UTC), centred across and
    // up and down. No bars for a count of zero or less.
    static QList<Bar> bars(const Metrics& metrics, QSizeF canvas, double seconds);
    static double secondsSinceReferenceDate(const QDateTime& moment);
};

} // namespace orvix
