#include "waveforms/WaveformViews.h"

#include "waveforms/ScrollingWaveform.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

Color waveformColorOf(const QColor& color)
{
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

QColor waveformQColorOf(const Color& color)
{
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
        static_cast<float>(color.blue), static_cast<float>(std::clamp(color.opacity, 0.0, 1.0)));
}

void prepareWaveformPainter(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
}

} // namespace

// The scrolling level meter.

ScrollingWaveformView::ScrollingWaveformView(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ScrollingWaveformView::changed()
{
    emit appearanceChanged();
    update();
}

void ScrollingWaveformView::setSamples(const QList<float>& samples)
{
    m_samples = samples;
    changed();
}

void ScrollingWaveformView::setRingStartIndex(qsizetype index)
{
    if (index == m_ringStartIndex)
        return;
    m_ringStartIndex = index;
    changed();
}

void ScrollingWaveformView::setInterpolationPhase(double phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    changed();
}

void ScrollingWaveformView::setBarWidth(double width)
{
    if (width == m_barWidth)
        return;
    m_barWidth = width;
    changed();
}

void ScrollingWaveformView::setBarSpacing(double spacing)
{
    if (spacing == m_barSpacing)
        return;
    m_barSpacing = spacing;
    changed();
}

void ScrollingWaveformView::setCornerRadius(double radius)
{
    if (radius == m_cornerRadius)
        return;
    m_cornerRadius = radius;
    changed();
}

void ScrollingWaveformView::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    changed();
}

void ScrollingWaveformView::setMaxHeightScale(double scale)
{
    if (scale == m_maxHeightScale)
        return;
    m_maxHeightScale = scale;
    changed();
}

void ScrollingWaveformView::paint(QPainter* painter)
{
    const QList<QRectF> bars = ScrollingWaveform::bars(
        m_samples, m_ringStartIndex, m_phase, {m_barWidth, m_barSpacing, m_maxHeightScale}, width(), height());
    prepareWaveformPainter(painter);
    painter->setBrush(m_color);
    for (const QRectF& bar : bars)
        painter->drawRoundedRect(bar, m_cornerRadius, m_cornerRadius);
}

// The static scrubber.

StaticWaveformScrubberView::StaticWaveformScrubberView(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    remake();
}

StaticWaveformScrubberView::~StaticWaveformScrubberView() = default;

void StaticWaveformScrubberView::remake()
{
    const double time = m_scrubber ? m_scrubber->currentTime() : 0.0;
    m_scrubber = std::make_unique<StaticWaveformScrubber>(
        m_samples, m_duration, waveformColorOf(m_played), waveformColorOf(m_unplayed), height(), m_minimumBarHeight);
    m_scrubber->setCurrentTime(time);
    m_scrubber->setSpeakerRegions(m_regions);
    m_scrubber->currentTimeWritten = [this](double) {
        emit currentTimeChanged();
        update();
    };
    m_scrubber->callbacks.onSeek = [this](double seconds) { emit seek(seconds); };
    m_scrubber->callbacks.onDraggingChanged = [this](bool dragging) {
        emit isDraggingChanged();
        emit draggingChanged(dragging);
    };
    m_scrubber->callbacks.onSeekBoundaryReached = [this](StaticWaveformScrubber::SeekBoundary boundary) {
        emit seekBoundaryReached(
            boundary == StaticWaveformScrubber::SeekBoundary::start ? SeekBoundary::Start : SeekBoundary::End);
    };
    if (m_shown)
        m_scrubber->appear(width());
    update();
}

void StaticWaveformScrubberView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    m_shown = true;
    m_scrubber->appear(width());
    update();
}

void StaticWaveformScrubberView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (m_shown && newGeometry.width() != oldGeometry.width())
        m_scrubber->setWidth(newGeometry.width());
    update();
}

void StaticWaveformScrubberView::setWaveformSamples(const QList<float>& samples)
{
    m_samples = samples;
    m_scrubber->setSamples(samples);
    emit waveformSamplesChanged();
    update();
}

double StaticWaveformScrubberView::currentTime() const
{
    return m_scrubber->currentTime();
}

void StaticWaveformScrubberView::setCurrentTime(double seconds)
{
    if (seconds == m_scrubber->currentTime())
        return;
    m_scrubber->setCurrentTime(seconds);
    emit currentTimeChanged();
    update();
}

void StaticWaveformScrubberView::setDuration(double duration)
{
    if (duration == m_duration)
        return;
    m_duration = duration;
    m_scrubber->setDuration(duration);
    emit durationChanged();
    update();
}

void StaticWaveformScrubberView::setPlayedColor(const QColor& color)
{
    if (color == m_played)
        return;
    m_played = color;
    remake();
    emit appearanceChanged();
}

void StaticWaveformScrubberView::setUnplayedColor(const QColor& color)
{
    if (color == m_unplayed)
        return;
    m_unplayed = color;
    remake();
    emit appearanceChanged();
}

void StaticWaveformScrubberView::setMinimumBarHeight(double height)
{
    if (height == m_minimumBarHeight)
        return;
    m_minimumBarHeight = height;
    remake();
    emit appearanceChanged();
}

void StaticWaveformScrubberView::setSpeakerRegions(const QVariantList& regions)
{
    m_regionMaps = regions;
    m_regions.clear();
    for (const QVariant& entry : regions) {
        const QVariantMap map = entry.toMap();
        m_regions.append({map.value(QStringLiteral("id")).toString(), map.value(QStringLiteral("startTime")).toDouble(),
            map.value(QStringLiteral("endTime")).toDouble(),
            waveformColorOf(map.value(QStringLiteral("color")).value<QColor>())});
    }
    m_scrubber->setSpeakerRegions(m_regions);
    emit speakerRegionsChanged();
    update();
}

bool StaticWaveformScrubberView::isDragging() const
{
    return m_scrubber->isDragging();
}

void StaticWaveformScrubberView::paint(QPainter* painter)
{
    prepareWaveformPainter(painter);
    for (const StaticWaveformScrubber::Bar& bar : m_scrubber->bars(height())) {
        painter->setBrush(waveformQColorOf(bar.color));
        painter->drawRoundedRect(QRectF(bar.x, bar.y, bar.width, bar.height), 4, 4);
    }
}

// A press is the gesture's first change (it needs no distance), a release its end.
void StaticWaveformScrubberView::mousePressEvent(QMouseEvent* event)
{
    m_lastX = event->position().x();
    m_scrubber->dragChanged(m_lastX);
    event->accept();
}

void StaticWaveformScrubberView::mouseMoveEvent(QMouseEvent* event)
{
    m_lastX = event->position().x();
    m_scrubber->dragChanged(m_lastX);
    event->accept();
}

void StaticWaveformScrubberView::mouseReleaseEvent(QMouseEvent* event)
{
    m_lastX = event->position().x();
    m_scrubber->dragEnded(m_lastX);
    event->accept();
}

// Another item took the pointer: the gesture ends where it last was.
void StaticWaveformScrubberView::mouseUngrabEvent()
{
    if (m_scrubber->isDragging())
        m_scrubber->dragEnded(m_lastX);
}

// The scrubber with a fixed playhead.

WaveformScrubberView::WaveformScrubberView(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    remake();
}

WaveformScrubberView::~WaveformScrubberView() = default;

void WaveformScrubberView::remake()
{
    const double time = m_scrubber ? m_scrubber->currentTime() : 0.0;
    m_scrubber = std::make_unique<WaveformScrubber>(m_samples, m_duration, waveformColorOf(m_primary));
    m_scrubber->setCurrentTime(time);
    m_scrubber->currentTimeWritten = [this](double) {
        emit currentTimeChanged();
        update();
    };
    m_scrubber->onSeek = [this](double seconds) { emit seek(seconds); };
    m_scrubber->onDraggingChanged = [this](bool dragging) {
        emit isDraggingChanged();
        emit draggingChanged(dragging);
    };
    if (m_shown)
        m_scrubber->appear(width());
    update();
}

void WaveformScrubberView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    m_shown = true;
    m_scrubber->appear(width());
    update();
}

void WaveformScrubberView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    m_scrubber->setWidth(newGeometry.width());
    update();
}

void WaveformScrubberView::setWaveformSamples(const QList<float>& samples)
{
    m_samples = samples;
    remake();
    emit waveformSamplesChanged();
}

double WaveformScrubberView::currentTime() const
{
    return m_scrubber->currentTime();
}

void WaveformScrubberView::setCurrentTime(double seconds)
{
    if (seconds == m_scrubber->currentTime())
        return;
    m_scrubber->setCurrentTime(seconds);
    emit currentTimeChanged();
    update();
}

void WaveformScrubberView::setDuration(double duration)
{
    if (duration == m_duration)
        return;
    m_duration = duration;
    remake();
    emit durationChanged();
}

void WaveformScrubberView::setPrimaryColor(const QColor& color)
{
    if (color == m_primary)
        return;
    m_primary = color;
    remake();
    emit appearanceChanged();
}

void WaveformScrubberView::setPlayheadColor(const QColor& color)
{
    if (color == m_playhead)
        return;
    m_playhead = color;
    emit appearanceChanged();
    update();
}

bool WaveformScrubberView::isDragging() const
{
    return m_scrubber->isDragging();
}

void WaveformScrubberView::paint(QPainter* painter)
{
    prepareWaveformPainter(painter);
    painter->setBrush(waveformQColorOf(m_scrubber->barColor()));
    for (const WaveformScrubber::Bar& bar : m_scrubber->bars(width(), height()))
        painter->drawRoundedRect(bar.rect, 4, 4);
    // The playhead, 2 wide over the whole height in the middle.
    painter->setBrush(m_playhead);
    painter->drawRect(QRectF(width() / 2 - 1, 0, 2, height()));
}

void WaveformScrubberView::mousePressEvent(QMouseEvent* event)
{
    m_pressX = event->position().x();
    m_scrubber->dragChanged(0);
    event->accept();
}

void WaveformScrubberView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressX)
        m_scrubber->dragChanged(event->position().x() - *m_pressX);
    event->accept();
}

void WaveformScrubberView::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressX.reset();
    m_scrubber->dragEnded();
    event->accept();
}

void WaveformScrubberView::mouseUngrabEvent()
{
    m_pressX.reset();
    if (m_scrubber->isDragging())
        m_scrubber->dragEnded();
}

} // namespace orvix
