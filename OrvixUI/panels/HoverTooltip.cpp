/*
 * Turns hover events on an item into a floating tooltip window and works out where such a window
 * goes. The event filter passes hover and press events to the timer, and the timer's visibility
 * change alone creates or drops the window. The window is built from QML at each showing, with the
 * text, content and edge held at that moment as its initial properties. The geometry type keeps no
 * state and computes a frame from the source item, its window and the screens.
 */
#include "panels/HoverTooltip.h"

#include "panels/FloatingPanel.h"
#include "panels/TooltipPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

namespace orvix {

Q_LOGGING_CATEGORY(floatingTooltipLog, "com.brentavox.orvix.ui.FloatingTooltip", QtWarningMsg)

HoverTooltipAttached::HoverTooltipAttached(QObject* object) : QObject(object), item_(qobject_cast<QQuickItem*>(object))
{
    connect(&timer_, &HoverTooltipTimer::delayChanged, this, &HoverTooltipAttached::delayChanged);
    // The signal goes out after the window is made or dropped, because the `window` property
    // shares it: a handler that reads `window` finds the new state.
    connect(&timer_, &HoverTooltipTimer::visibleChanged, this, [this] {
        if (timer_.isVisible())
            showWindow();
        else
            hideWindow();
        emit visibleChanged();
    });
    // Attached to an object that is no item, the properties still hold values, but no hover is
    // watched and no window is made.
    if (!item_)
        return;
    // Qt Quick items receive no hover events by default; without this the filter would see neither
    // enter nor leave.
    item_->setAcceptHoverEvents(true);
    item_->installEventFilter(this);
    connect(item_, &QQuickItem::visibleChanged, this, [this] {
        if (item_ && !item_->isVisible())
            timer_.dismiss(false);
    });
}

HoverTooltipAttached::~HoverTooltipAttached()
{
    if (window_)
        delete window_.data();
}

void HoverTooltipAttached::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    emit textChanged();
    updateDescription();
}

void HoverTooltipAttached::setContent(QQmlComponent* content)
{
    if (content == content_)
        return;
    content_ = content;
    emit contentChanged();
}

void HoverTooltipAttached::setEdge(int edge)
{
    if (edge == edge_)
        return;
    edge_ = edge;
    emit edgeChanged();
}

void HoverTooltipAttached::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    // The filter ignores events while disabled, so a later leave could not close an open tooltip.
    if (!enabled)
        timer_.dismiss(false);
    emit enabledChanged();
    updateDescription();
}

bool HoverTooltipAttached::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == item_ && enabled_) {
        switch (event->type()) {
        case QEvent::HoverEnter:
            timer_.handleHover(true);
            break;
        case QEvent::HoverLeave:
            timer_.handleHover(false);
            break;
        case QEvent::MouseButtonPress:
            timer_.dismiss(true);
            break;
        default:
            break;
        }
    }
    // Events are only observed: the item still gets its own hover and presses.
    return false;
}

void HoverTooltipAttached::updateDescription()
{
    if (!item_)
        return;
    QQmlContext* context = qmlContext(item_);
    if (!context)
        return;
    QQmlProperty description(item_, QStringLiteral("Accessible.description"), context);
    // Disabling writes an empty string, which clears the description given earlier.
    if (description.isValid())
        description.write(enabled_ ? text_ : QString());
}

void HoverTooltipAttached::showWindow()
{
    if (window_ || !item_)
        return;
    QQmlEngine* engine = qmlEngine(item_);
    if (!engine)
        return;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/OrvixUI/panels/FloatingTooltipWindow.qml")));
    const TooltipEdgePlacement placement = tooltipPlacementForEdge(Qt::Edge(edge_));
    QObject* created = component.createWithInitialProperties(
        {{QStringLiteral("sourceItem"), QVariant::fromValue(item_.data())}, {QStringLiteral("text"), text_},
            {QStringLiteral("contentComponent"), QVariant::fromValue(content_.data())},
            {QStringLiteral("position"), int(placement.position)}, {QStringLiteral("offset"), placement.offset}},
        qmlContext(item_));
    // The cast is null both when loading failed and when the root object is no window; deleting a
    // null `created` is harmless.
    auto* window = qobject_cast<QQuickWindow*>(created);
    if (!window) {
        qCWarning(floatingTooltipLog) << "The tooltip window did not load:" << component.errorString();
        delete created;
        return;
    }
    window_ = window;
    // Called by name because `present` is not a member of QQuickWindow.
    QMetaObject::invokeMethod(window, "present");
}

void HoverTooltipAttached::hideWindow()
{
    if (!window_)
        return;
    QQuickWindow* window = window_;
    // Cleared before hiding, so a call that comes back here returns early, and a new showing need
    // not wait for the deferred deletion.
    window_ = nullptr;
    window->hide();
    window->deleteLater();
}

QRectF TooltipGeometry::frameFor(QQuickItem* source, double width, double height, int position, double offset) const
{
    // The source's own window comes first, then the focused one, then the first visible top-level
    // window.
    QWindow* window = source ? source->window() : nullptr;
    if (!window)
        window = QGuiApplication::focusWindow();
    if (!window) {
        for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
            if (candidate->isVisible()) {
                window = candidate;
                break;
            }
        }
    }
    if (!window) {
        qCWarning(floatingTooltipLog) << "No window found for tooltip positioning";
        return {};
    }
    QScreen* screen = window->screen() ? window->screen() : FloatingPanel::mainScreen();
    if (!screen) {
        qCWarning(floatingTooltipLog) << "No screen found for tooltip positioning";
        return {};
    }
    const QRectF sourceRect
        = source ? source->mapRectToScene(QRectF(0, 0, source->width(), source->height())) : QRectF();
    QScreen* main = FloatingPanel::mainScreen();
    const std::optional<double> mainHeight = main ? std::optional<double>(main->geometry().height()) : std::nullopt;
    // Positions out of range are clamped: -1 becomes 0 (above), 5 becomes 2 (automatic).
    return tooltipFrame(QRectF(window->geometry()), sourceRect, QSizeF(width, height),
        TooltipPosition::Value(qBound(0, position, 2)), offset, QRectF(screen->geometry()), mainHeight);
}

} // namespace orvix
