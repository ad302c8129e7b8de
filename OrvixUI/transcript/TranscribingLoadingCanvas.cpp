/*
 * Draws the indicator's row from a single clock reading: `paint()` asks the pattern for the bars
 * at that moment and fills them one after another. Setters edit a copy of the metrics and hand it
 * to `changeMetrics()`, which stores, signals and schedules a repaint. `advance()` merely decides
 * whether a repaint is due; `paint()` records the time it compares against, so both must read the
 * same `m_time` source.
 */
#include "transcript/TranscribingLoadingCanvas.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

double transcribingLoadingWallClock()
{
    return TranscribingLoadingPattern::secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
}

QColor transcribingLoadingWithAlpha(QColor colour, double alpha)
{
    // Scales the tint's own alpha instead of replacing it: a tint at 0.5 with a factor of 0.9 ends
    // at 0.45.
    colour.setAlphaF(std::clamp(colour.alphaF() * alpha, 0.0, 1.0));
    return colour;
}

} // namespace

TranscribingLoadingCanvas::TranscribingLoadingCanvas(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , m_time(transcribingLoadingWallClock)
{
    setAntialiasing(true);
}

void TranscribingLoadingCanvas::changeMetrics(const TranscribingLoadingPattern::Metrics& metrics)
{
    // Writing an unchanged value neither signals nor repaints. A real change to one field notifies
    // all six metric properties, since they share `metricsChanged`.
    if (metrics == m_metrics)
        return;
    m_metrics = metrics;
    emit metricsChanged();
    update();
}

void TranscribingLoadingCanvas::setBarCount(int count)
{
    auto metrics = m_metrics;
    metrics.barCount = count;
    changeMetrics(metrics);
}

void TranscribingLoadingCanvas::setBarWidth(double width)
{
    auto metrics = m_metrics;
    metrics.barWidth = width;
    changeMetrics(metrics);
}

void TranscribingLoadingCanvas::setBarSpacing(double spacing)
{
    auto metrics = m_metrics;
    metrics.barSpacing = spacing;
    changeMetrics(metrics);
}

void TranscribingLoadingCanvas::setMinBarHeight(double height)
{
    auto metrics = m_metrics;
    metrics.minBarHeight = height;
    changeMetrics(metrics);
}

void TranscribingLoadingCanvas::setMaxBarHeight(double height)
{
    auto metrics = m_metrics;
    metrics.maxBarHeight = height;
    changeMetrics(metrics);
}

void TranscribingLoadingCanvas::setAnimationDuration(double seconds)
{
    auto metrics = m_metrics;
    metrics.animationDuration = seconds;
    changeMetrics(metrics);
}

void TranscribingLoadingCanvas::setBarTint(const QColor& tint)
{
    if (tint == m_barTint)
        return;
    m_barTint = tint;
    emit barTintChanged();
    update();
}

void TranscribingLoadingCanvas::advance()
{
    const double now = m_time();
    // A negative last time means nothing was painted yet, and a clock set back repaints at once
    // rather than waiting to catch up. The 1e-4 slack lets a frame arriving after 16.6 ms through,
    // although a sixtieth is 16.67 ms; at 120 Hz, about every second call is dropped.
    if (m_lastPaintTime >= 0 && now >= m_lastPaintTime && now - m_lastPaintTime < 1.0 / 60 - 1e-4)
        return;
    update();
}

void TranscribingLoadingCanvas::paint(QPainter* painter)
{
    const double now = m_time();
    // Recorded before the empty check, so a row without bars is throttled too.
    m_lastPaintTime = now;
    const auto bars = TranscribingLoadingPattern::bars(m_metrics, size(), now);
    if (bars.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const double radius = m_metrics.barWidth / 2;
    for (const TranscribingLoadingPattern::Bar& bar : bars) {
        QPainterPath path;
        path.addRoundedRect(bar.rect, radius, radius);
        // A soft white glow and a small dark shadow below, then the bar's own gradient, top to bottom.
        QPainterPath glow;
        // Growing the radius along with the rectangle keeps the glow's rim even around the rounded
        // ends.
        glow.addRoundedRect(bar.rect.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
        painter->fillPath(glow, QColor::fromRgbF(1, 1, 1, 0.2 * bar.brightness * 0.5));
        painter->fillPath(path.translated(0, 0.5), QColor::fromRgbF(0, 0, 0, 0.3));
        QLinearGradient fill(bar.rect.center().x(), bar.rect.top(), bar.rect.center().x(), bar.rect.bottom());
        // At brightness 1 the tint's alpha runs from 0.9 down to 0.7; at 0.7 it runs from 0.63 to
        // 0.49.
        fill.setColorAt(0, transcribingLoadingWithAlpha(m_barTint, 0.9 * bar.brightness));
        fill.setColorAt(1, transcribingLoadingWithAlpha(m_barTint, 0.7 * bar.brightness));
        painter->fillPath(path, fill);
    }
}

} // namespace orvix
