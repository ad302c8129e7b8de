#pragma once

#include "panels/TooltipStateManager.h"

#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// `Tooltip.text` or `Tooltip.content` on any item: shown in a floating tooltip window after the
// pointer rests on the item for `delay` seconds (at once within half a second of another tooltip's
// dismissal), hidden when the pointer leaves, the item is pressed or goes away. The text also becomes
// the item's accessible description.
class HoverTooltipAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QQmlComponent* content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(int edge READ edge WRITE setEdge NOTIFY edgeChanged)
    Q_PROPERTY(double delay READ delay WRITE setDelay NOTIFY delayChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    Q_PROPERTY(QQuickWindow* window READ tooltipWindow NOTIFY visibleChanged)
public:
    explicit HoverTooltipAttached(QObject* object);
    ~HoverTooltipAttached() override;

    QString text() const { return text_; }
    void setText(const QString& text);
    QQmlComponent* content() const { return content_; }
    void setContent(QQmlComponent* content);
    int edge() const { return edge_; }
    void setEdge(int edge);
    double delay() const { return timer_.delay(); }
    void setDelay(double delay) { timer_.setDelay(delay); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isVisible() const { return timer_.isVisible(); }
    QQuickWindow* tooltipWindow() const { return window_; }

    HoverTooltipTimer& timer() { return timer_; }

signals:
    void textChanged();
    void contentChanged();
    void edgeChanged();
    void delayChanged();
    void enabledChanged();
    void visibleChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showWindow();
    void hideWindow();
    void updateDescription();

    QPointer<QQuickItem> item_;
    HoverTooltipTimer timer_;
    QString text_;
    QPointer<QQmlComponent> content_;
    int edge_ = Qt::BottomEdge;
    bool enabled_ = true;
    QPointer<QQuickWindow> window_;
};

class HoverTooltip : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Tooltip)
    QML_UNCREATABLE("Tooltip is an attached property")
    QML_ATTACHED(orvix::HoverTooltipAttached)
public:
    static HoverTooltipAttached* qmlAttachedProperties(QObject* object) { return new HoverTooltipAttached(object); }
};

// The placement of tooltip windows for QML.
class TooltipGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // The frame of a tooltip of that size for `source` (position 0 above, 1 below, 2 automatic); an
    // empty rectangle when there is no window or screen to place it on (the tooltip stays where it is).
    Q_INVOKABLE QRectF frameFor(QQuickItem* source, double width, double height, int position, double offset) const;
};

} // namespace orvix
