/*
 * Holds the flag that tells QML whether transparent pixels show the desktop, and masks windows to
 * a rounded rectangle where they do not. The flag's object is either one instance registered by
 * the application or a new one per create() call. In the shape, changes of target, radius,
 * activity or geometry all end in reshape(), which works out the mask afresh and remembers the
 * window it masked.
 */
#include "panels/WindowTranslucency.h"

#include <QJSEngine>
#include <QList>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSurfaceFormat>

#include <algorithm>

namespace orvix {

namespace {

WindowTranslucency*& sharedWindowTranslucency()
{
    static WindowTranslucency* instance = nullptr;
    return instance;
}

} // namespace

void WindowTranslucency::keepAlphaChannel(QWindow& window)
{
    // An opaque clear colour set before the window exists drops the alpha channel Qt would ask for, and a window
    // made without one never turns translucent later, when a compositor starts.
    if (window.handle())
        return;
    QSurfaceFormat format = window.requestedFormat();
    if (format.alphaBufferSize() >= 8)
        return;
    format.setAlphaBufferSize(8);
    window.setFormat(format);
}

WindowTranslucency::WindowTranslucency(QObject* parent) : QObject(parent) { }

WindowTranslucency* WindowTranslucency::create(QQmlEngine*, QJSEngine*)
{
    if (WindowTranslucency* instance = sharedWindowTranslucency()) {
        // Without this the engine could delete an object that the application owns and other
        // engines share.
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }
    return new WindowTranslucency(nullptr);
}

void WindowTranslucency::setShared(WindowTranslucency* instance)
{
    sharedWindowTranslucency() = instance;
}

WindowTranslucency* WindowTranslucency::shared()
{
    return sharedWindowTranslucency();
}

void WindowTranslucency::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    emit availableChanged();
}

WindowShape::WindowShape(QQuickItem* parent) : QQuickItem(parent) { }

void WindowShape::setTarget(QQuickItem* target)
{
    if (target == m_target)
        return;
    // The old target's connections go first; otherwise its moves would go on reshaping a window
    // for the new target.
    for (const QMetaObject::Connection& connection : std::as_const(m_targetWatch))
        disconnect(connection);
    m_targetWatch.clear();
    m_target = target;
    if (target) {
        for (auto signal :
            {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged, &QQuickItem::heightChanged})
            m_targetWatch.append(connect(target, signal, this, &WindowShape::reshape));
        m_targetWatch.append(connect(target, &QQuickItem::windowChanged, this, &WindowShape::reshape));
    }
    emit targetChanged();
    reshape();
}

void WindowShape::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    emit radiusChanged();
    reshape();
}

void WindowShape::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
    reshape();
}

QRegion WindowShape::roundedRegion(const QRectF& rect, double radius)
{
    // The radius is at most half the shorter side: a 100 by 40 rectangle with radius 30 gets 20.
    // Negative sides would break clamp's bounds, so callers pass none.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (r <= 0)
        return QRegion(rect.toAlignedRect());
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return QRegion(path.toFillPolygon().toPolygon());
}

void WindowShape::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange)
        reshape();
}

void WindowShape::reshape()
{
    QWindow* window = m_target ? m_target->window() : nullptr;
    // Done ahead of the early returns, so that an inactive or still empty shape also asks for
    // alpha in time.
    if (window)
        WindowTranslucency::keepAlphaChannel(*window);
    // The target left the window masked earlier, or has none now; that window must be made whole,
    // as nothing later would refer to it.
    if (m_maskedWindow && m_maskedWindow != window) {
        m_maskedWindow->setMask(QRegion());
        m_maskedWindow = nullptr;
    }
    if (!window)
        return;
    if (!m_active || m_target->width() <= 0 || m_target->height() <= 0) {
        // Only a mask set from here is removed, so a shape that was never active leaves the
        // window's mask alone.
        if (m_maskedWindow) {
            window->setMask(QRegion());
            m_maskedWindow = nullptr;
        }
        return;
    }
    const QRectF rect = m_target->mapRectToScene(QRectF(0, 0, m_target->width(), m_target->height()));
    window->setMask(roundedRegion(rect, m_radius));
    m_maskedWindow = window;
}

} // namespace orvix
