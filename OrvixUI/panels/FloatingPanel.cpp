#include "panels/FloatingPanel.h"

#include "GlobalInputEvents.h"
#include "LayerSurfaces.h"
#include "dictation/GlobalShortcut.h"
#include "panels/FloatingPanelFrameReporter.h"
#include "panels/LayerSurfacePresenter.h"
#include "panels/WindowTranslucency.h"
#include "style/Theme.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QQuickItem>
#include <QScreen>
#include <QVariantAnimation>

#include <utility>

namespace orvix {

Q_LOGGING_CATEGORY(floatingPanelLog, "com.brentavox.orvix.ui.FloatingPanel", QtWarningMsg)

namespace {

int floatingPanelMonitorCount = 0;
int floatingPanelWindowCount = 0;
QPointer<GlobalInputEvents> floatingPanelGlobalInput;
KeyboardGrabber* floatingPanelKeyboardGrabber = nullptr;
LayerSurfaces* floatingPanelLayerSurfaces = nullptr;

} // namespace

FloatingPanelClickMonitor::FloatingPanelClickMonitor(std::function<void(QPointF)> onPress, QObject* parent)
    : QObject(parent)
    , onPress_(std::move(onPress))
{
    ++floatingPanelMonitorCount;
    if (qApp)
        qApp->installEventFilter(this);
    if (GlobalInputEvents* events = floatingPanelGlobalInput.data(); events && events->isAvailable()) {
        // Starting is safe to repeat; the shortcuts keep the events flowing for the session anyway.
        events->start();
        global_ = connect(events, &GlobalInputEvents::pointerPressed, this, [this](int, QPoint root) {
            // Root positions are device pixels; panels work in Qt's device-independent ones.
            QScreen* screen = QGuiApplication::primaryScreen();
            const double ratio = screen ? screen->devicePixelRatio() : 1.0;
            onPress_(QPointF(root) / ratio);
        });
    }
}

FloatingPanelClickMonitor::~FloatingPanelClickMonitor()
{
    --floatingPanelMonitorCount;
    if (qApp)
        qApp->removeEventFilter(this);
    disconnect(global_);
}

int FloatingPanelClickMonitor::liveCount()
{
    return floatingPanelMonitorCount;
}

bool FloatingPanelClickMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // Items receive the same press after their window: only the window's counts.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton)
            onPress_(mouse->globalPosition());
    }
    return false;
}

FloatingPanelAttached::FloatingPanelAttached(QObject* object)
    : QObject(object)
    , item_(qobject_cast<QQuickItem*>(object))
{
    if (item_)
        connect(item_, &QQuickItem::windowChanged, this, &FloatingPanelAttached::panelChanged);
}

FloatingPanel* FloatingPanelAttached::panel() const
{
    return item_ ? qobject_cast<FloatingPanel*>(item_->window()) : nullptr;
}

FloatingPanelAttached* FloatingPanel::qmlAttachedProperties(QObject* object)
{
    return new FloatingPanelAttached(object);
}

FloatingPanel::FloatingPanel(FloatingPanelConfiguration configuration, const QRectF& contentRect,
    FloatingPanelPresentedBinding isPresented, QWindow* parent)
    : QQuickWindow(parent)
    , configuration_(std::move(configuration))
    , isPresented_(std::move(isPresented))
{
    ++floatingPanelWindowCount;
    qCDebug(floatingPanelLog) << "🪟 FloatingPanel created with rect" << contentRect;
    // Workspace membership, the shadow and the open/close animation belong to the X11 window manager:
    // canJoinAllSpaces, hasShadow and animationBehavior have no counterpart here.
    setFlags(floatingPanelWindowFlags(configuration_));
    applyTranslucency();
    WindowTranslucency::keepAlphaChannel(*this);
    // Without a compositing manager transparent pixels show black: the panel is then a plain opaque rectangle
    // of the window's colour, under the content's own background.
    if (WindowTranslucency* translucency = WindowTranslucency::shared())
        connect(translucency, &WindowTranslucency::availableChanged, this, &FloatingPanel::applyTranslucency);
    if (Theme* theme = Theme::shared())
        connect(theme, &Theme::changed, this, &FloatingPanel::applyTranslucency);
    if (configuration_.minimumSize)
        setMinimumSize(configuration_.minimumSize->toSize());
    setGeometry(contentRect.toRect());
    updatePosition(false);

    reporter_ = new FloatingPanelFrameReporter([this] { return frame(); }, this);
    for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        frameObservers_.append(connect(this, signal, reporter_, &FloatingPanelFrameReporter::handleFrameChange));

    connect(this, &QWindow::activeChanged, this, [this] {
        if (isActive()) {
            wasActive_ = true;
            return;
        }
        // Losing activation is resigning main: only a panel that had it closes.
        if (wasActive_ && configuration_.closeOnResignMain)
            closePanel();
        wasActive_ = false;
    });

    if (configuration_.alwaysOnTop) {
        orderFrontTimer_ = std::make_unique<QTimer>();
        orderFrontTimer_->setInterval(1000);
        connect(orderFrontTimer_.get(), &QTimer::timeout, this, [this] {
            if (isVisible() && isPresented_.get && isPresented_.get())
                raise();
        });
        orderFrontTimer_->start();
    }
    if (configuration_.monitorsClicksOutside)
        setupClickOutsideMonitoring();
}

FloatingPanel::~FloatingPanel()
{
    --floatingPanelWindowCount;
    orderFrontTimer_.reset();
    releaseKeys();
    removeClickOutsideMonitoring();
    removeFrameObservers();
    // The content goes back into the window, which deletes it with the rest.
    layer_.reset();
}

void FloatingPanel::applyTranslucency()
{
    const WindowTranslucency* translucency = WindowTranslucency::shared();
    if (!translucency || translucency->available()) {
        setColor(Qt::transparent);
        return;
    }
    const Theme* theme = Theme::shared();
    setColor(theme ? theme->windowBackground() : QColor(Qt::white));
}

void FloatingPanel::setGlobalInputEvents(GlobalInputEvents* events)
{
    floatingPanelGlobalInput = events;
}

int FloatingPanel::liveCount()
{
    return floatingPanelWindowCount;
}

void FloatingPanel::setKeyboardGrabber(KeyboardGrabber* grabber)
{
    floatingPanelKeyboardGrabber = grabber;
}

void FloatingPanel::setLayerSurfaces(LayerSurfaces* layers)
{
    floatingPanelLayerSurfaces = layers;
}

bool FloatingPanel::showOnLayerSurface(bool holdingKeys)
{
    if (configuration_.layerSurfaceRole.isEmpty() || closing_)
        return false;
    if (!layer_) {
        LayerSurfaces* layers = floatingPanelLayerSurfaces;
        if (!layers || !layers->isAvailable())
            return false;
        auto presenter
            = std::make_unique<LayerSurfacePresenter>(*this, layers->makeSurface(configuration_.layerSurfaceRole));
        if (!presenter->isUsable())
            return false;
        layer_ = std::move(presenter);
        connect(layer_.get(), &LayerSurfacePresenter::lost, this, &FloatingPanel::loseLayerSurface);
        // The panel's own keys (Escape, what its settings handle) first, as its window's would be.
        layer_->setKeyFilter([this](QKeyEvent& event) {
            return event.type() == QEvent::KeyPress && floatingPanelConsumesKey(configuration_, event);
        });
        // The first press on a panel that may take keys gives it the keyboard on demand: the compositor hands it
        // over at once (sway 1.7 does so as the surface asks), and to another window when the user clicks one, as
        // a window manager moves the focus on X11. Asked for at the press, not from the first frame: sway 1.7 hands
        // an on-demand surface the keyboard as soon as it shows, before the user has turned to it.
        connect(layer_.get(), &LayerSurfacePresenter::pointerPressed, this, [this] {
            if (layer_ && configuration_.canBecomeKey()
                && layer_->keyboardInteractivity() == LayerSurfaceKeyboard::none)
                setLayerKeyboard(LayerSurfaceKeyboard::onDemand);
        });
        // The user clicked another window, which has the keys now: the panel resigns as on X11, a panel that closes
        // on resigning closing. On a later turn: the surface is telling it from the compositor's events.
        connect(
            layer_.get(), &LayerSurfacePresenter::keyboardGivenAway, this,
            [this] {
                if (!layer_ || layer_->keyboardInteractivity() != LayerSurfaceKeyboard::none)
                    return;
                setLayerKeyboard(LayerSurfaceKeyboard::none);
                if (configuration_.closeOnResignMain)
                    closePanel();
            },
            Qt::QueuedConnection);
        // The hidden window's own content item may not follow its size; the content, now on the presenter's
        // stage, follows the window's.
        if (content_) {
            content_->setSize(QSizeF(size()));
            connect(this, &QWindow::widthChanged, content_, [this](int width) {
                if (layer_ && content_)
                    content_->setWidth(width);
            });
            connect(this, &QWindow::heightChanged, content_, [this](int height) {
                if (layer_ && content_)
                    content_->setHeight(height);
            });
        }
    }
    // A panel opened by a key that must take the next ones holds the keyboard at once; one that may take keys gets
    // it when the user clicks it (above); the others leave it with the application in front.
    setLayerKeyboard(
        configuration_.canBecomeKey() && holdingKeys ? LayerSurfaceKeyboard::exclusive : LayerSurfaceKeyboard::none);
    layer_->show();
    qCDebug(floatingPanelLog) << "🪟 Panel shown on the overlay layer as" << configuration_.layerSurfaceRole;
    return true;
}

void FloatingPanel::setLayerKeyboard(LayerSurfaceKeyboard mode)
{
    if (!layer_)
        return;
    layer_->setKeyboardInteractivity(mode);
    if (mode == LayerSurfaceKeyboard::none) {
        delete layerKeyPressMonitor_;
        layerKeyPressMonitor_ = nullptr;
        return;
    }
    // The panel the user turns to comes above the others, as a window made key does.
    layer_->raise();
    if (layerKeyPressMonitor_)
        return;
    // The compositor tells a surface holding the keyboard nothing of the user turning elsewhere; a press on another
    // of this application's windows or surfaces is the one sign there is, and resigns the panel as on X11.
    layerKeyPressMonitor_ = makeResignMonitor([this] { return layerKeyPressMonitor_ != nullptr; });
}

FloatingPanelClickMonitor* FloatingPanel::makeResignMonitor(std::function<bool()> holdsKeys)
{
    return new FloatingPanelClickMonitor(
        [this, holdsKeys = std::move(holdsKeys)](QPointF point) {
            if (frame().contains(point) || !holdsKeys())
                return;
            // Resigning key and main: the keys go back, and a panel that closes on resigning closes.
            qCDebug(floatingPanelLog) << "🎯 Press outside a key panel: giving the keyboard back";
            QMetaObject::invokeMethod(
                this,
                [this] {
                    releaseKeys();
                    if (configuration_.closeOnResignMain)
                        closePanel();
                },
                Qt::QueuedConnection);
        },
        this);
}

void FloatingPanel::loseLayerSurface()
{
    // Deleted on a later turn: the presenter is the sender.
    if (LayerSurfacePresenter* presenter = layer_.release())
        presenter->deleteLater();
    delete layerKeyPressMonitor_;
    layerKeyPressMonitor_ = nullptr;
    if (content_)
        content_->setSize(contentItem()->size());
    // A panel still up shows as the window it was.
    if (isPresented_.get && isPresented_.get() && !closing_)
        show();
}

bool FloatingPanel::isShown() const
{
    return isVisible() || (layer_ && layer_->isShown());
}

int FloatingPanel::qtKeyForKeysym(quint32 keysym)
{
    // The keys a panel's list or buttons answer, the keypad's arrows without Num Lock among them.
    static constexpr struct {
        quint32 keysym;
        int key;
    } named[] = {{0xff1b, Qt::Key_Escape}, {0xff0d, Qt::Key_Return}, {0xff8d, Qt::Key_Enter}, {0xff09, Qt::Key_Tab},
        {0xff08, Qt::Key_Backspace}, {0xffff, Qt::Key_Delete}, {0xff50, Qt::Key_Home}, {0xff51, Qt::Key_Left},
        {0xff52, Qt::Key_Up}, {0xff53, Qt::Key_Right}, {0xff54, Qt::Key_Down}, {0xff55, Qt::Key_PageUp},
        {0xff56, Qt::Key_PageDown}, {0xff57, Qt::Key_End}, {0xff97, Qt::Key_Up}, {0xff99, Qt::Key_Down}};
    for (const auto& entry : named) {
        if (entry.keysym == keysym)
            return entry.key;
    }
    // Latin-1 keysyms are their characters; Qt's key codes are the upper-case ones.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
        const int upper = QChar(char16_t(keysym)).toUpper().unicode();
        return upper <= 0xff ? upper : int(keysym); // ÿ's capital lies outside Latin-1, and so does its key
    }
    return Qt::Key_unknown;
}

bool FloatingPanel::takeKeysWithoutActivation()
{
    // On the overlay layer the surface asks the compositor for the keyboard; nothing is grabbed.
    if (layer_ && layer_->isShown()) {
        if (closing_)
            return false;
        setLayerKeyboard(LayerSurfaceKeyboard::exclusive);
        return true;
    }
    if (keyGrab_ && keyGrab_->isHeld())
        return true;
    releaseKeys();
    if (!floatingPanelKeyboardGrabber || closing_)
        return false;
    std::unique_ptr<KeyboardGrabber::Grab> grab = floatingPanelKeyboardGrabber->grabKeyboard(
        [panel = QPointer<FloatingPanel>(this)](const GrabbedKeyEvent& key) {
            // On a later turn: a key may close the panel, which ends the grab that is calling here.
            if (panel)
                QMetaObject::invokeMethod(
                    panel,
                    [panel, key] {
                        if (panel && panel->keyGrab_)
                            panel->deliverGrabbedKey(key);
                    },
                    Qt::QueuedConnection);
        });
    if (!grab)
        return false;
    keyGrab_ = std::move(grab);
    keyPressMonitor_ = makeResignMonitor([this] { return keyGrab_ != nullptr; });
    // Qt Quick gives its items the keyboard only in the window that has the focus, which the panel does not take:
    // told that it has it, the panel's focused item receives the grabbed keys (and Tab moves between its items).
    QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
    QGuiApplication::sendEvent(this, &focusIn);
    qCDebug(floatingPanelLog) << "🎯 Panel holds the keyboard without taking the focus";
    return true;
}

void FloatingPanel::releaseKeys()
{
    // The compositor gives the keys back to the window that had them.
    if (layer_ && layer_->keyboardInteractivity() != LayerSurfaceKeyboard::none)
        setLayerKeyboard(LayerSurfaceKeyboard::none);
    if (keyGrab_) {
        keyGrab_->release();
        keyGrab_.reset();
        if (QGuiApplication::focusWindow() != this) {
            QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
            QGuiApplication::sendEvent(this, &focusOut);
        }
    }
    delete keyPressMonitor_;
    keyPressMonitor_ = nullptr;
}

void FloatingPanel::deliverGrabbedKey(const GrabbedKeyEvent& key)
{
    const int qtKey = qtKeyForKeysym(key.keysym);
    if (qtKey == Qt::Key_unknown)
        return;
    Qt::KeyboardModifiers modifiers;
    if (key.modifiers & GlobalShortcut::shift)
        modifiers |= Qt::ShiftModifier;
    if (key.modifiers & GlobalShortcut::control)
        modifiers |= Qt::ControlModifier;
    if (key.modifiers & GlobalShortcut::option)
        modifiers |= Qt::AltModifier;
    if (key.modifiers & GlobalShortcut::command)
        modifiers |= Qt::MetaModifier;
    const bool printable = (key.keysym >= 0x20 && key.keysym <= 0x7e) || (key.keysym >= 0xa0 && key.keysym <= 0xff);
    QString text = printable ? QString(QChar(char16_t(key.keysym))) : QString();
    if (printable && modifiers.testFlag(Qt::ShiftModifier))
        text = text.toUpper();
    QKeyEvent event(key.down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, modifiers, text);
    QGuiApplication::sendEvent(this, &event);
}

QScreen* FloatingPanel::mainScreen()
{
    if (QWindow* focused = QGuiApplication::focusWindow(); focused && focused->screen())
        return focused->screen();
    return QGuiApplication::screenAt(QCursor::pos());
}

void FloatingPanel::setContent(QQuickItem* content)
{
    if (content_ == content)
        return;
    if (content_)
        content_->deleteLater();
    content_ = content;
    if (!content)
        return;
    // Windows are found by their objectName: a panel without one takes its content's.
    if (objectName().isEmpty())
        setObjectName(content->objectName());
    content->setParent(contentItem());
    content->setParentItem(contentItem());
    content->setPosition({0, 0});
    content->setSize(contentItem()->size());
    connect(contentItem(), &QQuickItem::widthChanged, content,
        [this, content] { content->setWidth(contentItem()->width()); });
    connect(contentItem(), &QQuickItem::heightChanged, content,
        [this, content] { content->setHeight(contentItem()->height()); });
    if (configuration_.hugContentSize) {
        connect(content, &QQuickItem::implicitWidthChanged, this, &FloatingPanel::scheduleHugContentSizeUpdate);
        connect(content, &QQuickItem::implicitHeightChanged, this, &FloatingPanel::scheduleHugContentSizeUpdate);
        scheduleHugContentSizeUpdate();
    }
}

void FloatingPanel::setOnFrameChange(std::function<void(const QRectF&)> onFrameChange)
{
    reporter_->onFrameChange = std::move(onFrameChange);
}

void FloatingPanel::setContentSize(const QSizeF& size)
{
    if (isApplyingHugContentSize_) {
        resize(size.toSize());
        return;
    }
    const QPoint origin = position();
    resize(size.toSize());
    if (configuration_.positioningMode.kind == FloatingPanelConfiguration::PositioningMode::Custom)
        setPosition(origin);
    else
        updatePosition(true);
}

void FloatingPanel::moveTo(const QPointF& origin, bool animated, int durationMs)
{
    if (moveAnimation_)
        moveAnimation_->stop();
    if (!animated) {
        setPosition(origin.toPoint());
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(QPointF(position()));
    animation->setEndValue(origin);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setPosition(value.toPointF().toPoint()); });
    moveAnimation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void FloatingPanel::updatePosition(bool animated)
{
    QScreen* screen = mainScreen();
    const std::optional<QRectF> screenRect = screen ? std::optional<QRectF>(QRectF(screen->geometry())) : std::nullopt;
    const std::optional<QPointF> origin
        = floatingPanelOrigin(configuration_.positioningMode, screenRect, QSizeF(size()), QPointF(QCursor::pos()));
    if (origin)
        moveTo(*origin, animated, 250);
}

void FloatingPanel::setupClickOutsideMonitoring()
{
    removeClickOutsideMonitoring();
    clickMonitor_ = new FloatingPanelClickMonitor([this](QPointF point) { handleClickOutside(point); }, this);
    qCDebug(floatingPanelLog) << "🖱️ Click-outside monitoring enabled for FloatingPanel";
}

void FloatingPanel::removeClickOutsideMonitoring()
{
    if (!clickMonitor_)
        return;
    delete clickMonitor_;
    clickMonitor_ = nullptr;
    qCDebug(floatingPanelLog) << "🖱️ Click-outside monitoring disabled for FloatingPanel";
}

void FloatingPanel::handleClickOutside(QPointF globalPosition)
{
    const bool presented = isPresented_.get && isPresented_.get();
    if (!clickClosesFloatingPanel(configuration_, isShown(), presented, frame(), globalPosition))
        return;
    QMetaObject::invokeMethod(this, &FloatingPanel::closePanel, Qt::QueuedConnection);
}

void FloatingPanel::closePanel()
{
    orderFrontTimer_.reset();
    releaseKeys();
    removeClickOutsideMonitoring();
    removeFrameObservers();
    if (moveAnimation_)
        moveAnimation_->stop();
    if (!closing_) {
        closing_ = true;
        if (layer_)
            layer_->hide();
        hide();
        closing_ = false;
    }
    if (isPresented_.set)
        isPresented_.set(false);
    emit closed();
}

void FloatingPanel::removeFrameObservers()
{
    for (const QMetaObject::Connection& connection : std::as_const(frameObservers_))
        disconnect(connection);
    frameObservers_.clear();
    if (reporter_)
        reporter_->cancel();
}

void FloatingPanel::keyPressEvent(QKeyEvent* event)
{
    if (floatingPanelConsumesKey(configuration_, *event)) {
        event->accept();
        return;
    }
    QQuickWindow::keyPressEvent(event);
}

void FloatingPanel::showWithoutFocus()
{
    if (configuration_.canBecomeKey() && !flags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
        setFlags(flags() | Qt::WindowDoesNotAcceptFocus);
        takesFocusOnPress_ = true;
    }
    show();
}

bool FloatingPanel::showHoldingKeys()
{
    showWithoutFocus();
    if (takeKeysWithoutActivation())
        return true;
    // The focus is the only way left to the keys.
    if (std::exchange(takesFocusOnPress_, false))
        setFlags(flags() & ~Qt::WindowDoesNotAcceptFocus);
    requestActivate();
    return false;
}

bool FloatingPanel::event(QEvent* event)
{
    if (takesFocusOnPress_ && event->type() == QEvent::MouseButtonPress) {
        takesFocusOnPress_ = false;
        // The keys at once, through the grab: the focus would follow the window manager's activation, which comes
        // later, while Qt may already call the panel active, so that a key typed right after the click went to
        // the application beneath. Only where the keyboard cannot be had does the panel ask for the focus.
        if (!takeKeysWithoutActivation()) {
            setFlags(flags() & ~Qt::WindowDoesNotAcceptFocus);
            requestActivate();
        }
    }
    // The window manager's close (a title bar's button) closes the panel the same way.
    if (event->type() == QEvent::Close && !closing_) {
        closePanel();
        return true;
    }
    return QQuickWindow::event(event);
}

void FloatingPanel::scheduleHugContentSizeUpdate()
{
    if (hasPendingHugContentSizeUpdate_)
        return;
    hasPendingHugContentSizeUpdate_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            hasPendingHugContentSizeUpdate_ = false;
            applyHugContentSize();
        },
        Qt::QueuedConnection);
}

void FloatingPanel::applyHugContentSize()
{
    if (!configuration_.hugContentSize || isApplyingHugContentSize_ || !content_)
        return;
    const QSizeF fitting(content_->implicitWidth(), content_->implicitHeight());
    const std::optional<QSizeF> hugged = huggedContentSize(fitting, QSizeF(size()));
    if (!hugged)
        return;
    isApplyingHugContentSize_ = true;
    resize(hugged->toSize());
    isApplyingHugContentSize_ = false;
    reporter_->handleFrameChange();
}

} // namespace orvix
