// The busy indicator's bars: the wave at fixed times, the compact form's limits, and what it does with counts
// and heights the formula has no answer for.
#include "QmlTestHarness.h"
#include "transcript/TranscribingLoadingCanvas.h"
#include "transcript/TranscribingLoadingPattern.h"

#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace orvix;

namespace {

using LoadingMetrics = TranscribingLoadingPattern::Metrics;

// The level of bar i of n at time t, written out apart from the code under test.
double loadingExpectedHeight(const LoadingMetrics& m, int i, double t)
{
    const double pi = std::numbers::pi;
    const double theta = 2 * pi * i / m.barCount;
    const double d = m.animationDuration;
    double level = (0.82 * std::sin(theta + 2.15 * pi * t / d) + 0.24 * std::sin(1.3 * theta + 2.85 * pi * t / d)
                       + 0.08 * std::sin(5.1 * pi * t / d - 1.85 * theta) + 1)
        / 2;
    level = std::min(1.0, std::max(0.0, level));
    return m.minBarHeight + (m.maxBarHeight - m.minBarHeight) * std::pow(level, 1.38);
}

} // namespace

TEST(TranscribingLoadingViewTest, TheBarsFollowTheWaveAtFixedTimes)
{
    const LoadingMetrics metrics{.barCount = 14,
        .barWidth = 3,
        .barSpacing = 3.4,
        .minBarHeight = 2.5,
        .maxBarHeight = 24,
        .animationDuration = 2.0};
    // At t = 0 the first bar (θ = 0) has level (0 + 0.24·0 + 0 + 1) / 2 = 0.5.
    const auto atStart = TranscribingLoadingPattern::bars(metrics, QSizeF(100, 30), 0);
    ASSERT_EQ(atStart.size(), 14);
    EXPECT_NEAR(atStart[0].rect.height(), 2.5 + 21.5 * std::pow(0.5, 1.38), 1e-9);
    // Centred across: the bars take 14·3 + 13·3.4 = 86.2 of the 100.
    EXPECT_NEAR(atStart[0].rect.left(), (100 - 86.2) / 2, 1e-9);
    EXPECT_NEAR(atStart[13].rect.right(), 100 - (100 - 86.2) / 2, 1e-9);
    for (double t : {0.0, 0.37, 1.0, 812345678.25}) {
        SCOPED_TRACE(t);
        const auto bars = TranscribingLoadingPattern::bars(metrics, QSizeF(100, 30), t);
        for (int i = 0; i < bars.size(); ++i) {
            const double h = loadingExpectedHeight(metrics, i, t);
            EXPECT_NEAR(bars[i].rect.height(), h, 1e-6) << i;
            // Centred up and down, brightness from 0.7 (shortest) to 1 (tallest).
            EXPECT_NEAR(bars[i].rect.center().y(), 15, 1e-9);
            EXPECT_NEAR(bars[i].brightness, 0.7 + 0.3 * (h - 2.5) / 21.5, 1e-6);
            EXPECT_EQ(bars[i].rect.width(), 3);
        }
    }
    // One bar stands at the centre; a canvas narrower than the bars starts them at 0.
    auto one = metrics;
    one.barCount = 1;
    EXPECT_NEAR(TranscribingLoadingPattern::bars(one, QSizeF(40, 30), 0)[0].rect.center().x(), 20, 1e-9);
    EXPECT_EQ(TranscribingLoadingPattern::bars(metrics, QSizeF(50, 30), 0)[0].rect.left(), 0);
    // The time is the wall clock's, counted from 2001 so that every instance moves in step.
    EXPECT_EQ(TranscribingLoadingPattern::secondsSinceReferenceDate(
                  QDateTime(QDate(2001, 1, 1), QTime(0, 1, 30, 500), QTimeZone::utc())),
        90.5);
}

TEST(TranscribingLoadingViewTest, TheCompactFormLimitsItsMetrics)
{
    const LoadingMetrics limited = TranscribingLoadingPattern::limitedForMinimalAccessory({.barCount = 14,
        .barWidth = 3,
        .barSpacing = 3.4,
        .minBarHeight = 2.5,
        .maxBarHeight = 24,
        .animationDuration = 2.0});
    EXPECT_EQ(limited,
        (LoadingMetrics{.barCount = 12,
            .barWidth = 2.7,
            .barSpacing = 2.4,
            .minBarHeight = 2.5,
            .maxBarHeight = 22,
            .animationDuration = 2.4}));
    EXPECT_NEAR(TranscribingLoadingPattern::totalWidth(limited), 12 * 2.7 + 11 * 2.4, 1e-9);
    // Smaller metrics stay as they are.
    const LoadingMetrics small{
        .barCount = 5, .barWidth = 2, .barSpacing = 1, .minBarHeight = 1, .maxBarHeight = 10, .animationDuration = 3};
    EXPECT_EQ(TranscribingLoadingPattern::limitedForMinimalAccessory(small), small);

    // The view lays the compact strip out at those limits, with the symbol after it.
    test::QmlHarness qml;
    QQuickItem* view = qml.show(R"(
import QtQuick
import OrvixUI
TranscribingLoadingView {
    style: "minimalAccessory"
    accessorySymbol: "mic.fill"
    accessibilityLabel: "Transcribing"
}
)",
        82, 26);
    ASSERT_NE(view, nullptr);
    auto* canvas = qobject_cast<TranscribingLoadingCanvas*>(qml.find("transcribingLoadingCanvas"));
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->metrics(), limited);
    EXPECT_NEAR(canvas->width(), 12 * 2.7 + 11 * 2.4, 1e-9);
    EXPECT_EQ(canvas->height(), 22);
    QQuickItem* symbol = qml.find("transcribingLoadingAccessory");
    ASSERT_NE(symbol, nullptr);
    EXPECT_GE(symbol->mapToItem(view, QPointF()).x(), canvas->x() + canvas->width() + 4);
}

TEST(TranscribingLoadingViewTest, EqualHeightsShineFullyAndNoBarsDrawNothing)
{
    // Equal minimum and maximum: every bar at that height and full brightness, where the formula divides by zero.
    const auto flat = TranscribingLoadingPattern::bars(
        {.barCount = 4, .barWidth = 2, .barSpacing = 1, .minBarHeight = 6, .maxBarHeight = 6, .animationDuration = 2},
        QSizeF(20, 10), 1.25);
    ASSERT_EQ(flat.size(), 4);
    for (const auto& bar : flat) {
        EXPECT_EQ(bar.rect.height(), 6);
        EXPECT_EQ(bar.brightness, 1.0);
    }
    // No bars, or a negative count: nothing at all, drawn or laid out.
    for (int count : {0, -3}) {
        LoadingMetrics metrics;
        metrics.barCount = count;
        EXPECT_TRUE(TranscribingLoadingPattern::bars(metrics, QSizeF(20, 10), 1).isEmpty()) << count;
        EXPECT_EQ(TranscribingLoadingPattern::totalWidth(metrics), 0) << count;
        TranscribingLoadingCanvas canvas;
        canvas.setBarCount(count);
        canvas.setSize(QSizeF(20, 10));
        QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        canvas.paint(&painter);
        painter.end();
        EXPECT_EQ(image, [] {
            QImage blank(20, 10, QImage::Format_ARGB32_Premultiplied);
            blank.fill(Qt::transparent);
            return blank;
        }()) << count;
    }
}
