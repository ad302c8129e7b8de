/*
 * Keeps one floating panel in step with `isPresented` and `contentRect`. The setters for those two
 * lead to `update`, which creates, moves or dismisses the panel; changes to the settings or
 * content wait for the next panel. Control also comes back from the panel: closing writes
 * `isPresented` false, and frame reports write `contentRect`. Both re-enter the same setters, so
 * the equality guards, the tolerances and the moment at which `panel_` is cleared are what end the
 * loop.
 */
#include "panels/FloatingPanelPresentation.h"

#include "panels/FloatingPanel.h"
#include "panels/FloatingPanelFrameReporter.h"

#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace orvix {

// Warnings are on by default; the debug messages below appear once a logging rule enables them.
Q_LOGGING_CATEGORY(floatingPanelPresentationLog, "com.brentavox.orvix.ui.FloatingPanel", QtWarningMsg)

FloatingPanelConfiguration FloatingPanelSettings::configuration() const
{
    using PositioningMode = FloatingPanelConfiguration::PositioningMode;
    // Fields that have no QML property here, such as `hidesOnDeactivate`, keep the defaults of the
    // structure.
    FloatingPanelConfiguration c;
    c.alwaysOnTop = alwaysOnTop;
    c.isNonActivating = isNonActivating;
    c.followsMouse = followsMouse;
    switch (positioningMode) {
    case BottomCenter:
        c.positioningMode = PositioningMode::bottomCenter(positioningMargin);
        break;
    case TopCenter:
        c.positioningMode = PositioningMode::topCenter(positioningMargin);
        break;
    case Custom:
        c.positioningMode = PositioningMode::custom(customPosition);
        break;
    case Center:
        c.positioningMode = PositioningMode::center();
        break;
    case FollowMouse:
        c.positioningMode = PositioningMode::followMouse();
        break;
    }
    c.isMovable = isMovable;
    c.ignoresMouseEvents = ignoresMouseEvents;
    c.hasShadow = hasShadow;
    c.windowLevel = windowLevel;
    c.showsWindowControls = showsWindowControls;
    c.isResizable = isResizable;
    c.hasTitleBar = hasTitleBar;
    c.canBecomeKeyWindow = canBecomeKeyWindow;
    c.staysVisibleOnDeactivate = staysVisibleOnDeactivate;
    c.closeOnResignMain = closeOnResignMain;
    // A default `QSizeF` is invalid (-1 × -1) and means no minimum; so does a size with one side
    // zero, such as 100 × 0.
    if (minimumSize.isValid() && !minimumSize.isEmpty())
        c.minimumSize = minimumSize;
    // The functions are taken as they are now; a panel keeps its configuration.
    if (onEscapeKey.isCallable()) {
        QJSValue callback = onEscapeKey;
        c.onEscapeKey = [callback]() mutable { callback.call(); };
    }
    if (onKeyDown.isCallable()) {
        QJSValue callback = onKeyDown;
        c.onKeyDown = [callback](const QKeyEvent& event) mutable {
            // A function that returns nothing yields undefined, which converts to false: the key
            // counts as unhandled and goes on to the Escape check.
            return callback.call({event.key(), event.text(), int(event.modifiers())}).toBool();
        };
    }
    c.monitorsClicksOutside = monitorsClicksOutside;
    if (shouldIgnoreClickOutside.isCallable()) {
        QJSValue callback = shouldIgnoreClickOutside;
        c.shouldIgnoreClickOutside = [callback](QPointF point) mutable {
            return callback.call({point.x(), point.y()}).toBool();
        };
    }
    c.hugContentSize = hugContentSize;
    c.positionChangeAnimation = positionChangeAnimation;
    c.layerSurfaceRole = layerSurfaceRole;
    return c;
}

FloatingPanelPresentation::FloatingPanelPresentation(QObject* parent) : QObject(parent) { }

FloatingPanelPresentation::~FloatingPanelPresentation()
{
    if (panel_) {
        // Clearing `panel_` first matters because closing calls back into `setIsPresented`; the
        // resulting `update` then finds no panel to dismiss a second time. The panel is deleted at
        // once here, not on a later turn as in `dismissPanel`.
        FloatingPanel* panel = panel_;
        panel_ = nullptr;
        panel->closePanel();
        delete panel;
    }
}

void FloatingPanelPresentation::setIsPresented(bool presented)
{
    // Stops the echo: when the owner sets false, the closing panel writes false again, which ends
    // here.
    if (presented == isPresented_)
        return;
    isPresented_ = presented;
    emit isPresentedChanged();
    update();
}

void FloatingPanelPresentation::setContentRect(const QRectF& rect)
{
    // A rectangle written back from the panel passes through here into `update`, which leaves the
    // panel alone as long as the two are within its tolerance.
    if (rect == contentRect_)
        return;
    contentRect_ = rect;
    emit contentRectChanged();
    update();
}

void FloatingPanelPresentation::setConfiguration(FloatingPanelSettings* settings)
{
    if (settings == settings_)
        return;
    // No `update` call: a panel already shown keeps the configuration it was made with.
    settings_ = settings;
    emit configurationChanged();
}

void FloatingPanelPresentation::setContent(QQmlComponent* content)
{
    if (content == content_)
        return;
    content_ = content;
    emit contentChanged();
}

void FloatingPanelPresentation::setPanelConfiguration(std::optional<FloatingPanelConfiguration> configuration)
{
    panelConfiguration_ = std::move(configuration);
}

void FloatingPanelPresentation::componentComplete()
{
    // Until this point the setters just store values, so the order in which QML assigns
    // `isPresented`, `contentRect` and `content` does not matter.
    complete_ = true;
    update();
}

FloatingPanelConfiguration FloatingPanelPresentation::currentConfiguration() const
{
    if (panelConfiguration_)
        return *panelConfiguration_;
    return settings_ ? settings_->configuration() : FloatingPanelConfiguration();
}

void FloatingPanelPresentation::update()
{
    if (!complete_)
        return;
    if (!isPresented_) {
        dismissPanel();
        return;
    }
    if (!panel_) {
        createAndPresentPanel();
        return;
    }
    const FloatingPanelConfiguration& configuration = panel_->configuration();
    // The frame is in whole pixels, so a fractional rectangle rarely matches it exactly. With x at
    // 10.4 the panel sits at 10, and the 0.4 left over is under the one-point limit, so no further
    // move follows.
    const std::optional<QRectF> target
        = floatingPanelUpdateTarget(panel_->frame(), contentRect_, configuration.hugContentSize);
    if (!target)
        return;
    qCDebug(floatingPanelPresentationLog) << "animating position change from" << panel_->frame() << "to" << *target;
    if (configuration.positionChangeAnimation)
        panel_->moveTo(target->topLeft(), true, 200);
    else
        panel_->setGeometry(target->toRect());
}

void FloatingPanelPresentation::createAndPresentPanel()
{
    qCDebug(floatingPanelPresentationLog) << "🚀 FloatingPanelView creating panel with rect:" << contentRect_;
    const QRectF initial = floatingPanelInitialRect(contentRect_);
    FloatingPanelConfiguration configuration = currentConfiguration();
    // Guards the callbacks handed to the panel: once this object is gone they do nothing, and the
    // panel reads as not presented.
    QPointer<FloatingPanelPresentation> self(this);
    auto* panel = new FloatingPanel(configuration, initial,
        {[self] { return self && self->isPresented_; },
            [self](bool presented) {
                if (!self)
                    return;
                // Taken before the setter changes `isPresented_`. When the owner dismisses the
                // panel the flag is already false, so `closedByPanel` is not emitted for that.
                const bool closing = self->isPresented_ && !presented;
                self->setIsPresented(presented);
                // Checked again because a handler of `isPresentedChanged` may have deleted this
                // object.
                if (closing && self)
                    emit self->closedByPanel();
            }});
    if (configuration.isMovable || configuration.isResizable || configuration.followsMouse) {
        panel->setOnFrameChange([self](const QRectF& frame) {
            if (!self)
                return;
            // One more turn, so the owner's rectangle changes after the current update has finished.
            QMetaObject::invokeMethod(
                self,
                [self, frame] {
                    if (!self)
                        return;
                    // Compared with `contentRect_` as it is on this later turn, so a rectangle the
                    // owner has meanwhile set close to the frame is left untouched.
                    if (const std::optional<QRectF> rect = floatingPanelWriteBack(frame, self->contentRect_))
                        self->setContentRect(*rect);
                },
                Qt::QueuedConnection);
        });
    }
    if (content_) {
        // The context the component was declared in lets its content resolve the ids and
        // properties around it; a component without one falls back to this object's context.
        QQmlContext* context = content_->creationContext();
        if (!context)
            context = qmlContext(this);
        // Creation is split in two so that the item is already inside the panel when
        // `completeCreate` runs its completion handlers.
        QObject* created = content_->beginCreate(context);
        auto* item = qobject_cast<QQuickItem*>(created);
        if (item) {
            // Keeps the QML garbage collector from deleting an item that the panel owns.
            QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
            panel->setContent(item);
        }
        // Each `beginCreate` needs its `completeCreate`, so an object that is not an Item is also
        // completed before it is deleted below.
        content_->completeCreate();
        if (created && !item) {
            qCWarning(floatingPanelPresentationLog) << "The panel's content is not an Item";
            delete created;
        }
    }
    // Set before presenting, since `presentPanel` reads it and an `update` triggered while showing
    // must find this panel instead of making another.
    panel_ = panel;
    emit panelChanged();
    qCDebug(floatingPanelPresentationLog) << "✅ FloatingPanelView: Presenting panel";
    presentPanel();
}

void FloatingPanelPresentation::presentPanel()
{
    FloatingPanel* panel = panel_;
    const FloatingPanelConfiguration& configuration = panel->configuration();
    // Two flags give four cases. A panel that may become key gets the keys, by holding them if
    // non-activating and by activation otherwise; without that flag, a non-activating panel is
    // shown without asking for keys, and an activating one is raised and activated.
    if (configuration.canBecomeKeyWindow) {
        qCDebug(floatingPanelPresentationLog)
            << "🎯 Making panel key window for keyboard navigation without app activation";
        // Keys without taking the focus from the application being dictated into; asking for the focus is
        // the fallback where the keyboard cannot be had.
        if (configuration.isNonActivating) {
            // On the overlay layer the surface holds the keyboard while the panel is up.
            if (!panel->showOnLayerSurface(true))
                panel->showHoldingKeys();
        } else {
            panel->show();
            panel->requestActivate();
        }
    } else if (configuration.isNonActivating) {
        // Above every window on the compositor's overlay layer where the panel may go there, else a window.
        if (!panel->showOnLayerSurface())
            panel->show();
    } else {
        panel->show();
        panel->raise();
        panel->requestActivate();
    }
    if (configuration.monitorsClicksOutside)
        panel->setupClickOutsideMonitoring();
}

void FloatingPanelPresentation::dismissPanel()
{
    if (!panel_)
        return;
    // Cleared before closing, so the panel's write of false cannot lead back here with the same
    // panel. Deletion is deferred because this may run inside the panel's own `closePanel`,
    // through `setIsPresented`; deleting at once would destroy the panel while its method is still
    // running.
    FloatingPanel* panel = panel_;
    panel_ = nullptr;
    panel->closePanel();
    panel->deleteLater();
    emit panelChanged();
}

} // namespace orvix
