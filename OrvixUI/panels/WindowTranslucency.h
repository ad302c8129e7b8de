#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRegion>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QWindow;
class QQmlEngine;

namespace orvix {

// Whether a floating window's transparent pixels show what lies under it: true while a compositing manager
// draws the desktop. Without one they are black, so the overlays draw an opaque background, cut to their shape
// by `WindowShape`, and the confetti is not shown. QML reads it as the singleton `WindowTranslucency`
// (`WindowTranslucency.available`); the application feeds one instance from the desktop, and a test's engine
// gets a fresh one that says true.
class WindowTranslucency : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
public:
    // Not default-constructible, so that QML engines take their instance from create().
    explicit WindowTranslucency(QObject* parent);

    static WindowTranslucency* create(QQmlEngine* engine, QJSEngine* scriptEngine);
    // Makes `instance` the one every engine gets from then on (nullptr: none); it must outlive those engines.
    static void setShared(WindowTranslucency* instance);
    static WindowTranslucency* shared();

    bool available() const { return m_available; }
    void setAvailable(bool available);

    // Asks for an alpha channel for `window` before it is made, whatever its clear colour now, so that it can
    // turn translucent when a compositor starts.
    static void keepAlphaChannel(QWindow& window);

signals:
    void availableChanged();

private:
    bool m_available = true;
};

// Cuts its window to the rounded rectangle of `target` (an X shape mask) while `active`, so that an opaque
// panel keeps its shape where nothing blends its transparent corners; inactive, the window is whole again.
class WindowShape : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    explicit WindowShape(QQuickItem* parent = nullptr);

    QQuickItem* target() const { return m_target; }
    void setTarget(QQuickItem* target);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    bool active() const { return m_active; }
    void setActive(bool active);

    // The region a target's rectangle with rounded corners covers, in its window's coordinates.
    static QRegion roundedRegion(const QRectF& rect, double radius);

signals:
    void targetChanged();
    void radiusChanged();
    void activeChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void reshape();

    QPointer<QQuickItem> m_target;
    QList<QMetaObject::Connection> m_targetWatch;
    QPointer<QWindow> m_maskedWindow;
    double m_radius = 0;
    bool m_active = false;
};

} // namespace orvix
