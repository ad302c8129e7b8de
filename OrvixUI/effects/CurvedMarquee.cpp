#include "effects/CurvedMarquee.h"

#include <QFontMetricsF>
#include <QQuickItem>
#include <QTextBoundaryFinder>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace MarqueeMotion {

double step(double loopWidth, double speed)
{
    if (!std::isfinite(speed) || speed <= 0 || !std::isfinite(loopWidth) || loopWidth <= 0)
        return 0;
    return loopWidth / speed / ticksPerSecond;
}

double advance(double offset, double step, double loopWidth)
{
    if (!(loopWidth > 0) || !std::isfinite(step))
        return offset;
    double next = offset - step;
    if (next <= -loopWidth)
        next += loopWidth;
    return next;
}

double lift(double centreX, double viewWidth)
{
    if (!(viewWidth > 0))
        return 0;
    const double t = centreX / viewWidth - 0.5;
    return 1 - 4 * t * t;
}

} // namespace MarqueeMotion

CurvedMarqueeModel::CurvedMarqueeModel(QObject* parent) : QObject(parent)
{
    m_font.setPixelSize(17);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(int(1000 / MarqueeMotion::ticksPerSecond));
    connect(&m_timer, &QTimer::timeout, this, &CurvedMarqueeModel::tick);
    measure();
}

void CurvedMarqueeModel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    measure();
    emit textChanged();
    restartTimer();
}

void CurvedMarqueeModel::setFont(const QFont& font)
{
    if (font == m_font)
        return;
    m_font = font;
    measure();
    emit textChanged();
    restartTimer();
}

void CurvedMarqueeModel::setSpeed(double speed)
{
    if (speed == m_speed)
        return;
    m_speed = speed;
    emit speedChanged();
    restartTimer();
}

void CurvedMarqueeModel::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    if (running && m_offset != 0) {
        m_offset = 0;
        emit offsetChanged();
    }
    emit runningChanged();
    restartTimer();
}

void CurvedMarqueeModel::tick()
{
    const double next = MarqueeMotion::advance(m_offset, m_step, m_loopWidth);
    if (next == m_offset)
        return;
    m_offset = next;
    emit offsetChanged();
    layoutGlyphs();
}

void CurvedMarqueeModel::setLayer(QQuickItem* layer)
{
    if (layer == m_layer)
        return;
    if (m_layer)
        disconnect(m_layer, nullptr, this, nullptr);
    m_layer = layer;
    if (m_layer) {
        connect(m_layer, &QQuickItem::widthChanged, this, &CurvedMarqueeModel::layoutGlyphs);
        connect(m_layer, &QQuickItem::heightChanged, this, &CurvedMarqueeModel::layoutGlyphs);
    }
    emit layerChanged();
    layoutGlyphs();
}

void CurvedMarqueeModel::registerGlyph(int index, QQuickItem* item)
{
    if (index < 0)
        return;
    if (index >= m_glyphItems.size())
        m_glyphItems.resize(index + 1);
    m_glyphItems[index] = item;
    if (item) {
        // A character's own size comes once its text is set; place it again then.
        connect(item, &QQuickItem::widthChanged, this, &CurvedMarqueeModel::layoutGlyphs, Qt::UniqueConnection);
    }
    layoutGlyphs();
}

void CurvedMarqueeModel::layoutGlyphs()
{
    const qsizetype characters = m_glyphStarts.size();
    if (!m_layer || characters == 0)
        return;
    const double width = m_layer->width();
    const double height = m_layer->height();
    for (qsizetype index = 0; index < m_glyphItems.size(); ++index) {
        QQuickItem* item = m_glyphItems.at(index);
        if (!item)
            continue;
        const qsizetype character = index % characters;
        const double left = double(index / characters) * m_loopWidth + m_glyphStarts.at(character) + m_offset;
        const bool shown = left > -MarqueeMotion::drawMargin && left < width + MarqueeMotion::drawMargin;
        item->setVisible(shown);
        if (!shown)
            continue;
        const double centreX = left + m_glyphWidths.at(character) / 2;
        item->setPosition(QPointF(centreX - item->width() / 2, archY(centreX, width, height) - item->height() / 2));
    }
}

double CurvedMarqueeModel::archY(double centreX, double viewWidth, double viewHeight) const
{
    // A view too short for the whole arch gets a flatter one: the middle characters would otherwise stand above
    // its top edge, cut off by the clip.
    const double room = std::max(0.0, viewHeight / 2 - QFontMetricsF(m_font).height() / 2);
    return viewHeight / 2 - MarqueeMotion::lift(centreX, viewWidth) * std::min(m_curveHeight, room);
}

void CurvedMarqueeModel::measure()
{
    const QFontMetricsF metrics(m_font);
    m_loopWidth = metrics.horizontalAdvance(m_text) + MarqueeMotion::gap;
    m_glyphs.clear();
    m_glyphStarts.clear();
    m_glyphWidths.clear();
    // Character by character as the reader sees them: an accented letter or an emoji is one piece.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, m_text);
    double start = 0;
    qsizetype from = 0;
    while (graphemes.toNextBoundary() != -1) {
        const qsizetype to = graphemes.position();
        const QString character = m_text.mid(from, to - from);
        const double width = metrics.horizontalAdvance(character);
        m_glyphs.append(QVariantMap{{"text", character}, {"start", start}, {"width", width}});
        m_glyphStarts.append(start);
        m_glyphWidths.append(width);
        start += width;
        from = to;
    }
    if (m_offset <= -m_loopWidth) {
        m_offset = 0;
        emit offsetChanged();
    }
    // A new text makes new character items, which register themselves.
    m_glyphItems.clear();
}

void CurvedMarqueeModel::restartTimer()
{
    const bool wasTicking = m_timer.isActive();
    m_timer.stop();
    m_step = MarqueeMotion::step(m_loopWidth, m_speed);
    // A marquee that does not move costs nothing: no timer at all.
    if (m_running && m_step > 0)
        m_timer.start();
    if (wasTicking != m_timer.isActive())
        emit tickingChanged();
}

} // namespace orvix
