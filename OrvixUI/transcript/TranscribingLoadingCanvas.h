#pragma once

#include "transcript/TranscribingLoadingPattern.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvix {

// The busy indicator's bars, drawn in one canvas from the wall-clock time. `advance()` (called on every frame
// while the indicator shows) repaints at most 60 times a second.
class TranscribingLoadingCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int barCount READ barCount WRITE setBarCount NOTIFY metricsChanged)
    Q_PROPERTY(double barWidth READ barWidth WRITE setBarWidth NOTIFY metricsChanged)
    Q_PROPERTY(double barSpacing READ barSpacing WRITE setBarSpacing NOTIFY metricsChanged)
    Q_PROPERTY(double minBarHeight READ minBarHeight WRITE setMinBarHeight NOTIFY metricsChanged)
    Q_PROPERTY(double maxBarHeight READ maxBarHeight WRITE setMaxBarHeight NOTIFY metricsChanged)
    Q_PROPERTY(double animationDuration READ animationDuration WRITE setAnimationDuration NOTIFY metricsChanged)
    Q_PROPERTY(QColor barTint READ barTint WRITE setBarTint NOTIFY barTintChanged)
public:
    explicit TranscribingLoadingCanvas(QQuickItem* parent = nullptr);

    int barCount() const { return m_metrics.barCount; }
    void setBarCount(int count);
    double barWidth() const { return m_metrics.barWidth; }
    void setBarWidth(double width);
    double barSpacing() const { return m_metrics.barSpacing; }
    void setBarSpacing(double spacing);
    double minBarHeight() const { return m_metrics.minBarHeight; }
    void setMinBarHeight(double height);
    double maxBarHeight() const { return m_metrics.maxBarHeight; }
    void setMaxBarHeight(double height);
    double animationDuration() const { return m_metrics.animationDuration; }
    void setAnimationDuration(double seconds);
    QColor barTint() const { return m_barTint; }
    void setBarTint(const QColor& tint);
    const TranscribingLoadingPattern::Metrics& metrics() const { return m_metrics; }

    // Repaints when a sixtieth of a second has passed since the last repaint.
    Q_INVOKABLE void advance();
    // For tests: the time the bars are drawn at (seconds since 2001), in place of the wall clock.
    void setTimeSource(std::function<double()> source) { m_time = std::move(source); }

    void paint(QPainter* painter) override;

signals:
    void metricsChanged();
    void barTintChanged();

private:
    void changeMetrics(const TranscribingLoadingPattern::Metrics& metrics);

    TranscribingLoadingPattern::Metrics m_metrics;
    QColor m_barTint = Qt::white;
    std::function<double()> m_time;
    double m_lastPaintTime = -1;
};

} // namespace orvix
